#pragma once
// A key light for tests: a small HTTP server on 127.0.0.1 that keeps a light state, answers GET
// with it and takes a PUT's state, or is scripted to answer with another status, to stay silent,
// to send a body without end or to redirect. It notes every request it gets.
#include "Lights/KeyLights.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class FakeLamp : public QObject {
public:
    enum class Mode { Answer, Silent, Endless, Redirect };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    FakeLamp()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    buffers_.remove(s);
                    s->deleteLater();
                });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    KeyLights::Device device(const QString& name) const
    {
        return {name, name, QStringLiteral("127.0.0.1"), int(port())};
    }

    Mode mode = Mode::Answer;
    KeyLights::LightState state{1, 25, 250};
    int getStatus = 200;
    int putStatus = 200;
    // Served instead of the state's JSON when set.
    std::optional<QByteArray> getBody;
    QByteArray redirectTo;
    // After a PUT that changed the state.
    std::function<void()> onChange;
    QList<Request> requests;

private:
    void read(QTcpSocket* s)
    {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            Request r;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            qsizetype length = 0;
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "content-type")
                    r.contentType = value;
            }
            if (buffer.size() < end + 4 + length)
                return;
            r.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests << r;
            answer(s, r);
        }
    }

    void answer(QTcpSocket* s, const Request& r)
    {
        switch (mode) {
        case Mode::Silent:
            return;
        case Mode::Endless: {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"lights\":[");
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [s] {
                // Bounded, so a client that keeps reading does not fill the machine.
                if (s->property("sent").toLongLong() < 64 * 1024 * 1024 && s->bytesToWrite() < 1024 * 1024) {
                    s->write(QByteArray(16 * 1024, ' '));
                    s->setProperty("sent", s->property("sent").toLongLong() + 16 * 1024);
                }
            });
            timer->start(1);
            return;
        }
        case Mode::Redirect:
            s->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\n\r\n");
            return;
        case Mode::Answer:
            break;
        }
        if (r.method == "PUT") {
            if (putStatus == 200 || putStatus == 204) {
                if (const auto put = KeyLights::decodeState(r.body)) {
                    state = *put;
                    if (onChange)
                        onChange();
                }
            }
            respond(s, putStatus, putStatus == 204 ? QByteArray() : KeyLights::encodeState(state));
        } else {
            respond(s, getStatus, getBody.value_or(KeyLights::encodeState(state)));
        }
    }

    static void respond(QTcpSocket* s, int status, const QByteArray& body)
    {
        const QByteArray reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Error";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        if (status != 204)
            head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        s->write(head + "\r\n" + body);
    }

    // The buffers outlive the server: its connections go with it and say so.
    QHash<QTcpSocket*, QByteArray> buffers_;
    QTcpServer server_;
};
