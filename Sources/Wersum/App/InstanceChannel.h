#pragma once
// One running Tekstor per user. The running instance listens on a local socket in
// $XDG_RUNTIME_DIR; a later launch (typically xdg-open with a tekstor:// URL) hands its URLs over
// and exits, and the running instance treats them as URLs opened by the system.
//
// On the wire each URL is one line of percent-encoded UTF-8 (a CR before the LF is allowed); an
// empty line ends the message, and so does the sender closing its side after its last full line.
// The listener answers once the receiver has dealt with the message: "ok" when the scripts are
// saved, "not-saved" when the notebook could not be written, "too-large" for a message over the cap.
//
// The listener serves a few connections at a time and closes one that has not sent its message
// within a few seconds, so idle clients cannot use up the process's file descriptors; should the
// listener stop anyway, it says so in the log and listens again. Main thread only; handOff()
// blocks its caller and may run on any thread.
#include "Base/Clock.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class HandOff {
        NoInstance, // nobody listens (no socket, or one a dead instance left)
        Delivered,  // the running instance has the scripts saved
        NotSaved,   // the running instance has them but could not save its notebook
        TooLarge,   // the message is over the cap and was not sent
        Failed,     // an instance is there but did not answer in time
    };
    enum class Answer { Ok, NotSaved, TooLarge };
    // Deals with one message and answers it through `reply`, now or later (once).
    using Handler = std::function<void(const QStringList& urls, std::function<void(Answer)> reply)>;

    explicit InstanceChannel(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR/tekstor.sock
    static QString socketPath();

    // Gives `urls` (possibly none: then the running window is only brought forward) to a running
    // instance: waits up to `connectTimeoutMs` for the connection and `answerTimeoutMs` for the
    // answer, which comes once the receiver has saved the scripts.
    static HandOff handOff(const QString& path, const QStringList& urls, int connectTimeoutMs = 5000,
                           int answerTimeoutMs = 30000);

    // Starts listening, replacing a stale socket left by a process that died.
    bool listen(const QString& path);
    bool isListening() const;

    // Without a handler every message is answered "ok" once urlsReceived has been emitted.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // One message can carry at most this much: more than a command line can hold, percent-encoded.
    static constexpr qsizetype kMaxMessageBytes = qsizetype(16) << 20;
    // Connections served at once; a new one beyond this closes the oldest still sending.
    static constexpr int kMaxConnections = 32;
    // A client must have sent its whole message within this time.
    static constexpr double kClientTimeoutSeconds = 5.0;
    // How often the listener is looked at (Qt closes it when accept() fails).
    static constexpr double kListenerCheckSeconds = 2.0;
    int openConnections() const { return int(connections_.size()); }

Q_SIGNALS:
    // In the order the URLs were given; one message with no URLs asks for the window only.
    void urlsReceived(const QStringList& urls);

private:
    struct Connection {
        quint64 serial = 0;
        QByteArray buffer;
        Clock::TimerId timer = 0;
        bool complete = false; // the message is in; waiting for the receiver's answer
    };

    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void onEndOfInput(QLocalSocket* socket);
    void deliver(QLocalSocket* socket, const QList<QByteArray>& lines);
    void drop(QLocalSocket* socket);
    void checkListener();
    void noteDropped(const QString& line);

    Clock& clock_;
    QLocalServer* server_ = nullptr;
    QString path_;
    bool wantListening_ = false;
    Clock::TimerId listenerCheck_ = 0;
    Handler handler_;
    QHash<QLocalSocket*, Connection> connections_;
    quint64 nextSerial_ = 1;
    // Dropped clients are logged once until a message gets through again.
    bool droppedLogged_ = false;
};
