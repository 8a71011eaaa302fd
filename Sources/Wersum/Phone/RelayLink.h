#pragma once
// The phone output's link to an internet relay: one secure WebSocket to the relay's room of this
// installation, kept open from polacz() to rozlacz(). Used on the main thread only; the callbacks
// are called there. The phone server owns the one link, installs the callbacks and connects it on
// every start.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class RelayLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RelayLink() override = default;

    // The room code (public: it stands in the relay page address, the socket path and the log).
    virtual QString kod() const = 0;
    // The room's page for browsers, "https://<host>/p/<kod>"; none while no relay host is set.
    virtual std::optional<QUrl> stronaPokoju() const = 0;
    // True from the first answered ping of the current connection until it fails or is closed.
    virtual bool polaczony() const = 0;

    // Starts connecting and keeps reconnecting until rozlacz(); nothing when already active.
    virtual void polacz() = 0;
    // Closes the connection and stops reconnecting; no callback follows.
    virtual void rozlacz() = 0;
    // Sends one message while connected; otherwise nothing (nothing is queued).
    virtual void wyslij(const QJsonObject& message) = 0;

    // Set by the phone server before polacz().
    std::function<void(const QString& type, const QJsonObject& message)> naWiadomosc;
    std::function<void()> naPolaczenie;
    std::function<void()> naRozlaczenie;

Q_SIGNALS:
    void polaczonyChanged();
};
