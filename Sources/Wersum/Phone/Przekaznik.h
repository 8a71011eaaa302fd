#pragma once
// The internet relay client: one secure WebSocket to this installation's room on the relay
// ("wss://<host>/ws/<kod>?rola=mac&klucz=<klucz>"), kept open from polacz() to rozlacz(), so
// phones on any network follow the prompter. Connected only once the relay has answered the first
// ping; pinged every 25 s; an established connection that hears neither a pong nor a message for
// 60 s counts as lost; after every failure it tries again after 2, 4, 8, 16 and then every 30 s.
//
// The room code is public (page address, socket path, log); the room key goes to the relay host
// and nowhere else: it is kept in the credential store, never logged and never shown. The relay
// host is a setting with no default, so nothing is sent anywhere until the user names a relay.
// TLS uses the system's CAs with peer and host-name verification; it is never turned off.
//
// Main thread only: the socket, the timers and every callback run there.
#include "Base/Clock.h"
#include "Phone/RelayLink.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

#include <memory>

class CredentialStore;
class Settings;

class Przekaznik : public RelayLink {
    Q_OBJECT
public:
    static constexpr double kPingSeconds = 25.0;
    static constexpr double kSilenceSeconds = 60.0;
    static constexpr double kMaxDelaySeconds = 30.0;
    static constexpr int kKodLength = 12;
    static constexpr int kKluczLength = 32;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kCloseGoingAway = 1001;
    // Lower-case letters without i, l and o, then the digits 2 to 9: nothing to misread.
    static constexpr char kAlfabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    static constexpr int kAlfabetSize = sizeof(kAlfabet) - 1;
    // The key's name in the credential store.
    static constexpr char kKluczName[] = "przekaznikKlucz";

    struct Backends {
        Settings* settings = nullptr;                 // none: Settings::shared()
        std::shared_ptr<CredentialStore> credentials; // none: the file store of this user
        Clock* clock = nullptr;                       // none: the system clock
        // Trusted besides the system's CAs (a test relay's own CA); the peer is always verified.
        QList<QSslCertificate> extraCaCertificates;
    };

    // Idle (not active), connecting, connected, waiting to try again, or active without a usable
    // relay host (nothing opens until the next polacz() after a rozlacz()).
    enum class Stan { Bezczynny, Laczy, Polaczony, Czeka, BezAdresu };

    // Loads the room code and key, or makes and stores a new pair; connects nothing.
    explicit Przekaznik(Backends backends, QObject* parent = nullptr);
    ~Przekaznik() override;

    QString kod() const override { return kod_; }
    std::optional<QUrl> stronaPokoju() const override;
    bool polaczony() const override { return polaczony_; }
    void polacz() override;
    void rozlacz() override;
    void wyslij(const QJsonObject& message) override;

    Stan stan() const;
    // Failed attempts since the last established connection (survives rozlacz() and polacz()).
    int proby() const { return proby_; }

    // n characters drawn uniformly from the alphabet by the system's secure generator.
    static QString losowy(int n);
    // Exactly `length` characters of the alphabet.
    static bool wAlfabecie(const QString& text, int length);
    // The setting as an address authority: a bare host or host:port, nothing else.
    static std::optional<QString> hostPrzekaznika(const QString& setting);
    // min(2^proby, 30) seconds, for any proby.
    static double opoznienie(int proby);

private:
    void zaladuj();
    void otworz();
    void ponow(quint64 pokolenie);
    void odbierz(const QString& text);
    void uslyszano();
    void pilnuj(quint64 pokolenie);
    void zamknij(QWebSocket* socket);
    void porzuc(QWebSocket* socket);
    void ustawPolaczony(bool on);
    bool biezace(quint64 pokolenie) const { return zadanie_ && pokolenie == pokolenie_; }
    void anuluj(std::optional<Clock::TimerId>& timer);
    // A socket's error text with the query (and so the key) taken out, fit for the log.
    QString bezKlucza(const QString& text) const;

    Settings& settings_;
    std::shared_ptr<CredentialStore> credentials_;
    Clock& clock_;
    QSslConfiguration tls_;

    QString kod_;
    QString klucz_;
    bool polaczony_ = false;
    QPointer<QWebSocket> zadanie_;
    bool aktywny_ = false;
    int proby_ = 0;
    std::optional<Clock::TimerId> bicie_;
    std::optional<Clock::TimerId> ponowienie_;
    std::optional<Clock::TimerId> straznik_;

    // Each socket gets a new generation; a late signal of a replaced one finds it changed.
    quint64 pokolenie_ = 0;
    // Each scheduled retry too: rozlacz() and polacz() leave a pending one nothing to do.
    quint64 pokolenieProby_ = 0;
    double uslyszanoO_ = 0;
    QString blad_;
};
