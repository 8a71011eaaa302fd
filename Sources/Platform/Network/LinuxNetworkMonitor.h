#pragma once
// The Linux network monitor: interfaces from the kernel's list (through QNetworkInterface), the
// default route from /proc/net/route, and changes from an rtnetlink socket subscribed to link,
// IPv4 address and IPv4 route events, read on the Qt event loop.
#include "Network/NetworkMonitor.h"

#include <memory>

class QSocketNotifier;

class LinuxNetworkMonitor : public NetworkMonitor {
    Q_OBJECT
public:
    explicit LinuxNetworkMonitor(QObject* parent = nullptr);
    ~LinuxNetworkMonitor() override;

    QList<NetInterface> interfaces() const override;
    std::optional<QString> defaultRouteInterface() const override;
    void start() override;
    void stop() override;
    bool watching() const override { return notifier_ != nullptr; }

private:
    void drain();

    struct Fd;
    std::unique_ptr<Fd> fd_;
    QSocketNotifier* notifier_ = nullptr;
};
