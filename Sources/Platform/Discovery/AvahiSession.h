#pragma once
// One connection to the Avahi daemon over the system bus, on the Qt event loop, shared by
// everything that advertises or browses (one session per program). The client is made on first
// use and waits for a daemon that is not running yet (AVAHI_CLIENT_NO_FAIL); when the daemon
// goes away the client waits again by itself, and a client that fails outright is replaced.
// Main thread only.
#include <QObject>
#include <QString>

#include <avahi-client/client.h>

#include <memory>

class Clock;
class QtAvahiPoll;

class AvahiSession : public QObject {
    Q_OBJECT
public:
    explicit AvahiSession(Clock& clock, QObject* parent = nullptr);
    ~AvahiSession() override;

    // The client, made now if there is none; null when the system bus cannot be reached (a
    // later call tries again). lastError() says why.
    AvahiClient* client();
    // The client's state; AVAHI_CLIENT_CONNECTING while there is no client.
    AvahiClientState state() const { return state_; }
    bool running() const { return state_ == AVAHI_CLIENT_S_RUNNING; }
    QString lastError() const { return lastError_; }
    // A one-line English description of a state, for the log.
    static QString describe(AvahiClientState state);

    // Seconds before a failed client is replaced.
    static constexpr double kRetrySeconds = 2.0;

Q_SIGNALS:
    // After every change of the client's state.
    void stateChanged();
    // The client is about to be freed: every group, browser or resolver made on it goes now.
    void clientLost();

private:
    static void onClientState(AvahiClient* client, AvahiClientState state, void* self);
    void replaceFailedClient();

    Clock& clock_;
    std::unique_ptr<QtAvahiPoll> poll_;
    struct ClientFree {
        void operator()(AvahiClient* c) const;
    };
    std::unique_ptr<AvahiClient, ClientFree> client_;
    AvahiClientState state_ = AVAHI_CLIENT_CONNECTING;
    QString lastError_;
    bool replacing_ = false;
};
