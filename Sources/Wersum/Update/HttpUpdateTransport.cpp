/*
 * Fetches over https into memory or into a new file, with a size cap and a stall limit. Each
 * request is a Transfer owned by transfers_; start() wires the reply's signals to it, take() moves
 * arrived bytes on, and finish() ends it once and calls the caller back. finish() destroys the
 * Transfer, so code that has called it, or got false from take(), must return without touching the
 * pointer again.
 */
#include "Update/HttpUpdateTransport.h"

#include "Base/Clock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

struct HttpUpdateTransport::Transfer {
    QPointer<QNetworkReply> reply;
    qint64 maxBytes = 0;
    // Counted over all chunks, since a download keeps nothing in `body` to measure.
    qint64 received = 0;
    QByteArray body;
    std::unique_ptr<QFile> file; // download() only
    std::function<void(Reply)> done;
    Clock::TimerId watch = 0;
    // Clock time of the last sign of life; the watch timer measures the stall from here.
    double lastProgress = 0;
    bool over = false;
};

namespace {
UpdateTransport::Failure failure(const QString& message, const QString& detail)
{
    return UpdateTransport::Failure{message, detail};
}

bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

// None means either a 2xx code or no status yet; any other code, such as 404, gives a failure.
std::optional<UpdateTransport::Failure> badStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt; // not known yet
    const int code = status.toInt();
    if (code >= 200 && code < 300)
        return std::nullopt;
    return failure(QStringLiteral("serwer odpowiedział kodem %1").arg(code),
                   QStringLiteral("HTTP %1 from %2").arg(code).arg(reply->url().toDisplayString()));
}
} // namespace

HttpUpdateTransport::HttpUpdateTransport(Clock& clock, QSslConfiguration tls, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , tls_(std::move(tls))
    , network_(new QNetworkAccessManager(this))
{
}

HttpUpdateTransport::~HttpUpdateTransport()
{
    // Nothing is reported once the transport is gone.
    for (const auto& t : transfers_) {
        // The timer and signal handlers hold raw Transfer pointers, so both are cut off before
        // abort() can emit anything and before the transfers are freed.
        clock_.cancel(t->watch);
        if (t->reply) {
            t->reply->disconnect(this);
            t->reply->abort();
            delete t->reply.data();
        }
    }
}

void HttpUpdateTransport::fetch(const QUrl& url, qint64 maxBytes, std::function<void(Reply)> done)
{
    auto t = std::make_unique<Transfer>();
    t->maxBytes = maxBytes;
    t->done = std::move(done);
    start(url, std::move(t));
}

void HttpUpdateTransport::download(const QUrl& url, const QString& path, qint64 maxBytes,
                                   std::function<void(Reply)> done)
{
    auto t = std::make_unique<Transfer>();
    t->maxBytes = maxBytes;
    t->done = std::move(done);
    t->file = std::make_unique<QFile>(path);
    // NewOnly makes the open fail when the path already exists, so an existing file is never
    // overwritten.
    if (!t->file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const Failure f = failure(QStringLiteral("nie mogę zapisać pobieranego pliku"),
                                  QStringLiteral("cannot create %1: %2").arg(path, t->file->errorString()));
        // Queued, so `done` is not called before download() has returned. This transfer never
        // enters transfers_, hence the callback is moved into the call itself.
        QMetaObject::invokeMethod(this, [done = std::move(t->done), f] { done(Reply{f, {}}); }, Qt::QueuedConnection);
        return;
    }
    start(url, std::move(t));
}

void HttpUpdateTransport::start(const QUrl& url, std::unique_ptr<Transfer> owned)
{
    Transfer* t = owned.get();
    transfers_.push_back(std::move(owned));
    if (!isHttps(url)) {
        // The transfer is already in transfers_ and stays alive until this queued call ends it
        // through finish().
        QMetaObject::invokeMethod(
            this,
            [this, t, url] {
                finish(t, failure(QStringLiteral("adres nie zaczyna się od https"),
                                  QStringLiteral("not an https address: %1").arg(url.toDisplayString())));
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    // Every redirect is looked at: https only, all the way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    QNetworkReply* reply = network_->get(request);
    t->reply = reply;
    t->lastProgress = clock_.now();
    // Checked once a second: with the last progress at 100 s, the transfer fails at the first tick
    // at or after 160 s.
    t->watch = clock_.every(1.0, this, [this, t] {
        if (clock_.now() - t->lastProgress >= kStallSeconds)
            finish(t, failure(QStringLiteral("pobieranie stanęło na dłużej niż minutę"),
                              QStringLiteral("no progress for %1 s").arg(kStallSeconds)));
    });
    connect(reply, &QNetworkReply::redirected, this, [this, t](const QUrl& next) {
        if (isHttps(next)) {
            // Under the user-verified policy Qt follows the redirect only after this signal.
            Q_EMIT t->reply->redirectAllowed();
            return;
        }
        finish(t, failure(QStringLiteral("serwer przekierował poza https"),
                          QStringLiteral("redirect to %1 refused").arg(next.toDisplayString())));
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, t](qint64, qint64 total) {
        t->lastProgress = clock_.now();
        // Catches an announced size before the body is loaded. Qt gives -1 when the size is
        // unknown, which passes here and leaves the cap to take().
        if (total > t->maxBytes)
            finish(t, failure(QStringLiteral("plik jest za duży"),
                              QStringLiteral("%1 bytes announced, at most %2 taken").arg(total).arg(t->maxBytes)));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, t] { take(t); });
    connect(reply, &QNetworkReply::finished, this, [this, t] {
        if (t->over)
            return;
        QNetworkReply* r = t->reply;
        if (r->error() != QNetworkReply::NoError) {
            // A refused status reads better than Qt's text for it.
            if (auto bad = badStatus(r))
                finish(t, bad);
            else
                finish(t, failure(QStringLiteral("połączenie z serwerem aktualizacji nie wyszło"),
                                  QStringLiteral("%1: %2").arg(r->url().toDisplayString(), r->errorString())));
            return;
        }
        if (auto bad = badStatus(r)) {
            finish(t, bad);
            return;
        }
        // The rest of the body, if readyRead has not taken it.
        if (!take(t))
            return;
        // QFile buffers its writes, so a full disk may show only now; success must not be reported
        // before this.
        if (t->file && !t->file->flush()) {
            finish(t, failure(QStringLiteral("nie mogę zapisać pobieranego pliku"),
                              QStringLiteral("flush %1: %2").arg(t->file->fileName(), t->file->errorString())));
            return;
        }
        finish(t, std::nullopt);
    });
}

bool HttpUpdateTransport::take(Transfer* t)
{
    if (t->over)
        return false;
    // Checked before reading, so the text of an error page is not stored as the file or body.
    if (auto bad = badStatus(t->reply)) {
        finish(t, bad);
        return false;
    }
    const QByteArray chunk = t->reply->readAll();
    // Nothing waiting is no failure: the finished handler calls this again after readyRead may
    // have taken it all.
    if (chunk.isEmpty())
        return true;
    t->received += chunk.size();
    t->lastProgress = clock_.now();
    // Tested before storing, so the excess chunk is not kept. With a cap of 1000, chunks of 600
    // and 400 pass, while 600 and 401 fail on the second.
    if (t->received > t->maxBytes) {
        finish(t, failure(QStringLiteral("plik jest za duży"), QStringLiteral("more than %1 bytes").arg(t->maxBytes)));
        return false;
    }
    if (!t->file) {
        t->body += chunk;
    } else if (t->file->write(chunk) != chunk.size()) {
        finish(t, failure(QStringLiteral("nie mogę zapisać pobieranego pliku"),
                          QStringLiteral("write %1: %2").arg(t->file->fileName(), t->file->errorString())));
        return false;
    }
    return true;
}

// The one way a transfer ends; no `failed` value means success. `over` makes a second call do
// nothing.
void HttpUpdateTransport::finish(Transfer* t, std::optional<Failure> failed)
{
    if (t->over)
        return;
    t->over = true;
    clock_.cancel(t->watch);
    if (t->reply) {
        // Disconnected first because abort() emits finished, which would come back into the
        // handler for this transfer.
        t->reply->disconnect(this);
        if (t->reply->isRunning())
            t->reply->abort();
        // Deferred, as this often runs inside one of the reply's own signals.
        t->reply->deleteLater();
    }
    // Closed before the callback, so the caller finds the whole file on disk. After a failure the
    // partial file is closed but not removed.
    if (t->file)
        t->file->close();
    Reply reply;
    reply.failure = std::move(failed);
    if (!reply.failure)
        reply.body = std::move(t->body);
    // Moved out because erasing the transfer destroys its members, this callback included.
    std::function<void(Reply)> done = std::move(t->done);
    // The transfer goes before its caller hears of it, so the caller may start the next one.
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [t](const auto& p) { return p.get() == t; });
    if (it != transfers_.end())
        transfers_.erase(it);
    if (done)
        done(std::move(reply));
}
