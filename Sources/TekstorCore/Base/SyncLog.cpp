#include "Base/SyncLog.h"

#include "Base/SerialQueue.h"
#include "Base/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

SerialQueue& logQueue()
{
    // Never destroyed: lines queued during static destruction still have a queue to go to.
    static SerialQueue* q = [] {
        auto* queue = new SerialQueue(QStringLiteral("pl.brevik.tekstor.log"));
        std::atexit([] { SyncLog::flush(); });
        return queue;
    }();
    return *q;
}

const QString& logPath()
{
    static const QString path = [] {
        const QString dir = XdgPaths::stateHome() + QStringLiteral("/Tekstor");
        QDir().mkpath(dir); // a failure only means lost lines
        return dir + QStringLiteral("/sync.log");
    }();
    return path;
}

void appendBytes(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // Not there yet: write the bytes as the whole file.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
    } else {
        ::lseek(fd, 0, SEEK_END);
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
    ::close(fd);
}

} // namespace

namespace SyncLog {

QString url() { return logPath(); }

void log(const QString& message)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // localtime_r takes a global lock and checks the zone each call: reuse it within a second.
    thread_local time_t cachedSecond = -1;
    thread_local tm local;
    if (ts.tv_sec != cachedSecond) {
        localtime_r(&ts.tv_sec, &local);
        cachedSecond = ts.tv_sec;
    }
    char stamp[16];
    const int ms = int(ts.tv_nsec / 1000000);
    stamp[0] = '[';
    stamp[1] = char('0' + local.tm_hour / 10);
    stamp[2] = char('0' + local.tm_hour % 10);
    stamp[3] = ':';
    stamp[4] = char('0' + local.tm_min / 10);
    stamp[5] = char('0' + local.tm_min % 10);
    stamp[6] = ':';
    stamp[7] = char('0' + local.tm_sec / 10);
    stamp[8] = char('0' + local.tm_sec % 10);
    stamp[9] = '.';
    stamp[10] = char('0' + ms / 100);
    stamp[11] = char('0' + ms / 10 % 10);
    stamp[12] = char('0' + ms % 10);
    stamp[13] = ']';
    stamp[14] = ' ';
    QString line = QLatin1StringView(stamp, 15) + message + QLatin1Char('\n');
    const QString& path = logPath();
    logQueue().async([line = std::move(line), &path] {
        if (!QStringView(line).isValidUtf16())
            return; // cannot be encoded without loss
        appendBytes(path, line.toUtf8());
    });
}

void reset()
{
    const QString& path = logPath();
    logQueue().async([&path] {
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.commit();
    });
}

void flush() { logQueue().drain(); }

QString sanitized(const QString& outsideText)
{
    QString out;
    out.reserve(outsideText.size());
    for (const QChar c : outsideText) {
        const ushort u = c.unicode();
        // Bidirectional embeddings, overrides and isolates would reorder the rest of the line
        // when the log is read, so they go like the other controls.
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 || bidi)
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

QString number(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace SyncLog
