#pragma once
// Avahi's event-loop abstraction (AvahiPoll) on the Qt event loop: socket watches become socket
// notifiers, timeouts become timers of the injected clock. Everything runs on the thread that
// made it (the main thread). Every watch and timeout must be freed before the poll goes, which
// Avahi does when its client is freed.
#include <avahi-common/watch.h>

#include <memory>

class Clock;

class QtAvahiPoll {
public:
    explicit QtAvahiPoll(Clock& clock);
    ~QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    const AvahiPoll* api() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
