/*
 * Reads, replaces and sets aside plain files through direct system calls, reporting failures as
 * values with a readable reason. Reading opens first and then checks the open file, so that only
 * regular files within a size cap are loaded. Writing fills a new file beside the target and
 * renames it over the old one, so a failure on the way leaves the old content in place. Setting
 * aside renames a file to a free name next to it and replaces nothing already there where the file
 * system supports that check.
 */
#include "Base/PlainFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A file descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes now and reports the close's own failure (a full disk may show up only here).
    int release()
    {
        // The descriptor is forgotten before close returns, so the destructor cannot close the
        // same number again, even when close fails.
        const int rc = ::close(std::exchange(fd, -1));
        return rc;
    }
};

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// Returns false with errno set. One write may take only part of the bytes, so the loop goes on
// from where it stopped, and an interrupted call is repeated.
bool writeAll(int fd, const char* p, qsizetype left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of nothing sets no errno, and the caller builds its message from it.
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Where a write to `path` lands: a link's final target when there is one.
QByteArray targetOf(const QByteArray& path)
{
    struct stat st { };
    // Resolving the link matters because a rename onto the link itself would replace it with a
    // plain file. If the target cannot be resolved, the path is used as given.
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : path;
}

} // namespace

namespace PlainFile {

// Joins description and symbol, as in "No such file or directory (ENOENT)"; a code the C library
// does not know gives only its number.
QString errnoText(int code)
{
    const char* name = ::strerrorname_np(code);
    const char* text = ::strerrordesc_np(code);
    if (!text)
        return QStringLiteral("error %1").arg(code);
    return name ? QStringLiteral("%1 (%2)").arg(QString::fromUtf8(text), QString::fromLatin1(name))
                : QString::fromUtf8(text);
}

ReadResult read(const QString& path, qint64 maxBytes)
{
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a pipe opens at once instead of waiting for a writer.
    Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0) {
        // Saved at once, because the lstat and stat calls below may overwrite errno.
        const int e = errno;
        struct stat st { };
        // Missing, or a path through something that is no folder: nothing is there.
        if ((e == ENOENT || e == ENOTDIR) && ::lstat(native.constData(), &st) != 0) {
            result.status = ReadResult::Status::NoFile;
            return result;
        }
        // A socket file cannot be opened at all (ENXIO); say what it is.
        if (e == ENXIO && ::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            result.status = ReadResult::Status::NotRegular;
            result.reason = kindOf(st.st_mode);
            return result;
        }
        // ENOENT gets this far only if lstat found an entry, so the name exists but is a link
        // whose target does not.
        result.status = e == ENOENT ? ReadResult::Status::NotRegular : ReadResult::Status::Failed;
        result.reason = e == ENOENT ? QStringLiteral("a link to nothing") : errnoText(e);
        return result;
    }
    struct stat st { };
    // Asks the open descriptor, not the path, so the file checked is the one read below even if
    // the name is replaced meanwhile.
    if (::fstat(fd.fd, &st) != 0) {
        result.status = ReadResult::Status::Failed;
        result.reason = errnoText(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = ReadResult::Status::NotRegular;
        result.reason = kindOf(st.st_mode);
        return result;
    }
    const auto tooLarge = [&](qint64 size) {
        result.status = ReadResult::Status::TooLarge;
        result.reason
            = QStringLiteral("%1 bytes, more than the %2 a file of this kind may hold").arg(size).arg(maxBytes);
        return result;
    };
    // Refuses by the reported size before reading anything; a file of exactly maxBytes is
    // accepted.
    if (st.st_size > maxBytes)
        return tooLarge(st.st_size);
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            result.status = ReadResult::Status::Failed;
            result.reason = errnoText(errno);
            return result;
        }
        if (n == 0)
            break;
        // A file still growing while it is read is held to the same cap.
        if (bytes.size() + n > maxBytes)
            return tooLarge(bytes.size() + n);
        bytes.append(buffer, n);
    }
    result.status = ReadResult::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

// Gives nullopt on success. The order is fixed: create, set permissions, write, sync, close and
// only then rename, so the target's name never points to a half-written file.
std::optional<WriteError> writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = targetOf(QFile::encodeName(path));
    struct stat old { };
    // Only an existing regular file passes its permissions on to the new one.
    const bool existed = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);

    QByteArray temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        // Placed in the target's folder because rename works only within one file system.
        temp = target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // O_EXCL refuses a name already taken, and only that refusal leads to another try, up to
        // 16. The mode 0666 is reduced by the process's umask.
        raw = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        const int e = errno;
        return WriteError{e,
                          QStringLiteral("cannot create a file in %1: %2")
                              .arg(QFileInfo(QFile::decodeName(target)).absolutePath(), errnoText(e))};
    }
    Fd fd(raw);
    const auto fail = [&](const char* step) {
        // Read first, since closing and unlinking may change errno before the message is built.
        const int e = errno;
        if (fd.fd >= 0)
            fd.release();
        ::unlink(temp.constData());
        return std::optional<WriteError>(WriteError{
            e, QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(step), QFile::decodeName(target), errnoText(e))});
    };
    // fchmod is not subject to the umask, so the old mode carries over exactly, including the
    // setuid, setgid and sticky bits.
    if (existed && ::fchmod(fd.fd, old.st_mode & 07777) != 0)
        return fail("cannot keep the permissions of");
    if (!writeAll(fd.fd, bytes.constData(), bytes.size()))
        return fail("cannot write");
    // Without this, a crash soon after the rename could leave the new name with content that never
    // reached the disk.
    if (::fsync(fd.fd) != 0)
        return fail("cannot sync");
    // Closed by hand, because the destructor would ignore an error from close.
    if (fd.release() != 0) {
        fd.fd = -1;
        return fail("cannot close");
    }
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail("cannot replace");
    return std::nullopt;
}

// Returns the new path, or nullopt with the cause in `reason` when one is asked for. The path is
// made absolute but links are not resolved, so a link is moved as a link.
std::optional<QString> setAside(const QString& path, const QString& stamp, QString* reason)
{
    const QFileInfo info(path);
    // The stamp goes before the last extension: a.tar.gz becomes a.tar.unreadable-STAMP.gz, and if
    // that is taken, a.tar.unreadable-STAMP-2.gz, with numbers up to 999.
    const QString stem
        = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unreadable-") + stamp;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? stem + suffix : stem + QLatin1Char('-') + QString::number(n) + suffix;
        const QByteArray to = QFile::encodeName(candidate);
        // renameat2 with RENAME_NOREPLACE never replaces a file that appeared meanwhile; a plain
        // rename(2) moves the link itself, and never copies what it points to.
        int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // A file system without the flag: look first, then move.
            struct stat st { };
            // lstat sees a dangling link as well, so such a name counts as taken.
            if (::lstat(to.constData(), &st) == 0)
                continue;
            rc = ::rename(from.constData(), to.constData());
        }
        if (rc == 0)
            return candidate;
        // The name is taken, so the next number is tried; any other error would recur with every
        // name and ends the search.
        if (errno == EEXIST)
            continue;
        if (reason)
            *reason = errnoText(errno);
        return std::nullopt;
    }
    if (reason)
        *reason = QStringLiteral("no free name beside it");
    return std::nullopt;
}

} // namespace PlainFile
