/*
 * Owns the Avahi client that all users of the session share. client() makes it on demand, and
 * onClientState() records each state and passes it on as stateChanged. After a failure,
 * replaceFailedClient() emits clientLost, frees the client and tries to make a new one after
 * kRetrySeconds. Users therefore must not keep a client pointer across clientLost, but ask
 * client() again.
 */
#include "Discovery/AvahiSession.h"

#include "Base/Clock.h"
#include "Discovery/QtAvahiPoll.h"

#include <avahi-common/error.h>

void AvahiSession::ClientFree::operator()(AvahiClient* c) const { avahi_client_free(c); }

AvahiSession::AvahiSession(Clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , poll_(std::make_unique<QtAvahiPoll>(clock))
{
}

AvahiSession::~AvahiSession()
{
    // Groups and browsers of the users go first, then the client, then the poll under it.
    if (client_)
        Q_EMIT clientLost();
    client_.reset();
}

AvahiClient* AvahiSession::client()
{
    if (client_)
        return client_.get();
    int error = 0;
    AvahiClient* c = avahi_client_new(poll_->api(), AVAHI_CLIENT_NO_FAIL, &AvahiSession::onClientState, this, &error);
    if (!c) {
        state_ = AVAHI_CLIENT_CONNECTING;
        lastError_ = QString::fromUtf8(avahi_strerror(error));
        return nullptr;
    }
    client_.reset(c);
    state_ = avahi_client_get_state(c);
    lastError_.clear();
    return c;
}

void AvahiSession::onClientState(AvahiClient* client, AvahiClientState state, void* self)
{
    auto* s = static_cast<AvahiSession*>(self);
    s->state_ = state;
    if (state == AVAHI_CLIENT_FAILURE) {
        s->lastError_ = QString::fromUtf8(avahi_strerror(avahi_client_errno(client)));
        // Not freed inside its own callback; replaced a little later.
        if (!s->replacing_) {
            // Stays set until the retry begins, so further failure events schedule no second
            // replacement.
            s->replacing_ = true;
            s->clock_.after(0, s, [s] { s->replaceFailedClient(); });
        }
    }
    // During avahi_client_new the client is not stored yet; users see it once client() returns.
    if (s->client_)
        Q_EMIT s->stateChanged();
}

void AvahiSession::replaceFailedClient()
{
    // The users' slots run within this emit, so their Avahi objects are gone before
    // avahi_client_free, which would free them too.
    Q_EMIT clientLost();
    client_.reset();
    state_ = AVAHI_CLIENT_CONNECTING;
    Q_EMIT stateChanged();
    clock_.after(kRetrySeconds, this, [this] {
        replacing_ = false;
        // A call of client() during the wait may already have made a new client, which is then
        // kept.
        if (!client_ && client())
            Q_EMIT stateChanged();
    });
}

QString AvahiSession::describe(AvahiClientState state)
{
    switch (state) {
    case AVAHI_CLIENT_S_REGISTERING:
        return QStringLiteral("the daemon is registering the host name");
    case AVAHI_CLIENT_S_RUNNING:
        return QStringLiteral("the daemon is running");
    case AVAHI_CLIENT_S_COLLISION:
        return QStringLiteral("the host name collides on the network");
    case AVAHI_CLIENT_FAILURE:
        return QStringLiteral("the daemon connection failed");
    case AVAHI_CLIENT_CONNECTING:
        return QStringLiteral("waiting for the Avahi daemon");
    }
    return QStringLiteral("unknown state");
}
