// The phone output on the real network layer, in a private network namespace: the real ports,
// the Avahi daemon of AvahiTestDaemon.h and the kernel's interfaces.
#include "PhoneTestPeers.h"

#include "AvahiTestDaemon.h"
#include "Discovery/AvahiServicePublisher.h"
#include "Discovery/AvahiSession.h"
#include "Network/LinuxNetworkMonitor.h"
#include "PrivateNetwork.h"

#include <QSysInfo>

namespace {
// The arguments are split at every single space, so none may contain a space, and a doubled space
// would pass an empty argument. A failure is reported here with the command's output, and the
// result lets the caller stop the test.
bool ip(const QString& args)
{
    QString out;
    const bool ok = PrivateNetwork::run(QStringLiteral("ip"), args.split(QLatin1Char(' ')), &out);
    if (!ok)
        ADD_FAILURE() << "ip " << args.toStdString() << ": " << out.toStdString();
    return ok;
}

// Name, port and type must all match, so an entry left under another name or port does not count.
bool advertised(const QList<AvahiTestDaemon::Found>& found, const QString& name)
{
    for (const auto& f : found) {
        if (f.name == name && f.port == WebPrompter::kWsPort && f.type == QLatin1String("_tekstor._tcp"))
            return true;
    }
    return false;
}
} // namespace

TEST(WebPrompterNetwork, IsAdvertisedFollowsANewAddressOnceAndWithdrawsOnStop)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();
    Settings settings;
    Settings::setShared(&settings);
    SyncLog::reset();

    WebPrompter::Backends b;
    b.publisher = std::make_shared<AvahiServicePublisher>(std::make_shared<AvahiSession>(Clock::system()));
    b.network = std::make_shared<LinuxNetworkMonitor>();
    b.relay = new FakeRelayLink;
    auto web = std::make_unique<WebPrompter>(std::move(b));
    web->start();
    const QString host = QSysInfo::machineHostName();
    const QString name = WebPrompter::serviceName(host);
    EXPECT_EQ(web->url(), QStringLiteral("http://%1:9124").arg(host)) << "only loopback: the host name";
    EXPECT_TRUE(avahi.waitForBrowse(QStringLiteral("_tekstor._tcp"), [&](const auto& f) {
        return advertised(f, name);
    })) << avahi.daemonLog().toStdString();

    // The two ends of a veth pair carry a link only when both are up, which is why eth8 is raised
    // although it gets no address.
    ASSERT_TRUE(ip(QStringLiteral("link add eth7 type veth peer name eth8")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.77.0.1/24 dev eth7")));
    ASSERT_TRUE(ip(QStringLiteral("link set eth7 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set eth8 up")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.77.0.2 dev eth7 onlink")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return web->url() == QStringLiteral("http://10.77.0.1:9124"); }));
    // The burst of kernel messages has passed.
    TestSupport::waitUntil([] { return false; }, 500);
    SyncLog::flush();
    const QString log = QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
    // The text is matched from the "] " before it to the line end, so a longer address cannot
    // count. One line is expected although five commands changed the network.
    EXPECT_EQ(log.count(QStringLiteral("] WEB adres: http://10.77.0.1:9124\n")), 1) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("] WEB bonjour: established \"%1\"._tekstor._tcp on port 9125\n").arg(name)))
        << log.toStdString();

    web->stop();
    EXPECT_TRUE(
        avahi.waitForBrowse(QStringLiteral("_tekstor._tcp"), [&](const auto& f) { return !advertised(f, name); }));
    // The service goes first, then the shared pointer is cleared, both before the local settings
    // leave scope.
    web.reset();
    Settings::setShared(nullptr);
}
