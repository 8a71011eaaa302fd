// What the phone output does with the messages screens and the relay send, and what it sends:
// seeks, the app's greeting, the relay's screen count, the script library, and the position
// broadcast on a virtual clock.
#include "PhoneTestPeers.h"

#include "Phone/PhoneMessages.h"
#include "Script/ScriptStore.h"

#include <QJsonArray>

using WebPrompterMessages = WebPrompterFixture;

namespace {
// Token i of kText starts at this character.
int startOf(const SpeechSync& e, int token) { return e.matcher().startChar().at(token); }

// A text the kernel's socket buffers cannot swallow whole, so that part of it waits in the
// server's own queue while the screen does not read.
QString textBeyondKernelBuffers()
{
    // The kernel lists three numbers there: the smallest, default and largest send buffer. They
    // are parted by tabs, which simplified() turns into single spaces, so the split gives exactly
    // three parts.
    const QList<QByteArray> wmem
        = TestSupport::readFile(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem")).simplified().split(' ');
    // If the file cannot be read or has another shape, 4 << 20 = 4194304 bytes (4 MiB) stands in
    // for the largest buffer.
    const qint64 max = wmem.size() == 3 ? wmem[2].toLongLong() : 4 << 20;
    // Each 'a' is one byte in UTF-8, so the message is at least 2 MiB longer than the largest send
    // buffer. With the fallback that makes 4194304 + 2097152 = 6291456 characters.
    return QString(max + (2 << 20), QLatin1Char('a'));
}

// The server's end of a screen that was not reading is closed: reading on reaches the end.
bool closedForGood(RawScreen& screen)
{
    // Size 0 lifts the limit the screen was opened with. Under the limit the socket would stop
    // taking bytes in, and the close behind the unread data would not be noticed.
    screen.socket.setReadBufferSize(0);
    return TestSupport::waitUntil(
        [&] {
            // The bytes are thrown away: only the end of the connection matters, and it shows once
            // everything before it has been read.
            screen.socket.readAll();
            return !screen.connected();
        },
        20000);
}
} // namespace

// Ten messages go out and three are seeks that count. The rest have a string, a fraction, a number
// beyond int or no number, lack the type, are not JSON, or wrap the object in an array.
TEST_F(WebPrompterMessages, SeeksTakeOnlyWholeNumbersInRange)
{
    make().start();
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    const int third = startOf(*engine, 2);
    // The last message is a valid seek to 4, and no other valid one asks for 4. Messages on one
    // connection arrive in order, so its log line shows that the nine before it have been handled.
    // A new case belongs above it.
    const QList<QByteArray> messages{
        QByteArray("{\"type\":\"seek\",\"charIndex\":") + QByteArray::number(third + 1) + "}",
        R"({"type":"seek","charIndex":"5"})",
        R"({"type":"seek","charIndex":1.5})",
        R"({"type":"seek","charIndex":1e12})",
        R"({"type":"seek"})",
        R"({"charIndex":4})",
        R"(nie json)",
        R"([{"type":"seek","charIndex":4}])",
        R"({"type":"seek","charIndex":-7})",
        R"({"type":"seek","charIndex":4.0})",
    };
    for (const QByteArray& m : messages)
        screen.sendText(QString::fromUtf8(m));
    ASSERT_TRUE(waitForLog(QStringLiteral("WEB seek -> 4")));
    const QStringList seeks = log().split(QLatin1Char('\n')).filter(QStringLiteral("WEB seek -> "));
    // Exactly three lines: a negative whole number is passed on, and 4.0 counts as the whole
    // number 4.
    ASSERT_EQ(seeks.size(), 3) << log().toStdString();
    EXPECT_TRUE(seeks[0].endsWith(QStringLiteral("WEB seek -> %1").arg(third + 1)));
    EXPECT_TRUE(seeks[1].endsWith(QStringLiteral("WEB seek -> -7")));
    EXPECT_TRUE(seeks[2].endsWith(QStringLiteral("WEB seek -> 4")));
    EXPECT_FALSE(screen.closed) << "bad messages leave the connection open";
}

TEST_F(WebPrompterMessages, ASeekMovesTheEngineToTheWordAtThatCharacterAndEveryScreenFollows)
{
    make().start();
    TestScreen sender, other;
    ASSERT_TRUE(sender.open(web->wsPort()));
    ASSERT_TRUE(other.open(web->wsPort()));
    // The phones show another text than the engine holds: the idle engine takes theirs.
    const QString phones = QStringLiteral("Ala ma kota a kot ma Alę i tak dalej");
    web->setScriptText(phones);
    // The words start at characters 0, 4, 7, 12, 14 and so on. Character 9 lies inside "kota",
    // which starts at 7 and has index 2.
    sender.send(QJsonObject{{"type", "seek"}, {"charIndex", 9}});
    ASSERT_TRUE(waitForLog(QStringLiteral("WEB seek -> 9")));
    EXPECT_EQ(engine->matcher().sourceText(), phones);
    EXPECT_EQ(engine->matcher().cursor, 2) << "\"kota\", the last word starting at or before character 9";

    // The text has only 36 characters. The log keeps the number as it was sent, while the cursor
    // stops at the last word, "dalej", which starts at character 31.
    sender.send(QJsonObject{{"type", "seek"}, {"charIndex", 100000}});
    ASSERT_TRUE(waitForLog(QStringLiteral("WEB seek -> 100000")));
    EXPECT_EQ(engine->matcher().cursor, engine->matcher().startChar().size() - 1);
    // Read before the clock moves: this is the value that the broadcast on the next tick must
    // carry to both screens.
    const int expected = engine->charIndex();
    clock.advance(WebPrompter::kBroadcastSeconds);
    for (TestScreen* s : {&sender, &other}) {
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            // With no position yet the index is -1, and value() then returns a default pair
            // instead of failing, so the wait can simply poll.
            return s->positions().value(s->positions().size() - 1).first == expected;
        })) << "no answer is sent; the next broadcast carries the position to the sender too";
    }
}

TEST_F(WebPrompterMessages, HelloNamesTheAppSafely)
{
    make().start();
    // An empty optional means that the hello must leave no entry in the app list and no line in
    // the log.
    struct Case {
        QJsonObject hello;
        std::optional<QString> listed;
    };
    const QString longName(100, QLatin1Char('N'));
    // A missing, empty or non-string name falls back to "iPhone". A client other than "ios", or
    // none, is not listed. A name of 100 characters is cut to 64, and newline, tab and escape each
    // become U+FFFD, so a name stays on one log line.
    const QList<Case> cases{
        {QJsonObject{{"type", "hello"}, {"client", "ios"}}, QStringLiteral("iPhone")},
        {QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", ""}}, QStringLiteral("iPhone")},
        {QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", 42}}, QStringLiteral("iPhone")},
        {QJsonObject{{"type", "hello"}, {"client", "android"}, {"name", "Pixel"}}, std::nullopt},
        {QJsonObject{{"type", "hello"}, {"name", "Bez klienta"}}, std::nullopt},
        {QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", longName}}, QString(64, QLatin1Char('N'))},
        {QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", "Ala\nma\tkota\x1b[31m"}},
         QStringLiteral("Ala\uFFFDma\uFFFDkota\uFFFD[31m")},
    };
    // The screens are kept until the end of the test, because an app is listed only while it is
    // connected and the final check wants all of them at once.
    std::vector<std::unique_ptr<TestScreen>> screens;
    QStringList expected;
    for (const Case& c : cases) {
        screens.push_back(std::make_unique<TestScreen>());
        ASSERT_TRUE(screens.back()->open(web->wsPort()));
        screens.back()->send(c.hello);
        // A seek after it shows the hello has been handled.
        screens.back()->send(QJsonObject{{"type", "seek"}, {"charIndex", int(screens.size())}});
        // The seek carries the number of the case, 1 to 7, so each wait looks for a line of its
        // own and cannot be satisfied by an earlier case.
        ASSERT_TRUE(waitForLog(QStringLiteral("WEB seek -> %1").arg(screens.size())));
        if (c.listed) {
            expected << *c.listed;
            // Equal names add up in the log. The first three cases all give "iPhone", so the
            // expected count goes 1, 2, 3.
            EXPECT_EQ(logCount(QStringLiteral("WEB apka iOS: ") + *c.listed), int(expected.count(*c.listed)));
        }
    }
    expected.sort();
    EXPECT_EQ(web->appClients(), expected) << "one entry per connection, sorted";
    // The total is five lines for seven hellos, which shows that the two unlisted clients were not
    // logged under another name either.
    EXPECT_EQ(log().count(QStringLiteral("WEB apka iOS: ")), expected.size());
}

TEST_F(WebPrompterMessages, TheRelaysScreenCountAndSeeksAreReadStrictly)
{
    make().start();
    relay->establish();
    struct Case {
        QJsonObject message;
        int screens;
    };
    // The order matters: 4 stands before the missing number and 2 before the negative one, so the
    // 0 that follows is a real change and not a leftover. A string or a fraction also gives 0, and
    // a huge number is capped at 10000, whereas a seek with 1e12 is ignored.
    const QList<Case> cases{
        {QJsonObject{{"type", "ekrany"}, {"n", 4}}, 4},        {QJsonObject{{"type", "ekrany"}}, 0},
        {QJsonObject{{"type", "ekrany"}, {"n", 2}}, 2},        {QJsonObject{{"type", "ekrany"}, {"n", -3}}, 0},
        {QJsonObject{{"type", "ekrany"}, {"n", "2"}}, 0},      {QJsonObject{{"type", "ekrany"}, {"n", 2.5}}, 0},
        {QJsonObject{{"type", "ekrany"}, {"n", 1e12}}, 10000},
    };
    for (const Case& c : cases) {
        // The fake relay hands the message over within the call, so the count is checked at once,
        // without waiting.
        relay->deliver(c.message);
        EXPECT_EQ(web->ekranyPrzekaznika(), c.screens) << QJsonDocument(c.message).toJson().toStdString();
    }
    // The same number comes first as a string and then as a number. Only the second may be logged,
    // which the two counts below check: one line for 7, and one relay seek line in all.
    relay->deliver(QJsonObject{{"type", "seek"}, {"charIndex", "7"}});
    relay->deliver(QJsonObject{{"type", "seek"}, {"charIndex", 7}});
    EXPECT_EQ(logCount(QStringLiteral("PRZEKAZNIK seek -> 7")), 1);
    EXPECT_EQ(log().count(QStringLiteral("PRZEKAZNIK seek")), 1);
    // The last case left the count at 10000, so the 0 afterwards can only come from the lost
    // connection.
    relay->drop();
    EXPECT_EQ(web->ekranyPrzekaznika(), 0);
}

TEST_F(WebPrompterMessages, TheLibraryGoesToTheAppsOnly)
{
    make().start();
    ScriptStore store(TestSupport::home() + QStringLiteral("/notes.json"));
    // The store may start with scripts of its own. They are removed so that the count of three and
    // the order below are exact.
    while (store.count() > 0)
        store.deleteScript(store.scripts().first().id);
    // An imported script goes to the front of the list. The three are therefore imported last to
    // first, and "Pierwszy" comes out as item 0.
    store.importScript(QStringLiteral("Trzeci"), QStringLiteral("c"));
    store.importScript(QStringLiteral("Drugi"), QStringLiteral("b"));
    store.importScript(QStringLiteral("Pierwszy"), QStringLiteral("a"));

    EXPECT_EQ(web->wyslijSkrypty(), 0) << "no notebook linked";
    web->setStore(&store);
    EXPECT_EQ(web->wyslijSkrypty(), 0) << "nobody connected";
    TestScreen page, app;
    ASSERT_TRUE(page.open(web->wsPort()));
    EXPECT_EQ(web->wyslijSkrypty(), 0) << "a page takes no library";
    // None of the three calls that returned 0 may leave a line about sending.
    EXPECT_EQ(log().count(QStringLiteral("WEB wyslano")), 0);

    ASSERT_TRUE(app.open(web->wsPort()));
    app.send(QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", "iPad"}});
    ASSERT_TRUE(waitForLog(QStringLiteral("WEB apka iOS: iPad")));
    // The result is the number of scripts, not of receivers: 3 here, with two connections of which
    // one is an app.
    EXPECT_EQ(web->wyslijSkrypty(), 3);
    EXPECT_EQ(logCount(QStringLiteral("WEB wyslano 3 skryptow do 1 urzadzen")), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app.ofType("scripts").size() == 1; }));
    const QJsonArray items = app.ofType("scripts").first().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"title", "Pierwszy"}, {"body", "a"}}));
    EXPECT_EQ(items[2].toObject(), (QJsonObject{{"title", "Trzeci"}, {"body", "c"}}));
    // That nothing arrives cannot be waited for, so a wrongly sent message gets some time to reach
    // the page before the check.
    settle();
    EXPECT_TRUE(page.ofType("scripts").isEmpty());
}

TEST_F(WebPrompterMessages, BroadcastSendsEachChangeOnceWithinATick)
{
    make().start();
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    ASSERT_EQ(screen.got.value(0).value(QStringLiteral("type")).toString(), QStringLiteral("init"));
    // This one position came on connecting. The counts below build on it: 2 after the first
    // broadcast, and still 2 after five idle ticks.
    ASSERT_EQ(screen.positions().size(), 1);

    moveTo(2);
    moveTo(3); // two moves within one interval: one message, the latest
    clock.advance(WebPrompter::kBroadcastSeconds);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.positions().size() == 2; }));
    // The pair holds the character index and the countdown, which is 0 while none is running.
    EXPECT_EQ(screen.positions().last(), std::pair(engine->charIndex(), 0));
    EXPECT_EQ(web->lastSent(), std::pair(engine->charIndex(), 0));

    clock.advance(5 * WebPrompter::kBroadcastSeconds);
    settle();
    EXPECT_EQ(screen.positions().size(), 2) << "nothing while the position stays";
}

TEST_F(WebPrompterMessages, NothingIsBuiltForNobodyAndTheLastPositionOutlivesARestart)
{
    make().start();
    moveTo(2);
    clock.advance(1.0);
    // (-1, -1) stands for nothing broadcast yet. The engine has moved and time has passed, but
    // without a receiver the position is not even recorded as sent.
    EXPECT_EQ(web->lastSent(), std::pair(-1, -1)) << "no client and no relay screen";

    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    EXPECT_EQ(screen.positions().value(0), std::pair(engine->charIndex(), 0)) << "a newcomer learns it on connecting";
    moveTo(4);
    clock.advance(WebPrompter::kBroadcastSeconds);
    const std::pair<int, int> sent{engine->charIndex(), 0};
    EXPECT_EQ(web->lastSent(), sent);

    web->stop();
    web->start();
    // The restart keeps the last broadcast position. Without it the first tick after the start
    // would take the unmoved position for a new one and send it again.
    EXPECT_EQ(web->lastSent(), sent);
    TestScreen again;
    ASSERT_TRUE(again.open(web->wsPort()));
    clock.advance(1.0);
    settle();
    // The single position is the one sent on connecting. A second would come from a broadcast.
    EXPECT_EQ(again.positions().size(), 1) << "the same position is not broadcast again after a restart";
}

TEST_F(WebPrompterMessages, RelayScreensAloneAreServedAndADroppedRelayGetsNothing)
{
    make().start();
    relay->establish();
    ASSERT_EQ(relay->sent.size(), 2) << "on connecting the relay gets the text and the position";
    EXPECT_EQ(relay->sent[0].value(QStringLiteral("type")).toString(), QStringLiteral("init"));
    EXPECT_EQ(relay->sent[1].value(QStringLiteral("type")).toString(), QStringLiteral("pos"));

    // A count of one is enough for positions to be broadcast, though no screen is connected
    // directly.
    relay->deliver(QJsonObject{{"type", "ekrany"}, {"n", 1}});
    moveTo(3);
    clock.advance(WebPrompter::kBroadcastSeconds);
    ASSERT_EQ(relay->sent.size(), 3);
    EXPECT_EQ(relay->sent[2], PhoneMessages::pos(engine->charIndex(), 0));

    // The engine moves again after the drop, so there is a change to send, and the count must
    // still stay at 3.
    relay->drop();
    moveTo(5);
    clock.advance(1.0);
    EXPECT_EQ(relay->sent.size(), 3);
}

TEST_F(WebPrompterMessages, ANewTextGoesEverywhereAndTheSameTextNowhere)
{
    make().start();
    relay->establish();
    TestScreen a, b;
    ASSERT_TRUE(a.open(web->wsPort()));
    ASSERT_TRUE(b.open(web->wsPort()));
    // The relay got a text and a position on connecting. Clearing them lets the checks below count
    // from zero.
    relay->sent.clear();
    // Taken from the first screen but used for both, since each has got the same messages on
    // connecting.
    const int before = int(a.got.size());

    web->setScriptText(QStringLiteral("Nowy tekst"));
    for (TestScreen* s : {&a, &b}) {
        // Two messages for each screen: the text first, then the position that belongs to it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return s->got.size() == before + 2; }));
        EXPECT_EQ(s->got[before], PhoneMessages::init(QStringLiteral("Nowy tekst")));
        EXPECT_EQ(s->got[before + 1].value(QStringLiteral("type")).toString(), QStringLiteral("pos"));
    }
    ASSERT_EQ(relay->sent.size(), 2);
    EXPECT_EQ(relay->sent[0], PhoneMessages::init(QStringLiteral("Nowy tekst")));

    web->setScriptText(QStringLiteral("Nowy tekst"));
    settle();
    EXPECT_EQ(a.got.size(), before + 2);
    EXPECT_EQ(relay->sent.size(), 2);
}

TEST_F(WebPrompterMessages, TheCountdownReachesANewcomerAndItsEndTheNextTick)
{
    make().start();
    engine->setCountdown(2);
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    EXPECT_EQ(screen.got[0].value(QStringLiteral("type")).toString(), QStringLiteral("init"));
    EXPECT_EQ(screen.positions().value(0).second, 2);
    clock.advance(WebPrompter::kBroadcastSeconds); // the first broadcast of (position, 2)
    // The end of a countdown goes out as 0. The engine has not moved, so a changed countdown alone
    // must be enough for a broadcast.
    engine->setCountdown(std::nullopt);
    clock.advance(WebPrompter::kBroadcastSeconds);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.positions().last().second == 0; }));
}

TEST_F(WebPrompterMessages, WithoutAnEngineSeeksAreLoggedAndScreensGetPositionZero)
{
    make().start();
    // The engine is taken away from the service before it is destroyed, so that the service does
    // not keep a pointer to a deleted object.
    web->setEngine(nullptr);
    engine.reset();
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    EXPECT_EQ(screen.positions().value(0), std::pair(0, 0));
    screen.send(QJsonObject{{"type", "seek"}, {"charIndex", 3}});
    EXPECT_TRUE(waitForLog(QStringLiteral("WEB seek -> 3")));
    clock.advance(1.0);
    settle();
    // The one position is the (0, 0) sent on connecting. Without an engine the ticks add nothing,
    // even after a seek.
    EXPECT_EQ(screen.positions().size(), 1);
}

TEST_F(WebPrompterMessages, AScreenThatStopsReadingGetsOnlyTheLatestPositionOnceItCatchesUp)
{
    make().start();
    // A long text keeps a screen with a small window far behind.
    web->setScriptText(textBeyondKernelBuffers());
    RawScreen slow;
    ASSERT_TRUE(slow.open(web->wsPort(), QString(), 16 * 1024));
    TestScreen quick;
    ASSERT_TRUE(quick.open(web->wsPort()));
    // Real time for the long text to fill the buffers, so that the slow screen is already behind
    // when the first step comes.
    settle(300);
    for (int token = 1; token <= 3; ++token) {
        engine->setCountdown(token); // each step is a new position
        clock.advance(WebPrompter::kBroadcastSeconds);
        settle(50);
    }
    // One position on connecting and three steps make four: the slow screen does not hold up the
    // quick one.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return quick.positions().size() == 4; }));

    // The slow screen reads everything now.
    slow.socket.setReadBufferSize(0);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            slow.readFrames();
            return !slow.texts.isEmpty() && slow.texts.last().value(QStringLiteral("countdown")).toInt() == 3;
        },
        20000));
    // Waits on after the last step has come, so that a late extra position would still be caught
    // by the exact list below.
    settle(300);
    slow.readFrames();
    QList<int> countdowns;
    for (const QJsonObject& o : slow.texts) {
        if (o.value(QStringLiteral("type")).toString() == QLatin1String("pos"))
            countdowns << o.value(QStringLiteral("countdown")).toInt();
    }
    EXPECT_EQ(countdowns, (QList<int>{0, 3})) << "the held-back steps 1 and 2 were skipped";
}

TEST_F(WebPrompterMessages, AScreenFarBehindIsDroppedAfterThirtySecondsOrAtSixteenMebibytes)
{
    make().start();
    web->setScriptText(textBeyondKernelBuffers());
    RawScreen behind;
    ASSERT_TRUE(behind.open(web->wsPort(), QString(), 16 * 1024));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 1; }));
    // Dropped for its backlog well before the sixty seconds of silence would count.
    for (int second = 1; second <= 29; ++second) {
        clock.advance(1.0);
        // The clock is virtual but the sockets are real, so each second needs a moment of real
        // time for their events.
        settle(5);
    }
    EXPECT_TRUE(behind.connected());
    // 29 + 1.5 = 30.5 seconds, just past the limit of thirty.
    clock.advance(1.5);
    EXPECT_EQ(web->clientCount(), 0);
    EXPECT_TRUE(closedForGood(behind));

    RawScreen flooded;
    ASSERT_TRUE(flooded.open(web->wsPort(), QString(), 16 * 1024));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 1; }));
    const QString big = textBeyondKernelBuffers();
    // The number at the end makes each text a new one, because an unchanged text is not sent at
    // all. The clock stands still here, so only the size can be the cause. The bound of 64 ends
    // the loop even if the screen is never dropped.
    for (int i = 0; i < 64 && web->clientCount() == 1; ++i)
        web->setScriptText(big + QString::number(i));
    EXPECT_EQ(web->clientCount(), 0) << "dropped as the backlog passed 16 MiB";
    EXPECT_TRUE(closedForGood(flooded));
}
