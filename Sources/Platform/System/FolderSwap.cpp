/*
 * Swaps or moves folders by renaming, so no content is copied and both paths must lie on one file
 * system. exchange tries the one-step swap first and otherwise makes three renames through a spare
 * name beside b; move is a single rename. A failure comes back as text built from errno.
 */
#include "System/FolderSwap.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace FolderSwap {

namespace {
// Reads errno, so it has to run right after the failed rename, before another call can change it.
QString reason(const char* what, const QString& from, const QString& to)
{
    return QStringLiteral("%1 %2 -> %3: %4")
        .arg(QString::fromLatin1(what), from, to, QString::fromLocal8Bit(std::strerror(errno)));
}

// Never onto something that exists, where the file system can say so.
bool renamed(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    return errno == EINVAL && ::rename(f.constData(), t.constData()) == 0;
}
} // namespace

std::optional<QString> exchange(const QString& a, const QString& b, Way way)
{
    if (way == Way::Exchange) {
        if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                        RENAME_EXCHANGE)
            == 0)
            return std::nullopt;
        // Only a file system that cannot exchange falls back to renames; any other error is final.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return reason("exchange", a, b);
    }
    // b goes to the spare name, a to b, then the spare name to a. Between the first two renames
    // nothing exists at b.
    const QString aside = b + QStringLiteral(".tekstor-swap");
    if (!renamed(b, aside))
        return reason("rename", b, aside);
    if (!renamed(a, b)) {
        const QString why = reason("rename", a, b);
        if (!renamed(aside, b))
            return why + QStringLiteral("; putting back failed too: ") + reason("rename", aside, b);
        return why;
    }
    if (!renamed(aside, a)) {
        // The text is made before putting back, which may overwrite errno. The undo runs in
        // reverse: b returns to a first, which frees b for the folder set aside.
        const QString why = reason("rename", aside, a);
        if (!renamed(b, a) || !renamed(aside, b))
            return why + QStringLiteral("; putting back failed too");
        return why;
    }
    return std::nullopt;
}

std::optional<QString> move(const QString& from, const QString& to)
{
    if (!renamed(from, to))
        return reason("rename", from, to);
    return std::nullopt;
}

} // namespace FolderSwap
