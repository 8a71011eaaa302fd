#pragma once
// Runs a block of platform calls and turns a platform exception raised inside it into an
// ordinary error value. Only PlatformException is caught; anything else travels on.
#include <functional>
#include <stdexcept>
#include <string>

// What our platform layer throws where the underlying library reports a fault in the middle
// of a multi-step call (tap installation, capture configuration).
class PlatformException : public std::exception {
public:
    explicit PlatformException(std::string name, std::string reason = {})
        : name_(std::move(name))
        , reason_(std::move(reason))
    {
    }
    const std::string& name() const noexcept { return name_; }
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return reason_.empty() ? name_.c_str() : reason_.c_str(); }

private:
    std::string name_;
    std::string reason_;
};

struct PlatformError {
    static constexpr const char* kDomain = "tekstor.platform-exception";
    std::string domain;
    int code = 0;
    std::string description;
};

namespace PlatformExceptionGuard {
// Returns true when the block ran to its end. On a PlatformException returns false and, when
// `error` is given, fills it (guard domain, code 1, the reason or else the name).
bool catchException(const std::function<void()>& block, PlatformError* error = nullptr);
} // namespace PlatformExceptionGuard
