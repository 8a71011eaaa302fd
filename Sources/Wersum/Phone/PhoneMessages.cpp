/*
 * Builds outgoing messages as JSON objects and reads incoming ones in two steps: parse() accepts a
 * text that is a JSON object, then a reader for one kind of message picks out its field. Readers
 * answer none, or 0 for the screen count, when a field has the wrong type, so callers get a usable
 * value or nothing. No state is kept between calls.
 */
#include "Phone/PhoneMessages.h"

#include "Base/Grapheme.h"
#include "Base/SyncLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace PhoneMessages {

namespace {
const QString kType = QStringLiteral("type");

QString typeOf(const QJsonObject& m)
{
    // A missing or non-string type becomes an empty string, which matches none of the types
    // compared below.
    const QJsonValue t = m.value(kType);
    return t.isString() ? t.toString() : QString();
}
} // namespace

QJsonObject init(const QString& text)
{
    return QJsonObject{{kType, QStringLiteral("init")}, {QStringLiteral("text"), text}};
}

QJsonObject pos(int charIndex, int countdown)
{
    return QJsonObject{{kType, QStringLiteral("pos")},
                       {QStringLiteral("charIndex"), charIndex},
                       {QStringLiteral("countdown"), countdown}};
}

QJsonObject scripts(const QList<ScriptDoc>& notebook)
{
    // An empty notebook still gives a message, with an empty "items" array.
    QJsonArray items;
    for (const ScriptDoc& d : notebook)
        items.append(QJsonObject{{QStringLiteral("title"), d.title}, {QStringLiteral("body"), d.body}});
    return QJsonObject{{kType, QStringLiteral("scripts")}, {QStringLiteral("items"), items}};
}

QString text(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

std::optional<int> int32(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // JSON does not tell 12.0 from 12, so both pass, while 12.5 is refused.
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // Compared as doubles before the cast, which would be undefined out of range; a double holds
    // both limits exactly, so 2147483647 passes and 2147483648 does not.
    if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

std::optional<QJsonObject> parse(const QString& message)
{
    if (message.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<int> seekTarget(const QJsonObject& message)
{
    if (typeOf(message) != QLatin1String("seek"))
        return std::nullopt;
    return int32(message.value(QStringLiteral("charIndex")));
}

std::optional<QString> helloName(const QJsonObject& message)
{
    if (typeOf(message) != QLatin1String("hello"))
        return std::nullopt;
    const QJsonValue client = message.value(QStringLiteral("client"));
    if (!client.isString() || client.toString() != QLatin1String("ios"))
        return std::nullopt;
    // A name that is present is sanitised first and cut second, so the length limit applies to the
    // text as it will be shown.
    const QJsonValue name = message.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().isEmpty())
        return QStringLiteral("iPhone");
    // Shown in the settings panel and written to the log: one plain line of bounded length.
    return Grapheme::prefix(SyncLog::sanitized(name.toString()), kMaxNameLength);
}

int ekrany(const QJsonObject& message)
{
    // The message type is not looked at here, so the caller must have checked it.
    const QJsonValue n = message.value(QStringLiteral("n"));
    if (!n.isDouble())
        return 0;
    const double d = n.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return 0;
    // Clamped while still a double, so a huge count cannot overflow the cast: -3 gives 0 and 20000
    // gives 10000.
    return int(std::clamp(d, 0.0, double(kMaxScreens)));
}

} // namespace PhoneMessages
