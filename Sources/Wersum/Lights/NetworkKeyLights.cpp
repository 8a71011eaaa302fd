/*
 * Finds the lamps on the local network and exchanges their state over HTTP. A discovery browses
 * for a fixed time, then takes the names one by one through resolveNext(), connectTo() and
 * settle(), which starts the next until the queue is empty and finishDiscovery() calls the waiting
 * callers. `token_` and `settled_` mark the lamp in progress, so late answers for an earlier one
 * are ignored. get() and set() do not depend on that state; both hand their reply to watch(),
 * which limits time and size and reports once.
 */
#include "Lights/NetworkKeyLights.h"

#include "Base/Clock.h"
#include "Base/SyncLog.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>

namespace {

// A callback that is dropped once its context object is gone.
template <typename... Args>
std::function<void(Args...)> guarded(QObject* context, std::function<void(Args...)> fn)
{
    // `hadContext` tells a context that has died from one that was null from the start: with a
    // null context the callback still runs. An empty callback is accepted and ignored.
    return [ctx = QPointer<QObject>(context), hadContext = context != nullptr, fn = std::move(fn)](Args... args) {
        if ((hadContext && !ctx) || !fn)
            return;
        fn(args...);
    };
}

// Errors Qt makes of an HTTP status: the exchange itself went through.
bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    // Qt reports status 400 as ProtocolInvalidOperationError, which lies outside both ranges and
    // so needs its own test.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || e == QNetworkReply::ProtocolInvalidOperationError
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

} // namespace

NetworkKeyLights::NetworkKeyLights(Backends backends, QObject* parent)
    : KeyLights(parent)
    , clock_(*backends.clock)
    , browser_(std::move(backends.browser))
    , timing_(backends.timing)
{
    // Lamps are addressed directly, even where the system has a proxy configured.
    http_.setProxy(QNetworkProxy::NoProxy);
    // A redirect is not followed but comes back as the answer, so set() reports it as a failure.
    http_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkKeyLights::~NetworkKeyLights()
{
    // Ends both operations while the members their callbacks use, such as `kept_`, still exist.
    resolving_.reset();
    browsing_.reset();
}

// --- Discovery --------------------------------------------------------------------------------------

void NetworkKeyLights::discover(QObject* context, std::function<void()> done)
{
    // Joins the list even while a discovery is running: that caller shares the current result
    // instead of starting a second browse.
    waiters_.push_back(guarded<>(context, std::move(done)));
    if (discovering_)
        return;
    discovering_ = true;
    // Emptied at the start, so `devices` grows lamp by lamp while the discovery runs.
    setDevices({});
    kept_.clear();
    // The browser hands over its complete set after every change; the last one counts.
    browsing_ = browser_->browse(kServiceType, [this](const QList<BrowsedService>& all) { kept_ = all; });
    clock_.after(timing_.browse, this, [this] { endBrowse(); });
}

void NetworkKeyLights::endBrowse()
{
    // The browse ends first, so `kept_` no longer changes while it is read.
    browsing_.reset();
    // The system lists a lamp once per interface and protocol: the first entry of a name is used.
    QSet<QString> names;
    queue_.clear();
    for (const BrowsedService& s : std::as_const(kept_)) {
        if (!names.contains(s.name)) {
            names.insert(s.name);
            queue_.append(s);
        }
    }
    kept_.clear();
    resolveNext();
}

// One lamp after another: its address from the browser, then a TCP connection to it. Both together
// have `timing_.resolve`; whatever comes first settles the lamp, and anything later is ignored.
void NetworkKeyLights::resolveNext()
{
    if (queue_.isEmpty()) {
        finishDiscovery();
        return;
    }
    const BrowsedService service = queue_.takeFirst();
    // A new number for each lamp makes the timer and callbacks of earlier ones stale.
    const quint64 token = ++token_;
    settled_ = false;
    resolvingName_ = service.name;
    resolveTimer_ = clock_.after(timing_.resolve, this, [this, token] { settle(token, std::nullopt); });
    // The browser gets no context object for this callback, so the callback checks for itself
    // whether the service still exists.
    QPointer<NetworkKeyLights> self(this);
    resolving_ = browser_->resolveIPv4(service, [self, token](const std::optional<ResolvedService>& found) {
        if (!self)
            return;
        if (found)
            self->connectTo(token, *found);
        else
            self->settle(token, std::nullopt);
    });
}

void NetworkKeyLights::connectTo(quint64 token, const ResolvedService& found)
{
    if (token != token_ || settled_)
        return;
    const QHostAddress address(found.address);
    // Text that is no address at all has no IPv4 protocol either, so both cases settle the lamp as
    // not found.
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        settle(token, std::nullopt);
        return;
    }
    probe_ = new QTcpSocket(this);
    probe_->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = probe_;
    connect(socket, &QTcpSocket::connected, this, [this, token, socket] {
        // The device is built from the socket's peer before settle() runs, which aborts the socket
        // and would lose the address.
        settle(token,
               Device{resolvingName_, resolvingName_, socket->peerAddress().toString(), int(socket->peerPort())});
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, token] { settle(token, std::nullopt); });
    socket->connectToHost(address, found.port);
}

// The single exit for a lamp: address failure, deadline, connection and socket error all end here,
// and the first one wins. The ended operation is held until the function returns, past
// resolveNext(), which may already have stored the next one in `resolving_`.
void NetworkKeyLights::settle(quint64 token, const std::optional<Device>& device)
{
    if (token != token_ || settled_)
        return;
    settled_ = true;
    clock_.cancel(resolveTimer_);
    // May be the resolution whose answer is running now: it is written to be ended from there.
    const std::unique_ptr<ServiceOperation> ended = std::move(resolving_);
    if (probe_) {
        // Disconnected first, so that aborting cannot call back into this object. Deletion is
        // deferred because the call may come from one of the socket's own signals.
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
        probe_ = nullptr;
    }
    if (device) {
        appendDevice(*device);
        SyncLog::log(QStringLiteral("LIGHT found '") + SyncLog::sanitized(device->name) + QStringLiteral("' ")
                     + device->host + QLatin1Char(':') + QString::number(device->port));
    }
    resolveNext();
}

void NetworkKeyLights::finishDiscovery()
{
    if (devices().isEmpty())
        SyncLog::log(QStringLiteral("LIGHT discovery: 0 lamp"));
    // The flag is cleared and the list taken away before the callbacks run: one of them may call
    // discover() again, which then starts a fresh round and does not alter the list being walked.
    discovering_ = false;
    const auto waiters = std::exchange(waiters_, {});
    for (const auto& done : waiters)
        done();
}

// --- Requests ---------------------------------------------------------------------------------------

void NetworkKeyLights::watch(QNetworkReply* reply, double deadline, std::function<void(const Answer&)> onEnd)
{
    struct Watch {
        Answer answer;
        bool overCap = false;
        bool timedOut = false;
        Clock::TimerId timer = 0;
    };
    // Shared by the timer and both handlers, since it has to last until the last of them is gone.
    auto w = std::make_shared<Watch>();
    w->timer = clock_.after(deadline, reply, [reply, w] {
        // Set before abort(), which ends the reply through `finished`, where the flag is read.
        w->timedOut = true;
        reply->abort();
    });
    auto take = [reply, w] {
        if (w->overCap)
            return;
        // Asks for up to one byte more than the cap, so a body of exactly kBodyCap bytes passes
        // and a longer one is noticed without reading it all.
        w->answer.body += reply->read(kBodyCap + 1 - w->answer.body.size());
        if (w->answer.body.size() > kBodyCap || reply->bytesAvailable() > 0) {
            w->overCap = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, w, take, onEnd = std::move(onEnd)] {
        clock_.cancel(w->timer);
        // Collects what arrived since the last readyRead, before the answer is judged.
        take();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        w->answer.status = status.toInt();
        // Complete means that an HTTP status arrived within the limits, whatever it says: a 404 is
        // complete, a refused connection is not.
        w->answer.complete = !w->overCap && !w->timedOut && status.isValid()
            && (reply->error() == QNetworkReply::NoError || isHttpStatusError(reply->error()));
        reply->deleteLater();
        onEnd(w->answer);
    });
}

void NetworkKeyLights::get(const Device& device, QObject* context,
                           std::function<void(const std::optional<LightState>&)> done)
{
    auto answer = guarded<const std::optional<LightState>&>(context, std::move(done));
    const std::optional<QUrl> url = lampUrl(device);
    if (!url) {
        // Queued, so that the callback runs after get() has returned, as it does with a real
        // request.
        QMetaObject::invokeMethod(
            this, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The status is not looked at: any complete answer holding a readable state counts.
    watch(http_.get(request), timing_.get,
          [answer](const Answer& a) { answer(a.complete ? decodeState(a.body) : std::nullopt); });
}

void NetworkKeyLights::set(const Device& device, const LightState& state, QObject* context,
                           std::function<void(bool)> done)
{
    auto answer = guarded<bool>(context, std::move(done));
    const std::optional<QUrl> url = lampUrl(device);
    if (!url) {
        // Queued for the same reason as in get().
        QMetaObject::invokeMethod(
            this, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Copied for the log line, because the reply ends long after the caller's `device` reference
    // may be gone.
    const QString name = device.name;
    const QString host = device.host;
    watch(http_.put(request, encodeState(state)), timing_.put, [answer, name, host](const Answer& a) {
        // Stricter than get(): even another success status such as 204 counts as a failure.
        const bool ok = a.complete && a.status == 200;
        if (!ok) {
            SyncLog::log(QStringLiteral("LIGHT set FAIL ") + SyncLog::sanitized(name) + QStringLiteral(" @ ")
                         + SyncLog::sanitized(host));
        }
        answer(ok);
    });
}
