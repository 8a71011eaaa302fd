#include "App/InstanceChannel.h"

#include "Base/XdgPaths.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

namespace {
const char* const kBufferProperty = "tekstorBuffer";
}

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath() { return XdgPaths::runtimeDir() + QStringLiteral("/tekstor.sock"); }

InstanceChannel::HandOff InstanceChannel::handOff(const QString& path, const QStringList& urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return HandOff::NoInstance;

    QByteArray message;
    for (const QString& url : urls)
        message += url.toUtf8().toPercentEncoding() + '\n';
    message += '\n';
    socket.write(message);

    QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(deadline.remainingTime()));
        if (socket.bytesAvailable() || socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
        else if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    answer += socket.readAll();
    return answer.startsWith("ok\n") ? HandOff::Delivered : HandOff::Failed;
}

bool InstanceChannel::listen(const QString& path)
{
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    }
    // With socket options the server is made beside the path and renamed over it, which would
    // silently take a live instance's socket away: look first whether anybody answers there.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false;
    }
    // A socket file nobody answers on is what a crashed instance leaves behind.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void InstanceChannel::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable())
            onReadyRead(socket);
    }
}

void InstanceChannel::onReadyRead(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    // The message is complete at its first empty line (or at once when it carries no URL).
    qsizetype end = buffer.startsWith('\n') ? 0 : buffer.indexOf("\n\n");
    if (end < 0) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    QStringList urls;
    if (end > 0) {
        for (const QByteArray& line : buffer.left(end).split('\n'))
            urls << QString::fromUtf8(QByteArray::fromPercentEncoding(line));
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT urlsReceived(urls);
}
