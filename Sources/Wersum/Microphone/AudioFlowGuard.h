#pragma once
// Notices a silent audio source: every 2 s, when no buffer has arrived for more than 3 s while
// the microphone should be live, it names the remedy (back from the camera's feed to the own
// tap, or a rebuild of the tap), at most once per 4 s.
#include "Base/Clock.h"

#include <atomic>
#include <functional>
#include <limits>
#include <optional>

class AudioFlowGuard {
public:
    enum class Remedy { None, BackToOwnTap, RebuildTap };
    static constexpr double kTickSeconds = 2.0;
    static constexpr double kSilenceSeconds = 3.0;
    static constexpr double kHealGapSeconds = 4.0;

    explicit AudioFlowGuard(Clock& clock);
    ~AudioFlowGuard();
    AudioFlowGuard(const AudioFlowGuard&) = delete;
    AudioFlowGuard& operator=(const AudioFlowGuard&) = delete;

    // Any thread (the audio thread): a buffer has arrived now.
    void noteFeed() { lastFeed_.store(clock_.now(), std::memory_order_relaxed); }
    double lastFeedDate() const { return lastFeed_.load(std::memory_order_relaxed); }
    double lastHealDate() const { return lastHeal_; }

    // Starts the repeating tick once (later calls do nothing) and counts the feed as fresh.
    void start(QObject* context, std::function<void()> onTick);
    bool isStarted() const { return timer_.has_value(); }

    // One tick's decision. When it names a remedy, the heal time moves to now.
    Remedy decide(bool monitoring, bool running, bool externalFeed);

private:
    Clock& clock_;
    std::atomic<double> lastFeed_;
    double lastHeal_ = -std::numeric_limits<double>::infinity();
    std::optional<Clock::TimerId> timer_;
};
