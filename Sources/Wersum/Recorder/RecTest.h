#pragma once
// The record test ("--rectest [SECONDS]"): records one take titled "rectest" for the given time,
// then asks the app to quit. A camera that never starts ends the test after 120 one-second polls.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "Recorder/TakeRecorder.h"

class Clock;

class RecTest : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPolls = 120;
    static constexpr double kTailWait = 3.0;
    // The longest wait the record test accepts (seconds that still fit in unsigned 64-bit nanoseconds).
    static constexpr qint64 kMaxSeconds = 18446744073LL;

    RecTest(Clock& clock, TakeRecorder& recorder, std::function<void()> quit, QObject* parent = nullptr);

    // Starts the take and returns at once; the rest runs on the clock.
    void run(qint64 seconds, const std::optional<QString>& micUID);

private:
    void poll(int done);
    void record();

    Clock& clock_;
    QPointer<TakeRecorder> recorder_;
    std::function<void()> quit_;
    qint64 seconds_ = 8;
};
