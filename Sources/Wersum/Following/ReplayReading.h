#pragma once
// The reading task of a replay: reads a recording in blocks of 4,800 frames, hands each block
// to the recogniser and waits half the block's duration, so the file plays at about twice
// real time; then waits a 2-s tail for the last words and reports its end.
//
// Everything after start() runs on the thread the object lives on (move it to a worker
// thread so decoding stays off the main thread); waits go through the injected Clock.
#include "Base/Clock.h"
#include "Media/AudioFileReader.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ReplayReading : public QObject {
    Q_OBJECT
public:
    static constexpr int kFramesPerRead = 4800;
    static constexpr double kPaceFactor = 0.5;
    static constexpr double kTailSeconds = 2.0;

    struct Hooks {
        // Every block (mono float samples at the file's processing rate), in file order, on
        // the reading thread; the samples are valid during the call only.
        std::function<void(const float* samples, int frames, double sampleRate)> deliver;
        // Once, on the reading thread: after the tail, at once after a cancellation, or at
        // once when the file cannot be opened.
        std::function<void()> finished;
    };

    ReplayReading(Clock& clock, std::unique_ptr<AudioFileReader> reader, QString path, Hooks hooks,
                  QObject* parent = nullptr);
    ~ReplayReading() override;

    // Begins on the object's thread; from any thread.
    void start();
    // Skips the rest of the file and the tail; the end still runs. From any thread.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // The pause after a block of `frames` frames at `sampleRate`.
    static double pauseAfter(int frames, double sampleRate);

private:
    void begin();
    void step();
    void tail();
    void end();
    void wait(double seconds, void (ReplayReading::*next)());
    void wake();

    Clock& clock_;
    std::unique_ptr<AudioFileReader> reader_;
    std::vector<float> block_;
    QString path_;
    Hooks hooks_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    bool started_ = false;
    Clock::TimerId timer_ = 0;
    void (ReplayReading::*next_)() = nullptr;
};
