#include "Phone/Przekaznik.h"

#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "System/FileCredentialStore.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <limits>

namespace {
const QString kKluczKey = QString::fromLatin1(Przekaznik::kKluczName);

// A close from our side that the relay never answers must not keep its socket for ever.
constexpr double kCloseWaitSeconds = 5.0;
} // namespace

Przekaznik::Przekaznik(Backends backends, QObject* parent)
    : RelayLink(parent)
    , settings_(backends.settings ? *backends.settings : Settings::shared())
    , credentials_(backends.credentials ? std::move(backends.credentials) : std::make_shared<FileCredentialStore>())
    , clock_(backends.clock ? *backends.clock : Clock::system())
    , tls_(QSslConfiguration::defaultConfiguration())
{
    // The system's roots are loaded in full only when something is added to them.
    if (!backends.extraCaCertificates.isEmpty())
        tls_.setCaCertificates(QSslConfiguration::systemCaCertificates() + backends.extraCaCertificates);
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    zaladuj();
}

Przekaznik::~Przekaznik()
{
    naWiadomosc = nullptr;
    naPolaczenie = nullptr;
    naRozlaczenie = nullptr;
    anuluj(bicie_);
    anuluj(ponowienie_);
    anuluj(straznik_);
    if (zadanie_)
        zamknij(zadanie_);
}

// --- Code and key ----------------------------------------------------------------------------------

QString Przekaznik::losowy(int n)
{
    // Rejecting the top of the range that 31 does not divide keeps every character equally likely.
    constexpr quint64 range = quint64(std::numeric_limits<quint32>::max()) + 1;
    constexpr quint32 limit = quint32(range - range % kAlfabetSize);
    QString text;
    text.reserve(n);
    QRandomGenerator* random = QRandomGenerator::system();
    while (text.size() < n) {
        const quint32 draw = random->generate();
        if (draw >= limit)
            continue;
        text.append(QLatin1Char(kAlfabet[draw % kAlfabetSize]));
    }
    return text;
}

bool Przekaznik::wAlfabecie(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    const QLatin1StringView alphabet(kAlfabet, kAlfabetSize);
    for (const QChar c : text) {
        if (!alphabet.contains(c))
            return false;
    }
    return true;
}

void Przekaznik::zaladuj()
{
    const QString storedKod = SettingsKeys::przekaznikKod.read(settings_);
    const CredentialStore::Lookup stored = credentials_->read(kKluczKey);
    const std::optional<QString> legacy = SettingsKeys::przekaznikKlucz.read(settings_);
    if (stored.failure)
        SyncLog::log(QStringLiteral("PRZEKAZNIK klucz nieczytelny: ") + SyncLog::sanitized(stored.failure->detail));

    // The store's key first; the settings' only when the store holds none.
    const bool fromLegacy = !stored.secret && legacy.has_value();
    const std::optional<QString> klucz = stored.secret ? stored.secret : legacy;

    bool storeHoldsKey = false;
    if (wAlfabecie(storedKod, kKodLength) && klucz && wAlfabecie(*klucz, kKluczLength)) {
        kod_ = storedKod;
        klucz_ = *klucz;
        storeHoldsKey = !fromLegacy;
        if (fromLegacy && !stored.failure) {
            const auto failure = credentials_->write(kKluczKey, klucz_);
            if (failure)
                SyncLog::log(QStringLiteral("PRZEKAZNIK klucz nie zapisany: ") + SyncLog::sanitized(failure->detail));
            storeHoldsKey = !failure;
        }
    } else {
        // A missing or malformed code or key makes a new room: both go into the address and the log.
        kod_ = losowy(kKodLength);
        klucz_ = losowy(kKluczLength);
        // A stored key that could not be read may be readable next time: this run's pair then
        // replaces nothing.
        if (!stored.failure) {
            SettingsKeys::przekaznikKod.write(kod_, settings_);
            const auto failure = credentials_->write(kKluczKey, klucz_);
            if (failure)
                SyncLog::log(QStringLiteral("PRZEKAZNIK klucz nie zapisany: ") + SyncLog::sanitized(failure->detail));
            storeHoldsKey = !failure;
        }
    }
    // No copy of a key stays in clear in the settings once the store holds this room's key; it
    // stays only where removing it would lose the room.
    if (legacy && storeHoldsKey)
        SettingsKeys::przekaznikKlucz.write(std::nullopt, settings_);
}

// --- Address ---------------------------------------------------------------------------------------

std::optional<QString> Przekaznik::hostPrzekaznika(const QString& setting)
{
    if (setting.isEmpty())
        return std::nullopt;
    for (const QChar c : setting) {
        // Only the authority: no scheme, path, query, fragment, user info, blanks or controls.
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'?' || c == u'#' || c == u'@'
            || c == u'\\')
            return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setAuthority(setting, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    // "host:" and "host:0" name no port one can connect to.
    if (setting.endsWith(u':') || url.port() == 0)
        return std::nullopt;
    return url.authority(QUrl::FullyEncoded);
}

std::optional<QUrl> Przekaznik::stronaPokoju() const
{
    const std::optional<QString> host = hostPrzekaznika(SettingsKeys::przekaznikHost.read(settings_));
    if (!host)
        return std::nullopt;
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setAuthority(*host);
    page.setPath(QStringLiteral("/p/") + kod_);
    return page;
}

double Przekaznik::opoznienie(int proby)
{
    // 2^5 already passes the cap: no power is taken beyond it, so no count can overflow it.
    if (proby >= 5)
        return kMaxDelaySeconds;
    if (proby <= 0)
        return 1.0;
    return std::min(double(1 << proby), kMaxDelaySeconds);
}

QString Przekaznik::bezKlucza(const QString& text) const
{
    QString clean = text;
    static const QRegularExpression query(QStringLiteral("\\?[^\\s\"'<>]*"));
    clean.remove(query);
    if (!klucz_.isEmpty())
        clean.replace(klucz_, QStringLiteral("…"));
    static const QRegularExpression named(QStringLiteral("klucz=[^\\s&\"'<>]*"));
    clean.remove(named);
    return SyncLog::sanitized(clean);
}

// --- Connection ------------------------------------------------------------------------------------

Przekaznik::Stan Przekaznik::stan() const
{
    if (!aktywny_)
        return Stan::Bezczynny;
    if (polaczony_)
        return Stan::Polaczony;
    if (zadanie_)
        return Stan::Laczy;
    if (ponowienie_)
        return Stan::Czeka;
    return Stan::BezAdresu;
}

void Przekaznik::polacz()
{
    if (aktywny_)
        return;
    aktywny_ = true;
    otworz();
    if (!aktywny_ || bicie_)
        return;
    bicie_ = clock_.every(kPingSeconds, this, [this] {
        if (zadanie_ && zadanie_->state() == QAbstractSocket::ConnectedState)
            zadanie_->ping();
    });
}

void Przekaznik::rozlacz()
{
    aktywny_ = false;
    anuluj(bicie_);
    anuluj(ponowienie_);
    ++pokolenieProby_;
    anuluj(straznik_);
    if (zadanie_) {
        QWebSocket* socket = zadanie_;
        zadanie_ = nullptr;
        ++pokolenie_;
        zamknij(socket);
    }
    ustawPolaczony(false);
}

void Przekaznik::wyslij(const QJsonObject& message)
{
    if (!polaczony_ || !zadanie_)
        return;
    zadanie_->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void Przekaznik::otworz()
{
    if (!aktywny_)
        return;
    const QString setting = SettingsKeys::przekaznikHost.read(settings_);
    const std::optional<QString> host = hostPrzekaznika(setting);
    if (!host) {
        SyncLog::log(setting.isEmpty() ? QStringLiteral("PRZEKAZNIK wyłączony: brak adresu przekaźnika")
                                       : QStringLiteral("PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"));
        return;
    }
    // The socket this one replaces is closed, never left running beside it.
    if (zadanie_) {
        QWebSocket* old = zadanie_;
        zadanie_ = nullptr;
        zamknij(old);
    }
    anuluj(straznik_);

    QUrl address;
    address.setScheme(QStringLiteral("wss"));
    address.setAuthority(*host);
    address.setPath(QStringLiteral("/ws/") + kod_);
    address.setQuery(QStringLiteral("rola=mac&klucz=") + klucz_);

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setSslConfiguration(tls_);
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
    const quint64 pokolenie = ++pokolenie_;
    zadanie_ = socket;
    blad_.clear();

    connect(socket, &QWebSocket::connected, this, [this, pokolenie] {
        if (biezace(pokolenie))
            zadanie_->ping();
    });
    connect(socket, &QWebSocket::pong, this, [this, pokolenie](quint64, const QByteArray&) {
        if (!biezace(pokolenie))
            return;
        uslyszano();
        if (polaczony_)
            return;
        proby_ = 0;
        ustawPolaczony(true);
        SyncLog::log(QStringLiteral("PRZEKAZNIK polaczony, kod ") + kod_);
        if (naPolaczenie)
            naPolaczenie();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, pokolenie](const QString& text) {
        if (!biezace(pokolenie))
            return;
        uslyszano();
        odbierz(text);
    });
    // Data messages carry nothing for us, but they show the relay is there.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, pokolenie](const QByteArray&) {
        if (biezace(pokolenie))
            uslyszano();
    });
    // Qt 6.4 names the signal error(); errorOccurred() came later.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, pokolenie](QAbstractSocket::SocketError) {
                if (!biezace(pokolenie))
                    return;
                if (blad_.isEmpty())
                    blad_ = zadanie_->errorString();
                // Most errors end in disconnected(); one that leaves the socket unconnected without it
                // still counts as the failure.
                QMetaObject::invokeMethod(
                    this,
                    [this, pokolenie] {
                        if (biezace(pokolenie) && zadanie_->state() == QAbstractSocket::UnconnectedState)
                            ponow(pokolenie);
                    },
                    Qt::QueuedConnection);
            });
    connect(socket, &QWebSocket::disconnected, this, [this, pokolenie] {
        if (biezace(pokolenie))
            ponow(pokolenie);
    });

    // The attempt and the connection are watched from now: a relay that never answers counts as
    // gone, as does an established one that falls silent.
    uslyszanoO_ = clock_.now();
    straznik_ = clock_.after(kSilenceSeconds, this, [this, pokolenie] { pilnuj(pokolenie); });
    socket->open(address);
}

void Przekaznik::uslyszano() { uslyszanoO_ = clock_.now(); }

void Przekaznik::pilnuj(quint64 pokolenie)
{
    straznik_.reset();
    if (!biezace(pokolenie))
        return;
    const double left = uslyszanoO_ + kSilenceSeconds - clock_.now();
    if (left > 1e-6) {
        straznik_ = clock_.after(left, this, [this, pokolenie] { pilnuj(pokolenie); });
        return;
    }
    blad_ = QStringLiteral("brak odpowiedzi na ping");
    ponow(pokolenie);
}

void Przekaznik::odbierz(const QString& text)
{
    // The socket already refuses longer messages; the check keeps the cap where it is read.
    if (text.size() > kMaxMessageBytes)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString())
        return;
    if (naWiadomosc)
        naWiadomosc(type.toString(), message);
}

void Przekaznik::ponow(quint64 pokolenie)
{
    if (!biezace(pokolenie))
        return;
    QWebSocket* socket = zadanie_;
    zadanie_ = nullptr;
    ++pokolenie_;
    anuluj(straznik_);

    QString opis = blad_;
    const int code = int(socket->closeCode());
    if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeAbnormalDisconnection
        && blad_ != QStringLiteral("brak odpowiedzi na ping")) {
        // A close with a code of its own (the relay's, or ours for a message over the cap) says
        // more than the socket's error.
        opis = QStringLiteral("połączenie zamknięte (kod %1)").arg(code);
        const QString reason = socket->closeReason();
        if (!reason.isEmpty())
            opis += QStringLiteral(": ") + reason;
    } else if (opis.isEmpty()) {
        opis = QStringLiteral("połączenie zamknięte");
    }
    porzuc(socket);

    const bool bylPolaczony = polaczony_;
    ustawPolaczony(false);
    if (bylPolaczony) {
        SyncLog::log(QStringLiteral("PRZEKAZNIK rozlaczony: ") + bezKlucza(opis));
        const quint64 przed = pokolenie_;
        if (naRozlaczenie)
            naRozlaczenie();
        // The callback may have disconnected, or disconnected and connected again.
        if (pokolenie_ != przed || ponowienie_)
            return;
    }
    if (!aktywny_)
        return;
    if (proby_ < std::numeric_limits<int>::max())
        ++proby_;
    anuluj(ponowienie_);
    const quint64 proba = ++pokolenieProby_;
    ponowienie_ = clock_.after(opoznienie(proby_), this, [this, proba] {
        if (proba != pokolenieProby_)
            return;
        ponowienie_.reset();
        otworz();
    });
}

void Przekaznik::zamknij(QWebSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCode(kCloseGoingAway));
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    clock_.after(kCloseWaitSeconds, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void Przekaznik::porzuc(QWebSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void Przekaznik::ustawPolaczony(bool on)
{
    if (polaczony_ == on)
        return;
    polaczony_ = on;
    Q_EMIT polaczonyChanged();
}

void Przekaznik::anuluj(std::optional<Clock::TimerId>& timer)
{
    if (timer)
        clock_.cancel(*timer);
    timer.reset();
}
