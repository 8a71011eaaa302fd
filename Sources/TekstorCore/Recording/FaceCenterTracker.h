#pragma once
// Where the speaker's face is across the picture, for the crop of the narrow recording frames: a
// smoothed horizontal centre that stays put while a take is recorded and goes back to the middle
// when the camera or the frame changes. The detection that moves it comes with the frame
// pipeline.
//
// Threads: any; every field is guarded by one lock.
#include <mutex>

class FaceCenterTracker {
public:
    // 0 is the left edge, 1 the right; 0.5 until a face was seen.
    double centerX() const;
    // Frozen for a take: the centre does not move.
    void setLocked(bool locked);
    bool locked() const;
    // Back to the middle, unfrozen, no face seen, counting frames from 0 (after a camera or aspect
    // change). A running detection keeps its busy mark until it ends.
    void reset();

private:
    mutable std::mutex lock_;
    double centerX_ = 0.5;
    bool locked_ = false;
    bool busy_ = false;
    int tick_ = 0;
    bool seenFace_ = false;
};
