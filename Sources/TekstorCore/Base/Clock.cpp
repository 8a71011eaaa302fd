/*
 * Provides the real clock, on Qt timers, and a virtual one that moves only in advance. The real
 * clock gives out an id at once, creates the timer on the context's thread and keeps it in a map
 * under a mutex, through which cancel finds it from any thread. The virtual clock has no lock: it
 * keeps its timers in a map ordered by id and runs the due ones inside advance, on the caller's
 * thread.
 */
#include "Base/Clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_map>

Clock& Clock::system()
{
    // Never deleted, so the timer callbacks that hold `this` stay valid during program exit.
    static SystemClock* clock = new SystemClock();
    return *clock;
}

// The mutex guards `next` and `timers`. A QPointer turns null when the context takes its timer
// down with it.
struct SystemClock::Impl {
    QElapsedTimer elapsed;
    std::mutex mutex;
    TimerId next = 1;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
};

SystemClock::SystemClock()
    : d(new Impl)
{
    d->elapsed.start();
}

SystemClock::~SystemClock() { delete d; }

double SystemClock::now() const { return double(d->elapsed.nsecsElapsed()) / 1e9; }

QDateTime SystemClock::currentDateTime() const { return QDateTime::currentDateTime(); }

Clock::TimerId SystemClock::after(double seconds, QObject* context, std::function<void()> fn)
{
    return start(seconds, false, context, std::move(fn));
}

Clock::TimerId SystemClock::every(double seconds, QObject* context, std::function<void()> fn)
{
    return start(seconds, true, context, std::move(fn));
}

Clock::TimerId SystemClock::start(double seconds, bool repeat, QObject* context, std::function<void()> fn)
{
    TimerId id;
    {
        std::lock_guard lock(d->mutex);
        // Taken before the timer exists, because on another thread it is created only later.
        id = d->next++;
    }
    // QTimer takes an int of milliseconds: a longer single wait runs as a chain of timer periods,
    // a longer repeat (and NaN) is held at the limit.
    const double wanted = std::isfinite(seconds) ? std::max(0.0, std::round(seconds * 1000.0)) : double(INT_MAX);
    // Thirty days are 2592000000 ms: the timer first waits 2147483647 ms, and the remaining
    // 444516353 are carried in `left`.
    const int ms = int(std::min(wanted, double(INT_MAX)));
    // The timer lives on the context's thread and dies with it.
    auto create = [this, id, ms, left = repeat ? 0.0 : wanted - ms, repeat, context, fn = std::move(fn)]() mutable {
        auto* timer = new QTimer(context);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeat);
        timer->setInterval(ms);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, repeat, left, fn]() mutable {
            // The lambda keeps `left` between timeouts, so each one uses up part of the rest, and
            // `fn` runs only once nothing is left.
            if (left > 0) {
                const int next = int(std::min(left, double(INT_MAX)));
                left -= next;
                timer->start(next);
                return;
            }
            if (!repeat) {
                {
                    std::lock_guard lock(d->mutex);
                    // Erased before `fn` runs, so cancelling this id from inside `fn` finds
                    // nothing. The lock is released by then, because `fn` may set or cancel
                    // timers, which takes the same mutex.
                    d->timers.erase(id);
                }
                // Deferred, because this lambda and its `fn` belong to the timer's connection and
                // are still running.
                timer->deleteLater();
            }
            fn();
        });
        {
            std::lock_guard lock(d->mutex);
            d->timers[id] = timer;
        }
        timer->start();
    };
    // A QTimer must be created on the thread of its parent and started there. The queued call is
    // dropped if the context dies first.
    if (context && context->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(context, std::move(create), Qt::QueuedConnection);
    else
        create();
    return id;
}

void SystemClock::cancel(TimerId id)
{
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        timer = it->second;
        d->timers.erase(it);
    }
    if (!timer)
        return;
    // A timer may be stopped only on its own thread; from elsewhere the stop is queued there and
    // looks again whether the timer still lives.
    if (timer->thread() == QThread::currentThread()) {
        timer->stop();
        timer->deleteLater();
    } else {
        QMetaObject::invokeMethod(
            timer,
            [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
}

VirtualClock::VirtualClock(QDateTime start)
    : start_(std::move(start))
{
}

QDateTime VirtualClock::currentDateTime() const { return start_.addMSecs(qint64(std::llround(now_ * 1000.0))); }

Clock::TimerId VirtualClock::after(double seconds, QObject* context, std::function<void()> fn)
{
    const TimerId id = next_++;
    timers_[id] = Timer{now_ + std::max(0.0, seconds), 0, context, context != nullptr, std::move(fn)};
    return id;
}

Clock::TimerId VirtualClock::every(double seconds, QObject* context, std::function<void()> fn)
{
    const TimerId id = next_++;
    // Kept above zero, since an interval of 0 means once, and so that each run moves the due time
    // forward in advance.
    const double interval = std::max(1e-6, seconds);
    timers_[id] = Timer{now_ + interval, interval, context, context != nullptr, std::move(fn)};
    return id;
}

void VirtualClock::cancel(TimerId id) { timers_.erase(id); }

void VirtualClock::advance(double seconds)
{
    const double target = now_ + std::max(0.0, seconds);
    for (;;) {
        // The earliest due timer; ties run in the order they were set.
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The first margin absorbs rounding: three steps of 0.1 add up to slightly more than
            // 0.3, yet advance(0.3) must run the third. The second lets near-equal times count as
            // a tie, which the lower id wins.
            if (it->second.due <= target + 1e-9 && (best == timers_.end() || it->second.due < best->second.due - 1e-12))
                best = it;
        }
        if (best == timers_.end())
            break;
        const TimerId id = best->first;
        Timer& t = best->second;
        now_ = std::max(now_, t.due);
        // hadContext tells a context that has died from one that was never given; only the former
        // drops the callback.
        if (t.hadContext && !t.context) {
            timers_.erase(best);
            continue;
        }
        // Copied, and the timer rescheduled or erased before the call, because `fn` may cancel its
        // own id and so destroy the entry.
        std::function<void()> fn = t.fn;
        if (t.interval > 0)
            t.due += t.interval;
        else
            timers_.erase(best);
        fn();
        (void)id;
    }
    now_ = target;
}
