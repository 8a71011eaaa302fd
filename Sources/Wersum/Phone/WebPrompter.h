#pragma once
// The phone output: serves the built-in page on the HTTP port, takes WebSocket clients (the
// page and the companion app) on the socket port, advertises the socket port as
// "_tekstor._tcp", publishes its address and connection state, sends the text and the reading
// position to every screen (the relay included) and takes seeks, the app's "hello" and the
// relay's screen count back. Main thread only: the listeners, the connections, the network
// monitor, the relay and the timers all deliver there.
//
// Limits on what comes from the network: at most kMaxHttpConnections page requests open, each
// answered on its first chunk and closed when silent for kHttpSilenceSeconds; at most
// kMaxClients sockets, messages and frames of at most kMaxMessageBytes, a 5-second handshake,
// and only the app itself (no Origin) or this machine's own page (Origin
// "http://<own name or address>:<page port>") may connect. A client that cannot keep up gets no
// position until its backlog drains and is dropped when it stays behind, grows too large or
// goes silent.
//
// The source is split by concern: WebPrompter.cpp (listeners, lifecycle, address),
// WebPrompterClients.cpp (sockets, messages, broadcast, relay).
#include "Base/Clock.h"
#include "Outputs/PhoneOutput.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class NetworkMonitor;
class QJsonObject;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;
class RelayLink;
class ScriptStore;
class ServiceAdvertisement;
class ServicePublisher;
class SpeechSync;

class WebPrompter : public PhoneOutput {
    Q_OBJECT
public:
    static constexpr quint16 kHttpPort = 9124;
    static constexpr quint16 kWsPort = 9125;
    static constexpr double kBroadcastSeconds = 0.1;
    static constexpr qint64 kHttpReadBytes = 65536;
    static constexpr int kMaxHttpConnections = 32;
    static constexpr double kHttpSilenceSeconds = 10.0;
    static constexpr int kMaxClients = 32;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kHandshakeMs = 5000;
    static constexpr qint64 kBacklogBytes = 256 * 1024;
    static constexpr qint64 kMaxBacklogBytes = 16 * 1024 * 1024;
    static constexpr double kBehindSeconds = 30.0;
    static constexpr double kSilentSeconds = 60.0;
    static constexpr double kPingSeconds = 20.0;
    static constexpr double kHousekeepingSeconds = 1.0;
    // The WebSocket close code for "try again later", sent to a client over the limit.
    static constexpr int kCloseTryAgainLater = 1013;

    struct Backends {
        Clock* clock = nullptr;                      // none: the system clock
        std::shared_ptr<ServicePublisher> publisher; // none: the socket port is not advertised
        std::shared_ptr<NetworkMonitor> network;     // none: the address is the host name
        RelayLink* relay = nullptr;                  // taken over; none: this program has no relay
        // The app listens on every address at 9124 and 9125; tests and the page harness pick
        // their own (0 = any free port, see httpPort() and wsPort()).
        QHostAddress listenAddress = QHostAddress::Any;
        quint16 httpPort = kHttpPort;
        quint16 wsPort = kWsPort;
        std::function<QString()> hostName; // none: the machine's host name
        std::optional<QByteArray> page;    // none: the built-in page
    };

    explicit WebPrompter(Backends backends, QObject* parent = nullptr);
    ~WebPrompter() override;

    // PhoneOutput.
    void setEngine(SpeechSync* engine) override;
    void setStore(ScriptStore* store) override;
    void setScriptText(const QString& text) override;
    void start() override;
    void stop() override;
    std::optional<QString> url() const override { return url_; }
    int clientCount() const override { return clientCount_; }
    QStringList appClients() const override { return appClients_; }
    int ekranyPrzekaznika() const override { return ekranyPrzekaznika_; }
    std::optional<QString> lastError() const override { return lastError_; }
    const RelayLink* przekaznik() const override { return przekaznik_; }
    int wyslijSkrypty() override;

    QString scriptText() const { return scriptText_; }
    SpeechSync* engine() const { return engine_; }
    // The ports listened on now (the chosen ones when started on 0); 0 while not listening.
    quint16 httpPort() const;
    quint16 wsPort() const;
    // The last position broadcast (charIndex, countdown); (-1, -1) until the first.
    std::pair<int, int> lastSent() const { return lastSent_; }
    // The advertised name now (after a collision, the alternative); none while not advertised.
    std::optional<QString> advertisedName() const;

    // The position broadcast the 0.1-second timer runs (public for the benchmark).
    void tick();

    // "Tekstor na " + the host name without its ".local" ending, else "Tekstor"; cut to the 63
    // bytes a DNS-SD instance name may hold.
    static QString serviceName(const QString& hostName);
    // Whether a browser page of this Origin may connect: none (the app), or the page served
    // here, named by any of `hosts` (compared without case) on `pagePort`.
    static bool originAllowed(const QString& origin, const QStringList& hosts, quint16 pagePort);

private:
    struct Client;

    // Lifecycle and listeners (WebPrompter.cpp).
    void stopListeners();
    void podlaczPrzekaznik();
    bool listen(QTcpServer* server, const QString& label);
    bool listen(QWebSocketServer* server, const QString& label);
    void listenerFailed(const QString& label, const QString& error);
    void advertise();
    void refreshURL();
    void startPathMonitor();
    QString hostName() const;
    QStringList ownHosts() const;

    // Page requests (WebPrompter.cpp).
    void serveHTTP(QTcpSocket* connection);
    void answerHTTP(QTcpSocket* connection);
    void closeHTTP(QTcpSocket* connection);

    // Sockets, messages, broadcast, relay (WebPrompterClients.cpp).
    void checkOrigin(QWebSocketCorsAuthenticator* authenticator);
    void acceptWS(QWebSocket* socket);
    void dropClient(Client* client);
    void disconnectClient(Client* client, const QString& why);
    void receive(Client* client, const QString& message);
    void seek(int charIndex);
    void sendInit(Client* client);
    void send(Client* client, const QString& message);
    void sendPosition(Client* client, const QString& message);
    void drained(Client* client);
    void housekeeping();
    void wyslijDoPrzekaznika(bool pozycja);
    std::pair<int, int> currentPosition() const;
    void publishAppClients();
    Client* clientOf(QWebSocket* socket) const;

    // Published values.
    void setUrl(const std::optional<QString>& url);
    void setClientCount(int n);
    void setEkrany(int n);
    void setLastError(const std::optional<QString>& error);

    Clock& clock_;
    Backends backends_;
    QByteArray reply_;

    std::optional<QString> url_;
    int clientCount_ = 0;
    QStringList appClients_;
    std::optional<QString> lastError_;
    QPointer<SpeechSync> engine_;
    RelayLink* przekaznik_ = nullptr;
    int ekranyPrzekaznika_ = 0;
    QString scriptText_;
    QTcpServer* httpListener_ = nullptr;
    QWebSocketServer* wsListener_ = nullptr;
    std::unique_ptr<ServiceAdvertisement> advertisement_;
    QList<Client*> clients_; // in the order they became ready; owned
    QList<QTcpSocket*> httpConns_;
    Clock::TimerId timer_ = 0;
    Clock::TimerId housekeepingTimer_ = 0;
    double lastPing_ = 0;
    std::pair<int, int> lastSent_{-1, -1};
    QPointer<ScriptStore> store_;
};
