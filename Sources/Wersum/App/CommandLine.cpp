/*
 * Picks options and URLs out of the argument list without changing it. find() reports an option
 * and the element after it, and the readers built on it turn that element into a path or a number,
 * falling back to none or a default.
 */
#include "App/CommandLine.h"

#include <QDir>
#include <QRegularExpression>

namespace CommandLine {

Option find(const QStringList& args, const QString& name)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return {};
    Option o;
    o.present = true;
    // Whatever follows counts as the value, even another option; the number readers check its form
    // themselves.
    if (i + 1 < args.size())
        o.value = args.at(i + 1);
    return o;
}

std::optional<QString> replayPath(const QStringList& args)
{
    const Option o = find(args, kReplay);
    if (!o.value)
        return std::nullopt;
    return QDir::current().absoluteFilePath(*o.value);
}

std::optional<qint64> recTestSeconds(const QStringList& args)
{
    const Option o = find(args, kRecTest);
    if (!o.present)
        return std::nullopt;
    static const QRegularExpression number(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (o.value && number.match(*o.value).hasMatch()) {
        bool ok = false;
        const qint64 n = o.value->toLongLong(&ok, 10);
        // Digits beyond the 64-bit range pass the pattern but fail here, and so end at the
        // default.
        if (ok)
            return n;
    }
    return kRecTestDefaultSeconds;
}

std::optional<qint64> afterUpdatePid(const QStringList& args)
{
    const Option o = find(args, kAfterUpdate);
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]+\\z"));
    if (!o.value || !digits.match(*o.value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = o.value->toLongLong(&ok, 10);
    // The pattern lets "0" through, so the lower bound is checked here.
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

QStringList urlArguments(const QStringList& args)
{
    // The first character must be a letter, which keeps options such as "--rectest" out.
    static const QRegularExpression scheme(QStringLiteral("\\A[A-Za-z][A-Za-z0-9+.\\-]*:"));
    QStringList urls;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == kReplay) {
            ++i; // its value is a path, whatever it looks like
            continue;
        }
        if (scheme.match(args.at(i)).hasMatch())
            urls << args.at(i);
    }
    return urls;
}
} // namespace CommandLine
