// The replay's reading task on a virtual clock: block sizes, the half-duration pacing, the
// 2-s tail, cancellation and the ways a file can end early.
#include "Following/ReplayReading.h"
#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Media/FakeMedia.h"
#include "TestSupport.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <vector>

namespace {
// hooks() captures this, so a Recorder must outlive the reading it is handed to and stay where it
// is. The tests declare it before the ReplayReading, so it is destroyed after it.
struct Recorder {
    VirtualClock* clock = nullptr;
    std::vector<int> frames;
    std::vector<double> times;
    std::vector<float> firstSamples;
    double finishedAt = -1;
    // A count rather than a flag, so that a second call of the finish hook shows up.
    int finishedCount = 0;

    ReplayReading::Hooks hooks()
    {
        return {[this](const float* samples, int n, double) {
                    frames.push_back(n);
                    times.push_back(clock->now());
                    firstSamples.push_back(samples[0]);
                },
                [this] {
                    finishedAt = clock->now();
                    ++finishedCount;
                }};
    }
};

QString logText()
{
    // Flushing first brings lines still waiting in the log into the file before it is read.
    SyncLog::flush();
    return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
}
} // namespace

TEST(ReplayReading, PacesGeneratedWavFilesAtTwiceRealTime)
{
    // Blocks hold 4800 frames and the last one takes the rest: 480000 is 100 full blocks, 10000 is
    // 4800 + 4800 + 400, and 16001 is three full blocks (14400) + 1601.
    struct Case {
        const char* name;
        int rate;
        int64_t frames;
        int expectedBuffers;
        int lastBuffer;
    } cases[] = {
        {"ten seconds", 48000, 480000, 100, 4800},
        {"ten thousand frames", 48000, 10000, 3, 400},
        {"16 kHz, odd length", 16000, 16001, 4, 1601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestSupport::home() + QStringLiteral("/replay.wav");
        ASSERT_TRUE(
            WavFile::write(path, c.rate, 1, c.frames, [&](int64_t i, int) { return WavFile::sine(i, c.rate, 300); }));
        VirtualClock clock;
        Recorder rec{&clock};
        ReplayReading reading(clock, AudioFileReader::make(), path, rec.hooks());
        reading.start();

        // Run the clock in small steps so every wait is seen where it falls.
        for (int i = 0; i < 20000 && rec.finishedCount == 0; ++i)
            clock.advance(0.001);
        // The loop above also ends when its 20000 steps, 20 s of virtual time, run out. The
        // longest case needs 10 / 2 + 2 = 7 s, so a count of 0 here means the reading never
        // finished.
        ASSERT_EQ(rec.finishedCount, 1);
        ASSERT_EQ(int(rec.frames.size()), c.expectedBuffers);
        for (int i = 0; i + 1 < c.expectedBuffers; ++i)
            EXPECT_EQ(rec.frames[size_t(i)], ReplayReading::kFramesPerRead);
        EXPECT_EQ(rec.frames.back(), c.lastBuffer);

        // Each block follows the previous one after half the previous block's duration.
        double expectedAt = 0;
        for (size_t i = 0; i < rec.times.size(); ++i) {
            // The clock moves in 1 ms steps, so a block may be seen up to one step late; the
            // tolerance is just above that.
            EXPECT_NEAR(rec.times[i], expectedAt, 0.0011) << "block " << i;
            // The pause depends on the file's rate: 4800 frames last 0.1 s at 48 kHz and give 0.05
            // s, but 0.3 s at 16 kHz and give 0.15 s.
            expectedAt += rec.frames[i] / double(c.rate) * 0.5;
        }
        // The tail starts after the last pause and lasts 2 s.
        EXPECT_NEAR(rec.finishedAt, c.frames / double(c.rate) * 0.5 + 2.0, 0.0011);
    }
}

TEST(ReplayReading, LastPauseOfTenThousandFramesIsAboutFourMilliseconds)
{
    // 400 / 48000 is 8.33 ms of sound, and half of that is 4.17 ms.
    EXPECT_NEAR(ReplayReading::pauseAfter(400, 48000), 0.0041667, 1e-6);
    EXPECT_DOUBLE_EQ(ReplayReading::pauseAfter(4800, 48000), 0.05);
}

TEST(ReplayReading, EndsEarlyWithoutTailWhenCancelledOrUnopenable)
{
    // The three parts below share this clock and it never goes back, so the later ones compare
    // with a time they noted, not with zero.
    VirtualClock clock;
    {
        Recorder rec{&clock};
        FakeAudioFileReader::Script script;
        script.frames = 480000;
        ReplayReading reading(clock, std::make_unique<FakeAudioFileReader>(script), QStringLiteral("/x.wav"),
                              rec.hooks());
        reading.start();
        // One big step is enough: the pauses set while the clock advances also run out within the
        // same call, each at its own time.
        clock.advance(1.0);
        const size_t before = rec.frames.size();
        EXPECT_EQ(before, 21u); // blocks at 0, 0.05, ..., 1.0
        const double cancelledAt = clock.now();
        reading.cancel();
        EXPECT_EQ(rec.finishedCount, 1);
        // cancel() calls the finish hook before it returns, at the same virtual time, so no 2-s
        // tail was waited for.
        EXPECT_DOUBLE_EQ(rec.finishedAt, cancelledAt);
        // Ten seconds is more than the 4 s of reading left plus the tail, so a wait that survived
        // the cancel would show as another block or a second finish.
        clock.advance(10);
        EXPECT_EQ(rec.frames.size(), before);
        EXPECT_EQ(rec.finishedCount, 1);
        EXPECT_EQ(clock.pendingCount(), 0);
        // The blocks came in file order.
        for (size_t i = 0; i < rec.firstSamples.size(); ++i)
            EXPECT_EQ(rec.firstSamples[i], float(i * 4800));
    }
    {
        Recorder rec{&clock};
        FakeAudioFileReader::Script script;
        script.failOpen = true;
        ReplayReading reading(clock, std::make_unique<FakeAudioFileReader>(script), QStringLiteral("/gone.wav"),
                              rec.hooks());
        reading.start();
        // The clock has not moved since start(), so a failed open is reported from within start()
        // itself.
        EXPECT_EQ(rec.finishedCount, 1);
        EXPECT_TRUE(rec.frames.empty());
        EXPECT_TRUE(logText().contains(QStringLiteral("REPLAY cannot open file")));
    }
    {
        // The real reader on a file that is not there.
        Recorder rec{&clock};
        ReplayReading reading(clock, AudioFileReader::make(), TestSupport::home() + QStringLiteral("/none.m4a"),
                              rec.hooks());
        const double t0 = clock.now();
        reading.start();
        EXPECT_EQ(rec.finishedCount, 1);
        EXPECT_DOUBLE_EQ(rec.finishedAt, t0);
    }
}

TEST(ReplayReading, AReadErrorOrAnEmptyBlockEndsTheReadingWithTheTail)
{
    // In both cases the sound gives out after 9600 frames, which is two blocks of 4800, although
    // more was announced or expected.
    struct Case {
        const char* name;
        FakeAudioFileReader::Script script;
        int buffers;
    } cases[] = {
        {"read error at the third block", {48000, 48000, false, 9600, -1}, 2},
        {"the file is shorter than it claims", {48000, 9600, false, -1, 48000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        Recorder rec{&clock};
        ReplayReading reading(clock, std::make_unique<FakeAudioFileReader>(c.script), QStringLiteral("/x.wav"),
                              rec.hooks());
        reading.start();
        // Two pauses of 0.05 s lead to the failing third read at 0.1 s, and the tail runs from
        // there to 2.1 s. This stops 1 ms short of it, and the next step goes 1 ms past.
        clock.advance(0.1 + 1.999);
        EXPECT_EQ(int(rec.frames.size()), c.buffers);
        EXPECT_EQ(rec.finishedCount, 0);
        clock.advance(0.002);
        EXPECT_EQ(rec.finishedCount, 1);
    }
}

TEST(ReplayReading, ReadsOnItsOwnThreadAndStopsFromAnother)
{
    FakeAudioFileReader::Script script;
    // Ten minutes of sound take five minutes to read at double speed, so only the cancel can end
    // this reading in the time the test allows.
    script.frames = 48000 * 600;
    QThread worker;
    worker.start();
    // The hooks write these on the worker thread while the test polls them from the main one,
    // hence the atomics.
    std::atomic<int> delivered{0};
    std::atomic<bool> finished{false};
    // Starts true and is only ever cleared, so a single hook call on the main thread is enough to
    // fail the check.
    std::atomic<bool> offMain{true};
    QThread* mainThread = QThread::currentThread();
    auto* reading
        = new ReplayReading(Clock::system(), std::make_unique<FakeAudioFileReader>(script), QStringLiteral("/x.wav"),
                            {[&](const float*, int, double) {
                                 if (QThread::currentThread() == mainThread)
                                     offMain = false;
                                 ++delivered;
                             },
                             [&] {
                                 if (QThread::currentThread() == mainThread)
                                     offMain = false;
                                 finished = true;
                             }});
    // The move comes before start(), so that the first block is already delivered on the worker.
    // Qt moves only objects without a parent, which is why none is given.
    reading->moveToThread(&worker);
    reading->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delivered.load() >= 3; }));
    reading->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.load(); }, 1000));
    EXPECT_TRUE(offMain.load());
    // At 0.05 s a block, 100 blocks would take about 5 s; the cancel comes after about three.
    EXPECT_LT(delivered.load(), 100);
    // The object is deleted on the thread it lives on, and the call blocks until that is done,
    // since the hooks refer to locals of this test. It must come before quit(): with no event loop
    // left to run it, the call would never return.
    QMetaObject::invokeMethod(
        reading, [reading] { delete reading; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}
