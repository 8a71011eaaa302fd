#pragma once
// The JSON messages between the phone output and its screens: built here, and read here with
// strict types (network input: a number is a whole number in range or nothing).
#include "Script/ScriptDoc.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace PhoneMessages {

// A companion app's name as shown and logged: control characters replaced, at most this many
// characters.
inline constexpr int kMaxNameLength = 64;
// The relay's screen count is held within 0 … this.
inline constexpr int kMaxScreens = 10000;

QJsonObject init(const QString& text);
QJsonObject pos(int charIndex, int countdown);
QJsonObject scripts(const QList<ScriptDoc>& notebook);
// One message as sent: compact JSON text.
QString text(const QJsonObject& message);

// A JSON number with no fraction within the 32-bit range; none for anything else.
std::optional<int> int32(const QJsonValue& value);

// What a screen sent: an object parsed from a text message, none when it is not one.
std::optional<QJsonObject> parse(const QString& message);
// The offset of a "seek" with a whole "charIndex"; none for anything else.
std::optional<int> seekTarget(const QJsonObject& message);
// The companion app's name from a "hello" of "client" "ios" ("iPhone" when it gives none), made
// safe to show and log; none for anything else.
std::optional<QString> helloName(const QJsonObject& message);
// The relay's "ekrany" count: a whole "n" held within 0 … kMaxScreens, else 0.
int ekrany(const QJsonObject& message);

} // namespace PhoneMessages
