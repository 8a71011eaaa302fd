#pragma once
// An HTTPS server for tests on 127.0.0.1 (certificate from a TestCa): every path answers as its
// route says — a status and a body, a redirect, or headers and a part of the body and then
// silence — and every request line is kept.
#include "TestCa.h"

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QUrl>

class HttpsTestServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray location;       // a redirect's target
        qsizetype stallAfter = -1; // send only this many bytes of the body, then nothing more
    };

    QMap<QString, Route> routes;
    // "path?query" of every request, in order.
    QStringList requests;

    bool listen(const TestCa::Leaf& leaf)
    {
        server_.setSslConfiguration(leaf.serverConfiguration());
        server_.setHandshakeTimeout(60000);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { takePending(); });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

private:
    void takePending()
    {
        while (server_.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            if (!socket)
                continue;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            read(socket);
        }
    }

    void read(QSslSocket* socket)
    {
        QByteArray& in = pending_[socket];
        in += socket->readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> request = in.left(in.indexOf("\r\n")).split(' ');
        pending_.remove(socket);
        const QUrl target(QStringLiteral("https://x") + QString::fromUtf8(request.value(1)));
        requests << target.path() + (target.hasQuery() ? QStringLiteral("?") + target.query() : QString());
        const auto it = routes.constFind(target.path());
        Route route = it == routes.constEnd() ? Route{404, "nie ma", {}, -1} : *it;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        if (route.stallAfter >= 0) {
            socket->write(route.body.left(route.stallAfter));
            return; // and then nothing
        }
        socket->write(route.body);
        socket->disconnectFromHost();
    }

    QSslServer server_;
    QMap<QSslSocket*, QByteArray> pending_;
};
