/*
 * Drives a frame pipeline from the test thread against a fake movie writer, a fake face detector
 * and a clock that moves only when a test moves it. A rig owns these parts: a test edits the
 * settings, begins a take, offers video frames and sound blocks with capture times, then reads
 * what the writer received and what the pipeline counted. Neutral frames reach the writer within
 * the call, while frames needing picture work are rendered on a queue, so tests of that path end
 * the take before judging its results. Previews, measurement images, warnings and timeouts come
 * back through callbacks that the rig records or the test supplies.
 */
#include "Recorder/FramePipeline.h"
#include "Recorder/FaceDetection.h"

#include "Media/FakeMovieWriter.h"
#include "Vision/BgraImage.h"
#include "Vision/FakeFaceDetector.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// 64 by 36 is 16:9, so a wide take needs no crop, and 36 lines is below the preview's 480, so no
// scaling interferes either.
constexpr int kW = 64, kH = 36;

// The scalar is in blue, green, red, alpha order, with alpha fully opaque.
cv::Mat plainFrame(uchar grey = 120) { return cv::Mat(kH, kW, CV_8UC4, cv::Scalar(grey, grey, grey, 255)); }

// A frame whose blue channel counts the columns up from 0 to 255 (so a crop shows where it was
// taken); green 100, red 60.
cv::Mat columnRamp(int w, int h)
{
    // The width must be at least 2, because the ramp divides by w - 1. At 1920 columns one step of
    // blue spans about 7.5 columns, so blue places a crop edge only roughly.
    cv::Mat m(h, w, CV_8UC4);
    // col() returns a view onto the same pixels, so setTo writes into m itself.
    for (int x = 0; x < w; ++x)
        m.col(x).setTo(cv::Scalar(x * 255.0 / (w - 1), 100, 60, 255));
    return m;
}

// The pipeline as the capture queue drives it, with the capture clock, the timers and the
// outputs in the test's hands. The test thread plays the capture queue.
struct Rig {
    // Without a detector the tracker gets an empty function, which suffices for tests that do not
    // depend on a face.
    explicit Rig(FaceCenterTracker::Detect detect = {})
        : tracker(std::move(detect))
        , pipeline(
              tracker, [this] { return now; },
              [this](double seconds, std::function<void()> work) {
                  // Timers are only stored. Nothing times out until a test calls the stored work
                  // itself, so no test has to wait for real seconds.
                  timers.push_back({seconds, std::move(work)});
              },
              {[this](const QImage& image) { previews.push_back(image); },
               [this](const QString& text) { warnings.push_back(text); }})
    {
        // Settings not named here keep their defaults, which leave the picture neutral; the tests
        // of the direct path depend on that.
        FramePipeline::Settings s;
        s.width = kW;
        s.height = kH;
        pipeline.setSettings(s);
    }

    FakeMovieWriter* begin() { return begin(FakeMovieWriter::Script()); }
    // The writer takes its size from the settings at this moment, so a change of width or aspect
    // has to come before begin().
    FakeMovieWriter* begin(FakeMovieWriter::Script script)
    {
        MovieSettings m;
        m.width = pipeline.settings().width;
        m.height = pipeline.settings().height;
        auto w = std::make_unique<FakeMovieWriter>(m, script);
        // The raw pointer is taken before ownership moves into the pipeline. It stays valid
        // because endTake() hands the same object back and `ended` then holds it.
        writer = w.get();
        pipeline.beginTake(std::move(w));
        return writer;
    }
    // Ends the take; the writer stays here for the test to look at.
    FramePipeline::TakeCounts end()
    {
        FramePipeline::TakeCounts counts;
        // Call this once per begin(). A second call would get null from endTake(), and assigning
        // that destroys the writer `writer` still points to. The counts are those of the finished
        // take, with queued renders already included.
        ended = pipeline.endTake(&counts);
        return counts;
    }
    // A render held by a test never outlives it.
    ~Rig()
    {
        // The destructor's body runs before the members are destroyed, so a render blocked on the
        // pool is let go before the pipeline that runs it is torn down.
        if (writer)
            writer->releasePool();
    }
    // Edits a copy of the current settings and sets it back whole, so fields the edit leaves alone
    // keep their values.
    void change(const std::function<void(FramePipeline::Settings&)>& edit)
    {
        FramePipeline::Settings s = pipeline.settings();
        edit(s);
        pipeline.setSettings(s);
    }
    // A frame taken at the capture clock's now.
    void frame(const cv::Mat& m) { pipeline.videoFrame(m, now); }
    // The same once the processing queue has room, as a camera slower than the renders would.
    void frameWhenFree(const cv::Mat& m)
    {
        // Waits until all places are free, not just one, so the previous render has finished. It
        // gives up after 10000 sleeps of at least a millisecond and offers the frame anyway; a
        // stuck render then shows up as a failed expectation instead of a hang.
        for (int i = 0; i < 10000 && pipeline.freeProcessingPlaces() < FramePipeline::kProcessingPlaces; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame(m);
    }
    // Times are in seconds from the take's zero, not capture clock values. For processed frames
    // call end() first, or renders may still be missing.
    std::vector<double> writtenTimes() const
    {
        std::vector<double> t;
        for (const auto& v : writer->video())
            t.push_back(v.seconds);
        return t;
    }

    // One delayed call the pipeline asked for: the delay it wanted and what to run when that has
    // passed.
    struct Timer {
        double seconds;
        std::function<void()> work;
    };
    // Starting well away from zero keeps clock times and take times apart: a frame written at 500
    // instead of 0 would fail at once.
    double now = 500.0;
    std::vector<Timer> timers;
    std::vector<QImage> previews;
    std::vector<QString> warnings;
    // Declared before the pipeline, which is built with it, so it is constructed first and
    // destroyed last. The same goes for the clock and the lists above, which the pipeline's
    // callbacks use.
    FaceCenterTracker tracker;
    FramePipeline pipeline;
    // Does not own the writer: the pipeline does during a take, and `ended` does afterwards.
    FakeMovieWriter* writer = nullptr;
    std::unique_ptr<MovieWriter> ended;
};

TEST(FramePipelineTest, TheGateKeepsFramesAtTheTargetRate)
{
    struct Case {
        int target;
        double spacing;
        int gated; // of 10 frames
    };
    // At 25 fps the nominal gap is 40 ms, yet frames 33 ms apart all pass, so the gate tolerates
    // early arrivals. Frames 20 ms apart are too close: number 0 is kept, 1 gated, 2 kept at 40
    // ms, and so on, giving 5 of 10. At 50 fps the same 20 ms is exactly the target gap.
    const Case cases[] = {{25, 0.020, 5}, {25, 0.033, 0}, {30, 0.0167, 5}, {50, 0.020, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.change([&](auto& s) { s.targetFPS = c.target; });
        rig.begin();
        for (int i = 0; i < 10; ++i, rig.now += c.spacing)
            rig.frame(plainFrame());
        const auto counts = rig.pipeline.counts();
        EXPECT_EQ(counts.videoGated, c.gated) << c.target << " fps at " << c.spacing;
        EXPECT_EQ(counts.videoFrameCount, 10 - c.gated) << c.target << " fps at " << c.spacing;
        // Gated frames still count as seen, so seen equals written plus gated here.
        EXPECT_EQ(counts.videoSeen, 10);
        const auto times = rig.writtenTimes();
        ASSERT_FALSE(times.empty());
        EXPECT_DOUBLE_EQ(times[0], 0.0);
        if (c.gated == 5)
            EXPECT_NEAR(times[1], 2 * c.spacing, 1e-9) << "every second frame";
    }
}

TEST(FramePipelineTest, TheTakeStartsAtTheFirstFrameAndLateFramesAreClampedOrDropped)
{
    struct Case {
        double firstAge; // how long before the clock's now the first frame was taken
        bool written;
    };
    // The take's zero is the clock's now when the first frame arrives, not the frame's own capture
    // time. A frame 0.3 s old lies at -0.3 and is moved to 0, one at exactly -0.5 is still kept,
    // and one at -0.6 is dropped.
    for (const Case c : {Case{0.3, true}, Case{0.6, false}, Case{0.5, true}}) {
        Rig rig;
        rig.begin();
        rig.pipeline.videoFrame(plainFrame(), rig.now - c.firstAge);
        // The writer started with the first frame, whether or not that frame was kept.
        EXPECT_EQ(rig.writer->status(), MovieWriter::Status::writing) << c.firstAge;
        const auto times = rig.writtenTimes();
        EXPECT_EQ(times.size(), c.written ? 1u : 0u) << c.firstAge;
        if (c.written)
            EXPECT_DOUBLE_EQ(times[0], 0.0) << c.firstAge;
        // A frame dropped for its age is not counted as seen, unlike a gated one.
        EXPECT_EQ(rig.pipeline.counts().videoSeen, c.written ? 1 : 0) << c.firstAge;
    }
    // Base and first capture time differ by the 0.3 s of the first case, which shows that the base
    // comes from the clock.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("REC session base=500.000000s firstPTS=499.700000s")));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("REC pierwsza klatka 64x36")));
}

TEST(FramePipelineTest, SoundIsDelayedByTheWholeMillisecondsOfTheOffsetAndNothingBeforeTheFirstFrame)
{
    Rig rig;
    // The fraction is cut off, not rounded: 140.9 delays sound by 140 ms, where rounding would
    // give 141.
    rig.change([](auto& s) { s.avSyncMs = 140.9; });
    rig.begin();
    const std::vector<float> sound(1024, 0.25f);
    const PcmView block = PcmView::monoFloat(sound.data(), 1024);
    // Both blocks are refused because no video frame has set the take's zero yet. Their own times
    // do not matter: even the one stamped with now is turned away.
    rig.pipeline.audioBuffer(block, rig.now - 0.1);
    rig.pipeline.audioBuffer(block, rig.now);
    EXPECT_EQ(rig.pipeline.counts().audioBeforeVideo, 2);
    EXPECT_TRUE(rig.writer->audio().empty());

    rig.frame(plainFrame());
    rig.pipeline.audioBuffer(block, rig.now + 0.5);
    rig.pipeline.audioBuffer(block, rig.now - 0.2); // captured before the take's zero: at zero
    rig.pipeline.audioBuffer(block, rig.now - 0.7); // far before it: dropped
    const auto audio = rig.writer->audio();
    ASSERT_EQ(audio.size(), 2u);
    // 0.5 s after zero plus the 0.140 s delay.
    EXPECT_NEAR(audio[0].seconds, 0.640, 1e-9);
    // The clamp comes before the delay: -0.2 becomes 0, then 0.140 is added. Adding first would
    // give -0.06, and clamping that would put the block at 0.
    EXPECT_NEAR(audio[1].seconds, 0.140, 1e-9);
    const auto counts = rig.pipeline.counts();
    EXPECT_EQ(counts.audioSampleCount, 2);
    EXPECT_EQ(counts.audioNonSilent, 2);
    // The block dropped for its age does not land in this counter, which is still at the two from
    // before the first frame.
    EXPECT_EQ(counts.audioBeforeVideo, 2);
}

TEST(FramePipelineTest, ASilentMicrophoneIsReportedOnceAfter280Buffers)
{
    const std::vector<float> silent(1024, 0.0f);
    std::vector<float> sound(1024, 0.0f);
    // The only signal is a single quiet sample deep inside the buffer, so a check of just the
    // first samples would take this buffer for silence.
    sound[700] = 0.01f;
    struct Case {
        int buffers;
        int signalAt; // index of the one buffer with signal, -1 for none
        bool warned;
    };
    // 280 silent buffers are tolerated and the 281st brings the warning. The 600 buffer case shows
    // it is not repeated, and one buffer with signal at index 100 is enough to prevent it for the
    // 500 that follow.
    for (const Case c : {Case{280, -1, false}, Case{281, -1, true}, Case{600, -1, true}, Case{600, 100, false}}) {
        Rig rig;
        rig.begin();
        rig.frame(plainFrame());
        for (int i = 0; i < c.buffers; ++i)
            rig.pipeline.audioBuffer(PcmView::monoFloat(i == c.signalAt ? sound.data() : silent.data(), 1024),
                                     rig.now + i * 0.021);
        EXPECT_EQ(rig.warnings.size(), c.warned ? 1u : 0u) << c.buffers << " buffers";
        if (c.warned)
            EXPECT_EQ(rig.warnings.front(),
                      QStringLiteral("Mikrofon nie nagrywa dźwięku. Zatrzymaj nagranie i wybierz inny mikrofon."));
    }
    // The log gathers lines from all four cases; two of them warn, hence two equal lines, both
    // naming 281 even where 600 buffers came.
    const QStringList log = logMessages();
    EXPECT_EQ(log.filter(QStringLiteral("REC CISZA")),
              QStringList(2, QStringLiteral("REC CISZA: 281 buforów bez sygnału")));
}

TEST(FramePipelineTest, ANeutralWideFrameGoesStraightInAndAnyChangedSettingSendsTheNextOneToProcessing)
{
    const std::vector<std::pair<const char*, std::function<void(FramePipeline::Settings&)>>> changes = {
        {"filter", [](auto& s) { s.filter = FilterKind::sepia; }},
        {"tune", [](auto& s) { s.tune.exposure = 0.5; }},
        {"edge fade", [](auto& s) { s.edgeFade.strength = 0.5; }},
        {"aspect",
         [](auto& s) {
             // Aspect and width have to change together: a square crop of a 36 line frame is 36
             // wide.
             s.aspectRatio = AspectRatio::square;
             s.width = 36;
         }},
    };
    for (const auto& [what, change] : changes) {
        Rig rig;
        rig.begin();
        const cv::Mat camera = columnRamp(kW, kH);
        rig.frame(camera);
        // A pool frame is requested only for rendering, so zero requests proves that the camera
        // picture went to the writer directly.
        EXPECT_EQ(rig.writer->poolAsked(), 0) << what;
        ASSERT_EQ(rig.writer->video().size(), 1u) << what;
        EXPECT_EQ(cv::norm(rig.writer->video()[0].frame, camera, cv::NORM_INF), 0) << what;

        rig.change(change);
        rig.now += 0.04;
        if (rig.pipeline.settings().width != kW) {
            // A new frame size comes with a new capture configuration, and so with a new take.
            rig.end();
            rig.begin();
        }
        rig.frame(camera);
        // The render runs on the queue, so the take is ended before the video is read; otherwise
        // the processed frame might not be there yet.
        rig.end();
        // One request in both branches: the same writer had none before the change, and after a
        // change of width this is a fresh writer.
        EXPECT_EQ(rig.writer->poolAsked(), 1) << what;
        const auto video = rig.writer->video();
        ASSERT_FALSE(video.empty()) << what;
        const cv::Mat& processed = video.back().frame;
        EXPECT_EQ(processed.size(), cv::Size(rig.pipeline.settings().width, kH)) << what;
        if (processed.size() == camera.size())
            EXPECT_GT(cv::norm(processed, camera, cv::NORM_INF), 0) << what << ": the picture was worked on";
    }
}

TEST(FramePipelineTest, AThirdFrameWhileTwoAreRenderingIsDropped)
{
    Rig rig;
    rig.change([](auto& s) { s.filter = FilterKind::vignette; });
    FakeMovieWriter* w = rig.begin();
    // Must be set before the first frame is offered, or a render could finish and free its place
    // before the third frame arrives.
    w->holdPool();
    for (int i = 0; i < 3; ++i, rig.now += 0.04)
        rig.frame(plainFrame());
    // One render waits for its pool frame, the next waits behind it on the serial queue.
    ASSERT_TRUE(w->waitForPoolAsked(1));
    // The overflow is counted during the call that offers the frame, so it can be read while both
    // renders are still held up.
    EXPECT_EQ(rig.pipeline.counts().videoOverflow, 1);
    EXPECT_EQ(rig.pipeline.freeProcessingPlaces(), 0);
    // Has to come before end(), which lets the two accepted renders finish and would otherwise
    // wait on a held pool.
    w->releasePool();
    const auto counts = rig.end();
    EXPECT_EQ(counts.videoFrameCount, 2);
    EXPECT_EQ(counts.videoOverflow, 1);
    EXPECT_EQ(rig.pipeline.freeProcessingPlaces(), FramePipeline::kProcessingPlaces);
}

TEST(FramePipelineTest, FramesReachTheWriterInTimeOrderAcrossASwitchOfPath)
{
    Rig rig;
    rig.change([](auto& s) { s.tune.contrast = 1.3; });
    FakeMovieWriter* w = rig.begin();
    // The first frame is still being rendered when the tune goes back to neutral and the next
    // frame goes straight in: the late render must not land before it.
    w->holdPool();
    rig.frame(plainFrame());
    // Makes sure the first render is really blocked on the pool before the second frame goes past
    // it, so the order does not depend on thread timing.
    ASSERT_TRUE(w->waitForPoolAsked(1));
    rig.change([](auto& s) { s.tune = ImageTune::neutral; });
    rig.now += 0.04;
    rig.frame(plainFrame());
    w->releasePool();
    const auto counts = rig.end();
    const auto times = rig.writtenTimes();
    // The direct frame at 0.04 is already written when the render for 0 is released. The older
    // time is then refused and counted as a failed append, so the take loses that frame but stays
    // in time order.
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NEAR(times[0], 0.04, 1e-9);
    EXPECT_EQ(counts.videoFrameCount, 1);
    EXPECT_EQ(counts.videoAppendFail, 1);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("REC video append FAIL: bez opisu status=1")));
}

TEST(FramePipelineTest, FailedAppendsAreCountedAndOnlyTheFirstIsLogged)
{
    struct Case {
        const char* what;
        std::function<void(FramePipeline::Settings&)> settings;
        FakeMovieWriter::Script script;
    };
    FakeMovieWriter::Script refusing;
    refusing.failVideoAppends = true;
    FakeMovieWriter::Script noPool;
    noPool.noPool = true;
    const Case cases[] = {
        {"direct, refused", [](auto&) {}, refusing},
        {"processed, refused", [](auto& s) { s.filter = FilterKind::sepia; }, refusing},
        {"cropped, no pool frame",
         [](auto& s) {
             s.aspectRatio = AspectRatio::vertical;
             s.width = 20;
         },
         noPool},
    };
    // First round: the writer is put into its failed state before any frame is offered, so frames
    // are turned away before they are even counted as seen.
    for (const Case& c : cases) {
        Rig rig;
        rig.change(c.settings);
        rig.begin(c.script);
        rig.writer->failFromNow(QStringLiteral("dysk pełny"));
        for (int i = 0; i < 3; ++i, rig.now += 0.04)
            rig.frame(plainFrame());
        const auto counts = rig.end();
        // A writer that failed after starting takes nothing more and the pipeline stops trying.
        EXPECT_EQ(counts.videoSeen, 0) << c.what;
    }
    // Second round: the writer keeps running but refuses each append or has no pool frame, so the
    // pipeline goes on trying and all three frames count as failures.
    for (const Case& c : cases) {
        // The log keeps growing across the cases, so each case compares against the number of
        // lines present before its own take.
        const auto logged = logMessages().filter(QStringLiteral("REC video append FAIL")).size();
        Rig rig;
        rig.change(c.settings);
        rig.begin(c.script);
        for (int i = 0; i < 3; ++i, rig.now += 0.04)
            rig.frameWhenFree(plainFrame());
        const auto counts = rig.end();
        EXPECT_EQ(counts.videoAppendFail, 3) << c.what;
        EXPECT_EQ(counts.videoFrameCount, 0) << c.what;
        EXPECT_EQ(logMessages().filter(QStringLiteral("REC video append FAIL")).size(), logged + 1) << c.what;
    }
}

TEST(FramePipelineTest, AWideTakeWithoutPoolFramesStillWritesTheCameraPicture)
{
    FakeMovieWriter::Script noPool;
    noPool.noPool = true;
    Rig rig;
    rig.change([](auto& s) { s.tune.saturation = 1.5; });
    // The tune calls for rendering, but there is no frame to render into. A wide camera frame
    // already has the take's size, so it can be written untouched; a cropped take has no such
    // fallback and counts a failure instead.
    rig.begin(noPool);
    const cv::Mat camera = columnRamp(kW, kH);
    rig.frame(camera);
    const auto counts = rig.end();
    EXPECT_EQ(counts.videoFrameCount, 1);
    ASSERT_EQ(rig.writer->video().size(), 1u);
    EXPECT_EQ(cv::norm(rig.writer->video()[0].frame, camera, cv::NORM_INF), 0);
}

TEST(FramePipelineTest, TheCropFollowsTheFaceAsFarAsThePictureAllows)
{
    struct Case {
        int w, h;
        AspectRatio aspect;
        double centre;
        QRect crop;
    };
    // Widths and left edges come out even. Vertical from 1080 lines is 607.5 wide, taken down to
    // 606. Centred on 0.8 of 1920, that is 1536 - 303 = 1233, taken down to 1232. At 1.0 the left
    // edge would be 1617 and is held at 1920 - 606 = 1314. A wide crop is the whole picture,
    // wherever the face is.
    const Case cases[] = {
        {1920, 1080, AspectRatio::vertical, 0.5, QRect(656, 0, 606, 1080)},
        {1920, 1080, AspectRatio::vertical, 0.8, QRect(1232, 0, 606, 1080)},
        {1920, 1080, AspectRatio::vertical, 1.0, QRect(1314, 0, 606, 1080)},
        {1920, 1080, AspectRatio::vertical, 0.0, QRect(0, 0, 606, 1080)},
        {1920, 1080, AspectRatio::square, 0.5, QRect(420, 0, 1080, 1080)},
        {1280, 720, AspectRatio::square, 0.3, QRect(24, 0, 720, 720)},
        {1920, 1080, AspectRatio::wide, 0.8, QRect(0, 0, 1920, 1080)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramePipeline::cropRect(c.w, c.h, c.aspect, c.centre), c.crop)
            << c.w << "x" << c.h << " " << c.aspect.rawValue().toStdString() << " at " << c.centre;
}

TEST(FramePipelineTest, PreviewAndMeasurementShowTheCropWithAndWithoutThePictureWork)
{
    auto faces = std::make_shared<FakeFaceDetector>();
    // A single scripted detection, with the face centred at 0.8 of the width, matching the second
    // crop case above.
    faces->script({{FakeFaceDetector::faceAt(0.8)}});
    Rig rig(FaceDetection::with(faces));
    rig.change([](auto& s) {
        s.aspectRatio = AspectRatio::vertical;
        s.width = 606;
        s.height = 1080;
        s.tune.exposure = 1.0;
        s.filter = FilterKind::vignette;
        s.edgeFade.strength = 1.0;
    });
    const cv::Mat camera = columnRamp(1920, 1080);
    // Eight frames feed the face tracker its first detection: the crop moves to the face at 0.8.
    for (int i = 0; i < 8; ++i)
        rig.frame(camera);
    // Detection does not finish within the frame call, so the tracker is drained before its centre
    // is read.
    rig.tracker.drain();
    ASSERT_DOUBLE_EQ(rig.tracker.centerX(), 0.8);
    EXPECT_EQ(faces->lastSize(), cv::Size(1920, 1080));
    ASSERT_EQ(rig.previews.size(), 4u) << "every second frame";

    QImage measured;
    rig.pipeline.requestRawFrame([&](const QImage& image) { measured = image; });
    // The ninth frame answers the measurement but, being odd, brings no preview; the tenth brings
    // the fifth one.
    rig.frame(camera);
    ASSERT_FALSE(measured.isNull());
    ASSERT_EQ(rig.previews.size(), 4u);
    rig.frame(camera);
    ASSERT_EQ(rig.previews.size(), 5u);
    const QImage preview = rig.previews.back();

    // The measurement frame: the crop at 1232..1837 of 1920, 720 high, untouched colours.
    EXPECT_EQ(measured.size(), QSize(404, 720));
    const cv::Mat m = BgraImage::toMat(measured);
    // Column 1232 of the ramp has blue at about 163.7 and column 1837 about 244.1, so the two
    // edges confirm both where the crop starts and how wide it is.
    EXPECT_NEAR(m.at<cv::Vec4b>(360, 0)[0], 1232 * 255.0 / 1919, 2);
    EXPECT_NEAR(m.at<cv::Vec4b>(360, 403)[0], 1837 * 255.0 / 1919, 2);
    EXPECT_EQ(m.at<cv::Vec4b>(360, 200)[1], 100);

    // The preview: the same crop, 480 lines, brighter for the tune and dark at its edges.
    EXPECT_EQ(preview.size(), QSize(269, 480));
    const cv::Mat p = BgraImage::toMat(preview);
    // The source green is 100 throughout, so a centre above 115 can only come from the exposure,
    // and an edge below half of the centre from the vignette and edge fade.
    EXPECT_GT(p.at<cv::Vec4b>(240, 134)[1], 115);
    EXPECT_LT(p.at<cv::Vec4b>(240, 0)[1], p.at<cv::Vec4b>(240, 134)[1] / 2);
}

TEST(FramePipelineTest, PreviewComesFromEverySecondFrameOfferedAndKeepsItsCountWhileOff)
{
    Rig rig;
    rig.frame(plainFrame());
    rig.frame(plainFrame());
    EXPECT_EQ(rig.previews.size(), 1u);
    EXPECT_EQ(rig.previews.back().size(), QSize(kW, kH)) << "small frames are not enlarged";
    // Frames arriving while the preview is off are not counted as offered. Had they been, the next
    // frame would be the fifth; the count stands at two, so it is the third, and the one after it
    // brings a picture.
    rig.change([](auto& s) { s.previewOn = false; });
    rig.frame(plainFrame());
    rig.frame(plainFrame());
    EXPECT_EQ(rig.previews.size(), 1u);
    rig.change([](auto& s) { s.previewOn = true; });
    rig.frame(plainFrame()); // the third offered: odd
    EXPECT_EQ(rig.previews.size(), 1u);
    rig.frame(plainFrame());
    EXPECT_EQ(rig.previews.size(), 2u);
}

TEST(FramePipelineTest, EachMeasurementRequestTimesOutOnItsOwn)
{
    Rig rig;
    std::vector<std::pair<int, bool>> answers; // request, with a picture
    rig.pipeline.requestRawFrame([&](const QImage& i) { answers.push_back({1, !i.isNull()}); });
    rig.pipeline.requestRawFrame([&](const QImage& i) { answers.push_back({2, !i.isNull()}); });
    ASSERT_EQ(rig.timers.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.timers[0].seconds, 2.0);
    // The first request's time runs out: it gets nothing, and the second keeps waiting.
    rig.timers[0].work();
    rig.frame(plainFrame());
    // The second request was already answered by the frame, so its timer running out later must
    // not add another answer.
    rig.timers[1].work();
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));

    // No frame at all: the answer is a null image, once.
    rig.pipeline.requestRawFrame([&](const QImage& i) { answers.push_back({3, !i.isNull()}); });
    rig.pipeline.videoFrame(cv::Mat(), rig.now); // a frame without a picture leaves it waiting
    rig.timers[2].work();
    // A frame arriving after the timeout finds no request waiting; the size check below would
    // catch a second answer.
    rig.frame(plainFrame());
    EXPECT_EQ(answers.back(), (std::pair<int, bool>{3, false}));
    EXPECT_EQ(answers.size(), 3u);
}

TEST(FramePipelineTest, ATakeFreezesTheFaceAndHandsBackItsWriter)
{
    auto faces = std::make_shared<FakeFaceDetector>();
    faces->script({{FakeFaceDetector::faceAt(0.3)}});
    Rig rig(FaceDetection::with(faces));
    rig.change([](auto& s) {
        // 20 is the even vertical width for 36 lines: 36 * 9 / 16 = 20.25.
        s.aspectRatio = AspectRatio::vertical;
        s.width = 20;
    });
    FakeMovieWriter* w = rig.begin();
    EXPECT_TRUE(rig.tracker.locked());
    // Sixteen frames are twice the eight that bring a first detection outside a take, so zero
    // detector calls shows the lock at work. Each frame is cropped and so rendered, which is why
    // it waits for room.
    for (int i = 0; i < 16; ++i, rig.now += 0.04)
        rig.frameWhenFree(plainFrame());
    rig.tracker.drain();
    EXPECT_EQ(faces->calls(), 0);
    FramePipeline::TakeCounts counts;
    rig.ended = rig.pipeline.endTake(&counts);
    EXPECT_EQ(rig.ended.get(), w);
    EXPECT_FALSE(rig.pipeline.hasWriter());
    EXPECT_FALSE(rig.tracker.locked());
    EXPECT_EQ(counts.videoFrameCount, 16);
    // Sixteen arrivals have fifteen gaps between them, held in milliseconds: 0.04 s is 40.
    EXPECT_EQ(counts.arrivalGaps.size(), 15u);
    EXPECT_NEAR(counts.arrivalGaps.front(), 40.0, 1e-6);
    // After the take the writer gets nothing more, and nothing waits for a take that never began.
    rig.frame(plainFrame());
    EXPECT_EQ(w->video().size(), 16u);
    // With no take running, endTake() returns null, and the counts argument may be left out.
    EXPECT_FALSE(rig.pipeline.endTake());
}

TEST(FramePipelineTest, AWriterThatCannotStartTakesNothing)
{
    FakeMovieWriter::Script failing;
    failing.failStart = true;
    Rig rig;
    rig.begin(failing);
    const std::vector<float> sound(1024, 0.2f);
    // The start fails on the first frame, and later frames do not bring the take to life. Sound is
    // ignored altogether and not even counted as arriving before the video.
    for (int i = 0; i < 5; ++i, rig.now += 0.04) {
        rig.frame(plainFrame());
        rig.pipeline.audioBuffer(PcmView::monoFloat(sound.data(), 1024), rig.now);
    }
    const auto counts = rig.pipeline.counts();
    EXPECT_EQ(rig.writer->status(), MovieWriter::Status::failed);
    EXPECT_EQ(counts.videoSeen, 0);
    EXPECT_EQ(counts.audioSampleCount, 0);
    EXPECT_EQ(counts.audioBeforeVideo, 0);
}

} // namespace
