// The phone output's transport and bookkeeping: the page server, the socket server and its
// limits, the listeners' failures, restarts, the address and the advertisement.
#include "PhoneTestPeers.h"

#include <QTcpServer>

namespace {
// The whole expected answer, compared byte for byte. Content-Length counts the bytes of the page,
// so a page of 5 bytes gives "Content-Length: 5".
QByteArray reply(const QByteArray& page)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

NetInterface iface(const char* name, const char* ip)
{
    NetInterface i;
    i.name = QString::fromLatin1(name);
    i.up = true;
    i.ipv4 << QString::fromLatin1(ip);
    return i;
}
} // namespace

using WebPrompterTest = WebPrompterFixture;

TEST_F(WebPrompterTest, EveryRequestGetsThePageWithTheExactHeadersAndIsClosed)
{
    make().start();
    const quint16 port = web->httpPort();
    ASSERT_NE(port, 0);
    // Path, query, method and body make no difference, and neither does input that is not HTTP:
    // the page is the answer to all of them.
    const QList<QByteArray> requests{
        "GET / HTTP/1.1\r\nHost: telefon\r\n\r\n",
        "GET /?app=1 HTTP/1.1\r\nHost: telefon\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\nHost: telefon\r\n\r\n",
        "POST /cokolwiek HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "\x16\x03\x01 not even http",
    };
    for (const QByteArray& r : requests)
        EXPECT_EQ(fetchPage(port, {r}), reply(kPage)) << r.toStdString();
}

TEST_F(WebPrompterTest, ServesTheBuiltInPageByteForByte)
{
    make(0, 0, false).start();
    // The expected bytes come from the page in the source tree, so a change to the page needs no
    // change here.
    const QByteArray file
        = TestSupport::readFile(QStringLiteral(TEKSTOR_TEST_DATA "/../../Resources/phone/index.html"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(fetchPage(web->httpPort(), {"GET / HTTP/1.1\r\n\r\n"}), reply(file));
}

TEST_F(WebPrompterTest, ASplitRequestIsAnsweredOnItsFirstChunk)
{
    make().start();
    QByteArray beforeRest;
    // Only "GE" is sent at first, and beforeRest holds what came back before the rest followed.
    // That is already the whole answer, and since the final result is the same, the second chunk
    // brings no second one.
    const QByteArray got
        = fetchPage(web->httpPort(), {"GE", "T / HTTP/1.1\r\nHost: telefon\r\n\r\n"}, 300, &beforeRest);
    EXPECT_EQ(beforeRest, reply(kPage));
    EXPECT_EQ(got, reply(kPage));
}

TEST_F(WebPrompterTest, SilentPageConnectionsCloseAfterTenSecondsAndTheThirtyThirdAtOnce)
{
    make().start();
    const quint16 port = web->httpPort();
    // Other timers may be pending after the start, so the connections are counted from this
    // number.
    const int timersBefore = clock.pendingCount();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < WebPrompter::kMaxHttpConnections; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // Each accepted connection arms its own silence timer.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return clock.pendingCount() == timersBefore + WebPrompter::kMaxHttpConnections; }));

    // One connection beyond the limit. It is closed without a single byte, while the silent ones
    // stay open.
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(extra.readAll(), QByteArray());

    clock.advance(9.5);
    settle();
    for (const auto& s : silent)
        EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
    // 9.5 + 0.6 = 10.1 seconds: the check above falls just before the limit of ten, this one just
    // after it.
    clock.advance(0.6);
    for (const auto& s : silent) {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(s->readAll(), QByteArray()) << "closed unanswered";
    }
    // The server takes requests again.
    EXPECT_EQ(fetchPage(port, {"GET / HTTP/1.1\r\n\r\n"}), reply(kPage));
}

TEST_F(WebPrompterTest, APortInUseIsReportedWhileTheSocketAndTheRelayCarryOn)
{
    // The system picks a free port, and the listener keeps it, so the page server is certain to
    // find it in use.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = squatter.serverPort();
    make(taken, 0).start();

    // Both ports appear in the message as they were asked for, hence the 0 of the socket server
    // after the slash.
    EXPECT_EQ(web->lastError(),
              QStringLiteral("Prompter na telefon nie wystartował (HTTP %1). Zamknij inne programy używające portów "
                             "%1/0 i spróbuj ponownie.")
                  .arg(taken));
    EXPECT_EQ(web->url(), std::nullopt);
    EXPECT_TRUE(log().contains(QStringLiteral("] WEB listener HTTP %1 FAILED: ").arg(taken)));
    EXPECT_EQ(logCount(QStringLiteral("WEB listener WS 0 gotowy")), 1);
    EXPECT_TRUE(relay->active);
    TestScreen screen;
    EXPECT_TRUE(screen.open(web->wsPort()));
    EXPECT_EQ(web->clientCount(), 1);

    // A network change does not bring back an address that leads nowhere.
    network->setInterfaces({iface("eth0", "192.168.1.20")});
    // The page server is not listening, so there is still no address, although the socket server
    // and the relay are running.
    EXPECT_EQ(web->url(), std::nullopt);

    // A later start clears the error once the port is free.
    squatter.close();
    web->start();
    EXPECT_EQ(web->lastError(), std::nullopt);
    // The address comes from the network change reported while the page server was down. No
    // further change is needed after the restart.
    EXPECT_EQ(web->url(), QStringLiteral("http://192.168.1.20:%1").arg(taken));
}

TEST_F(WebPrompterTest, StartingAgainClosesTheClientsAndKeepsTheRelayConnected)
{
    make().start();
    TestScreen first;
    ASSERT_TRUE(first.open(web->wsPort()));
    ASSERT_EQ(web->clientCount(), 1);

    // Started again without a stop in between. The clients are dropped and the service is
    // advertised anew, but the relay must not see a disconnect.
    web->start();
    EXPECT_EQ(web->clientCount(), 0);
    EXPECT_TRUE(first.waitClosed());
    EXPECT_EQ(relay->disconnectCalls, 0);
    EXPECT_TRUE(relay->active);
    EXPECT_EQ(publisher->live().size(), 1) << "advertised once, afresh";

    TestScreen second;
    EXPECT_TRUE(second.open(web->wsPort()));
    EXPECT_EQ(web->clientCount(), 1);
}

TEST_F(WebPrompterTest, StopWithdrawsEverythingAndClearsTheRelayScreens)
{
    make().start();
    relay->establish();
    // Three relay screens, so that the 0 after the stop is a change and not the starting value.
    relay->deliver(QJsonObject{{"type", "ekrany"}, {"n", 3}});
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    ASSERT_TRUE(web->url());

    web->stop();
    EXPECT_EQ(web->ekranyPrzekaznika(), 0);
    EXPECT_EQ(web->clientCount(), 0);
    EXPECT_EQ(web->url(), std::nullopt);
    EXPECT_TRUE(publisher->live().isEmpty());
    EXPECT_FALSE(relay->active);
    EXPECT_FALSE(network->watching());
    EXPECT_TRUE(screen.waitClosed());
    EXPECT_EQ(logCount(QStringLiteral("WEB stop")), 1);
}

TEST_F(WebPrompterTest, APageAndAnAppAreCountedAndOnlyTheAppsLeavingIsLogged)
{
    make().start();
    TestScreen page, app;
    ASSERT_TRUE(page.open(web->wsPort()));
    ASSERT_TRUE(app.open(web->wsPort()));
    app.send(QJsonObject{{"type", "hello"}, {"client", "ios"}, {"name", "iPhone Ani"}});
    ASSERT_TRUE(waitForLog(QStringLiteral("WEB apka iOS: iPhone Ani")));
    EXPECT_EQ(web->clientCount(), 2);
    EXPECT_EQ(web->appClients(), QStringList{QStringLiteral("iPhone Ani")});
    // The number in brackets is the total including the newcomer, so the line with 2 appears once,
    // for the second connection.
    EXPECT_EQ(logCount(QStringLiteral("WEB klient podpięty (2)")), 1);

    page.ws.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 1; }));
    // The page never sent a hello, so its leaving is only counted. The app's leaving, below, is
    // logged as well.
    EXPECT_EQ(logCount(QStringLiteral("WEB apka iOS rozłączona")), 0);
    app.ws.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 0; }));
    EXPECT_EQ(logCount(QStringLiteral("WEB apka iOS rozłączona")), 1);
    EXPECT_TRUE(web->appClients().isEmpty());
}

TEST_F(WebPrompterTest, TheThirtyThirdSocketIsTurnedAwayWithTryAgainLater)
{
    make().start();
    std::vector<std::unique_ptr<TestScreen>> screens;
    for (int i = 0; i < WebPrompter::kMaxClients; ++i) {
        screens.push_back(std::make_unique<TestScreen>());
        ASSERT_TRUE(screens.back()->open(web->wsPort())) << i;
    }
    // Qt's own client takes 1013 for a protocol error: the close frame is read by hand.
    RawScreen extra;
    ASSERT_TRUE(extra.open(web->wsPort()));
    // The extra client is let through the handshake and closed afterwards, because the reason can
    // only be given in a close frame.
    EXPECT_TRUE(extra.upgraded());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        extra.readFrames();
        // closeCode stays at -1 until a close frame has been read.
        return extra.closeCode != -1;
    }));
    EXPECT_EQ(extra.closeCode, WebPrompter::kCloseTryAgainLater);
    EXPECT_EQ(web->clientCount(), WebPrompter::kMaxClients);
    for (const auto& s : screens)
        EXPECT_FALSE(s->closed);
}

TEST_F(WebPrompterTest, OversizedMessagesCloseTheClientWithTooMuchData)
{
    make().start();
    TestScreen screen;
    ASSERT_TRUE(screen.open(web->wsPort()));
    // 65 * 1024 = 66560 characters of one byte each, which is 1024 more than 64 KiB, in a single
    // message.
    screen.sendText(QString(65 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(screen.waitClosed());
    EXPECT_EQ(screen.closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 0; }));
}

TEST_F(WebPrompterTest, OnlyTheAppAndThisMachinesOwnPageMayConnect)
{
    network->setInterfaces({iface("eth0", "192.168.1.20")});
    make().start();
    const quint16 page = web->httpPort();
    struct Case {
        QString origin;
        bool allowed;
    };
    // Without an origin the client passes, as an app does. A page passes when scheme, host and
    // port all fit: the machine's address, loopback in any letter case, or the host name with or
    // without ".local". Another host, another port, https and the literal "null" are each refused.
    const QList<Case> cases{
        {QString(), true},
        {QStringLiteral("http://192.168.1.20:%1").arg(page), true},
        {QStringLiteral("http://127.0.0.1:%1").arg(page), true},
        {QStringLiteral("http://LOCALHOST:%1").arg(page), true},
        {QStringLiteral("http://pracownia:%1").arg(page), true},
        {QStringLiteral("http://pracownia.local:%1").arg(page), true},
        {QStringLiteral("http://zly.example:%1").arg(page), false},
        {QStringLiteral("http://192.168.1.20:8080"), false},
        {QStringLiteral("https://192.168.1.20:%1").arg(page), false},
        {QStringLiteral("null"), false},
    };
    for (const Case& c : cases) {
        RawScreen raw;
        ASSERT_TRUE(raw.open(web->wsPort(), c.origin)) << c.origin.toStdString();
        // A refused origin is answered with 403 in place of the upgrade, so no WebSocket
        // connection comes about.
        if (c.allowed)
            EXPECT_TRUE(raw.upgraded()) << c.origin.toStdString() << ": " << raw.handshake.toStdString();
        else
            EXPECT_TRUE(raw.handshake.startsWith("HTTP/1.1 403")) << c.origin.toStdString();
    }
}

TEST_F(WebPrompterTest, AStalledHandshakeIsDroppedWithinFiveSeconds)
{
    make().start();
    // A plain TCP connection that never sends a handshake. The limit runs in real time, since the
    // virtual clock is not moved here.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, web->wsPort());
    ASSERT_TRUE(s.waitForConnected(5000));
    // Qt's own default is ten seconds.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 9000));
}

TEST_F(WebPrompterTest, ASilentPeerIsDroppedAtSixtySecondsWhileALiveOneIsKeptByPings)
{
    make().start();
    TestScreen live; // answers pings by itself
    ASSERT_TRUE(live.open(web->wsPort()));
    RawScreen silent; // reads, never answers
    ASSERT_TRUE(silent.open(web->wsPort()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->clientCount() == 2; }));

    // The time passes second by second, because the live client needs real time between the steps
    // to receive the pings and answer them. In one jump it would look as silent as the other.
    for (int second = 1; second <= 59; ++second) {
        clock.advance(1.0);
        // The condition is never true: for 10 ms the silent peer only reads, which also counts the
        // pings it gets.
        TestSupport::waitUntil(
            [&] {
                silent.readFrames();
                return false;
            },
            10);
    }
    EXPECT_EQ(web->clientCount(), 2);
    EXPECT_GE(silent.pings, 2);
    // 59 + 1 = 60: the silent peer was still connected one second earlier.
    clock.advance(1.0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !silent.connected(); }));
    // Another full minute for the live client, which reaches 120 seconds in all without sending a
    // message of its own.
    for (int second = 0; second < 60; ++second) {
        clock.advance(1.0);
        settle(10);
    }
    EXPECT_EQ(web->clientCount(), 1);
    EXPECT_FALSE(live.closed);
}

TEST_F(WebPrompterTest, AddressFollowsTheNetworkAndIsLoggedOncePerChange)
{
    make().start();
    const quint16 page = web->httpPort();
    // No real interface: the host name.
    EXPECT_EQ(web->url(), QStringLiteral("http://pracownia:%1").arg(page));
    // Three reports lead to the same address: the first sets it, the second repeats it, and the
    // third adds wlan0 in front while the default route stays on eth0. One log line is expected
    // for all of them.
    network->setInterfaces({iface("eth0", "192.168.1.20")});
    network->setInterfaces({iface("eth0", "192.168.1.20")});
    network->setInterfaces({iface("wlan0", "10.0.0.9"), iface("eth0", "192.168.1.20")}, QStringLiteral("eth0"));
    EXPECT_EQ(web->url(), QStringLiteral("http://192.168.1.20:%1").arg(page));
    EXPECT_EQ(logCount(QStringLiteral("WEB adres: http://192.168.1.20:%1").arg(page)), 1);
    EXPECT_EQ(logCount(QStringLiteral("WEB adres: http://pracownia:%1").arg(page)), 1);
}

TEST_F(WebPrompterTest, AdvertisesTheSocketPortUnderTheHostsNameAndLogsEveryChange)
{
    make().start();
    ASSERT_EQ(publisher->live().size(), 1);
    const ServiceAnnouncement a = publisher->live().first();
    EXPECT_EQ(a.name, QStringLiteral("Tekstor na pracownia"));
    EXPECT_EQ(a.type, QStringLiteral("_tekstor._tcp"));
    EXPECT_EQ(a.port, web->wsPort());
    // The line end at the close of the report is logged as U+FFFD, so a report cannot start a new
    // line in the log.
    publisher->report(QStringLiteral("established \"Tekstor na pracownia\"\n"));
    EXPECT_EQ(logCount(QStringLiteral("WEB bonjour: established \"Tekstor na pracownia\"\uFFFD")), 1);
}

TEST(WebPrompterNames, ServiceNameDropsTheLocalEndingAndFitsOneLabel)
{
    struct Case {
        QString host;
        QString expected;
    };
    // A label holds 63 bytes and "Tekstor na " takes 11, which leaves 52: that is 52 letters 'a',
    // or 26 of U+0105 at two bytes each. A host name that is empty, or empty without ".local",
    // leaves just "Tekstor". ".localdomain" is another ending and stays.
    const QList<Case> cases{
        {QStringLiteral("pracownia"), QStringLiteral("Tekstor na pracownia")},
        {QStringLiteral("Laptop-Ani.local"), QStringLiteral("Tekstor na Laptop-Ani")},
        {QStringLiteral(".local"), QStringLiteral("Tekstor")},
        {QString(), QStringLiteral("Tekstor")},
        {QStringLiteral("studio.localdomain"), QStringLiteral("Tekstor na studio.localdomain")},
        {QString(60, QLatin1Char('a')), QStringLiteral("Tekstor na ") + QString(52, QLatin1Char('a'))},
        {QString(30, QChar(0x0105)), QStringLiteral("Tekstor na ") + QString(26, QChar(0x0105))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebPrompter::serviceName(c.host), c.expected) << c.host.toStdString();
        // Measured in UTF-8 bytes, not characters: the last case has 37 characters but takes 11 +
        // 52 = 63 bytes.
        EXPECT_LE(WebPrompter::serviceName(c.host).toUtf8().size(), 63);
    }
}
