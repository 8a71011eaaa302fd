/*
 * Keeps a secret as one small UTF-8 file named after it. read opens the file and checks it through
 * the open descriptor before taking its bytes. write fills a hidden temporary file beside the
 * target, syncs it, renames it over the target and then syncs the folder; that order keeps the old
 * secret whole until the new one is complete. Both refuse a bad name before touching the disk.
 */
#include "System/FileCredentialStore.h"

#include "Base/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// Owns one file descriptor.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f)
        : fd(f)
    {
    }
    // A copy would close the same number twice, and by then it could belong to another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now, reporting the error a late write would otherwise hide.
    bool close()
    {
        // The number is given up before the call, so the destructor does not close it again even
        // when this close fails.
        const int f = std::exchange(fd, -1);
        return ::close(f) == 0;
    }
};

// Removes a temporary file unless it was renamed into place.
struct TemporaryFile {
    // Empty until mkostemp has succeeded, so a failed creation removes nothing.
    QByteArray path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (!kept && !path.isEmpty())
            ::unlink(path.constData());
    }
};

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

CredentialStore::Failure readFailure(const QString& detail)
{
    return {QStringLiteral("Nie udało się odczytać zapisanego klucza."), detail};
}

CredentialStore::Failure writeFailure(const QString& detail)
{
    return {QStringLiteral("Nie udało się zapisać klucza."), detail};
}

// write may take fewer bytes than asked, so the loop goes on from done: if 100 of 300 bytes go in,
// the next call offers the 200 from offset 100. An interrupted call is simply repeated.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
} // namespace

FileCredentialStore::FileCredentialStore(QString folder)
    : folder_(std::move(folder))
{
}

QString FileCredentialStore::defaultFolder() { return XdgPaths::dataHome() + QStringLiteral("/Tekstor/credentials"); }

std::optional<CredentialStore::Failure> FileCredentialStore::makeFolder() const
{
    const QByteArray path = QFile::encodeName(folder_);
    if (!QDir().mkpath(QFileInfo(folder_).absolutePath()))
        return writeFailure(QStringLiteral("cannot make the folder above %1").arg(folder_));
    // mkdir's mode is only ever narrowed by the umask, so the folder is never wider than 0700.
    if (::mkdir(path.constData(), 0700) == 0)
        return std::nullopt;
    if (errno != EEXIST)
        return writeFailure(QStringLiteral("mkdir %1: %2").arg(folder_, errnoText(errno)));
    // lstat does not follow a link, so a link in the folder's place fails the directory test
    // below, even when it leads to a folder.
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return writeFailure(QStringLiteral("stat %1: %2").arg(folder_, errnoText(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return writeFailure(QStringLiteral("%1 is not a folder of this user").arg(folder_));
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return writeFailure(QStringLiteral("chmod %1: %2").arg(folder_, errnoText(errno)));
    return std::nullopt;
}

CredentialStore::Lookup FileCredentialStore::read(const QString& name) const
{
    if (!validName(name))
        return {std::nullopt, readFailure(QStringLiteral("invalid credential name"))};
    const QString filePath = folder_ + QLatin1Char('/') + name;
    // A link planted in place of the file is not followed.
    Descriptor file(::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        // Only a missing file, or a missing folder, counts as nothing stored. Other errors are
        // failures, so the caller can tell an unreadable secret from an absent one.
        if (errno == ENOENT)
            return {};
        return {std::nullopt, readFailure(QStringLiteral("open %1: %2").arg(filePath, errnoText(errno)))};
    }
    struct stat st { };
    // Asks about the open file and not the path, so the checks hold for the very file that is read
    // below.
    if (::fstat(file.fd, &st) != 0)
        return {std::nullopt, readFailure(QStringLiteral("stat %1: %2").arg(filePath, errnoText(errno)))};
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_size > kMaxBytes)
        return {std::nullopt, readFailure(QStringLiteral("%1 is not a credential file of this user").arg(filePath))};
    // A copy restored with wider modes is narrowed before its secret is used again.
    if ((st.st_mode & 077) != 0)
        ::fchmod(file.fd, 0600);
    QByteArray bytes;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, readFailure(QStringLiteral("read %1: %2").arg(filePath, errnoText(errno)))};
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Checked again because the file may have grown since fstat; exactly 4096 bytes still
        // pass.
        if (bytes.size() > kMaxBytes)
            return {std::nullopt, readFailure(QStringLiteral("%1 is too long").arg(filePath))};
    }
    return {QString::fromUtf8(bytes), std::nullopt};
}

std::optional<CredentialStore::Failure> FileCredentialStore::write(const QString& name, const QString& secret)
{
    if (!validName(name))
        return writeFailure(QStringLiteral("invalid credential name"));
    const QByteArray bytes = secret.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 2049 letters "ą" take 4098 bytes and are
    // refused.
    if (bytes.size() > kMaxBytes)
        return writeFailure(QStringLiteral("secret too long"));
    if (auto failure = makeFolder())
        return failure;

    const QString filePath = folder_ + QLatin1Char('/') + name;
    // mkostemp makes the file 0600 whatever the umask; it is renamed over the old one when complete.
    TemporaryFile temporary;
    // No valid name starts with a dot, so read cannot take a leftover temporary file for a secret.
    // It lies in the same folder because rename does not work across file systems.
    QByteArray pattern = QFile::encodeName(folder_ + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX"));
    Descriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.fd < 0)
        return writeFailure(QStringLiteral("create in %1: %2").arg(folder_, errnoText(errno)));
    temporary.path = pattern;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!writeAll(file.fd, bytes) || ::fsync(file.fd) != 0 || !file.close())
        return writeFailure(QStringLiteral("write %1: %2").arg(filePath, errnoText(errno)));
    if (::rename(temporary.path.constData(), QFile::encodeName(filePath).constData()) != 0)
        return writeFailure(QStringLiteral("rename to %1: %2").arg(filePath, errnoText(errno)));
    temporary.kept = true;
    // The rename itself reaches the disk with the folder.
    Descriptor folder(::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        ::fsync(folder.fd);
    return std::nullopt;
}
