#pragma once
// KeyLights on the local network: lamps found through the service browser, each resolved to an
// IPv4 address and checked with a TCP connection, then read and set over HTTP with one network
// access manager.
//
// Lamp requests use no proxy and follow no redirect; bodies are capped (a request whose answer
// grows beyond the cap is aborted); every request has a deadline on the injected clock, because
// the HTTP client has none of its own and a lamp that accepts and never answers would otherwise
// hold its caller for good.
#include "Discovery/ServiceBrowser.h"
#include "Lights/KeyLights.h"

#include <QNetworkAccessManager>

#include <memory>
#include <vector>

class Clock;
class QNetworkReply;
class QTcpSocket;

class NetworkKeyLights : public KeyLights {
    Q_OBJECT
public:
    struct Timing {
        double browse = 3.0;  // seconds the browse collects lamps
        double resolve = 4.0; // seconds for one lamp's resolution and connection together
        double get = 10.0;    // seconds a GET may take
        double put = 5.0;     // seconds a PUT may take
    };
    struct Backends {
        Clock* clock = nullptr;
        std::shared_ptr<ServiceBrowser> browser;
        Timing timing;
    };

    static constexpr qint64 kBodyCap = 64 * 1024;
    static inline const QString kServiceType = QStringLiteral("_elg._tcp");

    explicit NetworkKeyLights(Backends backends, QObject* parent = nullptr);
    ~NetworkKeyLights() override;

    void discover(QObject* context, std::function<void()> done) override;
    void get(const Device& device, QObject* context,
             std::function<void(const std::optional<LightState>&)> done) override;
    void set(const Device& device, const LightState& state, QObject* context, std::function<void(bool)> done) override;

    // True while a discovery runs (a second call joins it).
    bool discovering() const { return discovering_; }

private:
    struct Answer {
        bool complete = false; // the whole answer arrived within the deadline and the cap
        int status = 0;
        QByteArray body;
    };
    void watch(QNetworkReply* reply, double deadline, std::function<void(const Answer&)> onEnd);

    void endBrowse();
    void resolveNext();
    void connectTo(quint64 token, const ResolvedService& found);
    void settle(quint64 token, const std::optional<Device>& device);
    void finishDiscovery();

    Clock& clock_;
    std::shared_ptr<ServiceBrowser> browser_;
    Timing timing_;
    QNetworkAccessManager http_;

    bool discovering_ = false;
    std::vector<std::function<void()>> waiters_;
    std::unique_ptr<ServiceOperation> browsing_;
    QList<BrowsedService> kept_;
    QList<BrowsedService> queue_;
    // The lamp being resolved: its token (a late answer of an earlier one is ignored).
    quint64 token_ = 0;
    bool settled_ = true;
    QString resolvingName_;
    quint64 resolveTimer_ = 0;
    std::unique_ptr<ServiceOperation> resolving_;
    QTcpSocket* probe_ = nullptr;
};
