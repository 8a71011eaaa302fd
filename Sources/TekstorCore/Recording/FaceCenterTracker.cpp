/*
 * Turns a stream of offered frames into one smoothed horizontal position. maybeDetect counts
 * frames and queues the work, detectOn runs the detection and blends its answer into the centre
 * that centerX returns. busy_ is set under the lock before queuing and cleared when detectOn
 * finishes, so slow detections never pile up.
 */
#include "Recording/FaceCenterTracker.h"

#include <algorithm>
#include <cmath>

FaceCenterTracker::FaceCenterTracker(Detect detect)
    : detect_(std::move(detect))
{
}

FaceCenterTracker::~FaceCenterTracker() { gone_ = true; }

void FaceCenterTracker::setDetect(Detect detect)
{
    std::lock_guard guard(lock_);
    detect_ = std::move(detect);
}

void FaceCenterTracker::maybeDetect(const cv::Mat& frame)
{
    {
        std::lock_guard guard(lock_);
        if (locked_)
            return;
        ++tick_;
        // A chance that comes while busy is dropped, not postponed; the next one is eight counted
        // frames later.
        if (tick_ % kEvery != 0 || busy_)
            return;
        busy_ = true;
    }
    detectQueue_.async([this, frame] { detectOn(frame); });
}

void FaceCenterTracker::detectOn(const cv::Mat& frame)
{
    if (gone_)
        return;
    Detect detect;
    {
        std::lock_guard guard(lock_);
        detect = detect_;
    }
    std::optional<double> x;
    if (detect && !frame.empty())
        x = detect(frame);
    std::lock_guard guard(lock_);
    // A NaN would pass through the clamp and stay in the running average.
    if (x && std::isfinite(*x) && !locked_) {
        const double at = std::clamp(*x, 0.0, 1.0);
        // The first face sets the centre outright, later ones pull it a quarter of the way: from
        // 0.5, a face at 0.9 gives 0.6.
        if (seenFace_)
            centerX_ = 0.25 * at + 0.75 * centerX_;
        else {
            centerX_ = at;
            seenFace_ = true;
        }
    }
    busy_ = false;
}

double FaceCenterTracker::centerX() const
{
    std::lock_guard guard(lock_);
    return centerX_;
}

void FaceCenterTracker::setLocked(bool locked)
{
    std::lock_guard guard(lock_);
    locked_ = locked;
}

bool FaceCenterTracker::locked() const
{
    std::lock_guard guard(lock_);
    return locked_;
}

void FaceCenterTracker::reset()
{
    std::lock_guard guard(lock_);
    centerX_ = 0.5;
    locked_ = false;
    seenFace_ = false;
    tick_ = 0;
}

void FaceCenterTracker::drain() { detectQueue_.drain(); }
