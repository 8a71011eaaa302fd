#pragma once
// Peers of the phone output for tests, all on loopback in the test's own thread: a screen on a
// real WebSocket client, a raw socket screen that speaks the protocol by hand (to stop reading,
// to send any Origin, to never answer a ping), and a plain page request. Plus the fixture that
// builds a WebPrompter on fakes and a virtual clock.
#include "Phone/WebPrompter.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Discovery/FakeServicePublisher.h"
#include "Following/SpeechSync.h"
#include "Network/FakeNetworkMonitor.h"
#include "Phone/FakeRelayLink.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

// A screen on Qt's WebSocket client (it answers pings by itself, as browsers and the app do).
class TestScreen {
public:
    explicit TestScreen(const QString& origin = QString())
        : ws(origin)
    {
        QObject::connect(&ws, &QWebSocket::textMessageReceived,
                         [this](const QString& m) { got << QJsonDocument::fromJson(m.toUtf8()).object(); });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] {
            closed = true;
            closeCode = int(ws.closeCode());
        });
    }

    // Connects and waits for the server's first messages ("init" and "pos").
    bool open(quint16 port, bool waitForInit = true)
    {
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        if (!TestSupport::waitUntil([&] { return ws.state() == QAbstractSocket::ConnectedState || closed; }, 10000))
            return false;
        if (closed)
            return false;
        return !waitForInit || TestSupport::waitUntil([&] { return got.size() >= 2; }, 10000);
    }
    void send(const QJsonObject& o) { ws.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson())); }
    void sendText(const QString& text) { ws.sendTextMessage(text); }
    bool waitClosed(int ms = 10000)
    {
        return TestSupport::waitUntil([&] { return closed; }, ms);
    }

    QList<QJsonObject> ofType(const char* type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& o : got) {
            if (o.value(QStringLiteral("type")).toString() == QLatin1String(type))
                out << o;
        }
        return out;
    }
    // "pos" messages as (charIndex, countdown).
    QList<std::pair<int, int>> positions() const
    {
        QList<std::pair<int, int>> out;
        for (const QJsonObject& o : ofType("pos"))
            out << std::pair{o.value(QStringLiteral("charIndex")).toInt(),
                             o.value(QStringLiteral("countdown")).toInt()};
        return out;
    }

    QWebSocket ws;
    QList<QJsonObject> got;
    bool closed = false;
    int closeCode = -1;
};

// A WebSocket screen written by hand on a TCP socket.
class RawScreen {
public:
    // Sends the opening handshake (with this Origin, none when empty); the server's answer is
    // in `handshake` once answered.
    bool open(quint16 port, const QString& origin = QString(), int receiveBuffer = 0)
    {
        if (receiveBuffer > 0) {
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
            socket.setReadBufferSize(receiveBuffer);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return false;
        if (receiveBuffer > 0)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!origin.isEmpty())
            request += "Origin: " + origin.toUtf8() + "\r\n";
        socket.write(request + "\r\n");
        const bool answered = TestSupport::waitUntil(
            [&] {
                buffer += socket.readAll();
                return buffer.contains("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState;
            },
            10000);
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (!answered || end < 0)
            return false;
        handshake = buffer.left(end);
        buffer.remove(0, end + 4);
        return true;
    }
    bool upgraded() const { return handshake.startsWith("HTTP/1.1 101"); }

    // Reads what has come and splits it into the server's (unmasked) frames: text payloads in
    // `texts`, ping count in `pings`.
    void readFrames()
    {
        buffer += socket.readAll();
        for (;;) {
            if (buffer.size() < 2)
                return;
            const int opcode = uchar(buffer[0]) & 0x0F;
            qint64 len = uchar(buffer[1]) & 0x7F;
            qsizetype head = 2;
            if (len == 126) {
                if (buffer.size() < 4)
                    return;
                len = (qint64(uchar(buffer[2])) << 8) | uchar(buffer[3]);
                head = 4;
            } else if (len == 127) {
                if (buffer.size() < 10)
                    return;
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | uchar(buffer[2 + i]);
                head = 10;
            }
            if (buffer.size() < head + len)
                return;
            const QByteArray payload = buffer.mid(head, len);
            buffer.remove(0, head + len);
            if (opcode == 0x1)
                texts << QJsonDocument::fromJson(payload).object();
            else if (opcode == 0x9)
                ++pings;
            else if (opcode == 0x8 && payload.size() >= 2)
                closeCode = (int(uchar(payload[0])) << 8) | uchar(payload[1]);
        }
    }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    QTcpSocket socket;
    QByteArray handshake;
    QByteArray buffer;
    QList<QJsonObject> texts;
    int pings = 0;
    int closeCode = -1;
};

// One page request on a raw socket: the pieces are written `gapMs` apart; returns everything the
// server sent until it closed. `beforeLastPiece` is what had arrived when the last piece went.
inline QByteArray fetchPage(quint16 port, const QList<QByteArray>& pieces, int gapMs = 0,
                            QByteArray* beforeLastPiece = nullptr)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000))
        return "not connected";
    QByteArray got;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            TestSupport::waitUntil(
                [&] {
                    got += s.readAll();
                    return false;
                },
                gapMs);
            if (i == pieces.size() - 1 && beforeLastPiece)
                *beforeLastPiece = got;
        }
        s.write(pieces[i]);
        s.flush();
    }
    TestSupport::waitUntil(
        [&] {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    got += s.readAll();
    return got;
}

class WebPrompterFixture : public ::testing::Test {
public:
    static inline const QString kText = QStringLiteral("Jeden dwa trzy cztery pięć sześć siedem osiem");
    static inline const QByteArray kPage = QByteArrayLiteral("<!doctype html><p>Zażółć gęślą jaźń</p>");

    void SetUp() override
    {
        Settings::setShared(&settings);
        SyncLog::reset();
        engine = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
        engine->setScript(kText);
    }
    void TearDown() override
    {
        web.reset();
        engine.reset();
        Settings::setShared(nullptr);
    }

    // The service on loopback with free ports, fakes for the relay, the network and the publisher.
    WebPrompter& make(quint16 httpPort = 0, quint16 wsPort = 0, bool withPage = true)
    {
        relay = new FakeRelayLink;
        WebPrompter::Backends b;
        b.clock = &clock;
        b.publisher = publisher;
        b.network = network;
        b.relay = relay;
        b.listenAddress = QHostAddress::LocalHost;
        b.httpPort = httpPort;
        b.wsPort = wsPort;
        b.hostName = [] { return QStringLiteral("pracownia"); };
        if (withPage)
            b.page = kPage;
        web = std::make_unique<WebPrompter>(std::move(b));
        web->setEngine(engine.get());
        return *web;
    }

    // Moves the reading position the way the canvas does: cursor to the token, then the engine.
    void moveTo(int token)
    {
        engine->matcher().cursor = token;
        engine->poRecznymRuchu();
    }

    QString log()
    {
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
    }
    int logCount(const QString& line) { return int(log().count(QStringLiteral("] ") + line + QLatin1Char('\n'))); }
    bool waitForLog(const QString& line, int ms = 10000)
    {
        return TestSupport::waitUntil([&] { return logCount(line) > 0; }, ms);
    }
    // Lets queued socket work happen without moving virtual time.
    static void settle(int ms = 100)
    {
        TestSupport::waitUntil([] { return false; }, ms);
    }

    Settings settings;
    VirtualClock clock;
    std::shared_ptr<FakeServicePublisher> publisher = std::make_shared<FakeServicePublisher>();
    std::shared_ptr<FakeNetworkMonitor> network = std::make_shared<FakeNetworkMonitor>();
    FakeRelayLink* relay = nullptr; // owned by the service
    std::unique_ptr<SpeechSync> engine;
    std::unique_ptr<WebPrompter> web;
};
