// The Linux network monitor on a real kernel: a private network namespace, where the test adds
// interfaces, addresses and routes of its own.
#include "Network/LinuxNetworkMonitor.h"

#include "PrivateNetwork.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
bool ip(const QString& args)
{
    QString out;
    const bool ok = PrivateNetwork::run(QStringLiteral("ip"), args.split(QLatin1Char(' ')), &out);
    if (!ok)
        ADD_FAILURE() << "ip " << args.toStdString() << ": " << out.toStdString();
    return ok;
}
} // namespace

TEST(LinuxNetworkMonitor, SeesANewAddressAndDefaultRouteAndSignalsOnlyWhileWatching)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    LinuxNetworkMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &NetworkMonitor::changed, [&] { ++changes; });

    // Only loopback to begin with: no address for phones, no default route.
    EXPECT_EQ(NetworkInterfaces::primaryIPv4(monitor.interfaces(), monitor.defaultRouteInterface()), std::nullopt);
    EXPECT_EQ(monitor.defaultRouteInterface(), std::nullopt);

    monitor.start();
    ASSERT_TRUE(monitor.watching());
    // A veth pair named like a wired card, so that it counts as a real interface.
    ASSERT_TRUE(ip(QStringLiteral("link add eth7 type veth peer name eth8")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.77.0.1/24 dev eth7")));
    ASSERT_TRUE(ip(QStringLiteral("link set eth7 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set eth8 up")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.77.0.2 dev eth7 onlink")));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return changes > 0 && monitor.defaultRouteInterface() == QStringLiteral("eth7"); }, 10000))
        << changes;
    EXPECT_EQ(NetworkInterfaces::primaryIPv4(monitor.interfaces(), monitor.defaultRouteInterface()),
              QStringLiteral("10.77.0.1"));

    monitor.stop();
    TestSupport::waitUntil([] { return false; }, 200);
    const int before = changes;
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.78.0.1/24 dev eth8")));
    TestSupport::waitUntil([] { return false; }, 500);
    EXPECT_EQ(changes, before);
}
