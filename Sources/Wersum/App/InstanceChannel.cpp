#include "App/InstanceChannel.h"

#include "Base/SyncLog.h"
#include "Base/XdgPaths.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {
const QByteArray kOk = QByteArrayLiteral("ok");
const QByteArray kNotSaved = QByteArrayLiteral("not-saved");
const QByteArray kTooLarge = QByteArrayLiteral("too-large");

QByteArray answerText(InstanceChannel::Answer answer)
{
    switch (answer) {
    case InstanceChannel::Answer::Ok:
        return kOk;
    case InstanceChannel::Answer::NotSaved:
        return kNotSaved;
    case InstanceChannel::Answer::TooLarge:
        return kTooLarge;
    }
    return kOk;
}

// Removes the line's CR, if the sender ended it with CR LF.
QByteArray withoutCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

InstanceChannel::InstanceChannel(Clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
{
}

InstanceChannel::~InstanceChannel()
{
    clock_.cancel(listenerCheck_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        clock_.cancel(it->timer);
}

QString InstanceChannel::socketPath() { return XdgPaths::runtimeDir() + QStringLiteral("/tekstor.sock"); }

InstanceChannel::HandOff InstanceChannel::handOff(const QString& path, const QStringList& urls, int connectTimeoutMs,
                                                  int answerTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        // Only "nobody there" lets the caller start a second instance; a listener too busy to
        // accept in time is still a running instance.
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? HandOff::NoInstance
            : HandOff::Failed;
    }

    QByteArray message;
    for (const QString& url : urls)
        message += url.toUtf8().toPercentEncoding() + '\n';
    message += '\n';
    if (message.size() > kMaxMessageBytes)
        return HandOff::TooLarge;
    socket.write(message);

    QDeadlineTimer deadline(answerTimeoutMs);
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
    const QByteArray first = withoutCr(answer.left(answer.indexOf('\n')));
    if (!answer.contains('\n'))
        return HandOff::Failed;
    if (first == kOk)
        return HandOff::Delivered;
    if (first == kNotSaved)
        return HandOff::NotSaved;
    if (first == kTooLarge)
        return HandOff::TooLarge;
    return HandOff::Failed;
}

bool InstanceChannel::isListening() const { return server_ && server_->isListening(); }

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
        const auto error = probe.error();
        // A listener too busy to accept is alive too; only a socket nobody answers on is stale.
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
            return false;
    }
    // A socket file nobody answers on is what a crashed instance leaves behind.
    QLocalServer::removeServer(path);
    if (!server_->listen(path))
        return false;
    path_ = path;
    wantListening_ = true;
    if (!listenerCheck_)
        listenerCheck_ = clock_.every(kListenerCheckSeconds, this, [this] { checkListener(); });
    return true;
}

void InstanceChannel::checkListener()
{
    if (!wantListening_ || server_->isListening())
        return;
    // Qt closes the server (and removes its socket file) when accept() fails, typically with
    // the process out of file descriptors; nothing else tells us.
    const QString why = server_->errorString();
    if (listen(path_)) {
        SyncLog::log(QStringLiteral("URL gniazdo przestało nasłuchiwać (%1); nasłuchuję ponownie: %2")
                         .arg(SyncLog::sanitized(why), SyncLog::sanitized(path_)));
        return;
    }
    // Another instance answers there now: the place is its, and this one stops trying.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(0) || probe.state() == QLocalSocket::ConnectingState) {
        wantListening_ = false;
        SyncLog::log(QStringLiteral("URL gniazdo przestało nasłuchiwać (%1); zajął je inny Tekstor: %2")
                         .arg(SyncLog::sanitized(why), SyncLog::sanitized(path_)));
    }
    // Otherwise still out of descriptors: the next check tries again, and logs once it works.
}

void InstanceChannel::noteDropped(const QString& line)
{
    if (droppedLogged_)
        return;
    droppedLogged_ = true;
    SyncLog::log(line);
}

void InstanceChannel::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (connections_.size() >= kMaxConnections) {
            // The oldest still sending has had the most time; a connection waiting for its
            // answer is never cut off.
            QLocalSocket* oldest = nullptr;
            quint64 serial = 0;
            for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
                if (!it->complete && (!oldest || it->serial < serial)) {
                    oldest = it.key();
                    serial = it->serial;
                }
            }
            noteDropped(QStringLiteral("URL gniazdo: %1 połączeń naraz, zamykam najstarsze").arg(kMaxConnections));
            if (oldest) {
                drop(oldest);
            } else {
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        Connection& c = connections_[socket];
        c.serial = nextSerial_++;
        QPointer<QLocalSocket> guard(socket);
        c.timer = clock_.after(kClientTimeoutSeconds, socket, [this, guard] {
            if (!guard || !connections_.contains(guard))
                return;
            connections_[guard].timer = 0;
            if (connections_[guard].complete)
                return;
            noteDropped(QStringLiteral("URL gniazdo: klient nie wysłał wiadomości w %1 s, rozłączam")
                            .arg(kClientTimeoutSeconds));
            drop(guard);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] { onEndOfInput(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (auto it = connections_.find(socket); it != connections_.end()) {
                // Input may end with the connection itself.
                onEndOfInput(socket);
                if ((it = connections_.find(socket)) != connections_.end()) {
                    clock_.cancel(it->timer);
                    connections_.erase(it);
                }
            }
            socket->deleteLater();
        });
        if (socket->bytesAvailable())
            onReadyRead(socket);
    }
}

void InstanceChannel::drop(QLocalSocket* socket)
{
    if (auto it = connections_.find(socket); it != connections_.end()) {
        clock_.cancel(it->timer);
        connections_.erase(it);
    }
    socket->abort();
    socket->deleteLater();
}

void InstanceChannel::onReadyRead(QLocalSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || it->complete)
        return;
    it->buffer += socket->readAll();
    if (it->buffer.size() > kMaxMessageBytes) {
        SyncLog::log(QStringLiteral("URL przekazanie większe niż %1 bajtów, odrzucone").arg(kMaxMessageBytes));
        it->complete = true;
        it->buffer.clear();
        socket->write(kTooLarge + '\n');
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    // The message is complete at its first empty line (or at once when it carries no URL).
    const QByteArray& buffer = it->buffer;
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = buffer.indexOf('\n', start);
        if (nl < 0)
            return; // more to come
        QByteArray line = withoutCr(buffer.mid(start, nl - start));
        start = nl + 1;
        if (line.isEmpty())
            break;
        lines.append(std::move(line));
    }
    deliver(socket, lines);
}

void InstanceChannel::onEndOfInput(QLocalSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || it->complete)
        return;
    it->buffer += socket->readAll();
    // The sender closed its side without the empty line: its full lines are the message. A last
    // line without its line feed is what a sender cut off half-way leaves, and is not taken.
    const qsizetype end = it->buffer.lastIndexOf('\n');
    if (end < 0 || it->buffer.size() > kMaxMessageBytes)
        return;
    QList<QByteArray> lines;
    for (const QByteArray& line : it->buffer.left(end).split('\n')) {
        QByteArray l = withoutCr(line);
        if (l.isEmpty())
            break;
        lines.append(std::move(l));
    }
    if (!lines.isEmpty())
        deliver(socket, lines);
}

void InstanceChannel::deliver(QLocalSocket* socket, const QList<QByteArray>& lines)
{
    Connection& c = connections_[socket];
    c.complete = true;
    c.buffer.clear();
    clock_.cancel(c.timer);
    c.timer = 0;
    droppedLogged_ = false;
    QStringList urls;
    urls.reserve(lines.size());
    for (const QByteArray& line : lines)
        urls << QString::fromUtf8(QByteArray::fromPercentEncoding(line));

    QPointer<QLocalSocket> guard(socket);
    auto reply = [guard](Answer answer) {
        if (!guard || guard->state() != QLocalSocket::ConnectedState)
            return;
        guard->write(answerText(answer) + '\n');
        guard->flush();
        guard->disconnectFromServer();
    };
    Q_EMIT urlsReceived(urls);
    if (handler_)
        handler_(urls, std::move(reply));
    else
        reply(Answer::Ok);
}
