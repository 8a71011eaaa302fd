/*
 * Answers questions about interfaces and the default route by reading the system afresh on each
 * call, and separately turns kernel routing notifications into changed(). start() binds a netlink
 * socket and puts a notifier on it; when the socket becomes readable the event loop calls drain(),
 * which empties it and emits one signal. The signal carries no data, so a listener has to query
 * again. A non-null notifier_ is what marks the monitor as watching.
 */
#include "Network/LinuxNetworkMonitor.h"

#include "Base/SyncLog.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

// Owns one socket descriptor and closes it on destruction. Copying is deleted because two owners
// would close the same descriptor twice.
struct LinuxNetworkMonitor::Fd {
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
    int fd;
};

LinuxNetworkMonitor::LinuxNetworkMonitor(QObject* parent)
    : NetworkMonitor(parent)
{
}

LinuxNetworkMonitor::~LinuxNetworkMonitor() { stop(); }

QList<NetInterface> LinuxNetworkMonitor::interfaces() const
{
    QList<NetInterface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : all) {
        NetInterface n;
        n.name = i.name();
        n.up = i.flags().testFlag(QNetworkInterface::IsUp);
        n.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                n.ipv4 << e.ip().toString();
        }
        out << n;
    }
    return out;
}

std::optional<QString> LinuxNetworkMonitor::defaultRouteInterface() const
{
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The table is small; a bound keeps a strange procfs from being read without end.
    return NetworkInterfaces::defaultRouteInterface(f.read(1 << 20));
}

void LinuxNetworkMonitor::start()
{
    if (notifier_)
        return;
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (s < 0) {
        SyncLog::log(QStringLiteral("NET rtnetlink niedostępny: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Owned from here on, so the early return after a failed bind() closes the socket, and fd_
    // stays empty until binding has succeeded.
    auto fd = std::make_unique<Fd>(s);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        SyncLog::log(QStringLiteral("NET rtnetlink niedostępny: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    fd_ = std::move(fd);
    notifier_ = new QSocketNotifier(qintptr(s), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LinuxNetworkMonitor::drain);
}

void LinuxNetworkMonitor::stop()
{
    // The notifier goes before the descriptor: it must not keep watching a number that is closed
    // and that the system may hand out again.
    delete notifier_;
    notifier_ = nullptr;
    fd_.reset();
}

void LinuxNetworkMonitor::drain()
{
    if (!fd_)
        return;
    // What the messages say does not matter: every one means "look again". A burst (one address
    // brings link, address and route messages) is one change.
    char buffer[8192];
    bool any = false;
    // The socket is non-blocking, so recv() fails with EAGAIN once the queue is empty and the loop
    // ends; three waiting messages give three reads and one signal.
    for (;;) {
        const ssize_t n = ::recv(fd_->fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // ENOBUFS means the kernel dropped messages: still a change to look at.
        if (n < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        break;
    }
    if (any)
        Q_EMIT changed();
}
