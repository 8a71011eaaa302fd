// WebPrompter: the WebSocket clients, the messages, the position broadcast and the relay.
#include "Phone/WebPrompter.h"

#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Network/NetworkMonitor.h"
#include "Phone/PhoneMessages.h"
#include "Phone/RelayLink.h"
#include "Script/ScriptStore.h"

#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <algorithm>

// One record per connected peer, held by pointer in clients_. The record is deleted by dropClient
// or disconnectClient; the socket has its own life, parented to the WebPrompter and freed through
// deleteLater.
struct WebPrompter::Client {
    QWebSocket* socket = nullptr;
    std::optional<QString> appName; // set by the companion app's "hello"
    double lastFrame = 0;           // any frame or pong from the peer
    // Set when a send first leaves the backlog above kBacklogBytes and cleared by drained, so it
    // marks the start of the lag and not the latest send.
    std::optional<double> behindSince;
    bool posPending = false; // a position was held back while the backlog was over the limit
};

namespace {
// A socket the service lets go: closed politely (or at once), deleted once closed.
void release(QWebSocket* socket, Clock& clock, QWebSocketProtocol::CloseCode code, const QString& reason, bool now)
{
    if (now) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Connected before close is called, so the socket is deleted whenever the closing handshake
    // ends.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never answers the close is not waited for long.
    clock.after(2.0, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(code, reason);
}
} // namespace

// Returns null for a socket whose record is already gone, which is how the handlers in acceptWS
// ignore late signals.
WebPrompter::Client* WebPrompter::clientOf(QWebSocket* socket) const
{
    for (Client* c : clients_) {
        if (c->socket == socket)
            return c;
    }
    return nullptr;
}

void WebPrompter::checkOrigin(QWebSocketCorsAuthenticator* authenticator)
{
    // Without this check any web page open in a browser here or nearby could read the script
    // and move the position.
    const bool allowed = originAllowed(authenticator->origin(), ownHosts(), httpPort());
    authenticator->setAllowed(allowed);
    // The peer chooses this text and its length, so it is cut to 200 characters before it reaches
    // the log.
    if (!allowed)
        SyncLog::log(QStringLiteral("WEB odrzucono klienta z Origin ")
                     + SyncLog::sanitized(authenticator->origin().left(200)));
}

void WebPrompter::acceptWS(QWebSocket* socket)
{
    if (!socket)
        return;
    socket->setParent(this);
    // A refused socket never enters clients_, and release sees to its deletion.
    if (clients_.size() >= kMaxClients) {
        SyncLog::log(QStringLiteral("WEB klient odrzucony: już %1 połączonych").arg(clients_.size()));
        release(socket, clock_, QWebSocketProtocol::CloseCode(kCloseTryAgainLater), QStringLiteral("busy"), false);
        return;
    }
    // A message may be split over several frames, so the total is limited as well as each frame.
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
    // lastFrame starts at the present time; left at 0, the client could look silent to the next
    // housekeeping.
    auto* client = new Client{socket, std::nullopt, clock_.now()};
    clients_.append(client);
    setClientCount(int(clients_.size()));
    SyncLog::log(QStringLiteral("WEB klient podpięty (%1)").arg(clients_.size()));

    // The handlers capture the socket and look the record up each time, because a captured Client
    // pointer could dangle after a drop. Frames count as well as whole messages, so a long message
    // arriving in pieces keeps its sender alive.
    const auto heard = [this, socket] {
        if (Client* c = clientOf(socket))
            c->lastFrame = clock_.now();
    };
    connect(socket, &QWebSocket::textFrameReceived, this, heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
        if (Client* c = clientOf(socket))
            receive(c, message);
    });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        if (Client* c = clientOf(socket))
            drained(c);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (Client* c = clientOf(socket))
            dropClient(c);
        socket->deleteLater();
    });
    // Comes last because a failed send can delete the client; the record must not be touched after
    // this call.
    sendInit(client);
}

void WebPrompter::dropClient(Client* client)
{
    // Nothing removed means the record was already dropped, and returning here prevents a second
    // delete.
    if (!clients_.removeAll(client))
        return;
    setClientCount(int(clients_.size()));
    // Read before the delete, while the names are published after the removal so that this
    // client's name is no longer among them.
    const bool wasApp = client->appName.has_value();
    delete client;
    if (wasApp) {
        publishAppClients();
        SyncLog::log(QStringLiteral("WEB apka iOS rozłączona"));
    }
}

void WebPrompter::disconnectClient(Client* client, const QString& why)
{
    QWebSocket* socket = client->socket;
    // Cuts the handlers from acceptWS first; otherwise the disconnected signal caused by release
    // would run them for a client that is being removed here.
    socket->disconnect(this);
    if (why.isEmpty()) {
        // The service stops: every client goes without a word each.
        clients_.removeAll(client);
        delete client;
        release(socket, clock_, QWebSocketProtocol::CloseCodeGoingAway, QString(), false);
        return;
    }
    SyncLog::log(QStringLiteral("WEB klient odłączony: ") + why);
    dropClient(client);
    release(socket, clock_, QWebSocketProtocol::CloseCodeGoingAway, QString(), true);
}

void WebPrompter::publishAppClients()
{
    QStringList names;
    for (const Client* c : clients_) {
        if (c->appName)
            names << *c->appName;
    }
    // Sorting makes the comparison independent of connection order: apps joining as B, A give the
    // same list as A, B, and no signal is emitted. Two apps with the same name stay as two
    // entries.
    names.sort();
    if (names == appClients_)
        return;
    appClients_ = names;
    Q_EMIT appClientsChanged();
}

// --- Messages in -------------------------------------------------------------------------------------

void WebPrompter::receive(Client* client, const QString& message)
{
    // Refreshed before parsing, so even a message that cannot be parsed counts as a sign of life.
    client->lastFrame = clock_.now();
    const std::optional<QJsonObject> object = PhoneMessages::parse(message);
    if (!object)
        return;
    // A seek is tried first and ends the handling, so a name in the same message would not be
    // read.
    if (const auto n = PhoneMessages::seekTarget(*object)) {
        seek(*n);
        SyncLog::log(QStringLiteral("WEB seek -> %1").arg(*n));
        return;
    }
    if (const auto name = PhoneMessages::helloName(*object)) {
        client->appName = *name;
        publishAppClients();
        SyncLog::log(QStringLiteral("WEB apka iOS: ") + *name);
    }
}

void WebPrompter::seek(int charIndex)
{
    if (!engine_)
        return;
    // The engine is handed the served text before its matcher is moved, and it is told of the
    // manual move only once the new place is set.
    engine_->upewnijSkrypt(scriptText_);
    engine_->matcher().ustawNaZnaku(charIndex);
    engine_->poRecznymRuchu();
}

// --- Messages out ------------------------------------------------------------------------------------

std::pair<int, int> WebPrompter::currentPosition() const
{
    if (!engine_)
        return {0, 0};
    return {engine_->charIndex(), engine_->countdown().value_or(0)};
}

// May delete the client: when the backlog passes kMaxBacklogBytes, the connection is dropped at
// once. Callers must check clients_ before using the pointer again.
void WebPrompter::send(Client* client, const QString& message)
{
    QWebSocket* socket = client->socket;
    socket->sendTextMessage(message);
    const qint64 backlog = socket->bytesToWrite();
    if (backlog > kMaxBacklogBytes) {
        disconnectClient(client, QStringLiteral("zaległość ponad 16 MiB"));
        return;
    }
    // Only the first crossing is stamped. Restarting the time on each send would keep a lagging
    // client from ever reaching kBehindSeconds.
    if (backlog > kBacklogBytes && !client->behindSince)
        client->behindSince = clock_.now();
}

void WebPrompter::sendPosition(Client* client, const QString& message)
{
    // A client far behind gets no more positions until it has caught up; then the latest.
    if (client->socket->bytesToWrite() > kBacklogBytes) {
        client->posPending = true;
        return;
    }
    send(client, message);
}

void WebPrompter::drained(Client* client)
{
    const qint64 backlog = client->socket->bytesToWrite();
    if (backlog <= kBacklogBytes)
        client->behindSince.reset();
    // Positions held back are not queued. If 120, 130 and 140 were skipped, the client gets only
    // 140, since tick stores the newest pair in lastSent_ before sending.
    if (backlog == 0 && client->posPending) {
        client->posPending = false;
        send(client, PhoneMessages::text(PhoneMessages::pos(lastSent_.first, lastSent_.second)));
    }
}

void WebPrompter::sendInit(Client* client)
{
    // Each message on its own: the position still goes when the text could not.
    send(client, PhoneMessages::text(PhoneMessages::init(scriptText_)));
    // The first send may have dropped and deleted the client. Only the pointer value is compared
    // here, so the check itself is harmless.
    if (!clients_.contains(client))
        return;
    const auto [charIndex, countdown] = currentPosition();
    send(client, PhoneMessages::text(PhoneMessages::pos(charIndex, countdown)));
}

void WebPrompter::setScriptText(const QString& text)
{
    if (text == scriptText_)
        return;
    scriptText_ = text;
    // Iterates over a copy, because sendInit can remove clients from clients_ while the loop runs.
    const QList<Client*> clients = clients_;
    for (Client* c : clients) {
        if (clients_.contains(c))
            sendInit(c);
    }
    wyslijDoPrzekaznika(true);
}

// Sends the script to the relay link, followed by the current position when `pozycja` is true. The
// link takes the JSON object itself, while the sockets get it as text.
void WebPrompter::wyslijDoPrzekaznika(bool pozycja)
{
    if (!przekaznik_)
        return;
    przekaznik_->wyslij(PhoneMessages::init(scriptText_));
    if (pozycja) {
        const auto [charIndex, countdown] = currentPosition();
        przekaznik_->wyslij(PhoneMessages::pos(charIndex, countdown));
    }
}

void WebPrompter::tick()
{
    // With no direct client and no relay screen, lastSent_ is left as it was. A client joining
    // later does not depend on it, as sendInit asks the engine.
    if (clients_.isEmpty() && ekranyPrzekaznika_ < 1)
        return;
    if (!engine_)
        return;
    const std::pair<int, int> p{engine_->charIndex(), engine_->countdown().value_or(0)};
    // Both halves count: after (120, 0), a second (120, 0) sends nothing, but (120, 3) goes out
    // because the countdown changed.
    if (p == lastSent_)
        return;
    lastSent_ = p;
    const QJsonObject message = PhoneMessages::pos(p.first, p.second);
    if (!clients_.isEmpty()) {
        const QString text = PhoneMessages::text(message);
        const QList<Client*> clients = clients_;
        for (Client* c : clients) {
            if (clients_.contains(c))
                sendPosition(c, text);
        }
    }
    if (ekranyPrzekaznika_ > 0 && przekaznik_)
        przekaznik_->wyslij(message);
}

// Returns the number of scripts in the notebook, not of deliveries; 0 also means that there is no
// store or no companion app connected.
int WebPrompter::wyslijSkrypty()
{
    if (!store_)
        return 0;
    // The library goes to the companion apps only: a page has no use for it, and any page
    // could otherwise collect every script of the notebook.
    QList<Client*> apps;
    for (Client* c : clients_) {
        if (c->appName)
            apps << c;
    }
    if (apps.isEmpty())
        return 0;
    const QList<ScriptDoc>& notebook = store_->scripts();
    const QString text = PhoneMessages::text(PhoneMessages::scripts(notebook));
    for (Client* c : apps) {
        if (clients_.contains(c))
            send(c, text);
    }
    SyncLog::log(QStringLiteral("WEB wyslano %1 skryptow do %2 urzadzen").arg(notebook.size()).arg(apps.size()));
    return int(notebook.size());
}

void WebPrompter::housekeeping()
{
    const double now = clock_.now();
    // Decided once for the whole pass, so every client that stays is pinged in the same round. The
    // pongs refresh lastFrame, which keeps an idle but living peer from counting as silent.
    const bool ping = now - lastPing_ >= kPingSeconds;
    if (ping)
        lastPing_ = now;
    const QList<Client*> clients = clients_;
    for (Client* c : clients) {
        if (!clients_.contains(c))
            continue;
        // Each disconnect deletes the record, hence the continue before anything else reads it.
        if (now - c->lastFrame >= kSilentSeconds) {
            disconnectClient(c, QStringLiteral("cisza od 60 s"));
            continue;
        }
        if (c->behindSince && now - *c->behindSince >= kBehindSeconds) {
            disconnectClient(c, QStringLiteral("zaległość od 30 s"));
            continue;
        }
        if (ping)
            c->socket->ping();
    }
}
