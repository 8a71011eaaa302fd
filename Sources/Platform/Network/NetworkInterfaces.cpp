#include "Network/NetworkInterfaces.h"

#include <QList>

#include <limits>

namespace NetworkInterfaces {

std::optional<QString> defaultRouteInterface(const QByteArray& procNetRoute)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, hexadecimal fields.
    constexpr uint kRouteUp = 0x1;
    std::optional<QString> best;
    qint64 bestMetric = std::numeric_limits<qint64>::max();
    const QList<QByteArray> lines = procNetRoute.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool okFlags = false, okMetric = false, okDest = false, okMask = false;
        const uint flags = f[3].toUInt(&okFlags, 16);
        const qint64 metric = f[6].toLongLong(&okMetric, 10);
        const uint dest = f[1].toUInt(&okDest, 16);
        const uint mask = f[7].toUInt(&okMask, 16);
        if (!okFlags || !okMetric || !okDest || !okMask)
            continue;
        if (dest != 0 || mask != 0 || !(flags & kRouteUp))
            continue;
        if (metric < bestMetric) {
            bestMetric = metric;
            best = QString::fromLatin1(f[0]);
        }
    }
    return best;
}

bool isVirtual(const QString& name)
{
    static const char* const prefixes[] = {"docker", "br-", "virbr", "veth", "tun", "tap", "wg"};
    for (const char* p : prefixes) {
        if (name.startsWith(QLatin1String(p)))
            return true;
    }
    return false;
}

namespace {
bool usable(const NetInterface& i) { return i.up && !i.loopback && !isVirtual(i.name) && !i.ipv4.isEmpty(); }
} // namespace

std::optional<QString> primaryIPv4(const QList<NetInterface>& interfaces, const std::optional<QString>& defaultRoute)
{
    // A VPN that takes the default route still gives an address no phone on the room's network
    // reaches, so the virtual interfaces are passed over there too.
    if (defaultRoute) {
        for (const NetInterface& i : interfaces) {
            if (i.name == *defaultRoute && usable(i))
                return i.ipv4.first();
        }
    }
    for (const NetInterface& i : interfaces) {
        if (usable(i))
            return i.ipv4.first();
    }
    return std::nullopt;
}

} // namespace NetworkInterfaces
