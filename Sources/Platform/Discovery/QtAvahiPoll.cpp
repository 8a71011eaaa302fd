/*
 * Bridges Avahi's C callback table to Qt: the constructor fills an AvahiPoll whose userdata points
 * at Impl, and the watch and timeout functions get back to Impl through it. A watch turns its
 * wanted events into up to two socket notifiers, whose signals go through dispatch() to Avahi's
 * callback. A timeout holds at most one pending clock timer, replaced by arm(). Callbacks may free
 * the very object they are called for, so deletion and state resets are ordered around the
 * callback.
 */
#include "Discovery/QtAvahiPoll.h"

#include "Base/Clock.h"

#include <QObject>
#include <QSocketNotifier>

#include <avahi-common/timeval.h>

struct QtAvahiPoll::Impl {
    explicit Impl(Clock& c)
        : clock(c)
    {
    }
    AvahiPoll api{};
    Clock& clock;
    QObject context; // the timers' context: they die with the poll
};

// The opaque types Avahi leaves to each poll implementation.
struct AvahiWatch {
    QtAvahiPoll::Impl* owner = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0); // what the running callback was called for
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    // Set while the callback runs; watchFree() then only marks the watch and leaves the delete to
    // dispatch().
    bool dispatching = false;
    bool freed = false;
};

struct AvahiTimeout {
    QtAvahiPoll::Impl* owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    // 0 means no timer is pending.
    Clock::TimerId timer = 0;
};

namespace {

void dispatch(AvahiWatch* w, AvahiWatchEvent event)
{
    if (w->freed)
        return;
    w->dispatching = true;
    // One call carries one event: a socket ready both ways gives two calls, one from each
    // notifier.
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
    w->happened = AvahiWatchEvent(0);
    w->dispatching = false;
    // Freed from inside its own callback: its notifiers are already on their way out.
    if (w->freed)
        delete w;
}

// A notifier is deleted later, never inside its own signal.
void dropNotifier(QSocketNotifier*& n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

void applyEvents(AvahiWatch* w)
{
    // A QSocketNotifier watches a single direction, so reading and writing have their own. Going
    // from IN to OUT drops the reader and creates a writer; with neither bit wanted, no notifier
    // remains.
    if (w->wanted & AVAHI_WATCH_IN) {
        if (!w->reader) {
            w->reader = new QSocketNotifier(qintptr(w->fd), QSocketNotifier::Read, &w->owner->context);
            QObject::connect(w->reader, &QSocketNotifier::activated, &w->owner->context,
                             [w] { dispatch(w, AVAHI_WATCH_IN); });
        }
        w->reader->setEnabled(true);
    } else {
        dropNotifier(w->reader);
    }
    if (w->wanted & AVAHI_WATCH_OUT) {
        if (!w->writer) {
            w->writer = new QSocketNotifier(qintptr(w->fd), QSocketNotifier::Write, &w->owner->context);
            QObject::connect(w->writer, &QSocketNotifier::activated, &w->owner->context,
                             [w] { dispatch(w, AVAHI_WATCH_OUT); });
        }
        w->writer->setEnabled(true);
    } else {
        dropNotifier(w->writer);
    }
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata)
{
    auto* w = new AvahiWatch;
    w->owner = static_cast<QtAvahiPoll::Impl*>(api->userdata);
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    applyEvents(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event)
{
    w->wanted = event;
    applyEvents(w);
}

// Outside the callback this gives 0, since dispatch() clears the value once the callback returns.
AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w)
{
    dropNotifier(w->reader);
    dropNotifier(w->writer);
    w->freed = true;
    if (!w->dispatching)
        delete w;
}

void arm(AvahiTimeout* t, const struct timeval* tv)
{
    // Cancelling first keeps a re-armed timeout from firing twice, at the old time and the new
    // one.
    if (t->timer) {
        t->owner->clock.cancel(t->timer);
        t->timer = 0;
    }
    // No time means disarmed: the timeout stays allocated and can be armed again by
    // timeoutUpdate().
    if (!tv)
        return;
    // Avahi gives absolute wall-clock times; a time already past runs at the next turn.
    const double wait = std::max(0.0, -double(avahi_age(tv)) / 1e6);
    // avahi_age() is in microseconds and negative for a future time: due in 2.5 s gives -2500000,
    // so a wait of 2.5; one second late gives -1.0, raised to 0.
    t->timer = t->owner->clock.after(wait, &t->owner->context, [t] {
        t->timer = 0;
        // The callback may free the timeout: nothing touches it afterwards.
        t->callback(t, t->userdata);
    });
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    t->owner = static_cast<QtAvahiPoll::Impl*>(api->userdata);
    t->callback = callback;
    t->userdata = userdata;
    arm(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { arm(t, tv); }

void timeoutFree(AvahiTimeout* t)
{
    // The pending timer holds a bare pointer to the timeout, so it must be cancelled before the
    // delete.
    if (t->timer)
        t->owner->clock.cancel(t->timer);
    delete t;
}

} // namespace

QtAvahiPoll::QtAvahiPoll(Clock& clock)
    : d(std::make_unique<Impl>(clock))
{
    d->api.userdata = d.get();
    d->api.watch_new = watchNew;
    d->api.watch_update = watchUpdate;
    d->api.watch_get_events = watchGetEvents;
    d->api.watch_free = watchFree;
    d->api.timeout_new = timeoutNew;
    d->api.timeout_update = timeoutUpdate;
    d->api.timeout_free = timeoutFree;
}

QtAvahiPoll::~QtAvahiPoll() = default;

// The table lives inside Impl, so the pointer is good only as long as this poll.
const AvahiPoll* QtAvahiPoll::api() const { return &d->api; }
