/*
 * Runs service browses and IPv4 resolutions as objects whose lifetime is the operation: destroying
 * the returned handle frees the Avahi browser or resolver and so ends it. Both kinds ask the
 * session for its client and start in follow(), which runs on construction and on each later
 * stateChanged, and does nothing until the session is running. Avahi then reports through static
 * callbacks that get the object back from the user pointer. On clientLost both free their Avahi
 * object; a browse waits to start again on the next client, while a resolution ends with no
 * answer.
 */
#include "Discovery/AvahiServiceDiscovery.h"

#include "Discovery/AvahiSession.h"

#include <QObject>
#include <QPointer>

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

namespace {

struct BrowserFree {
    void operator()(AvahiServiceBrowser* b) const { avahi_service_browser_free(b); }
};
struct ResolverFree {
    void operator()(AvahiServiceResolver* r) const { avahi_service_resolver_free(r); }
};

// Hands the handler the whole set of services after each real change, not the single change. seen_
// survives clientLost, so services that a new browser reports again count as known and cause no
// call.
class AvahiBrowse : public QObject, public ServiceOperation {
public:
    AvahiBrowse(std::shared_ptr<AvahiSession> session, const QString& type, ServiceBrowser::OnResults onResults)
        : session_(std::move(session))
        , type_(type.toUtf8())
        , onResults_(std::move(onResults))
    {
        connect(session_.get(), &AvahiSession::stateChanged, this, &AvahiBrowse::follow);
        // avahi_client_free also frees the browsers made on the client, so one kept past this
        // signal would be freed a second time.
        connect(session_.get(), &AvahiSession::clientLost, this, [this] { browser_.reset(); });
        // Making the client emits no stateChanged, because the session has not stored it yet while
        // Avahi's first callbacks run. The direct follow() picks up a daemon that is already
        // running.
        session_->client();
        follow();
    }
    ~AvahiBrowse() override { browser_.reset(); }

private:
    void follow()
    {
        if (browser_ || !session_->running())
            return;
        AvahiClient* client = session_->client();
        if (!client)
            return;
        // A null result leaves browser_ empty, so the next stateChanged in the running state tries
        // again.
        browser_.reset(avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.constData(),
                                                 nullptr, AvahiLookupFlags(0), &AvahiBrowse::onEvent, this));
    }

    static void onEvent(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self)
    {
        auto* b = static_cast<AvahiBrowse*>(self);
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return; // all-for-now, cache exhausted and failure change nothing of the set
        const BrowsedService entry{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain),
                                   int(interface), int(protocol)};
        if (event == AVAHI_BROWSER_NEW) {
            if (b->seen_.contains(entry))
                return;
            b->seen_.append(entry);
        } else if (!b->seen_.removeOne(entry)) {
            // The removal of an entry that is not in the set changes nothing, so the handler is
            // not called.
            return;
        }
        // Last: the handler may end this browse.
        const QList<BrowsedService> all = b->seen_;
        // The handler gets the copy: if it destroys this browse, seen_ goes too while the list may
        // still be read.
        if (b->onResults_)
            b->onResults_(all);
    }

    std::shared_ptr<AvahiSession> session_;
    QByteArray type_;
    ServiceBrowser::OnResults onResults_;
    std::unique_ptr<AvahiServiceBrowser, BrowserFree> browser_;
    QList<BrowsedService> seen_;
};

// Gives at most one answer: done_ shuts out whatever comes later, be it another resolver event,
// clientLost or the queued failure. While the daemon is not running it waits silently, with no
// timeout of its own.
class AvahiResolve : public QObject, public ServiceOperation {
public:
    AvahiResolve(std::shared_ptr<AvahiSession> session, const BrowsedService& service,
                 ServiceBrowser::OnResolved onResolved)
        : session_(std::move(session))
        , service_(service)
        , onResolved_(std::move(onResolved))
    {
        connect(session_.get(), &AvahiSession::stateChanged, this, &AvahiResolve::follow);
        // Ends the resolution even if it was still waiting to start, and done_ then keeps follow()
        // from starting it on the next client. The answer comes after the reset because the
        // handler may destroy this object.
        connect(session_.get(), &AvahiSession::clientLost, this, [this] {
            resolver_.reset();
            answer(std::nullopt);
        });
        session_->client();
        follow();
    }
    ~AvahiResolve() override { resolver_.reset(); }

private:
    void follow()
    {
        if (resolver_ || done_ || !session_->running())
            return;
        AvahiClient* client = session_->client();
        if (!client)
            return;
        const QByteArray name = service_.name.toUtf8();
        const QByteArray type = service_.type.toUtf8();
        const QByteArray domain = service_.domain.toUtf8();
        // Queried over IPv4 too: the daemons publish no A records over IPv6 by default, so an entry
        // seen over IPv6 would otherwise never give an IPv4 address.
        resolver_.reset(avahi_service_resolver_new(client, AvahiIfIndex(service_.interfaceIndex), AVAHI_PROTO_INET,
                                                   name.constData(), type.constData(),
                                                   domain.isEmpty() ? nullptr : domain.constData(), AVAHI_PROTO_INET,
                                                   AvahiLookupFlags(0), &AvahiResolve::onEvent, this));
        // The queued call is bound to this object, so Qt drops it if the handle is destroyed
        // before the event loop gets to it.
        if (!resolver_) {
            // Never from inside resolveIPv4(): the caller does not hold the handle yet.
            QMetaObject::invokeMethod(
                this, [this] { answer(std::nullopt); }, Qt::QueuedConnection);
        }
    }

    static void onEvent(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                        const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                        AvahiStringList*, AvahiLookupResultFlags, void* self)
    {
        auto* r = static_cast<AvahiResolve*>(self);
        // A found event that carries no IPv4 address is answered like a failure, with none.
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            r->answer(ResolvedService{QString::fromLatin1(text), port});
        } else {
            r->answer(std::nullopt);
        }
    }

    // Once; last, because the handler may end this resolution.
    void answer(const std::optional<ResolvedService>& found)
    {
        if (done_)
            return;
        // Set before the handler runs, so that a call of answer() from within it returns at once.
        done_ = true;
        // Moved into a local first, so that the running function is not destroyed along with this
        // object.
        if (auto handler = std::exchange(onResolved_, nullptr))
            handler(found);
    }

    std::shared_ptr<AvahiSession> session_;
    BrowsedService service_;
    ServiceBrowser::OnResolved onResolved_;
    std::unique_ptr<AvahiServiceResolver, ResolverFree> resolver_;
    bool done_ = false;
};

} // namespace

AvahiServiceDiscovery::AvahiServiceDiscovery(std::shared_ptr<AvahiSession> session)
    : session_(std::move(session))
{
}

AvahiServiceDiscovery::~AvahiServiceDiscovery() = default;

std::unique_ptr<ServiceOperation> AvahiServiceDiscovery::browse(const QString& type, OnResults onResults)
{
    // The operation shares ownership of the session, which therefore lives at least as long as the
    // handle.
    return std::make_unique<AvahiBrowse>(session_, type, std::move(onResults));
}

std::unique_ptr<ServiceOperation> AvahiServiceDiscovery::resolveIPv4(const BrowsedService& service,
                                                                     OnResolved onResolved)
{
    return std::make_unique<AvahiResolve>(session_, service, std::move(onResolved));
}
