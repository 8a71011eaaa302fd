#pragma once
// One running Tekstor per user. The running instance listens on a local socket in
// $XDG_RUNTIME_DIR; a later launch (typically xdg-open with a tekstor:// URL) hands its URLs over
// and exits, and the running instance treats them as URLs opened by the system.
//
// On the wire each URL is one line of percent-encoded UTF-8; an empty line ends the message and
// the listener answers "ok" once it has taken them.
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class HandOff { NoInstance, Delivered, Failed };

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR/tekstor.sock
    static QString socketPath();

    // Gives `urls` (possibly none: then the running window is only brought forward) to a running
    // instance. NoInstance: nobody listens; Failed: an instance listens but did not confirm.
    static HandOff handOff(const QString& path, const QStringList& urls, int timeoutMs = 5000);

    // Starts listening, replacing a stale socket left by a process that died.
    bool listen(const QString& path);

    // One message can carry at most this much; a peer sending more is dropped.
    static constexpr qsizetype kMaxMessageBytes = 1 << 20;

Q_SIGNALS:
    // In the order the URLs were given; one message with no URLs asks for the window only.
    void urlsReceived(const QStringList& urls);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
};
