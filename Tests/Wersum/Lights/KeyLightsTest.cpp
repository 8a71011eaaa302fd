// The key-light client: the lamps' URL and JSON, requests against fake lamps on loopback, and
// discovery on a scripted browser with virtual time.
#include "Lights/NetworkKeyLights.h"

#include "Base/Clock.h"
#include "Discovery/FakeServiceBrowser.h"
#include "FakeLamp.h"
#include "TestSupport.h"
#include "Wersum/ShellTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Device = KeyLights::Device;
using LightState = KeyLights::LightState;

// A lamp for tests that look only at the host and port; no browser or server stands behind it.
Device at(const QString& host, int port = 9123)
{
    return {QStringLiteral("Lampa"), QStringLiteral("Lampa"), host, port};
}

TEST(KeyLightsTest, LampUrlKeepsIPv6ZonesAndCutsIPv4Ones)
{
    struct Case {
        const char* host;
        const char* url;
    };
    // In a URL an IPv6 address needs brackets and the % before its zone has to be written %25. An
    // IPv4 address has no place for a zone, so "%en0" is cut off.
    const Case cases[] = {
        {"fe80::1c2f:aa%en0", "http://[fe80::1c2f:aa%25en0]:9123/elgato/lights"},
        {"192.168.1.20%en0", "http://192.168.1.20:9123/elgato/lights"},
        {"192.168.1.20", "http://192.168.1.20:9123/elgato/lights"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(KeyLights::lampUrlText(at(QString::fromLatin1(c.host))), QString::fromLatin1(c.url));
    }
    ASSERT_TRUE(KeyLights::lampUrl(at(QStringLiteral("192.168.1.20%en0"))));
    // The text can look right and still be parsed otherwise, so the host is also read back from
    // the finished URL.
    EXPECT_EQ(KeyLights::lampUrl(at(QStringLiteral("192.168.1.20%en0")))->host(), QStringLiteral("192.168.1.20"));
    // Text that makes no URL.
    EXPECT_FALSE(KeyLights::lampUrl(at(QStringLiteral("zła nazwa/"))));
    EXPECT_FALSE(KeyLights::lampUrl(at(QString())));
}

TEST(KeyLightsTest, TheBodyOfAGetIsDecodedStrictly)
{
    struct Case {
        const char* what;
        const char* body;
        // An empty value means that the whole body is refused; there is no partly read state.
        std::optional<LightState> expected;
    };
    // The rows go in pairs around each limit: 25.0 is a whole number and 25.5 is not, -2147483648
    // still fits into 32 bits and 2147483648 is one too many. With two lights the first gives the
    // state, yet the second has to be readable as well, and numberOfLights must be there.
    const Case cases[] = {
        {"off at 25 % and 250 mireds", R"({"numberOfLights":1,"lights":[{"on":0,"brightness":25,"temperature":250}]})",
         LightState{0, 25, 250}},
        {"members it does not know are ignored",
         R"({"numberOfLights":2,"extra":"x","lights":[{"on":1,"brightness":40,"temperature":213,"hue":3},
             {"on":0,"brightness":1,"temperature":344}]})",
         LightState{1, 40, 213}},
        {"a whole number written with a fraction",
         R"({"numberOfLights":1,"lights":[{"on":1,"brightness":25.0,"temperature":250}]})", LightState{1, 25, 250}},
        {"the smallest 32-bit number",
         R"({"numberOfLights":1,"lights":[{"on":1,"brightness":-2147483648,"temperature":1}]})",
         LightState{1, -2147483648, 1}},
        {"empty lights", R"({"numberOfLights":0,"lights":[]})", std::nullopt},
        {"no temperature", R"({"numberOfLights":1,"lights":[{"on":1,"brightness":25}]})", std::nullopt},
        {"25.5", R"({"numberOfLights":1,"lights":[{"on":1,"brightness":25.5,"temperature":250}]})", std::nullopt},
        {"beyond 32 bits", R"({"numberOfLights":1,"lights":[{"on":1,"brightness":2147483648,"temperature":250}]})",
         std::nullopt},
        {"a boolean", R"({"numberOfLights":1,"lights":[{"on":true,"brightness":25,"temperature":250}]})", std::nullopt},
        {"a string", R"({"numberOfLights":1,"lights":[{"on":1,"brightness":"25","temperature":250}]})", std::nullopt},
        {"no numberOfLights", R"({"lights":[{"on":1,"brightness":25,"temperature":250}]})", std::nullopt},
        {"a second light that cannot be read",
         R"({"numberOfLights":2,"lights":[{"on":1,"brightness":25,"temperature":250},{"on":1}]})", std::nullopt},
        {"not an object", R"([1,2,3])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyLights::decodeState(QByteArray(c.body)), c.expected);
    }
}

TEST(KeyLightsTest, ThePutBodyIsCompactJsonInTheDocumentedOrder)
{
    // Compared byte by byte, so the order of the members counts. A QJsonObject sorts its keys and
    // would write "lights" before "numberOfLights" and "brightness" before "on", which fails here.
    EXPECT_EQ(KeyLights::encodeState({1, 40, 213}),
              QByteArray(R"({"numberOfLights":1,"lights":[{"on":1,"brightness":40,"temperature":213}]})"));
}

// --- Requests ----------------------------------------------------------------------------------------

struct Client {
    VirtualClock clock;
    std::shared_ptr<FakeServiceBrowser> browser = std::make_shared<FakeServiceBrowser>();
    // Built after the clock and the browser it uses and destroyed before them. Its time-outs
    // follow the virtual clock, while its requests go over real sockets.
    NetworkKeyLights lights{{&clock, browser, {}}};

    // Two layers: the outer one is empty until the answer comes, and the inner one is empty when
    // the answer held no readable state. Tests therefore wait on the outer and check the inner.
    std::optional<std::optional<LightState>> got;
    std::optional<bool> put;

    void get(const Device& d)
    {
        // Cleared first, so that the answer to an earlier request cannot pass for this one's.
        got.reset();
        lights.get(d, nullptr, [this](const std::optional<LightState>& s) { got = s; });
    }
    void set(const Device& d, const LightState& s)
    {
        put.reset();
        lights.set(d, s, nullptr, [this](bool ok) { put = ok; });
    }
    bool answered()
    {
        // The 30 s are real time, a limit for the sockets only. The lamp time-outs do not come
        // nearer while this waits, as nobody moves the virtual clock.
        return TestSupport::waitUntil([&] { return got.has_value(); }, 30000);
    }
    bool setAnswered()
    {
        return TestSupport::waitUntil([&] { return put.has_value(); }, 30000);
    }
};

TEST(KeyLightsTest, ReadsAndSetsALampThatAnswers)
{
    FakeLamp lamp;
    Client c;
    c.get(lamp.device(QStringLiteral("Key Light Left")));
    ASSERT_TRUE(c.answered());
    // The state the fake lamp starts with, so it was really read from the lamp and not filled in
    // by the client.
    EXPECT_EQ(*c.got, (LightState{1, 25, 250}));

    c.set(lamp.device(QStringLiteral("Key Light Left")), {1, 40, 213});
    ASSERT_TRUE(c.setAnswered());
    EXPECT_TRUE(*c.put);
    ASSERT_EQ(lamp.requests.size(), 2);
    EXPECT_EQ(lamp.requests[0].method, "GET");
    EXPECT_EQ(lamp.requests[0].path, "/elgato/lights");
    EXPECT_EQ(lamp.requests[1].method, "PUT");
    EXPECT_EQ(lamp.requests[1].path, "/elgato/lights");
    EXPECT_EQ(lamp.requests[1].contentType, "application/json");
    // The lamp must get exactly the encoded bytes, since its own decoder would also accept other
    // spellings of the same state.
    EXPECT_EQ(lamp.requests[1].body, KeyLights::encodeState({1, 40, 213}));
    EXPECT_FALSE(logMessages().join('\n').contains(QStringLiteral("LIGHT set FAIL")));
}

TEST(KeyLightsTest, OnlyStatus200SetsAndEveryRefusalIsLogged)
{
    struct Case {
        const char* what;
        int status;
        bool getReads; // the GET's status is not looked at: a readable body counts
    };
    // 204 is a success in HTTP, and the fake lamp even takes the state, but the client still has
    // to report false. For the GET, 500 comes with the state's JSON and counts as read, while 204
    // comes with no body and so gives nothing.
    const Case cases[] = {{"204", 204, false}, {"500", 500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLamp lamp;
        lamp.putStatus = c.status;
        lamp.getStatus = c.status;
        if (c.status == 204)
            lamp.getBody = QByteArray();
        Client client;
        // The tab in the name would break the columns or the line in the log, so the log has to
        // show U+FFFD in its place, as checked below.
        const Device d = lamp.device(QStringLiteral("Lampa\tlewa"));
        client.set(d, {1, 40, 213});
        ASSERT_TRUE(client.setAnswered());
        EXPECT_FALSE(*client.put);
        EXPECT_TRUE(logMessages().contains(QStringLiteral("LIGHT set FAIL Lampa\uFFFDlewa @ 127.0.0.1")))
            << logMessages().join('\n').toStdString();
        client.get(d);
        ASSERT_TRUE(client.answered());
        EXPECT_EQ(client.got->has_value(), c.getReads);
        // Without this the second case could find the failure line of the first one, since both
        // use the same name.
        SyncLog::reset();
    }
}

TEST(KeyLightsTest, ASilentLampTimesOutAPutAfterFiveSecondsAndAGetAfterTen)
{
    FakeLamp lamp;
    lamp.mode = FakeLamp::Mode::Silent;
    Client c;
    // Both requests start at virtual time 0, so one clock shows both limits: nothing at 4.9 s, the
    // PUT given up by 5.1 s, the GET still open at 9.8 s and given up by 10.1 s.
    c.set(lamp.device(QStringLiteral("Cicha")), {1, 40, 213});
    c.get(lamp.device(QStringLiteral("Cicha")));
    // The clock may move only once both requests have reached the lamp; then it is the lamp's
    // silence that is timed and not the connecting.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lamp.requests.size() == 2; }, 30000));

    c.clock.advance(4.9);
    // A condition that is never true just lets events run for 50 ms, so that an answer given too
    // early would have time to arrive and be seen.
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(c.put.has_value());
    c.clock.advance(0.2);
    ASSERT_TRUE(c.setAnswered());
    EXPECT_FALSE(*c.put);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("LIGHT set FAIL Cicha @ 127.0.0.1")));

    c.clock.advance(4.7); // 9.8 s after the GET went out
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(c.got.has_value());
    c.clock.advance(0.3);
    ASSERT_TRUE(c.answered());
    EXPECT_FALSE(c.got->has_value());
}

TEST(KeyLightsTest, ABodyBeyondTheCapIsAbortedAndARedirectIsNotFollowed)
{
    FakeLamp endless;
    endless.mode = FakeLamp::Mode::Endless;
    Client c;
    c.get(endless.device(QStringLiteral("Gaduła")));
    ASSERT_TRUE(c.answered()); // without the clock moving: the cap ends it
    EXPECT_FALSE(c.got->has_value());
    // The fake lamp sends the endless body to any method, so the cap is checked for the PUT's
    // answer too.
    c.set(endless.device(QStringLiteral("Gaduła")), {1, 40, 213});
    ASSERT_TRUE(c.setAnswered());
    EXPECT_FALSE(*c.put);

    FakeLamp target; // would answer a followed request with a readable state
    FakeLamp redirecting;
    redirecting.mode = FakeLamp::Mode::Redirect;
    // Leads to a second lamp that works. If the client followed, the read would succeed and the
    // request would be noted in `target`, so either check would show it.
    redirecting.redirectTo = "http://127.0.0.1:" + QByteArray::number(target.port()) + "/elgato/lights";
    c.get(redirecting.device(QStringLiteral("Przekierowanie")));
    ASSERT_TRUE(c.answered());
    EXPECT_FALSE(c.got->has_value());
    c.set(redirecting.device(QStringLiteral("Przekierowanie")), {1, 40, 213});
    ASSERT_TRUE(c.setAnswered());
    EXPECT_FALSE(*c.put);
    EXPECT_TRUE(target.requests.isEmpty());
}

TEST(KeyLightsTest, AHostThatMakesNoUrlGivesNothingWithoutALogLine)
{
    Client c;
    c.get(at(QStringLiteral("zła nazwa/")));
    c.set(at(QStringLiteral("zła nazwa/")), {1, 40, 213});
    // The callback has to come even though no request can be made; a caller that counts answers
    // would otherwise wait for ever. The failed set leaves no log line here, unlike one that a
    // lamp refused.
    ASSERT_TRUE(c.answered());
    ASSERT_TRUE(c.setAnswered());
    EXPECT_FALSE(c.got->has_value());
    EXPECT_FALSE(*c.put);
    EXPECT_FALSE(logMessages().join('\n').contains(QStringLiteral("LIGHT set FAIL")));
}

TEST(KeyLightsTest, AnAnswerForAContextThatIsGoneIsDropped)
{
    FakeLamp lamp;
    Client c;
    bool called = false;
    auto* context = new QObject;
    c.lights.get(lamp.device(QStringLiteral("Lampa")), context, [&](const auto&) { called = true; });
    // Deleted while the request is still on its way, since no events have run since get() was
    // called.
    delete context;
    // A second request to the same lamp, with no context, shows that answers do get through in the
    // meantime.
    c.get(lamp.device(QStringLiteral("Lampa")));
    ASSERT_TRUE(c.answered());
    // The result is not asserted: the first request may be dropped before the lamp sees it, and
    // then this only gives a stray callback time to show.
    TestSupport::waitUntil([&] { return lamp.requests.size() == 2; }, 5000);
    EXPECT_FALSE(called);
}

// --- Discovery ---------------------------------------------------------------------------------------

ResolvedService loopback(const FakeLamp& lamp) { return {QStringLiteral("127.0.0.1"), lamp.port()}; }

struct Discovery : Client {
    // A count and not a flag, so that a discovery that reports its end twice is noticed.
    int done = 0;
    void start()
    {
        lights.discover(nullptr, [this] { ++done; });
    }
    bool finished()
    {
        return TestSupport::waitUntil([&] { return done > 0; }, 30000);
    }
};

TEST(KeyLightsTest, DiscoveryUsesTheLastSetOneEntryPerNameInItsOrder)
{
    FakeLamp left, right;
    Discovery d;
    // What the browser answers when a name is resolved. "Dawna" has an answer as well, so its
    // absence from the result can only come from the later report having replaced the earlier one.
    d.browser->answers[QStringLiteral("Key Light Left")] = loopback(left);
    d.browser->answers[QStringLiteral("Key\nRight")] = loopback(right);
    d.browser->answers[QStringLiteral("Dawna")] = loopback(left);
    QSignalSpy changes(&d.lights, &KeyLights::devicesChanged);

    d.start();
    ASSERT_EQ(d.browser->browses.size(), 1u);
    EXPECT_EQ(d.browser->browses[0]->type, QStringLiteral("_elg._tcp"));
    d.browser->report({FakeServiceBrowser::entry(QStringLiteral("Dawna"))});
    // Avahi lists a lamp once per interface and protocol.
    d.browser->report({FakeServiceBrowser::entry(QStringLiteral("Key\nRight"), 2),
                       FakeServiceBrowser::entry(QStringLiteral("Key Light Left")),
                       FakeServiceBrowser::entry(QStringLiteral("Key\nRight"), 1),
                       FakeServiceBrowser::entry(QStringLiteral("Key Light Left"), 1, 1)});
    // Names are only collected for the first three seconds. At 2.9 s none has been resolved yet,
    // and at 3.0 s the browsing stops and the resolving begins.
    d.clock.advance(2.9);
    EXPECT_TRUE(d.browser->browsing());
    EXPECT_TRUE(d.browser->resolutions.empty());
    d.clock.advance(0.1);
    EXPECT_FALSE(d.browser->browsing());

    ASSERT_TRUE(d.finished());
    // Four entries with two names make two resolutions. Of the two entries for "Key\nRight" the
    // one on interface 2 was reported first, so that one is used.
    ASSERT_EQ(d.browser->resolutions.size(), 2u);
    EXPECT_EQ(d.browser->resolutions[0]->service.interfaceIndex, 2); // the first entry of a name
    const QList<Device> expected{
        {QStringLiteral("Key\nRight"), QStringLiteral("Key\nRight"), QStringLiteral("127.0.0.1"), int(right.port())},
        {QStringLiteral("Key Light Left"), QStringLiteral("Key Light Left"), QStringLiteral("127.0.0.1"),
         int(left.port())}};
    // The order is that in which the names first appear in the report, neither alphabetical nor by
    // which lamp answers sooner.
    EXPECT_EQ(d.lights.devices(), expected);
    EXPECT_EQ(changes.count(), 3); // emptied, then lamp by lamp
    const QStringList log = logMessages();
    // Only the log replaces the newline by U+FFFD. The device keeps its real name, which the
    // expected list above still has with the newline.
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT found 'Key\uFFFDRight' 127.0.0.1:%1").arg(right.port())))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT found 'Key Light Left' 127.0.0.1:%1").arg(left.port())));
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("0 lamp")));
    EXPECT_EQ(d.done, 1);
}

TEST(KeyLightsTest, ASilentLampAddsFourSecondsAndItsLateAnswerIsIgnored)
{
    FakeLamp live;
    Discovery d;
    // Three ways to fail stand beside one live lamp: "Cicha" has no scripted answer and stays
    // silent, "Bez adresu" is answered without an address, and "Zamknięta" has an address where
    // the connection fails.
    d.browser->answers[QStringLiteral("Żywa")] = loopback(live);
    d.browser->answers[QStringLiteral("Bez adresu")] = std::nullopt;
    d.browser->answers[QStringLiteral("Zamknięta")] = ResolvedService{QStringLiteral("127.0.0.1"), 1};
    d.start();
    // The silent lamp is reported first and the live one last, so the live one is found only if
    // each failure lets the search go on.
    d.browser->report(
        {FakeServiceBrowser::entry(QStringLiteral("Cicha")), FakeServiceBrowser::entry(QStringLiteral("Bez adresu")),
         FakeServiceBrowser::entry(QStringLiteral("Zamknięta")), FakeServiceBrowser::entry(QStringLiteral("Żywa"))});
    d.clock.advance(3.0);
    // One lamp after another: the silent one holds the rest.
    ASSERT_EQ(d.browser->resolutions.size(), 1u);
    // Now at 6.9 s, with the first resolution still open since 3.0 s. The next 0.1 s completes its
    // four seconds, and the other three follow without the clock moving again.
    d.clock.advance(3.9);
    EXPECT_EQ(d.browser->resolutions.size(), 1u);
    EXPECT_EQ(d.done, 0);
    d.clock.advance(0.1);
    ASSERT_TRUE(d.finished());
    EXPECT_EQ(d.browser->resolutions.size(), 4u);
    ASSERT_EQ(d.lights.devices().size(), 1);
    EXPECT_EQ(d.lights.devices()[0].name, QStringLiteral("Żywa"));

    // The silent lamp's answer arrives after all.
    d.browser->answer(0, loopback(live));
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(d.lights.devices().size(), 1);
    EXPECT_EQ(logMessages().filter(QStringLiteral("LIGHT found")).size(), 1);
    // The late answer must not finish the discovery a second time either.
    EXPECT_EQ(d.done, 1);
}

TEST(KeyLightsTest, NothingFoundLogsZeroLampsAndTheNextDiscoveryStartsEmpty)
{
    FakeLamp lamp;
    Discovery d;
    d.browser->answers[QStringLiteral("Lampa")] = loopback(lamp);
    d.start();
    d.browser->report({FakeServiceBrowser::entry(QStringLiteral("Lampa"))});
    d.clock.advance(3.0);
    ASSERT_TRUE(d.finished());
    ASSERT_EQ(d.lights.devices().size(), 1);

    d.start();
    EXPECT_TRUE(d.lights.devices().isEmpty()); // at once
    // Nothing is reported this time. The browser still has an answer for "Lampa", but a name that
    // was not seen again must not be resolved from the last discovery.
    d.clock.advance(3.0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return d.done == 2; }, 30000));
    EXPECT_TRUE(d.lights.devices().isEmpty());
    // Exactly one line after two discoveries: the first found a lamp and so must not write it.
    EXPECT_EQ(logMessages().filter(QStringLiteral("LIGHT discovery: 0 lamp")).size(), 1);
}

} // namespace
