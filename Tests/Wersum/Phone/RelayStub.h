#pragma once
// An internet relay for tests: a TLS server on 127.0.0.1 (certificate from a TestCa) speaking
// WebSocket framing written out by hand, so a test can answer or withhold pongs, fall silent, send
// text or data frames and close with a chosen code, and see exactly what the client sent: the
// request path and query, its text messages, its pings and its close code. Each TLS connection is
// stamped with the time of the clock given (the test's virtual clock).
#include "Base/Clock.h"
#include "TestCa.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class RelayStub : public QObject {
public:
    enum class Mode {
        Serve,         // upgrade to WebSocket and talk
        DropAtOnce,    // close every connection once TLS is up (a relay that is away)
        RejectUpgrade, // answer the upgrade request with 503
    };

    struct Connection {
        QPointer<QSslSocket> socket;
        double openedAt = 0;
        QByteArray in;
        bool upgraded = false;
        QString path;
        QString query;
        QStringList texts;
        int pings = 0;
        std::optional<int> closeCode; // what the client's close frame carried
        bool gone = false;            // the TCP connection ended
        QByteArray fragments;
    };

    Mode mode = Mode::Serve;
    bool answerPings = true;
    // Reads and ignores everything, answers nothing (a half-open connection).
    bool silent = false;

    std::vector<std::unique_ptr<Connection>> connections;
    // Times (on the clock given) at which a TLS handshake began: every attempt, even failed ones.
    std::vector<double> attempts;
    // Handshakes that ended in an error (a client that refused the certificate).
    int handshakeErrors = 0;

    explicit RelayStub(Clock& clock)
        : clock_(clock)
    {
        connect(&server_, &QSslServer::startedEncryptionHandshake, this,
                [this](QSslSocket*) { attempts.push_back(clock_.now()); });
        connect(&server_, &QSslServer::errorOccurred, this,
                [this](QSslSocket*, QAbstractSocket::SocketError) { ++handshakeErrors; });
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { takePending(); });
    }

    bool listen(const TestCa::Leaf& leaf, quint16 port = 0)
    {
        server_.setSslConfiguration(leaf.serverConfiguration());
        // A loaded machine may take seconds over a handshake; a failed one must be the client's doing.
        server_.setHandshakeTimeout(60000);
        return server_.listen(QHostAddress::LocalHost, port);
    }
    void close() { server_.close(); }
    quint16 port() const { return server_.serverPort(); }
    QString host() const { return QStringLiteral("localhost:%1").arg(port()); }

    Connection* last() { return connections.empty() ? nullptr : connections.back().get(); }
    int openCount() const
    {
        int n = 0;
        for (const auto& c : connections)
            n += c->upgraded && !c->gone ? 1 : 0;
        return n;
    }
    int pings() const
    {
        int n = 0;
        for (const auto& c : connections)
            n += c->pings;
        return n;
    }

    void sendText(Connection* c, const QByteArray& utf8) { sendFrame(c, 0x1, utf8); }
    void sendBinary(Connection* c, const QByteArray& bytes) { sendFrame(c, 0x2, bytes); }
    void sendPong(Connection* c) { sendFrame(c, 0xA, {}); }
    void sendClose(Connection* c, quint16 code, const QByteArray& reason = {})
    {
        QByteArray payload;
        payload.append(char(code >> 8)).append(char(code & 0xff)).append(reason);
        sendFrame(c, 0x8, payload);
        if (c->socket)
            c->socket->disconnectFromHost();
    }
    void drop(Connection* c)
    {
        if (c->socket)
            c->socket->abort();
    }

private:
    void takePending()
    {
        while (server_.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            if (!socket)
                continue;
            auto connection = std::make_unique<Connection>();
            Connection* c = connection.get();
            c->socket = socket;
            c->openedAt = clock_.now();
            connections.push_back(std::move(connection));
            connect(socket, &QTcpSocket::disconnected, this, [c] { c->gone = true; });
            if (mode == Mode::DropAtOnce) {
                socket->abort();
                c->gone = true;
                continue;
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(c); });
            read(c);
        }
    }

    void read(Connection* c)
    {
        if (!c->socket)
            return;
        c->in.append(c->socket->readAll());
        if (silent)
            return;
        if (!c->upgraded) {
            const qsizetype end = c->in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            upgrade(c, c->in.left(end));
            c->in.remove(0, end + 4);
        }
        if (c->upgraded)
            frames(c);
    }

    void upgrade(Connection* c, const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QUrl target(QStringLiteral("https://relay") + QString::fromUtf8(request.value(1)));
        c->path = target.path();
        c->query = target.query(QUrl::FullyEncoded);
        QByteArray key;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
                key = line.mid(colon + 1).trimmed();
        }
        if (mode == Mode::RejectUpgrade) {
            c->socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c->socket->disconnectFromHost();
            return;
        }
        const QByteArray accept
            = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                  .toBase64();
        c->socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: "
                         + accept + "\r\n\r\n");
        c->upgraded = true;
    }

    // Client frames are masked; a message may come in several fragments.
    void frames(Connection* c)
    {
        for (;;) {
            const QByteArray& in = c->in;
            if (in.size() < 2)
                return;
            const quint8 b0 = quint8(in[0]);
            const quint8 b1 = quint8(in[1]);
            const int opcode = b0 & 0x0f;
            const bool masked = b1 & 0x80;
            quint64 length = b1 & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (in.size() < 4)
                    return;
                length = (quint64(quint8(in[2])) << 8) | quint8(in[3]);
                at = 4;
            } else if (length == 127) {
                if (in.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | quint8(in[2 + i]);
                at = 10;
            }
            const qsizetype maskAt = at;
            if (masked)
                at += 4;
            if (quint64(in.size()) < quint64(at) + length)
                return;
            QByteArray payload = in.mid(at, qsizetype(length));
            if (masked) {
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ in[maskAt + (i % 4)]);
            }
            c->in.remove(0, at + qsizetype(length));
            handle(c, opcode, b0 & 0x80, payload);
            if (!c->socket)
                return;
        }
    }

    void handle(Connection* c, int opcode, bool fin, const QByteArray& payload)
    {
        switch (opcode) {
        case 0x0: // continuation
        case 0x1:
            c->fragments += payload;
            if (fin) {
                c->texts << QString::fromUtf8(c->fragments);
                c->fragments.clear();
            }
            break;
        case 0x8:
            c->closeCode = payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 1005;
            sendFrame(c, 0x8, payload.left(2));
            c->socket->disconnectFromHost();
            break;
        case 0x9:
            ++c->pings;
            if (answerPings)
                sendFrame(c, 0xA, payload);
            break;
        default:
            break;
        }
    }

    void sendFrame(Connection* c, int opcode, const QByteArray& payload)
    {
        if (!c->socket)
            return;
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        if (payload.size() < 126) {
            frame.append(char(payload.size()));
        } else if (payload.size() < 65536) {
            frame.append(char(126)).append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
        } else {
            frame.append(char(127));
            for (int i = 7; i >= 0; --i)
                frame.append(char((quint64(payload.size()) >> (8 * i)) & 0xff));
        }
        frame.append(payload);
        c->socket->write(frame);
    }

    Clock& clock_;
    QSslServer server_;
};
