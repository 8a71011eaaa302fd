/*
 * Passes numbers to the relay's own thread through a ring of numbered slots. A post claims a
 * position, fills its slot, publishes it and then bumps the eventfd; the notifier wakes the event
 * loop, which clears the counter and empties the ring through the callback.
 */
#include "Microphone/LevelRelay.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

LevelRelay::LevelRelay(std::function<void(double)> onLevel, QObject* parent)
    : QObject(parent)
    , onLevel_(std::move(onLevel))
{
    // Number i means that slot i is free for the post at position i.
    for (size_t i = 0; i < kSlots; ++i)
        slots_[i].seq.store(i, std::memory_order_relaxed);
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            quint64 count = 0;
            // One read resets the counter, however many posts it sums up. It comes before the
            // drain, so a post landing during the drain wakes the loop again.
            [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
            drain();
        });
    }
}

LevelRelay::~LevelRelay()
{
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

// A bounded queue after Vyukov: each slot's sequence number says whose turn it is.
bool LevelRelay::post(double level)
{
    size_t pos = head_.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;) {
        slot = &slots_[pos % kSlots];
        const size_t seq = slot->seq.load(std::memory_order_acquire);
        const auto diff = std::ptrdiff_t(seq) - std::ptrdiff_t(pos);
        if (diff == 0) {
            if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            return false;
        } else {
            pos = head_.load(std::memory_order_relaxed);
        }
    }
    slot->value = level;
    slot->seq.store(pos + 1, std::memory_order_release);
    if (fd_ >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
    return true;
}

// One thread at a time may pop, because the tail moves without a compare and swap.
bool LevelRelay::pop(double& value)
{
    const size_t pos = tail_.load(std::memory_order_relaxed);
    Slot& slot = slots_[pos % kSlots];
    if (slot.seq.load(std::memory_order_acquire) != pos + 1)
        return false;
    value = slot.value;
    tail_.store(pos + 1, std::memory_order_relaxed);
    // Free for the post one lap later: position 5 opens for 1029.
    slot.seq.store(pos + kSlots, std::memory_order_release);
    return true;
}

void LevelRelay::drain()
{
    double v;
    while (pop(v))
        onLevel_(v);
}
