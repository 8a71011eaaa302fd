#pragma once
// A network for tests: the interfaces and the default route are whatever the test sets;
// setInterfaces() while watching signals a change, as the system would.
#include "Network/NetworkMonitor.h"

class FakeNetworkMonitor : public NetworkMonitor {
public:
    using NetworkMonitor::NetworkMonitor;

    QList<NetInterface> interfaces() const override { return list; }
    std::optional<QString> defaultRouteInterface() const override { return route; }
    void start() override
    {
        ++starts;
        on = true;
    }
    void stop() override
    {
        ++stops;
        on = false;
    }
    bool watching() const override { return on; }

    void setInterfaces(const QList<NetInterface>& interfaces, std::optional<QString> defaultRoute = std::nullopt)
    {
        list = interfaces;
        route = std::move(defaultRoute);
        if (on)
            Q_EMIT changed();
    }

    QList<NetInterface> list;
    std::optional<QString> route;
    bool on = false;
    int starts = 0;
    int stops = 0;
};
