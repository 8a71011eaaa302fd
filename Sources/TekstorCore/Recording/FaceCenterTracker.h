#pragma once
// Where the speaker's face is across the picture, for the crop of the narrow recording frames:
// a detection every eighth frame offered, on a queue of its own, moving a smoothed centre that
// stays put while a take is recorded.
//
// Threads: maybeDetect() on the capture queue; centerX() from any queue; setLocked() and reset()
// from the recorder's queues. Every field below is guarded by one lock, which is never held
// while a detection runs. Detections run one at a time on "pl.brevik.tekstor.facetrack".
#include "Base/SerialQueue.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class FaceCenterTracker {
public:
    // The horizontal place of the face in a BGRA frame, as a share of the width (the nose when
    // known, else the middle of the face box); none without a face. Runs on the detection queue.
    using Detect = std::function<std::optional<double>(const cv::Mat& frame)>;

    // Frames between two chances of a detection.
    static constexpr int kEvery = 8;

    // Without a detection the centre stays in the middle until one is set.
    explicit FaceCenterTracker(Detect detect = {});
    // A detection still running finishes first; one still queued does nothing.
    ~FaceCenterTracker();
    FaceCenterTracker(const FaceCenterTracker&) = delete;
    FaceCenterTracker& operator=(const FaceCenterTracker&) = delete;

    // Sets the detection of later tries (the recorder's face detector, once it has one).
    void setDetect(Detect detect);

    // Offers a camera frame; returns at once. The frame is shared with the detection, not
    // copied: frames are never written after the camera delivered them.
    void maybeDetect(const cv::Mat& frame);

    // 0 is the left edge, 1 the right; 0.5 until a face was seen.
    double centerX() const;
    // Frozen for a take: frames are not counted, no detection starts, and a running one ends
    // without moving the centre.
    void setLocked(bool locked);
    bool locked() const;
    // Back to the middle, unfrozen, no face seen, counting from 0 (after a camera or aspect
    // change). A running detection keeps its busy mark until it ends.
    void reset();

    // Waits until every detection queued so far has run (tests, take finish).
    void drain();

private:
    void detectOn(const cv::Mat& frame);

    mutable std::mutex lock_;
    double centerX_ = 0.5;
    bool locked_ = false;
    bool busy_ = false;
    int tick_ = 0;
    bool seenFace_ = false;
    Detect detect_;

    std::atomic<bool> gone_{false};
    // Last, so that it stops (and runs what it still holds) while the fields above still exist.
    SerialQueue detectQueue_{QStringLiteral("pl.brevik.tekstor.facetrack")};
};
