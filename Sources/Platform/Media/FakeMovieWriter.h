/*
 * Records what a movie-making pipeline sends to its writer, and lets a test steer the answers
 * through Script. The status goes from unknown to writing in startWriting(), and from there to
 * completed, failed or cancelled; frames and sound are accepted only while writing. One mutex
 * guards the status, the script and the recorded lists, and one condition variable wakes both the
 * tests waiting for progress and a makeFrame() call that is being held. Completion callbacks run
 * with the mutex released.
 */
#pragma once
// A movie writer for tests: keeps what it is given (frame times and sizes, the frames themselves,
// sound block times and lengths) and can be scripted to be busy, to fail, to run out of pool
// frames or to hold its completion. Thread-safe like the real one.
#include "Media/MovieWriter.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <vector>

class FakeMovieWriter : public MovieWriter {
public:
    struct Video {
        double seconds;
        cv::Mat frame;
    };
    // Only the time and shape of a sound block are kept, not its samples.
    struct Audio {
        double seconds;
        qint64 frames;
        double sampleRate;
        int channels;
    };
    // Failing appends return false but leave the status at writing; failStart and failFromNow()
    // are what set it to failed.
    struct Script {
        bool failStart = false;
        bool videoReady = true;
        bool audioReady = true;
        bool failVideoAppends = false;
        bool failAudioAppends = false;
        bool noPool = false; // makeFrame() gives nothing
        // finishWriting() then stores its callback and the status stays as it was until
        // completeFinish().
        bool holdFinish = false;
    };

    explicit FakeMovieWriter(MovieSettings settings)
        : settings_(std::move(settings))
    {
    }
    FakeMovieWriter(MovieSettings settings, Script script)
        : settings_(std::move(settings))
        , script_(script)
    {
    }

    // A factory that hands out writers built from `script` and remembers the last one made.
    static Factory factory(Script script, FakeMovieWriter** made = nullptr)
    {
        // The caller owns the writer; `made` gets a bare pointer that dangles once that owner lets
        // go. `made` itself is written when the factory is called, so it must still exist then.
        return [script, made](const MovieSettings& s, MovieWriterError*) {
            auto writer = std::make_unique<FakeMovieWriter>(s, script);
            if (made)
                *made = writer.get();
            return std::unique_ptr<MovieWriter>(std::move(writer));
        };
    }

    const MovieSettings& settings() const override { return settings_; }
    Status status() const override
    {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::optional<MovieWriterError> error() const override
    {
        std::lock_guard lock(mutex_);
        return error_;
    }
    bool startWriting() override
    {
        std::lock_guard lock(mutex_);
        // A repeated call changes nothing and is not counted in `starts`: it answers true while
        // writing, and false after a failure, a cancel or a completion.
        if (status_ != Status::unknown)
            return status_ == Status::writing;
        if (script_.failStart) {
            status_ = Status::failed;
            error_ = MovieWriterError{QStringLiteral("Nie mogę zacząć pliku filmu: test"), QStringLiteral("test")};
            return false;
        }
        status_ = Status::writing;
        ++starts;
        return true;
    }
    bool isReadyForMoreVideo() const override
    {
        std::lock_guard lock(mutex_);
        return status_ == Status::writing && script_.videoReady;
    }
    bool isReadyForMoreAudio() const override
    {
        std::lock_guard lock(mutex_);
        return status_ == Status::writing && script_.audioReady;
    }
    bool appendVideo(const cv::Mat& bgra, double seconds) override
    {
        std::lock_guard lock(mutex_);
        // Frames must be 8-bit BGRA of exactly the configured size, with strictly rising times:
        // after a frame at 0.5 s another at 0.5 is refused and one at 0.6 is taken. Readiness is
        // not checked here, so a frame sent while videoReady is false is still recorded.
        if (status_ != Status::writing || script_.failVideoAppends || bgra.type() != CV_8UC4
            || bgra.cols != settings_.width || bgra.rows != settings_.height
            || (!video_.empty() && seconds <= video_.back().seconds))
            return false;
        // A cv::Mat copy shares its pixels, so the clone keeps the record intact when the caller
        // reuses its buffer.
        video_.push_back({seconds, bgra.clone()});
        changed_.notify_all();
        return true;
    }
    bool appendAudio(const PcmView& block, double seconds) override
    {
        std::lock_guard lock(mutex_);
        // Unlike video, block times are not checked for order.
        if (status_ != Status::writing || script_.failAudioAppends)
            return false;
        audio_.push_back({seconds, block.frameLength, block.sampleRate, block.channels});
        return true;
    }
    cv::Mat makeFrame() override
    {
        std::unique_lock lock(mutex_);
        // Counted and announced before the wait, so waitForPoolAsked() can see a render that is
        // still held. The wait gives up the mutex, which lets releasePool() and the other methods
        // in.
        ++poolAsked_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !poolHeld_; });
        if (script_.noPool)
            return {};
        // Allocates a new, fully transparent black frame on each call; there is no real pool
        // behind it.
        return cv::Mat(settings_.height, settings_.width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    }
    // While held, makeFrame() waits: a render stays on the processing queue until release.
    void holdPool()
    {
        std::lock_guard lock(mutex_);
        poolHeld_ = true;
    }
    void releasePool()
    {
        {
            std::lock_guard lock(mutex_);
            poolHeld_ = false;
        }
        // Waiters with different conditions share this variable, so notify_one could wake the
        // wrong one and leave makeFrame() asleep.
        changed_.notify_all();
    }
    // Pool frames asked for so far: one per frame that took the processing path.
    int poolAsked() const
    {
        std::lock_guard lock(mutex_);
        return poolAsked_;
    }
    bool waitForPoolAsked(int n, int timeoutMs = 10000) const
    {
        std::unique_lock lock(mutex_);
        // False when the time runs out first. Calls still held, and those that got an empty frame
        // because of noPool, count too.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return poolAsked_ >= n; });
    }
    void markVideoFinished() override
    {
        std::lock_guard lock(mutex_);
        videoMarked = true;
    }
    void markAudioFinished() override
    {
        std::lock_guard lock(mutex_);
        audioMarked = true;
    }
    void finishWriting(std::function<void()> done) override
    {
        {
            std::unique_lock lock(mutex_);
            ++finishCalls;
            if (script_.holdFinish) {
                // A second held finish replaces the first callback, which then never runs.
                pendingDone_ = std::move(done);
                return;
            }
            // A failed or cancelled status is kept, yet `done` still runs: it reports the end, not
            // success.
            if (status_ == Status::writing)
                status_ = Status::completed;
        }
        // Called after the inner scope has released the mutex: the mutex is not recursive, so a
        // callback that asks for status() would otherwise deadlock.
        if (done)
            done();
    }
    // Completes a held finish.
    void completeFinish()
    {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            if (status_ == Status::writing)
                status_ = Status::completed;
            // Taken out under the lock and run after it, for the same reason as in
            // finishWriting().
            done = std::move(pendingDone_);
        }
        if (done)
            done();
    }
    void cancelWriting() override
    {
        std::lock_guard lock(mutex_);
        ++cancels;
        // Applies from any state. A held callback is not run here; a later completeFinish() still
        // runs it and leaves the status cancelled.
        status_ = Status::cancelled;
        QFile::remove(settings_.path);
    }

    // Script changes while running.
    void setVideoReady(bool ready)
    {
        std::lock_guard lock(mutex_);
        script_.videoReady = ready;
    }
    void setAudioReady(bool ready)
    {
        std::lock_guard lock(mutex_);
        script_.audioReady = ready;
    }
    void failFromNow(const QString& why)
    {
        std::lock_guard lock(mutex_);
        // From here on both ready queries answer false and appends are refused, as neither accepts
        // a status other than writing.
        status_ = Status::failed;
        error_ = MovieWriterError{why, why};
    }

    std::vector<Video> video() const
    {
        std::lock_guard lock(mutex_);
        // The list is a copy, but its cv::Mat entries share pixels with the record, so drawing
        // into them would alter it.
        return video_;
    }
    std::vector<Audio> audio() const
    {
        std::lock_guard lock(mutex_);
        return audio_;
    }
    // Waits (bounded) until `n` frames were accepted.
    bool waitForVideo(size_t n, int timeoutMs = 10000) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return video_.size() >= n; });
    }

    int starts = 0;
    int finishCalls = 0;
    int cancels = 0;
    bool videoMarked = false;
    bool audioMarked = false;

private:
    MovieSettings settings_;
    Script script_;
    // Mutable, as is the condition variable, because const queries lock and wait too.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Status status_ = Status::unknown;
    std::optional<MovieWriterError> error_;
    std::vector<Video> video_;
    std::vector<Audio> audio_;
    int poolAsked_ = 0;
    bool poolHeld_ = false;
    std::function<void()> pendingDone_;
};
