/*
 * Keeps one service registered with the Avahi daemon while its advertisement object lives, and
 * reports changes as text. follow() turns the session's state into an action: running registers
 * the service, a host name change empties the group, and a failed or waiting client clears
 * established_ and is reported. registerService() adds and commits the service; the outcome
 * arrives later in onGroupState(), which marks it established, or renames it and queues another
 * registration. A new name stays in name_ and is used for later registrations too.
 */
#include "Discovery/AvahiServicePublisher.h"

#include "Discovery/AvahiSession.h"

#include <QObject>

#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace {

struct GroupFree {
    void operator()(AvahiEntryGroup* g) const { avahi_entry_group_free(g); }
};

// group_ belongs to the session's current client and is null before the first registration and
// after clientLost. established_ turns true only on the group's established event and falls back
// on a collision, a failure or a client that is no longer running. service_.name keeps the name
// asked for, name_ the one in use.
class AvahiAdvertisement : public QObject, public ServiceAdvertisement {
public:
    AvahiAdvertisement(std::shared_ptr<AvahiSession> session, const ServiceAnnouncement& service,
                       ServicePublisher::OnChange onChange)
        : session_(std::move(session))
        , service_(service)
        , name_(service.name)
        , onChange_(std::move(onChange))
    {
        connect(session_.get(), &AvahiSession::stateChanged, this, &AvahiAdvertisement::follow);
        // The group has to go before the client, because avahi_client_free frees its groups too.
        // follow() makes a new one once the next client is running.
        connect(session_.get(), &AvahiSession::clientLost, this, [this] {
            group_.reset();
            established_ = false;
        });
        // This report, like those follow() may make below, reaches the handler before advertise()
        // has returned, so the caller holds no handle yet. The connections above stay in place,
        // and a later stateChanged can still start the registration.
        if (!session_->client()) {
            report(QStringLiteral("cannot reach the system bus (%1); not advertised").arg(session_->lastError()));
            return;
        }
        follow();
    }

    ~AvahiAdvertisement() override
    {
        // Freeing the group withdraws the service; nothing is reported afterwards.
        group_.reset();
    }

    QString name() const override { return name_; }
    bool established() const override { return established_; }

private:
    QString qualified() const
    {
        // The name "Desk", type "_elg._tcp" and port 8080 give: "Desk"._elg._tcp on port 8080.
        return QStringLiteral("\"%1\".%2 on port %3").arg(name_, service_.type).arg(service_.port);
    }

    void report(const QString& text)
    {
        if (onChange_)
            onChange_(text);
    }

    // Does what the client's state asks of this advertisement.
    void follow()
    {
        switch (session_->state()) {
        case AVAHI_CLIENT_S_RUNNING:
            // An empty group means that a reset withdrew the entry, after a host name change or a
            // name collision. A group that holds the entry is left alone, so a repeated running
            // state does not add the service twice.
            if (!group_ || avahi_entry_group_is_empty(group_.get()))
                registerService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)registered: the service goes up again once it is done.
            if (group_)
                avahi_entry_group_reset(group_.get());
            established_ = false;
            break;
        case AVAHI_CLIENT_CONNECTING:
            established_ = false;
            report(AvahiSession::describe(AVAHI_CLIENT_CONNECTING));
            break;
        case AVAHI_CLIENT_FAILURE:
            established_ = false;
            report(QStringLiteral("failure: ") + session_->lastError());
            break;
        }
    }

    // Adds and commits the service under name_, making the group first if there is none.
    // Collisions that the add itself finds are settled in the loop: with "Name" and "Name #2" both
    // taken, two rounds rename and the third commits "Name #3". After 20 collisions it gives up
    // and reports that.
    void registerService()
    {
        AvahiClient* client = session_->client();
        if (!client)
            return;
        if (!group_) {
            group_.reset(avahi_entry_group_new(client, &AvahiAdvertisement::onGroupState, this));
            if (!group_) {
                report(QStringLiteral("failure: ") + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                return;
            }
        }
        // A name already taken by this daemon is refused at once; the network's answer comes later.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Converted again in each round, because rename() has changed name_ since the last
            // one.
            const QByteArray name = name_.toUtf8();
            const QByteArray type = service_.type.toUtf8();
            // The null domain and host leave both to the daemon's defaults.
            const int rc = avahi_entry_group_add_service_strlst(
                group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.constData(),
                type.constData(), nullptr, nullptr, service_.port, nullptr);
            if (rc == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            if (rc < 0) {
                report(QStringLiteral("failure: ") + QString::fromUtf8(avahi_strerror(rc)));
                return;
            }
            // A successful commit only starts the registration; established_ waits for the group's
            // established event.
            const int committed = avahi_entry_group_commit(group_.get());
            if (committed < 0)
                report(QStringLiteral("failure: ") + QString::fromUtf8(avahi_strerror(committed)));
            return;
        }
        report(QStringLiteral("failure: no free name for ") + qualified());
    }

    void rename()
    {
        const QByteArray old = name_.toUtf8();
        // Avahi allocates the returned string, so it goes back through avahi_free once name_ holds
        // a copy.
        char* alternative = avahi_alternative_service_name(old.constData());
        const QString previous = name_;
        name_ = QString::fromUtf8(alternative);
        avahi_free(alternative);
        report(QStringLiteral("name collision for \"%1\", renamed to \"%2\"").arg(previous, name_));
    }

    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self)
    {
        auto* a = static_cast<AvahiAdvertisement*>(self);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            a->established_ = true;
            a->report(QStringLiteral("established ") + a->qualified());
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Someone on the network has the name: take the alternative and register again.
            a->established_ = false;
            // The name must change and the group must be emptied before the queued registration
            // adds the service again.
            a->rename();
            avahi_entry_group_reset(group);
            a->registerServiceLater();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            a->established_ = false;
            a->report(QStringLiteral("failure: ")
                      + QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    // Not from inside the group's own callback.
    void registerServiceLater()
    {
        // Bound to this object, so Qt drops the call if the advertisement is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The state may have changed while the call was queued. If the daemon is not
                // running now, follow() finds the empty group at the next running state and
                // registers then.
                if (session_->running())
                    registerService();
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<AvahiSession> session_;
    ServiceAnnouncement service_;
    QString name_;
    ServicePublisher::OnChange onChange_;
    std::unique_ptr<AvahiEntryGroup, GroupFree> group_;
    bool established_ = false;
};

} // namespace

AvahiServicePublisher::AvahiServicePublisher(std::shared_ptr<AvahiSession> session)
    : session_(std::move(session))
{
}

AvahiServicePublisher::~AvahiServicePublisher() = default;

std::unique_ptr<ServiceAdvertisement> AvahiServicePublisher::advertise(const ServiceAnnouncement& service,
                                                                       OnChange onChange)
{
    return std::make_unique<AvahiAdvertisement>(session_, service, std::move(onChange));
}
