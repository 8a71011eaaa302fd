#include "System/ProcessWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessWait {

namespace {
// A zombie has ended: /proc/<pid>/stat says "Z" after the name in parentheses.
bool isZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

bool gone(qint64 pid) { return (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) || isZombie(pid); }
} // namespace

bool untilGone(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    // A pidfd turns readable the moment the process ends, reaped or not.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int n;
        QDeadlineTimer deadline(timeoutMs);
        do {
            n = ::poll(&p, 1, int(deadline.remainingTime()));
        } while (n < 0 && errno == EINTR && !deadline.hasExpired());
        ::close(fd);
        return n > 0;
    }
    if (errno == ESRCH)
        return true;
    // No pidfd here (an old kernel): look every 50 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!gone(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace ProcessWait
