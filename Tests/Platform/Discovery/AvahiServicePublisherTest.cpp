// Advertisement through a real Avahi daemon, in a private network namespace with a private
// system bus (AvahiTestDaemon.h), observed with avahi-browse.
#include "Discovery/AvahiServicePublisher.h"
#include "Discovery/AvahiSession.h"

#include "AvahiTestDaemon.h"
#include "Base/Clock.h"
#include "PrivateNetwork.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
const QString kType = QStringLiteral("_tekstortest._tcp");

// Collects the status texts an advertisement reports, in order. The sink captures `this`, so a
// Changes object must stay where it is while a handle can still call it; the tests declare it
// before the handles, so it is destroyed after them.
struct Changes {
    QStringList seen;
    ServicePublisher::OnChange sink()
    {
        return [this](const QString& s) { seen << s; };
    }
    bool any(const QString& part) const
    {
        for (const QString& s : seen) {
            if (s.contains(part))
                return true;
        }
        return false;
    }
};

// Name, port and address must all match within one browse entry. An entry resolved to anything but
// loopback does not count.
bool has(const QList<AvahiTestDaemon::Found>& found, const QString& name, int port)
{
    for (const auto& f : found) {
        if (f.name == name && f.port == port && f.address == QLatin1String("127.0.0.1"))
            return true;
    }
    return false;
}

// Ignores port and address, so when it is negated no entry of that name may remain, whatever it
// resolved to.
bool hasName(const QList<AvahiTestDaemon::Found>& found, const QString& name)
{
    for (const auto& f : found) {
        if (f.name == name)
            return true;
    }
    return false;
}
} // namespace

TEST(AvahiServicePublisher, AdvertisesUntilTheHandleGoesAndRenamesOnACollision)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();

    // Another program already holds the second name.
    QProcess other;
    // The outside program gets the test daemon's environment, so it registers where the publisher
    // will and the two names can collide.
    other.setProcessEnvironment(avahi.environment());
    other.start(QStringLiteral("avahi-publish"),
                {QStringLiteral("-s"), QStringLiteral("Zajęta nazwa"), kType, QStringLiteral("7000")});
    // The foreign service must be visible before the publisher starts. Otherwise the publisher
    // could take the name first, and the expected "#2" would fall to the other program.
    ASSERT_TRUE(avahi.waitForBrowse(kType, [](const auto& f) { return hasName(f, QStringLiteral("Zajęta nazwa")); }));

    auto session = std::make_shared<AvahiSession>(Clock::system());
    AvahiServicePublisher publisher(session);
    Changes first, second;
    // Both advertisements share one publisher and one session, so this also shows that a collision
    // on one leaves the other's name alone.
    auto a = publisher.advertise({QStringLiteral("Tekstor na próbie"), kType, 9125}, first.sink());
    auto b = publisher.advertise({QStringLiteral("Zajęta nazwa"), kType, 9200}, second.sink());

    // The port tells the two holders apart: 7000 is the outside program, 9200 is ours under its
    // new name.
    ASSERT_TRUE(avahi.waitForBrowse(kType,
                                    [](const auto& f) {
                                        return has(f, QStringLiteral("Tekstor na próbie"), 9125)
                                            && has(f, QStringLiteral("Zajęta nazwa #2"), 9200);
                                    }))
        << first.seen.join(QLatin1Char('|')).toStdString() << " / " << second.seen.join(QLatin1Char('|')).toStdString();
    // What avahi-browse sees and what the handles know arrive separately, so the handles are
    // polled too.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return a->established() && b->established(); }));
    EXPECT_TRUE(first.any(QStringLiteral("established \"Tekstor na próbie\""))) << first.seen.join('|').toStdString();
    // name() gives the name actually in use, not the one asked for.
    EXPECT_EQ(b->name(), QStringLiteral("Zajęta nazwa #2"));
    EXPECT_TRUE(second.any(QStringLiteral("renamed to \"Zajęta nazwa #2\""))) << second.seen.join('|').toStdString();

    // Dropping the handle is the only withdrawal step. The second name must survive it, which
    // shows that only this handle's entry goes.
    a.reset();
    EXPECT_TRUE(avahi.waitForBrowse(kType, [](const auto& f) {
        return !hasName(f, QStringLiteral("Tekstor na próbie")) && hasName(f, QStringLiteral("Zajęta nazwa #2"));
    }));
    // Killed and then waited for, so that the QProcess is not destroyed with its program still
    // running.
    other.kill();
    other.waitForFinished(2000);
}

TEST(AvahiServicePublisher, WaitsForADaemonThatIsNotThereAndComesBackAfterARestart)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    // Only the bus runs at this point: there is something to connect to, but no daemon behind it.
    ASSERT_TRUE(avahi.startBus(&why)) << why.toStdString();

    auto session = std::make_shared<AvahiSession>(Clock::system());
    AvahiServicePublisher publisher(session);
    Changes changes;
    auto ad = publisher.advertise({QStringLiteral("Tekstor na próbie"), kType, 9125}, changes.sink());
    // Checked without waiting, so the sink has to be called before advertise() returns.
    EXPECT_TRUE(changes.any(QStringLiteral("waiting for the Avahi daemon"))) << changes.seen.join('|').toStdString();
    EXPECT_FALSE(ad->established());

    // The same handle is kept from here on; nothing calls advertise() again.
    ASSERT_TRUE(avahi.startDaemon(&why)) << why.toStdString();
    ASSERT_TRUE(avahi.waitForBrowse(kType, [](const auto& f) {
        return has(f, QStringLiteral("Tekstor na próbie"), 9125);
    })) << changes.seen.join('|').toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ad->established(); }));

    // The daemon restarts: the advertisement waits and registers again by itself.
    avahi.stopDaemon();
    // The loss must be noticed before the list is cleared. After that, an "established" in it can
    // only come from the second registration.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !ad->established(); }, 10000));
    changes.seen.clear();
    ASSERT_TRUE(avahi.startDaemon(&why)) << why.toStdString();
    EXPECT_TRUE(avahi.waitForBrowse(kType, [](const auto& f) {
        return has(f, QStringLiteral("Tekstor na próbie"), 9125);
    })) << changes.seen.join('|').toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes.any(QStringLiteral("established")); }))
        << changes.seen.join('|').toStdString();
}

TEST(AvahiServicePublisher, WithoutASystemBusReportsItAndGoesOn)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    // Points at a socket that does not exist, and is set before the session is made so that no
    // connection attempt can use another address.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tekstor-test-bus");
    auto session = std::make_shared<AvahiSession>(Clock::system());
    AvahiServicePublisher publisher(session);
    Changes changes;
    auto ad = publisher.advertise({QStringLiteral("Tekstor"), kType, 9125}, changes.sink());
    // A failed advertisement still yields a handle; the failure is told through the sink, again
    // before advertise() returns.
    ASSERT_NE(ad, nullptr);
    EXPECT_FALSE(ad->established());
    EXPECT_TRUE(changes.any(QStringLiteral("not advertised"))) << changes.seen.join('|').toStdString();
}
