#pragma once
// The update transport on QNetworkAccessManager, with TLS verification on (the system's
// authorities unless told others) and the stall limit on the injected clock.
#include "Update/UpdateTransport.h"

#include <QObject>
#include <QSslConfiguration>

#include <memory>
#include <vector>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;

class HttpUpdateTransport : public QObject, public UpdateTransport {
    Q_OBJECT
public:
    static constexpr double kStallSeconds = 60;

    explicit HttpUpdateTransport(Clock& clock, QSslConfiguration tls = QSslConfiguration::defaultConfiguration(),
                                 QObject* parent = nullptr);
    ~HttpUpdateTransport() override;

    void fetch(const QUrl& url, qint64 maxBytes, std::function<void(Reply)> done) override;
    void download(const QUrl& url, const QString& path, qint64 maxBytes, std::function<void(Reply)> done) override;

private:
    struct Transfer;
    void start(const QUrl& url, std::unique_ptr<Transfer> transfer);
    // Takes what has arrived; false once the transfer is over.
    bool take(Transfer* transfer);
    void finish(Transfer* transfer, std::optional<Failure> failure);

    Clock& clock_;
    QSslConfiguration tls_;
    QNetworkAccessManager* network_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
};
