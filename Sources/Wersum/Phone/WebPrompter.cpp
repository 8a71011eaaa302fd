/*
 * Opens and closes the two local listeners, one for the page and one for WebSocket clients, and
 * keeps the published address in step with them. start() clears away an earlier run, connects the
 * relay, listens on both ports, advertises the socket port, publishes the address and starts the
 * timers; stop() undoes this and closes the relay as well. A page request runs from serveHTTP()
 * through answerHTTP() to closeHTTP(), while an accepted WebSocket is handed to acceptWS(). The
 * httpConns_ and clients_ lists record what stopListeners() still has to close.
 */
#include "Phone/WebPrompter.h"

#include "Base/SyncLog.h"
#include "Discovery/ServicePublisher.h"
#include "Following/SpeechSync.h"
#include "Network/NetworkMonitor.h"
#include "Phone/PhoneMessages.h"
#include "Phone/PhonePage.h"
#include "Phone/RelayLink.h"
#include "Script/ScriptStore.h"

#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {
const QString kServiceType = QStringLiteral("_tekstor._tcp");
const char* const kAnswered = "tekstorAnswered";
} // namespace

// clock_ is declared before backends_, so it is read from the parameter before that is moved away.
// The body has to use backends_, not the emptied parameter.
WebPrompter::WebPrompter(Backends backends, QObject* parent)
    : PhoneOutput(parent)
    , clock_(backends.clock ? *backends.clock : Clock::system())
    , backends_(std::move(backends))
{
    reply_ = PhonePage::reply(backends_.page ? *backends_.page : PhonePage::bytes());
    // przekaznik_ becomes the one pointer to the relay and the one place to null it; the copy in
    // backends_ is cleared so that it cannot dangle after the destructor's delete.
    przekaznik_ = backends_.relay;
    backends_.relay = nullptr;
    if (przekaznik_)
        przekaznik_->setParent(this);
    if (backends_.network) {
        // Connected once here rather than in start(), so repeated starts do not stack up
        // refreshes. Changes reported while the monitor is not watching are ignored.
        connect(backends_.network.get(), &NetworkMonitor::changed, this, [this] {
            if (backends_.network->watching())
                refreshURL();
        });
    }
}

WebPrompter::~WebPrompter()
{
    stopListeners();
    if (przekaznik_) {
        // The relay goes first, so nothing it reports while closing reaches a half-gone service.
        przekaznik_->naWiadomosc = nullptr;
        przekaznik_->naPolaczenie = nullptr;
        przekaznik_->naRozlaczenie = nullptr;
        // Deleted by hand while this object's members still exist; left to the QObject parent, it
        // would go only after they were destroyed. Deleting a child also takes it off the parent's
        // list, so it is not deleted twice.
        delete przekaznik_;
        przekaznik_ = nullptr;
    }
}

void WebPrompter::setEngine(SpeechSync* engine) { engine_ = engine; }

void WebPrompter::setStore(ScriptStore* store) { store_ = store; }

quint16 WebPrompter::httpPort() const
{
    return httpListener_ && httpListener_->isListening() ? httpListener_->serverPort() : 0;
}

quint16 WebPrompter::wsPort() const
{
    return wsListener_ && wsListener_->isListening() ? wsListener_->serverPort() : 0;
}

std::optional<QString> WebPrompter::advertisedName() const
{
    if (!advertisement_)
        return std::nullopt;
    return advertisement_->name();
}

QString WebPrompter::hostName() const
{
    return backends_.hostName ? backends_.hostName() : QSysInfo::machineHostName();
}

// --- Lifecycle --------------------------------------------------------------------------------------

void WebPrompter::start()
{
    // Makes start() usable as a restart. The relay is left alone here, and polacz() does nothing
    // on an active link, so a restart keeps an open room connection.
    stopListeners();
    // Cleared before listening, so that an error set by either listen() call below survives.
    setLastError(std::nullopt);
    podlaczPrzekaznik();

    const QString httpLabel = QStringLiteral("HTTP %1").arg(backends_.httpPort);
    const QString wsLabel = QStringLiteral("WS %1").arg(backends_.wsPort);

    httpListener_ = new QTcpServer(this);
    connect(httpListener_, &QTcpServer::newConnection, this, [this] {
        // Takes every waiting connection, not one per signal. The pointer is tested on each round
        // because stopListeners() sets it to null.
        while (httpListener_ && httpListener_->hasPendingConnections())
            serveHTTP(httpListener_->nextPendingConnection());
    });
    listen(httpListener_, httpLabel);

    wsListener_ = new QWebSocketServer(QStringLiteral("Tekstor"), QWebSocketServer::NonSecureMode, this);
    wsListener_->setHandshakeTimeout(kHandshakeMs);
    connect(wsListener_, &QWebSocketServer::originAuthenticationRequired, this, &WebPrompter::checkOrigin);
    connect(wsListener_, &QWebSocketServer::newConnection, this, [this] {
        while (wsListener_ && wsListener_->hasPendingConnections())
            acceptWS(wsListener_->nextPendingConnection());
    });
    // Needs a listening socket server: the announcement carries its actual port, which is known
    // only now when the configured one is 0. A failed page listener does not prevent it.
    if (listen(wsListener_, wsLabel))
        advertise();

    // Must follow both listen() calls, since the address depends on both servers. Later network
    // changes arrive through the connection made in the constructor.
    refreshURL();
    startPathMonitor();
    timer_ = clock_.every(kBroadcastSeconds, this, [this] { tick(); });
    lastPing_ = clock_.now();
    housekeepingTimer_ = clock_.every(kHousekeepingSeconds, this, [this] { housekeeping(); });
}

void WebPrompter::stop()
{
    if (przekaznik_)
        przekaznik_->rozlacz();
    // rozlacz() is followed by no callback, so naRozlaczenie will not reset the screen count; it
    // has to be done here.
    setEkrany(0);
    stopListeners();
    setUrl(std::nullopt);
    setLastError(std::nullopt);
    SyncLog::log(QStringLiteral("WEB stop"));
}

void WebPrompter::stopListeners()
{
    // Timer id 0 means no timer, which lets this method run before the first start() or twice in a
    // row.
    if (timer_) {
        clock_.cancel(timer_);
        timer_ = 0;
    }
    if (housekeepingTimer_) {
        clock_.cancel(housekeepingTimer_);
        housekeepingTimer_ = 0;
    }
    if (backends_.network)
        backends_.network->stop();
    const QList<Client*> clients = clients_;
    for (Client* c : clients)
        disconnectClient(c, QString());
    clients_.clear();
    // Loops over a copy because closeHTTP() removes the socket from httpConns_.
    const QList<QTcpSocket*> conns = httpConns_;
    for (QTcpSocket* s : conns)
        closeHTTP(s);
    httpConns_.clear();
    setClientCount(0);
    publishAppClients();
    // The advertisement belongs to the socket listener and goes with it.
    advertisement_.reset();
    // Sockets from nextPendingConnection() are children of their server and die with it. The
    // servers therefore go last, after the lists have been emptied; otherwise httpConns_ would
    // hold dangling pointers.
    delete httpListener_;
    httpListener_ = nullptr;
    delete wsListener_;
    wsListener_ = nullptr;
}

void WebPrompter::podlaczPrzekaznik()
{
    if (!przekaznik_)
        return;
    // The callbacks are stored in another object, so they hold a QPointer and do nothing once this
    // one is gone. They are set before polacz(), so no early event is missed.
    QPointer<WebPrompter> self(this);
    przekaznik_->naPolaczenie = [self] {
        if (self)
            self->wyslijDoPrzekaznika(true);
    };
    przekaznik_->naRozlaczenie = [self] {
        if (self)
            self->setEkrany(0);
    };
    przekaznik_->naWiadomosc = [self](const QString& type, const QJsonObject& message) {
        if (!self)
            return;
        // Only these two message types are acted on; others are dropped without a log line. A seek
        // from the relay goes through the same seek() member as the rest of the class, and one
        // without a usable target is ignored.
        if (type == QLatin1String("ekrany")) {
            self->setEkrany(PhoneMessages::ekrany(message));
        } else if (type == QLatin1String("seek")) {
            if (const auto n = PhoneMessages::seekTarget(message)) {
                self->seek(*n);
                SyncLog::log(QStringLiteral("PRZEKAZNIK seek -> %1").arg(*n));
            }
        }
    };
    przekaznik_->polacz();
}

bool WebPrompter::listen(QTcpServer* server, const QString& label)
{
    if (!server->listen(backends_.listenAddress, backends_.httpPort)) {
        listenerFailed(label, server->errorString());
        return false;
    }
    SyncLog::log(QStringLiteral("WEB listener ") + label + QStringLiteral(" gotowy"));
    return true;
}

bool WebPrompter::listen(QWebSocketServer* server, const QString& label)
{
    if (!server->listen(backends_.listenAddress, backends_.wsPort)) {
        listenerFailed(label, server->errorString());
        return false;
    }
    SyncLog::log(QStringLiteral("WEB listener ") + label + QStringLiteral(" gotowy"));
    return true;
}

void WebPrompter::listenerFailed(const QString& label, const QString& error)
{
    SyncLog::log(QStringLiteral("WEB listener ") + label + QStringLiteral(" FAILED: ") + error);
    // The message names both ports whichever listener failed. If both fail, the socket listener's
    // message replaces the page listener's, as it is tried second; the log keeps both.
    setLastError(QStringLiteral("Prompter na telefon nie wystartował (") + label + QStringLiteral("). ")
                 + QStringLiteral("Zamknij inne programy używające portów %1/%2 i spróbuj ponownie.")
                       .arg(backends_.httpPort)
                       .arg(backends_.wsPort));
    setUrl(std::nullopt);
}

void WebPrompter::advertise()
{
    if (!backends_.publisher)
        return;
    QPointer<WebPrompter> self(this);
    advertisement_ = backends_.publisher->advertise(
        ServiceAnnouncement{serviceName(hostName()), kServiceType, wsListener_->serverPort()},
        [self](const QString& change) {
            if (self)
                SyncLog::log(QStringLiteral("WEB bonjour: ") + SyncLog::sanitized(change));
        });
}

QString WebPrompter::serviceName(const QString& host)
{
    // "Studio.local" gives "Tekstor na Studio"; a bare ".local" leaves nothing and gives
    // "Tekstor".
    QString name = host;
    if (name.endsWith(QLatin1String(".local"), Qt::CaseInsensitive))
        name.chop(6);
    if (name.isEmpty())
        return QStringLiteral("Tekstor");
    name = QStringLiteral("Tekstor na ") + name;
    // A DNS-SD instance name is one DNS label of at most 63 bytes; cut on a character boundary.
    while (name.toUtf8().size() > 63) {
        // chop() removes one UTF-16 unit, so cutting a surrogate pair leaves its high half, which
        // is removed next. The prefix takes 11 bytes, leaving 52 for the host: a 60-letter ASCII
        // name makes 71 bytes and loses its last 8 letters.
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name;
}

// --- Address ----------------------------------------------------------------------------------------

void WebPrompter::refreshURL()
{
    if (!httpListener_)
        return;
    // A page address is published only while the page and the socket both listen: after a
    // listener failure it would lead phones nowhere.
    if (!httpListener_->isListening() || !wsListener_ || !wsListener_->isListening()) {
        setUrl(std::nullopt);
        return;
    }
    std::optional<QString> address;
    if (backends_.network)
        address = NetworkInterfaces::primaryIPv4(backends_.network->interfaces(),
                                                 backends_.network->defaultRouteInterface());
    const QString candidate
        = QStringLiteral("http://") + address.value_or(hostName()) + QStringLiteral(":%1").arg(httpPort());
    // setUrl() would ignore an equal value too, but returning here also keeps the log from
    // repeating the address on every network change.
    if (url_ == candidate)
        return;
    setUrl(candidate);
    SyncLog::log(QStringLiteral("WEB adres: ") + candidate);
}

void WebPrompter::startPathMonitor()
{
    if (!backends_.network)
        return;
    backends_.network->stop();
    backends_.network->start();
}

QStringList WebPrompter::ownHosts() const
{
    // Built afresh on each call, so it follows the current interfaces and address. Duplicates do
    // no harm and empty entries are skipped by originAllowed().
    QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    if (url_)
        hosts << QUrl(*url_).host();
    if (backends_.network) {
        for (const NetInterface& i : backends_.network->interfaces())
            hosts << i.ipv4;
    }
    QString host = hostName();
    if (!host.isEmpty()) {
        hosts << host;
        // Both spellings are listed whichever one the system reports: "studio" and "studio.local"
        // each yield the two forms.
        if (host.endsWith(QLatin1String(".local"), Qt::CaseInsensitive))
            host.chop(6);
        hosts << host << host + QStringLiteral(".local");
    }
    return hosts;
}

bool WebPrompter::originAllowed(const QString& origin, const QStringList& hosts, quint16 pagePort)
{
    // The companion app sends no Origin; a browser always does.
    if (origin.isEmpty())
        return true;
    const QUrl u(origin, QUrl::StrictMode);
    // An Origin is only scheme, host and port, so anything more is refused. The literal "null"
    // that browsers send for opaque origins has no scheme and fails here too.
    if (!u.isValid() || u.scheme() != QLatin1String("http") || !u.path().isEmpty() || u.hasQuery()
        || !u.userInfo().isEmpty())
        return false;
    if (u.port(80) != pagePort)
        return false;
    const QString host = u.host();
    for (const QString& h : hosts) {
        if (!h.isEmpty() && host.compare(h, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// --- Page requests ----------------------------------------------------------------------------------

void WebPrompter::serveHTTP(QTcpSocket* connection)
{
    // With 32 requests open, the next is cut off at once. It was never listed or connected to any
    // slot, so closeHTTP() would skip it and it is deleted here.
    if (httpConns_.size() >= kMaxHttpConnections) {
        connection->abort();
        connection->deleteLater();
        return;
    }
    httpConns_.append(connection);
    connect(connection, &QTcpSocket::readyRead, this, [this, connection] { answerHTTP(connection); });
    connect(connection, &QTcpSocket::disconnected, this, [this, connection] { closeHTTP(connection); });
    // A peer that half-closes after its request still gets the reply: only other errors end it.
    connect(connection, &QTcpSocket::errorOccurred, this, [this, connection](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            closeHTTP(connection);
    });
    // Silent too long (before the request, or while the reply will not drain): closed.
    clock_.after(kHttpSilenceSeconds, connection, [this, connection] { closeHTTP(connection); });
    // Bytes that arrived before readyRead was connected would raise no signal of their own, so
    // they are handled now.
    if (connection->bytesAvailable() > 0)
        answerHTTP(connection);
}

void WebPrompter::answerHTTP(QTcpSocket* connection)
{
    // The request is never parsed: whatever its method, path or query, the answer is the page,
    // sent on the first chunk. What follows is read and dropped.
    connection->read(kHttpReadBytes);
    if (connection->property(kAnswered).toBool()) {
        connection->readAll();
        return;
    }
    // Kept on the socket itself, so it vanishes with it. Without the mark, each further chunk of a
    // long request would write the page again.
    connection->setProperty(kAnswered, true);
    connection->write(reply_);
    connection->disconnectFromHost(); // closes once the reply is written
}

void WebPrompter::closeHTTP(QTcpSocket* connection)
{
    // The peer's disconnect, an error, the timeout and stopListeners() can all lead here for one
    // socket. Being in the list is the proof that it is still open; later calls find nothing to
    // remove and return.
    if (!httpConns_.removeAll(connection))
        return;
    // abort() can emit disconnected, which would call back into this method, so the slots are
    // detached first. deleteLater() is needed because the call may come from one of the socket's
    // own signals.
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();
}

// --- Published values -------------------------------------------------------------------------------

void WebPrompter::setUrl(const std::optional<QString>& url)
{
    // Like the setters below, this stores the value before emitting, so a slot reading it back
    // sees the new one, and an unchanged value emits nothing.
    if (url_ == url)
        return;
    url_ = url;
    Q_EMIT urlChanged();
}

void WebPrompter::setClientCount(int n)
{
    if (clientCount_ == n)
        return;
    clientCount_ = n;
    Q_EMIT clientCountChanged();
}

void WebPrompter::setEkrany(int n)
{
    if (ekranyPrzekaznika_ == n)
        return;
    ekranyPrzekaznika_ = n;
    Q_EMIT ekranyPrzekaznikaChanged();
}

void WebPrompter::setLastError(const std::optional<QString>& error)
{
    if (lastError_ == error)
        return;
    lastError_ = error;
    Q_EMIT lastErrorChanged();
}
