/*
 * Compares the clock with the time of the last buffer, which the audio thread may move at any
 * moment, and turns a long silence into a remedy.
 */
#include "Microphone/AudioFlowGuard.h"

AudioFlowGuard::AudioFlowGuard(Clock& clock)
    : clock_(clock)
    , lastFeed_(clock.now())
{
}

AudioFlowGuard::~AudioFlowGuard()
{
    if (timer_)
        clock_.cancel(*timer_);
}

void AudioFlowGuard::start(QObject* context, std::function<void()> onTick)
{
    if (timer_)
        return;
    noteFeed();
    timer_ = clock_.every(kTickSeconds, context, std::move(onTick));
}

AudioFlowGuard::Remedy AudioFlowGuard::decide(bool monitoring, bool running, bool externalFeed)
{
    if (!monitoring && !running)
        return Remedy::None;
    const double now = clock_.now();
    // Both limits are strict, and the initial heal time of minus infinity lets the first remedy
    // through.
    if (now - lastFeedDate() > kSilenceSeconds && now - lastHeal_ > kHealGapSeconds) {
        lastHeal_ = now;
        return externalFeed ? Remedy::BackToOwnTap : Remedy::RebuildTap;
    }
    return Remedy::None;
}
