// Browsing and resolving through a real Avahi daemon, in a private network namespace with a
// private system bus (AvahiTestDaemon.h); the services are published with avahi-publish.
#include "Discovery/AvahiServiceDiscovery.h"
#include "Discovery/AvahiSession.h"

#include "AvahiTestDaemon.h"
#include "Base/Clock.h"
#include "PrivateNetwork.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
const QString kType = QStringLiteral("_tekstortest._tcp");

QStringList names(const QList<BrowsedService>& all)
{
    QStringList out;
    for (const auto& s : all)
        out << s.name;
    return out;
}

// One service announced by a child process: it is published while the process runs and withdrawn
// when it ends, so its lifetime follows this object.
struct Publication {
    QProcess process;
    Publication(const AvahiTestDaemon& avahi, const QString& name, int port)
    {
        // The daemon's environment leads the tool to the private bus instead of the machine's own,
        // and must be set before start().
        process.setProcessEnvironment(avahi.environment());
        process.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), name, kType, QString::number(port)});
    }
    ~Publication() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asked to end first, and killed only if it has not finished within five seconds. A
        // process already stopped is left alone, so the destructor may follow an explicit stop().
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};
} // namespace

TEST(AvahiServiceDiscovery, SeesServicesComeAndGoAndResolvesThemToIPv4)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();

    auto session = std::make_shared<AvahiSession>(Clock::system());
    AvahiServiceDiscovery discovery(session);
    // Each report carries the whole current set, so the callback replaces the list instead of
    // adding to it.
    QList<BrowsedService> seen;
    int reports = 0;
    auto browse = discovery.browse(kType, [&](const QList<BrowsedService>& all) {
        seen = all;
        ++reports;
    });

    Publication first(avahi, QStringLiteral("Lampa pierwsza"), 9123);
    Publication second(avahi, QStringLiteral("Lampa druga"), 9124);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() == 2; }, 30000)) << names(seen).join('|').toStdString();
    EXPECT_TRUE(names(seen).contains(QStringLiteral("Lampa pierwsza")));
    EXPECT_EQ(seen[0].type, kType);
    EXPECT_EQ(seen[0].domain, QStringLiteral("local"));

    // The outer optional says whether an answer has come, the inner one whether the service was
    // resolved; a failed resolve is thus told apart from one still running.
    std::optional<std::optional<ResolvedService>> resolved;
    // Looked up by name, because the order in which the two services appear is not fixed.
    const BrowsedService target = seen[names(seen).indexOf(QStringLiteral("Lampa druga"))];
    auto resolving = discovery.resolveIPv4(target, [&](const std::optional<ResolvedService>& r) { resolved = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return resolved.has_value(); }, 30000));
    ASSERT_TRUE(resolved->has_value());
    EXPECT_EQ(**resolved, (ResolvedService{QStringLiteral("127.0.0.1"), 9124}));

    // A withdrawn service leaves the set.
    first.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() == 1; }, 30000));
    EXPECT_EQ(names(seen), QStringList{QStringLiteral("Lampa druga")});

    // After the handle is gone nothing is reported.
    browse.reset();
    const int before = reports;
    second.stop();
    // The condition is never true, so this waits the full time and gives a late report the chance
    // to arrive. Withdrawing the second service would have caused one if browsing were still
    // active.
    TestSupport::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(reports, before);
}
