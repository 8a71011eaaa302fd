#include "Recording/FaceCenterTracker.h"

double FaceCenterTracker::centerX() const
{
    std::lock_guard lock(lock_);
    return centerX_;
}

void FaceCenterTracker::setLocked(bool locked)
{
    std::lock_guard lock(lock_);
    locked_ = locked;
}

bool FaceCenterTracker::locked() const
{
    std::lock_guard lock(lock_);
    return locked_;
}

void FaceCenterTracker::reset()
{
    std::lock_guard lock(lock_);
    centerX_ = 0.5;
    locked_ = false;
    seenFace_ = false;
    tick_ = 0;
}
