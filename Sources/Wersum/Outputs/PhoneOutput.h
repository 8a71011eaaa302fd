#pragma once
// What the root view, the launch sequence, the settings panel and the setup wizard need of the
// phone output. Published values change on the main thread, each with its change signal.
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class RelayLink;
class SpeechSync;
class ScriptStore;

class PhoneOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Weak links set by the launch sequence.
    virtual void setEngine(SpeechSync* engine) = 0;
    virtual void setStore(ScriptStore* store) = 0;
    // The text on the phones; assigning the text they already have sends nothing.
    virtual void setScriptText(const QString& text) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // "http://<address>:9124" while the page and the socket both listen; none otherwise.
    virtual std::optional<QString> url() const = 0;
    // Connected phones: pages and companion apps alike.
    virtual int clientCount() const = 0;
    // The companion apps' names, sorted; one entry per connection.
    virtual QStringList appClients() const = 0;
    // Screens watching through the internet relay; 0 while it is not connected.
    virtual int ekranyPrzekaznika() const = 0;
    // Why the output did not start, in Polish for the user; none otherwise.
    virtual std::optional<QString> lastError() const = 0;
    // The internet relay link (its room code `kod()` and page address); null when this program
    // has no relay.
    virtual const RelayLink* przekaznik() const = 0;
    // Sends the notebook to the connected companion apps; the number of scripts sent, 0 when
    // nothing was sent.
    virtual int wyslijSkrypty() = 0;

Q_SIGNALS:
    void urlChanged();
    void clientCountChanged();
    void appClientsChanged();
    void ekranyPrzekaznikaChanged();
    void lastErrorChanged();
};
