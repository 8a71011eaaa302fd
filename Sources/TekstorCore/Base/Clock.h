#pragma once
// Every wait, timer and "now" of the services goes through a Clock, so tests run on virtual
// time. Callbacks run on the thread of their context object and are dropped once the context
// is gone (the context plays the weakly held service).
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class Clock {
public:
    using TimerId = quint64;
    virtual ~Clock() = default;

    // Monotonic seconds since an arbitrary start.
    virtual double now() const = 0;
    // Wall-clock date and time (file names, stored dates).
    virtual QDateTime currentDateTime() const = 0;
    // Runs `fn` once after `seconds`.
    virtual TimerId after(double seconds, QObject* context, std::function<void()> fn) = 0;
    // Runs `fn` every `seconds` until cancelled.
    virtual TimerId every(double seconds, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The real clock, on Qt timers.
    static Clock& system();
};

class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() const override;
    QDateTime currentDateTime() const override;
    TimerId after(double seconds, QObject* context, std::function<void()> fn) override;
    TimerId every(double seconds, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    TimerId start(double seconds, bool repeat, QObject* context, std::function<void()> fn);
    struct Impl;
    Impl* d;
};

// Time moves only when a test says so; due callbacks run in time order inside advance().
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    double now() const override { return now_; }
    QDateTime currentDateTime() const override;
    TimerId after(double seconds, QObject* context, std::function<void()> fn) override;
    TimerId every(double seconds, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(double seconds);
    int pendingCount() const { return int(timers_.size()); }

private:
    struct Timer {
        double due;
        double interval; // 0 = once
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
    };
    double now_ = 0;
    QDateTime start_;
    TimerId next_ = 1;
    std::map<TimerId, Timer> timers_;
};
