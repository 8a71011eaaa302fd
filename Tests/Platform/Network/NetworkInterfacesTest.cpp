// The phone page's address: which interface phones reach this machine through.
#include "Network/NetworkInterfaces.h"

#include <gtest/gtest.h>

namespace {
NetInterface iface(const char* name, const char* ip, bool up = true, bool loopback = false)
{
    NetInterface i;
    i.name = QString::fromLatin1(name);
    i.up = up;
    i.loopback = loopback;
    // An empty ip must leave the list empty, not holding one empty string: the enp3s0 row stands
    // for a real card that is up but has no address.
    if (*ip)
        i.ipv4 << QString::fromLatin1(ip);
    return i;
}

// It is up and has an address, so a row that passes it over does so because it is loopback.
const NetInterface lo = iface("lo", "127.0.0.1", true, true);
} // namespace

TEST(NetworkInterfaces, PrimaryAddressFollowsTheDefaultRouteElseTheFirstRealInterface)
{
    struct Case {
        const char* what;
        QList<NetInterface> list;
        std::optional<QString> route;
        std::optional<QString> expected;
    };
    // A route of nullopt means no default route, and an expected nullopt means no address to
    // offer. In the second row docker0 through wg0 are all up with addresses, so only their names
    // can rule them out; enp3s0 then fails for want of an address and wlp2s0 gives 192.168.0.7. A
    // default route settles the choice only if its interface is listed, up and real.
    const QList<Case> cases{
        {"the default route's interface wins over one listed before it",
         {lo, iface("wlan0", "192.168.1.20"), iface("eth0", "10.0.0.5")},
         QStringLiteral("eth0"),
         QStringLiteral("10.0.0.5")},
        {"no default route: the first interface that is up and real",
         {lo, iface("docker0", "172.17.0.1"), iface("br-1a2b", "172.18.0.1"), iface("virbr0", "192.168.122.1"),
          iface("veth9f", "169.254.3.3"), iface("tun0", "10.8.0.2"), iface("tap1", "10.9.0.2"),
          iface("wg0", "10.10.0.2"), iface("enp3s0", "", true), iface("wlp2s0", "192.168.0.7")},
         std::nullopt,
         QStringLiteral("192.168.0.7")},
        {"a VPN holding the default route is passed over",
         {lo, iface("wg0", "10.10.0.2"), iface("eth0", "10.0.0.5")},
         QStringLiteral("wg0"),
         QStringLiteral("10.0.0.5")},
        {"a default-route interface that is down is passed over",
         {iface("eth0", "10.0.0.5", false), iface("wlan0", "192.168.1.20")},
         QStringLiteral("eth0"),
         QStringLiteral("192.168.1.20")},
        {"a down interface is no fallback either", {lo, iface("eth0", "10.0.0.5", false)}, std::nullopt, std::nullopt},
        {"a default route through an interface not in the list",
         {lo, iface("eth1", "10.1.1.1")},
         QStringLiteral("ppp0"),
         QStringLiteral("10.1.1.1")},
        {"only loopback: none", {lo}, QStringLiteral("lo"), std::nullopt},
        {"nothing at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkInterfaces::primaryIPv4(c.list, c.route), c.expected) << c.what;
}

TEST(NetworkInterfaces, DefaultRouteIsReadFromTheKernelTable)
{
    // Columns are split by tabs as in the kernel's /proc/net/route. This heading line starts every
    // table but the empty one and must not be read as a route.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* what;
        QByteArray table;
        std::optional<QString> expected;
    };
    // A default route has an all-zero destination and must be up: flags 0003 pass, 0002 do not.
    // With metrics 600 and 100 the second line wins, so the order of lines does not decide. In the
    // broken table the eth0 line, with metric 0, would beat eth1's 5 if its unreadable destination
    // zz were taken as zero.
    const QList<Case> cases{
        {"one default route",
         header
             + "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
               "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
         QStringLiteral("wlp2s0")},
        {"two default routes: the lower metric",
         header
             + "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
               "enp3s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         QStringLiteral("enp3s0")},
        {"a default route that is not up", header + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         std::nullopt},
        {"only network routes", header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"broken lines are skipped",
         header
             + "garbage\nshort 00000000\neth0\tzz\t0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
               "eth1\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
         QStringLiteral("eth1")},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkInterfaces::defaultRouteInterface(c.table), c.expected) << c.what;
}
