#pragma once
// The record test ("--rectest [SECONDS]"): records one take titled "rectest" for the given time,
// then asks the app to quit. A camera that never starts ends the test after 120 one-second polls.
// The quit carries the outcome: 0 only when the take's movie was saved, 1 otherwise.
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

    // `quit` asks the app to quit with this exit status; it may be asked again with the final
    // status while the quit waits for the take to finish.
    RecTest(Clock& clock, TakeRecorder& recorder, std::function<void(int exitCode)> quit, QObject* parent = nullptr);

    // Starts the take and returns at once; the rest runs on the clock.
    void run(qint64 seconds, const std::optional<QString>& micUID);

private:
    void poll(int done);
    void record();

    Clock& clock_;
    QPointer<TakeRecorder> recorder_;
    int exitCode() const { return saved_.value_or(false) ? 0 : 1; }

    std::function<void(int)> quit_;
    qint64 seconds_ = 8;
    bool recording_ = false;
    std::optional<quint64> pollTimer_;
    bool stopped_ = false;
    bool quitAsked_ = false;
    // The take's end: whether its movie was saved; none before the report.
    std::optional<bool> saved_;
};
