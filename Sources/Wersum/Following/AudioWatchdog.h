#pragma once
// The older recogniser's watchdog: voice is heard (a buffer above half scale) but no result
// has come for more than 8 s. Firing moves the last-result time to now, so it fires at most
// once per 8 s.
namespace AudioWatchdog {
constexpr double kVoiceLevel = 0.5;
constexpr double kSilentSeconds = 8.0;

inline bool fire(double bufferLevel, double now, double& lastResultDate)
{
    if (bufferLevel > kVoiceLevel && now - lastResultDate > kSilentSeconds) {
        lastResultDate = now;
        return true;
    }
    return false;
}
} // namespace AudioWatchdog
