#pragma once
// The machine's network interfaces as the phone output sees them, and the choice of the address
// that phones on the same network can reach. The choice is a pure function over a list, so it
// is tested on tables; the Linux monitor feeds it the real list and the routing table.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct NetInterface {
    QString name;
    bool up = false;
    bool loopback = false;
    QStringList ipv4; // dotted decimal, in the order the system lists them
    bool operator==(const NetInterface&) const = default;
};

namespace NetworkInterfaces {

// The interface of the default IPv4 route in the text of /proc/net/route (lowest metric wins, the
// first of equals); none when there is no default route.
std::optional<QString> defaultRouteInterface(const QByteArray& procNetRoute);

// Interfaces no phone reaches the machine through: containers, VM bridges, tunnels and VPNs.
bool isVirtual(const QString& interfaceName);

// The address for the phone page: the IPv4 address of the default-route interface, else that of
// the first interface that is up, not loopback and not virtual; none when neither has one.
std::optional<QString> primaryIPv4(const QList<NetInterface>& interfaces, const std::optional<QString>& defaultRoute);

} // namespace NetworkInterfaces
