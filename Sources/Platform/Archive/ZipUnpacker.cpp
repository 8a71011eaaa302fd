/*
 * Unpacks a zip in two passes over one open libzip handle. The first reads the archive's
 * directory, refuses the archive at the first entry that breaks a name, type, duplicate, size or
 * ratio rule, and collects the entries under the wanted folder into a plan. The second walks the
 * plan, opening folders one component at a time from a handle on the destination and creating each
 * file in the folder reached. It holds the real byte counts to the declared sizes, because the
 * limits were judged by those declarations.
 */
#include "Archive/ZipUnpacker.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Owns one descriptor, -1 standing for none. Moving empties the source, so a descriptor is closed
// once; declaring the moves also rules out copies, which would close it twice.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

ArchiveUnpacker::Failure refused(const QString& detail)
{
    return {QStringLiteral("rozpakowanie nie wyszło"), detail};
}

// Reads errno, so it has to run before another call can change it. The three-argument arg() fills
// all places in one pass, so a "%1" inside an entry's name stays as it is.
QString systemError(const char* what, const QString& name)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), name, QString::fromLocal8Bit(std::strerror(errno)));
}

struct Planned {
    zip_uint64_t index = 0;
    QStringList parts;
    QString name;
    bool folder = false;
    mode_t mode = 0644;
    zip_uint64_t size = 0;
};

// The entry's path components, or an explanation of why the name is refused.
std::variant<QStringList, QString> pathOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("an entry without a name");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute name");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("backslash in the name");
    if (name.contains(QChar(0)))
        return QStringLiteral("NUL in the name");
    QStringList parts = name.split(QLatin1Char('/'));
    // A folder's name ends in a slash, which leaves one empty last part: "a/b/" splits into "a",
    // "b" and "". Only that one goes, so "a//" still has an empty part and is refused below.
    if (name.endsWith(QLatin1Char('/')))
        parts.removeLast();
    for (const QString& p : parts) {
        if (p.isEmpty())
            return QStringLiteral("empty path component");
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return QStringLiteral("\".\" or \"..\" in the path");
    }
    return parts;
}

// write() may take less than asked: of 1000 bytes it may store 600, and the loop then offers the
// remaining 400. An interrupted call is repeated; after another error errno is left for
// systemError().
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Opens (making it when missing, mode 0755 whatever the umask) the folder `name` inside
// `parent`, never through a link.
Fd enterFolder(int parent, const QByteArray& name)
{
    // EEXIST is expected, since entries share folders; what stands there must still open as a real
    // folder in the next step. A folder that was already there keeps its mode.
    const bool made = ::mkdirat(parent, name.constData(), 0755) == 0;
    if (!made && errno != EEXIST)
        return Fd();
    Fd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder && made && ::fchmod(folder.get(), 0755) != 0)
        return Fd();
    return folder;
}
} // namespace

ZipUnpacker::ZipUnpacker(Limits limits)
    : limits_(limits)
{
}

std::optional<ArchiveUnpacker::Failure> ZipUnpacker::unpack(const QString& archive, const QString& destination,
                                                            const QString& top) const
{
    int openError = 0;
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return refused(QStringLiteral("not a readable zip archive: ") + why);
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0)
        return refused(QStringLiteral("the archive's directory cannot be read"));
    if (count > limits_.maxEntries)
        return refused(QStringLiteral("%1 entries, more than %2").arg(count).arg(limits_.maxEntries));

    // Every entry is checked before anything is written.
    QList<Planned> plan;
    QSet<QString> seen;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        constexpr zip_uint64_t kNeeded
            = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 || (st.valid & kNeeded) != kNeeded)
            return refused(QStringLiteral("entry %1 cannot be read").arg(i));
        const QString name = QString::fromUtf8(st.name);
        const auto path = pathOf(name);
        if (const QString* why = std::get_if<QString>(&path))
            return refused(QStringLiteral("entry \"%1\": %2").arg(name, *why));
        if (st.encryption_method != ZIP_EM_NONE)
            return refused(QStringLiteral("entry \"%1\" is encrypted").arg(name));

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), zip_uint64_t(i), 0, &system, &attributes) != 0)
            return refused(QStringLiteral("entry \"%1\": no attributes").arg(name));
        // The upper 16 bits hold the Unix mode when the entry was made on Unix: 0x81ED0000 gives
        // 0100755, a regular file with execute bits. For other systems this is 0, so the name
        // alone tells a folder from a file, and a file gets 0644.
        const mode_t unixMode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        const bool slash = name.endsWith(QLatin1Char('/'));
        bool folder = slash;
        switch (unixMode & S_IFMT) {
        case 0: // no type given: the name says
            break;
        case S_IFDIR:
            folder = true;
            break;
        case S_IFREG:
            if (slash)
                return refused(QStringLiteral("entry \"%1\": a file named like a folder").arg(name));
            break;
        case S_IFLNK:
            return refused(QStringLiteral("entry \"%1\" is a symbolic link").arg(name));
        default:
            return refused(QStringLiteral("entry \"%1\" is a device, fifo or socket").arg(name));
        }

        const QStringList parts = std::get<QStringList>(path);
        // Joined without the trailing slash, so a file "a/b" and a folder "a/b/" count as the same
        // path.
        const QString key = parts.join(QLatin1Char('/'));
        if (seen.contains(key))
            return refused(QStringLiteral("entry \"%1\" appears twice").arg(name));
        seen.insert(key);

        // The first test keeps the cast to qint64 in range, and at the default limit the sum
        // cannot overflow, since neither part exceeds that limit. Entries outside `top` count as
        // well.
        if (st.size > zip_uint64_t(limits_.maxTotalBytes) || total + qint64(st.size) > limits_.maxTotalBytes)
            return refused(QStringLiteral("more than %1 bytes unpacked").arg(limits_.maxTotalBytes));
        total += qint64(st.size);
        // With the default ratio of 200, an entry of 2097152 bytes packed into 10000 is refused,
        // as 200 × 10000 is 2000000. A packed size of 0 counts as 1.
        if (qint64(st.size) >= limits_.ratioFloorBytes
            && double(st.size) > limits_.maxRatio * double(std::max<zip_uint64_t>(st.comp_size, 1)))
            return refused(QStringLiteral("entry \"%1\" unpacks to over %2 times its size").arg(name).arg(limits_.maxRatio));

        // This comes after the checks, so a bad entry outside `top` also refuses the archive.
        // `parts` has at least one element, as pathOf() refuses empty names and names that start
        // with a slash.
        if (parts.first() != top)
            continue;
        Planned p;
        p.index = zip_uint64_t(i);
        p.parts = parts;
        p.name = name;
        p.folder = folder;
        p.mode = (unixMode & 0111) ? 0755 : 0644;
        p.size = st.size;
        plan << p;
    }
    const qint64 packed = QFileInfo(archive).size();
    // Catches many files that are each under the floor: 1000 entries of 1000000 bytes need an
    // archive of at least 5000000 bytes.
    if (total >= limits_.ratioFloorBytes && double(total) > limits_.maxRatio * double(std::max<qint64>(packed, 1)))
        return refused(QStringLiteral("the archive unpacks to over %1 times its size").arg(limits_.maxRatio));

    const Fd root(::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return refused(systemError("cannot open", destination));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const Planned& p : plan) {
        // Walk down from the destination, one folder handle at a time.
        Fd parent(::dup(root.get()));
        // A folder entry is walked to its last part, a file to the one before: "a/b/c" opens or
        // makes "a" and "b" and leaves "c" as the file to create.
        const qsizetype folders = p.folder ? p.parts.size() : p.parts.size() - 1;
        for (qsizetype k = 0; k < folders && parent; ++k)
            parent = enterFolder(parent.get(), QFile::encodeName(p.parts.at(k)));
        if (!parent)
            return refused(systemError("cannot make the folder for", p.name));
        if (p.folder)
            continue;
        const QByteArray leaf = QFile::encodeName(p.parts.last());
        const Fd out(::openat(parent.get(), leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              p.mode));
        if (!out)
            return refused(systemError("cannot create", p.name));
        std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(zip.get(), p.index, 0));
        if (!in)
            return refused(QStringLiteral("entry \"%1\" cannot be opened: %2")
                               .arg(p.name, QString::fromLocal8Bit(zip_strerror(zip.get()))));
        zip_uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                return refused(QStringLiteral("entry \"%1\" is damaged: %2")
                                   .arg(p.name, QString::fromLocal8Bit(zip_file_strerror(in.get()))));
            if (n == 0)
                break;
            written += zip_uint64_t(n);
            // Compared before writing, so a file never receives more than the size that was
            // counted against the limits.
            if (written > p.size)
                return refused(QStringLiteral("entry \"%1\" holds more than it declares").arg(p.name));
            if (!writeAll(out.get(), buffer.constData(), n))
                return refused(systemError("cannot write", p.name));
        }
        if (written != p.size)
            return refused(QStringLiteral("entry \"%1\" holds less than it declares").arg(p.name));
        // The process's umask does not decide what an update's files may do.
        if (::fchmod(out.get(), p.mode) != 0)
            return refused(systemError("cannot set the mode of", p.name));
    }
    return std::nullopt;
}
