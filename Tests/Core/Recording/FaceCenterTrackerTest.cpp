/*
 * Checks how a tracker turns a stream of frames into one smoothed horizontal centre while the
 * detection may still be running as further frames come in. A scripted detector gives the answers:
 * a test offers a counted number of identical frames, drains the tracker so that a started
 * detection has ended, then reads the call count or the centre. Tests about overlap keep a strict
 * order: hold, offer, wait until the detector has been entered, act, release, drain.
 */
#include "Recording/FaceCenterTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// A detector the test scripts: answers in turn (the last repeats), and can be held mid-detection.
class ScriptedFaces {
public:
    FaceCenterTracker::Detect detect()
    {
        // The lambda keeps a bare this, so the object must outlive any detection that could still
        // call it.
        return [this](const cv::Mat& frame) -> std::optional<double> {
            std::unique_lock lock(m_);
            ++calls_;
            lastCols_ = frame.cols;
            // The call is counted and announced before the hold takes effect, so waitForCalls()
            // can return while this detection is still stuck on the next line.
            cv_.notify_all();
            // Waiting gives up the mutex, so the test can still call release(), calls() or
            // answer() during a held detection.
            cv_.wait(lock, [&] { return !held_; });
            if (answers_.empty())
                return std::nullopt;
            const auto answer = answers_.front();
            // The last answer stays in the queue: {0.8, 0.2} gives 0.8, 0.2, 0.2 and so on.
            if (answers_.size() > 1)
                answers_.pop_front();
            return answer;
        };
    }
    void answer(std::deque<std::optional<double>> a)
    {
        std::lock_guard lock(m_);
        answers_ = std::move(a);
    }
    void hold()
    {
        std::lock_guard lock(m_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    bool waitForCalls(int n)
    {
        std::unique_lock lock(m_);
        // Counts calls since construction, so a second detection is awaited with 2. The time limit
        // turns a detection that never starts into a failed check instead of a hang.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ >= n; });
    }
    int calls()
    {
        std::lock_guard lock(m_);
        return calls_;
    }
    int lastCols()
    {
        std::lock_guard lock(m_);
        return lastCols_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::optional<double>> answers_;
    bool held_ = false;
    int calls_ = 0;
    int lastCols_ = 0;
};

const cv::Mat kFrame(36, 64, CV_8UC4, cv::Scalar::all(90));

void offer(FaceCenterTracker& t, int frames)
{
    for (int i = 0; i < frames; ++i)
        t.maybeDetect(kFrame);
}

TEST(FaceCenterTrackerTest, TriesEveryEighthFrameAndSkipsAChanceWhileADetectionRuns)
{
    ScriptedFaces faces;
    FaceCenterTracker tracker(faces.detect());
    faces.hold();
    offer(tracker, 7);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 0);
    offer(tracker, 1); // the 8th
    ASSERT_TRUE(faces.waitForCalls(1));
    EXPECT_EQ(faces.lastCols(), kFrame.cols);
    // The missed chance is dropped, not postponed: frames 17 to 23 start nothing, and the second
    // call comes only with the 24th.
    offer(tracker, 8); // the 16th comes while the first still runs
    faces.release();
    tracker.drain();
    EXPECT_EQ(faces.calls(), 1);
    offer(tracker, 7);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 1);
    offer(tracker, 1); // the 24th
    tracker.drain();
    EXPECT_EQ(faces.calls(), 2);
}

TEST(FaceCenterTrackerTest, TheFirstFaceMovesTheCentreAtOnceLaterOnesAQuarterOfTheWay)
{
    // A later face moves the centre a quarter of the way: 0.75 * 0.8 + 0.25 * 0.4 = 0.7. An empty
    // answer does not use up the first-face jump, so 0.2 after it is still taken whole.
    struct Case {
        const char* what;
        std::deque<std::optional<double>> answers;
        std::vector<double> centres; // after each detection
    };
    const Case cases[] = {
        {"0.8 then 0.4", {0.8, 0.4}, {0.8, 0.7}},
        {"no face leaves the centre", {std::nullopt, 0.2, std::nullopt}, {0.5, 0.2, 0.2}},
        {"a place off the picture counts as its edge", {1.7}, {1.0}},
    };
    for (const Case& c : cases) {
        ScriptedFaces faces;
        faces.answer(c.answers);
        FaceCenterTracker tracker(faces.detect());
        EXPECT_DOUBLE_EQ(tracker.centerX(), 0.5) << c.what;
        for (double expected : c.centres) {
            offer(tracker, FaceCenterTracker::kEvery);
            // Draining after every round keeps the next chance from being skipped because a
            // detection is still busy.
            tracker.drain();
            EXPECT_NEAR(tracker.centerX(), expected, 1e-12) << c.what;
        }
    }
}

TEST(FaceCenterTrackerTest, AFrozenTrackerKeepsItsCentreAndItsCount)
{
    ScriptedFaces faces;
    faces.answer({0.8, 0.2});
    FaceCenterTracker tracker(faces.detect());
    offer(tracker, 8);
    tracker.drain();
    ASSERT_DOUBLE_EQ(tracker.centerX(), 0.8);

    // Frozen while a detection runs: it ends without moving the centre.
    faces.hold();
    offer(tracker, 8);
    // The freeze must fall inside the detection, so wait until the detector has been entered
    // before locking.
    ASSERT_TRUE(faces.waitForCalls(2));
    tracker.setLocked(true);
    EXPECT_TRUE(tracker.locked());
    faces.release();
    tracker.drain();
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.8);

    // Frames while frozen are not counted: after the freeze the 24th counted frame tries again.
    offer(tracker, 100);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 2);
    tracker.setLocked(false);
    // The count stood at 16 when the freeze began, so these seven frames bring it to 23.
    offer(tracker, 7);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 2);
    offer(tracker, 1);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 3);
    // Gives 0.65. Had the answer that ended during the freeze been applied, the centre would
    // already have been 0.65 and would now be 0.5375.
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.25 * 0.2 + 0.75 * 0.8);
}

TEST(FaceCenterTrackerTest, ResetReturnsToTheMiddleAndCountsAfresh)
{
    ScriptedFaces faces;
    faces.answer({0.3, 0.9});
    FaceCenterTracker tracker(faces.detect());
    // One detection at the 8th frame and four frames towards the next. If the reset kept that
    // count, the second call would come after four more frames.
    offer(tracker, 12);
    tracker.drain();
    tracker.setLocked(true);
    tracker.reset();
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.5);
    EXPECT_FALSE(tracker.locked());
    // Counting starts at 0 again (not at 12), and the next face counts as the first one.
    offer(tracker, 7);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 1);
    offer(tracker, 1);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 2);
    // Taken whole as a first face; a quarter step from 0.5 would give 0.6.
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.9);
}

TEST(FaceCenterTrackerTest, ADetectionRunningAtAResetStaysTheOnlyOne)
{
    ScriptedFaces faces;
    faces.answer({0.6});
    FaceCenterTracker tracker(faces.detect());
    faces.hold();
    offer(tracker, 8);
    ASSERT_TRUE(faces.waitForCalls(1));
    tracker.reset();
    offer(tracker, 8); // a chance, but the first detection is still busy
    faces.release();
    tracker.drain();
    EXPECT_EQ(faces.calls(), 1);
}

} // namespace

namespace {

TEST(FaceCenterTrackerTest, WithoutADetectionTheCentreStaysUntilOneIsSet)
{
    FaceCenterTracker tracker;
    // Passes two chances with no detector set; neither may move the centre or fail.
    offer(tracker, 16);
    tracker.drain();
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.5);
    ScriptedFaces faces;
    faces.answer({0.25});
    tracker.setDetect(faces.detect());
    offer(tracker, 8);
    tracker.drain();
    EXPECT_EQ(faces.calls(), 1);
    EXPECT_DOUBLE_EQ(tracker.centerX(), 0.25);
}

} // namespace
