// Discovery of lamps through a real Avahi daemon in a private network namespace: lamps are
// published with avahi-publish, one of them on a port nobody listens on.
#include "Lights/NetworkKeyLights.h"

#include "AvahiTestDaemon.h"
#include "Base/Clock.h"
#include "Discovery/AvahiServiceDiscovery.h"
#include "Discovery/AvahiSession.h"
#include "PrivateNetwork.h"
#include "TestSupport.h"
#include "Wersum/ShellTestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {
// Returns false if the discovery has not reported its end within 60 s of real time. The null
// context means that the answer is not tied to an object's life.
bool discover(NetworkKeyLights& lights)
{
    bool done = false;
    lights.discover(nullptr, [&] { done = true; });
    return TestSupport::waitUntil([&] { return done; }, 60000);
}
} // namespace

TEST(KeyLightsNetworkTest, FindsTheLiveLampAndLeavesOutOneThatDoesNotAnswer)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();
    // The system clock, so the browse takes its real three seconds; the lower limit of 2900 ms
    // below leaves a little room for rounding.
    NetworkKeyLights lights({&Clock::system(),
                             std::make_shared<AvahiServiceDiscovery>(std::make_shared<AvahiSession>(Clock::system())),
                             {}});

    // Nothing on the network yet.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(discover(lights));
    EXPECT_GE(elapsed.elapsed(), 2900);
    EXPECT_TRUE(lights.devices().isEmpty());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("LIGHT discovery: 0 lamp")));

    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::Any));
    quint16 closedPort = 0;
    {
        // Listening for a moment gets a port that was free, and leaving the block closes it again.
        // The second lamp is thus announced properly but refuses the connection.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::Any));
        closedPort = gone.serverPort();
    }
    QProcess a, b;
    for (auto [p, name, port] :
         {std::tuple{&a, "Key Light Air", live.serverPort()}, std::tuple{&b, "Key Light Wyłączony", closedPort}}) {
        // Points avahi-publish at the test's own daemon.
        p->setProcessEnvironment(avahi.environment());
        p->start(QStringLiteral("avahi-publish"),
                 {QStringLiteral("-s"), QString::fromUtf8(name), QStringLiteral("_elg._tcp"), QString::number(port)});
    }
    // Both names must be visible before the discovery starts. Otherwise the closed lamp could be
    // absent from the result just because it had not been announced yet.
    ASSERT_TRUE(avahi.waitForBrowse(QStringLiteral("_elg._tcp"), [](const auto& found) { return found.size() == 2; }));

    ASSERT_TRUE(discover(lights));
    // The live lamp is a bare listener that never sends a byte, so an accepted connection is
    // enough to be listed.
    const QList<KeyLights::Device> expected{{QStringLiteral("Key Light Air"), QStringLiteral("Key Light Air"),
                                             QStringLiteral("127.0.0.1"), int(live.serverPort())}};
    EXPECT_EQ(lights.devices(), expected);
    EXPECT_TRUE(
        logMessages().contains(QStringLiteral("LIGHT found 'Key Light Air' 127.0.0.1:%1").arg(live.serverPort())))
        << logMessages().join('\n').toStdString();
    // Ended and waited for here, so neither QProcess is destroyed while its program still runs.
    for (QProcess* p : {&a, &b}) {
        p->terminate();
        p->waitForFinished(5000);
    }
}
