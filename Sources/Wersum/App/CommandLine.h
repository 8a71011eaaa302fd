#pragma once
// The command line: URLs handed to the app ("tekstor URL…") and the two test modes,
// "--replay PATH" and "--rectest [SECONDS]".
#include <QString>
#include <QStringList>

#include <optional>

namespace CommandLine {
inline const QString kReplay = QStringLiteral("--replay");
inline const QString kRecTest = QStringLiteral("--rectest");
// Given by an update to the copy it starts, with the id of the process that started it.
inline const QString kAfterUpdate = QStringLiteral("--po-aktualizacji");
// Seconds the record test records when no usable number is given.
constexpr qint64 kRecTestDefaultSeconds = 8;

struct Option {
    bool present = false;
    std::optional<QString> value; // the element right after the option, if any
};

// The first element exactly equal to `name` (case-sensitive), searched from the first element
// (the program path included).
Option find(const QStringList& args, const QString& name);

// The file "--replay" names, made absolute against the working directory; none when the option
// is absent or has no value.
std::optional<QString> replayPath(const QStringList& args);

// None when "--rectest" is absent. Otherwise its value read as a decimal whole number (an optional
// sign and digits only, within the signed 64-bit range), or the default 8.
std::optional<qint64> recTestSeconds(const QStringList& args);

// The process id after "--po-aktualizacji": a decimal whole number above 0; none otherwise.
std::optional<qint64> afterUpdatePid(const QStringList& args);

// The arguments that are URLs ("scheme:…"), in order; the program path and the value of
// "--replay" never count.
QStringList urlArguments(const QStringList& args);
} // namespace CommandLine
