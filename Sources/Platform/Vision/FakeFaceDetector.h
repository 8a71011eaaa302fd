#pragma once
// A scripted face detector for tests: answers from a list (the last answer repeats), counts its
// calls and can hold a detection until the test lets it go, to show a detection still running.
#include "Vision/FaceDetector.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class FakeFaceDetector : public FaceDetector {
public:
    // One face whose box is centred on `x` (a share of the width), without landmarks.
    static DetectedFace faceAt(double x, double width = 0.2)
    {
        return {QRectF(x - width / 2, 0.3, width, width), std::nullopt};
    }

    void script(std::deque<std::vector<DetectedFace>> answers)
    {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    // While held, detect() waits until release().
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits (bounded) until `n` detections have started; true when they did.
    bool waitForCalls(int n, int timeoutMs = 10000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_ >= n; });
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    cv::Size lastSize() const
    {
        std::lock_guard lock(mutex_);
        return lastSize_;
    }

    std::vector<DetectedFace> detect(const cv::Mat& bgra) override
    {
        std::unique_lock lock(mutex_);
        ++calls_;
        lastSize_ = bgra.size();
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        if (answers_.empty())
            return {};
        std::vector<DetectedFace> answer = answers_.front();
        if (answers_.size() > 1)
            answers_.pop_front();
        return answer;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<DetectedFace>> answers_;
    bool held_ = false;
    int calls_ = 0;
    cv::Size lastSize_;
};
