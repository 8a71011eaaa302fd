#pragma once
// The interfaces and the default route of this machine, and a signal when either may have
// changed (an address came or went, a link went up or down, a route changed). Main thread only.
// changed() may come several times for one change; readers compare what they read.
#include "Network/NetworkInterfaces.h"

#include <QObject>

class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkMonitor() override = default;

    virtual QList<NetInterface> interfaces() const = 0;
    virtual std::optional<QString> defaultRouteInterface() const = 0;
    // Watching runs from start() to stop(); start() while watching does nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool watching() const = 0;

Q_SIGNALS:
    void changed();
};
