/*
 * Turns SIGTERM into a Qt signal: the handler only writes a byte to a pipe, whose notifier runs
 * drain() in the event loop to emit received().
 */
#include "App/SigtermSource.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

void onSigterm(int)
{
    // write() can change errno under the interrupted code.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else is safe to do here.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

SigtermSource::SigtermSource(QObject* parent)
    : QObject(parent)
{
}

SigtermSource::~SigtermSource() = default;

bool SigtermSource::install()
{
    if (notifier_)
        return true;
    // Non-blocking, so a full pipe can't stall the handler and drain()'s loop ends when the pipe
    // is empty.
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;

    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SigtermSource::drain);

    struct sigaction action { };
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void SigtermSource::drain()
{
    char buf[64];
    bool any = false;
    // Three bytes waiting here, from three signals, give one received().
    while (::read(pipeFds[0], buf, sizeof buf) > 0)
        any = true;
    if (any)
        Q_EMIT received();
}
