// "Auto z kadru": the measurement of the portrait through the real face detector, the turn of the
// detector's boxes, and the run itself on virtual time: five frame requests 120 ms apart, the tune
// handed to the recorder (and stored by the camera recorder), the panel's text and the log line,
// a camera that gives no frames, a panel or recorder gone mid-run, and two runs at once.
#include "Lights/AutoZKadru.h"

#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Recorder/CameraRecorder.h"
#include "TestSupport.h"
#include "Wersum/ShellFakes.h"

#include "Audio/FakeAudioBackend.h"
#include "Capture/FakeCamera.h"
#include "Capture/SyntheticCamera.h"
#include "Vision/BgraImage.h"
#include "Vision/FakeFaceDetector.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <thread>

namespace {

// The picture is read anew on each call. A file that fails to load gives an empty matrix, and the
// check of the size in the first portrait test catches that before it can pass for a detector that
// finds nothing.
cv::Mat portrait()
{
    const QImage image(QStringLiteral(TEKSTOR_TEST_DATA "/faces/astronaut.jpg"));
    return BgraImage::toMat(image);
}

// The picture with every channel multiplied by `factor` in linear light.
cv::Mat scaledLinear(const cv::Mat& bgra, double factor)
{
    // A table with four channels makes cv::LUT use one column per channel, so the colours can be
    // scaled while the alpha goes through another mapping in the same pass.
    cv::Mat lut(1, 256, CV_8UC4);
    for (int v = 0; v < 256; ++v) {
        const double e = v / 255.0;
        // Decodes the sRGB curve, scales, and encodes again on the next line, so a factor means
        // light and not pixel value. With factor 0.5 the value 128 is 0.216 in linear light,
        // becomes 0.108 and comes back as 92, where halving the pixel itself would give 64.
        const double lin = (e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4)) * factor;
        const double out = lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1 / 2.4) - 0.055;
        // saturate_cast rounds and clamps. White times 1.04 comes out near 259 and has to stay
        // 255; a plain conversion to uchar would not clamp it, and the highlights could turn dark.
        const uchar c = cv::saturate_cast<uchar>(out * 255);
        // The fourth column maps each value to itself, which leaves the alpha as it was whatever
        // the factor.
        lut.at<cv::Vec4b>(0, v) = cv::Vec4b(c, c, c, uchar(v));
    }
    cv::Mat out;
    cv::LUT(bgra, lut, out);
    return out;
}

// Five frames of the portrait a little darker and brighter in turn, as a camera's exposure wavers.
std::vector<cv::Mat> portraitFrames(double factor = 1)
{
    // The five factors average 1, and their median is 1 too, so the wavering does not shift the
    // level asked for: portraitFrames(0.5) gives 0.5, 0.48, 0.52, 0.49 and 0.51 of the portrait's
    // light.
    std::vector<cv::Mat> frames;
    for (double f : {1.0, 0.96, 1.04, 0.98, 1.02})
        frames.push_back(scaledLinear(portrait(), f * factor));
    return frames;
}

// Wraps the real Haar detector for the measurement. The maker runs inside the finder and has to
// return a value, so it reports a failure with EXPECT, as ASSERT needs a function that returns
// void. A null detector then leads to no boxes, and the tests that want a face fail with the
// detail already printed.
AutoPomiar::FaceFinder haar()
{
    return AutoZKadru::twarzeZ([] {
        FaceDetectorFailure failure;
        std::unique_ptr<FaceDetector> detector = FaceDetector::makeHaar(&failure, {}, AutoZKadru::kSzukajLinii);
        EXPECT_TRUE(detector) << failure.detail.toStdString();
        return detector;
    });
}

// Flushes before reading, so that lines still on their way to the file are seen. Each line is cut
// after its first "] ", which leaves the message without what stands before it; the tests can then
// compare whole messages.
QStringList logLines()
{
    SyncLog::flush();
    QStringList out;
    for (const QString& l : QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split('\n', Qt::SkipEmptyParts))
        out << l.mid(l.indexOf("] ") + 2);
    return out;
}
// The ^ works only because logLines() has already cut the front of each line.
QStringList tuneLines() { return logLines().filter(QRegularExpression(QStringLiteral("^TUNE auto"))); }

// --- The measurement on the portrait -----------------------------------------------------------------

TEST(AutoZKadruPortrait, FindsTheFaceAndSamplesSkin)
{
    ASSERT_EQ(portrait().size(), cv::Size(432, 243));
    const std::optional<AutoPomiar::Wynik> w = AutoPomiar::zmierz(portraitFrames(), haar());
    ASSERT_TRUE(w);
    // Tells a measurement of the face from one of the middle of the frame, which also gives a
    // result. Without this check the skin limits below could be met by chance from the background.
    EXPECT_TRUE(w->twarz);
    // Skin tones lie around the band the white balance aims for (123° ± 11°).
    EXPECT_GT(w->skoraKat, 95);
    EXPECT_LT(w->skoraKat, 150);
    EXPECT_GT(w->skoraNasycenie, 0.02);
    EXPECT_LT(w->skoraNasycenie, 0.3);
    EXPECT_GT(w->skoraY, 0.05);
    EXPECT_LT(w->skoraY, 0.8);
    // Only the start of the text is fixed, as the numbers after it depend on where the detector
    // puts its box.
    EXPECT_TRUE(w->opis.startsWith(QStringLiteral("Pomiar z twarzy, ekspozycja "))) << w->opis.toStdString();
}

TEST(AutoZKadruPortrait, ADarkerPictureIsBroughtUp)
{
    // One finder serves both measurements, so the amount of light is the only thing that differs
    // between them.
    const AutoPomiar::FaceFinder finder = haar();
    const std::optional<AutoPomiar::Wynik> normal = AutoPomiar::zmierz(portraitFrames(), finder);
    const std::optional<AutoPomiar::Wynik> dark = AutoPomiar::zmierz(portraitFrames(0.5), finder);
    ASSERT_TRUE(normal);
    ASSERT_TRUE(dark);
    EXPECT_TRUE(dark->twarz);
    EXPECT_GT(dark->tune.exposure, 0);
    // Compared with the normal portrait's own correction and not just with zero, because that
    // portrait may need some lift or cut itself.
    EXPECT_GT(dark->tune.exposure, normal->tune.exposure + 0.5);
    // skoraY follows linear light, so half the light has to give about half the value. The
    // tolerance lets the dark result lie between 0.4 and 0.6 of the normal one, which leaves room
    // for a box found in a slightly different place.
    EXPECT_NEAR(dark->skoraY, normal->skoraY / 2, normal->skoraY * 0.1);
}

// Detectors made by the finder (on any thread), scripted alike and kept for a look; the first can
// be made to hold its detection.
struct MadeDetectors {
    // Set `faces` and `holdFirst` before the first search: the maker reads them when a detector is
    // made, so a later change does not reach those already made.
    std::vector<DetectedFace> faces;
    bool holdFirst = false;

    AutoZKadru::MakeDetector maker()
    {
        // The maker keeps a pointer to this object, which therefore has to outlive every finder
        // built from it. The tests declare it before the finder for that reason.
        return [this]() -> std::unique_ptr<FaceDetector> {
            auto d = std::make_unique<FakeFaceDetector>();
            d->script(std::deque<std::vector<DetectedFace>>{faces});
            // Held over both the question whether this is the first detector and its entry in the
            // list. Two searches on different threads could otherwise both find the list empty,
            // and both detectors would be held.
            std::lock_guard hold(lock);
            if (holdFirst && made.empty())
                d->hold();
            // The finder gets the ownership, and only a plain pointer stays here. It is good for
            // as long as the finder keeps the detector, so at() is for use while the finder lives.
            made.push_back(d.get());
            return d;
        };
    }
    std::size_t count()
    {
        std::lock_guard hold(lock);
        return made.size();
    }
    FakeFaceDetector* at(std::size_t i)
    {
        // The lock guards the list, not the detector handed out. An index beyond the list throws,
        // so callers ask count() first.
        std::lock_guard hold(lock);
        return made.at(i);
    }

private:
    std::mutex lock;
    std::vector<FakeFaceDetector*> made;
};

TEST(AutoZKadruFinder, BoxesAreTurnedToTheBottomLeft)
{
    MadeDetectors detectors;
    // The detector counts y from the top and the finder's boxes count it from the bottom, so the
    // new y is 1 - y - height. The first box gives 1 - 0.2 - 0.4 = 0.4 and the second 1 - 0 - 0.25
    // = 0.75, while x and both sizes stay.
    detectors.faces
        = {DetectedFace{QRectF(0.1, 0.2, 0.3, 0.4), std::nullopt}, DetectedFace{QRectF(0.5, 0.0, 0.5, 0.25), 0.7}};
    const AutoPomiar::FaceFinder finder = AutoZKadru::twarzeZ(detectors.maker());
    // cv::Mat takes rows before columns and cv::Size takes width before height, so this is the
    // same 1920 by 1080 frame that is checked below.
    const std::vector<QRectF> boxes = finder(cv::Mat(1080, 1920, CV_8UC4, cv::Scalar(0, 0, 0, 255)));
    ASSERT_EQ(boxes.size(), 2u);
    // QRectF compares with a small tolerance, so the rounding of the subtraction does not matter
    // here.
    EXPECT_EQ(boxes[0], QRectF(0.1, 0.4, 0.3, 0.4));
    EXPECT_EQ(boxes[1], QRectF(0.5, 0.75, 0.5, 0.25));
    ASSERT_EQ(detectors.count(), 1u);
    EXPECT_EQ(detectors.at(0)->lastSize(), cv::Size(1920, 1080)); // the whole frame

    // No maker gives an empty finder, which a caller can test and which means that no search is
    // made. A maker that returns null still gives a finder, and that one finds nothing.
    EXPECT_FALSE(AutoZKadru::twarzeZ({}));
    const AutoPomiar::FaceFinder none = AutoZKadru::twarzeZ([] { return std::unique_ptr<FaceDetector>(); });
    EXPECT_TRUE(none(portrait()).empty());
}

TEST(AutoZKadruFinder, ABusyDetectorIsNotSharedWithASecondSearch)
{
    MadeDetectors detectors;
    detectors.faces = {DetectedFace{QRectF(0.2, 0.2, 0.4, 0.4), std::nullopt}};
    // The held detector stays inside its detection until release(), which keeps it busy for as
    // long as the test needs.
    detectors.holdFirst = true;
    const AutoPomiar::FaceFinder finder = AutoZKadru::twarzeZ(detectors.maker());
    const cv::Mat frame = portrait();
    std::vector<QRectF> first;
    std::thread searching([&] { first = finder(frame); });
    // Waits until the other thread is inside the first detector, so that the second search surely
    // meets a busy one. The count is asked first because at(0) throws while the list is empty.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return detectors.count() > 0 && detectors.at(0)->calls() == 1; }));
    // The first detector is still at work: the second search gets one of its own.
    EXPECT_EQ(finder(frame).size(), 1u);
    EXPECT_EQ(detectors.count(), 2u);
    // The release has to come before the join, as the thread cannot end while its detector is
    // held. `first` is read only after the join, when the thread no longer writes to it.
    detectors.at(0)->release();
    searching.join();
    EXPECT_EQ(first.size(), 1u);
    // Both are kept for later searches.
    finder(frame);
    // Two searches in turn each find a free detector, so the count stays at 2. A finder that threw
    // its extra detector away, or made one per search, would raise it.
    finder(frame);
    EXPECT_EQ(detectors.count(), 2u);
}

// --- The run ---------------------------------------------------------------------------------------

class AutoZKadruRun : public ::testing::Test {
public:
    void SetUp() override
    {
        // Stored tunes go to this fixture's own settings, and the log starts empty, so the tests
        // can count the TUNE lines without those of an earlier test.
        Settings::setShared(&settings);
        SyncLog::reset();
    }
    // Runs before the fixture's members are destroyed, so the shared pointer never points at
    // settings that are gone.
    void TearDown() override { Settings::setShared(nullptr); }

    // Starts a run whose text lands in `texts`.
    void press(TakeRecorder& recorder, QObject* context = nullptr)
    {
        // Without a context of its own a run is tied to `panel`, which lives as long as the
        // fixture. A test that wants to lose the panel passes another object.
        runner.run(recorder, context ? context : &panel, [this](const QString& t) { texts << t; });
    }
    // Answers the oldest open frame request of the fake recorder.
    void answer(const QImage& frame)
    {
        ASSERT_FALSE(recorder.rawFrameRequests.empty());
        // Taken out of the list before it is called: what it sets off may add a new request to the
        // same vector, which could move the function while it runs.
        auto request = std::move(recorder.rawFrameRequests.front());
        recorder.rawFrameRequests.erase(recorder.rawFrameRequests.begin());
        request(frame);
    }

    Settings settings;
    VirtualClock clock;
    FakeTakeRecorder recorder{false};
    QObject panel;
    QStringList texts;
    // The empty finder switches the search for a face off, so runs of this runner measure the
    // middle of the frame. The runner comes after the clock and the recorder and so is destroyed
    // before them.
    AutoZKadru runner{clock, {}};
};

// An opaque frame with equal channels has no colour cast, so the grey level alone decides the
// exposure of the tune.
QImage frameOf(uchar grey) { return BgraImage::toImage(cv::Mat(405, 720, CV_8UC4, cv::Scalar(grey, grey, grey, 255))); }

TEST_F(AutoZKadruRun, AsksForFiveFramesWaitingAfterEachThenMeasures)
{
    ImageTune before;
    // A value that the measurement of a grey frame does not give, so it shows whether the old tune
    // is replaced as a whole or only in part.
    before.warmth = 30;
    recorder.setTune(before);
    press(recorder);
    for (int i = 0; i < AutoZKadru::kKlatki; ++i) {
        // One request at a time: the next is made only after the wait that follows an answer, and
        // an empty answer counts like any other.
        ASSERT_EQ(recorder.rawFrameRequests.size(), 1u) << "request " << i;
        // The fourth request goes unanswered, as after the recorder's time-out.
        answer(i == 3 ? QImage() : frameOf(uchar(80 + i)));
        // The wait runs from the answer. At 119 ms nothing has happened yet, and the last
        // millisecond brings the next request or, after the fifth answer, the measurement.
        clock.advance(0.119);
        EXPECT_TRUE(recorder.rawFrameRequests.empty()) << "request " << i;
        EXPECT_TRUE(texts.isEmpty());
        clock.advance(0.001);
    }
    EXPECT_TRUE(recorder.rawFrameRequests.empty());
    ASSERT_EQ(texts.size(), 1);

    // The same measurement made directly from the four frames that came, 80, 81, 82 and 84. The
    // empty fourth answer has to be left out, which is also why the log line says klatek=4.
    const std::optional<AutoPomiar::Wynik> expected
        = AutoPomiar::zmierz({BgraImage::toMat(frameOf(80)), BgraImage::toMat(frameOf(81)),
                              BgraImage::toMat(frameOf(82)), BgraImage::toMat(frameOf(84))},
                             {});
    ASSERT_TRUE(expected);
    EXPECT_EQ(recorder.tune(), expected->tune); // the whole value, warmth back to 0
    EXPECT_EQ(texts[0], expected->opis);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Nie widzę twarzy, pomiar ze środka kadru, ekspozycja +")));
    EXPECT_EQ(
        tuneLines(),
        QStringList{QStringLiteral("TUNE auto: ") + expected->opis
                    + QString::asprintf(" | skora Y=%.3f kat=%.1f klatek=4", expected->skoraY, expected->skoraKat)});
}

TEST_F(AutoZKadruRun, NoFramesLeaveTheTuneAndSayWhy)
{
    ImageTune before;
    // Not the neutral value, so a run that reset the tune would be told from one that left it
    // alone.
    before.contrast = 1.2;
    recorder.setTune(before);
    press(recorder);
    for (int i = 0; i < AutoZKadru::kKlatki; ++i) {
        answer(QImage());
        clock.advance(AutoZKadru::kOdstep);
    }
    EXPECT_EQ(texts, QStringList{AutoZKadru::kBrakKlatki});
    EXPECT_EQ(recorder.tune(), before);
    EXPECT_TRUE(tuneLines().isEmpty());
}

TEST_F(AutoZKadruRun, APanelGoneMidRunStillGetsTheTuneSet)
{
    auto gone = std::make_unique<QObject>();
    press(recorder, gone.get());
    answer(frameOf(90));
    // The panel goes during the first wait, with four requests still to come. The context decides
    // only whether the text is delivered; the requests, the tune and the log line go on without
    // it.
    gone.reset();
    clock.advance(AutoZKadru::kOdstep);
    for (int i = 1; i < AutoZKadru::kKlatki; ++i) {
        answer(frameOf(90));
        clock.advance(AutoZKadru::kOdstep);
    }
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(recorder.tune().isNeutral());
    EXPECT_EQ(tuneLines().size(), 1);
}

TEST_F(AutoZKadruRun, ARecorderGoneMidRunEndsIt)
{
    auto gone = std::make_unique<FakeTakeRecorder>(false);
    press(*gone);
    ASSERT_EQ(gone->rawFrameRequests.size(), 1u);
    // The request is taken out and answered while the recorder still lives, so the run is in its
    // wait when the recorder goes.
    auto request = std::move(gone->rawFrameRequests.front());
    gone->rawFrameRequests.clear();
    request(frameOf(90));
    gone.reset();
    // Longer than all five waits together, which make 0.6 s. A run that still reached for the
    // recorder would do so within this time.
    clock.advance(1);
    // The panel is still there, so the silence comes from the run having ended and not from a lost
    // context.
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(tuneLines().isEmpty());
}

TEST_F(AutoZKadruRun, TwoPressesRunApartAndTheLastToEndDecides)
{
    press(recorder); // A: bright frames, answered late
    press(recorder); // B: dark frames, answered at once
    ASSERT_EQ(recorder.rawFrameRequests.size(), 2u);
    // A's first request is put aside, so that answer() below meets only the requests of B.
    auto a = std::move(recorder.rawFrameRequests[0]);
    recorder.rawFrameRequests.erase(recorder.rawFrameRequests.begin());
    for (int i = 0; i < AutoZKadru::kKlatki; ++i) {
        // B gets its five frames and ends while A has none yet. If the runs shared their frames or
        // their count, the lines checked below would not both say five.
        answer(frameOf(40));
        clock.advance(AutoZKadru::kOdstep);
    }
    ASSERT_EQ(texts.size(), 1);
    const ImageTune fromB = recorder.tune();
    EXPECT_GT(fromB.exposure, 0);

    // A now goes on from its first frame. The loop moves the clock before it answers, since each
    // further request appears only after the wait; the last wait follows the loop.
    a(frameOf(200));
    for (int i = 1; i < AutoZKadru::kKlatki; ++i) {
        clock.advance(AutoZKadru::kOdstep);
        answer(frameOf(200));
    }
    clock.advance(AutoZKadru::kOdstep);
    ASSERT_EQ(texts.size(), 2);
    // A was started first but ends last, so its bright frames decide: the exposure changes from
    // B's lift to a cut.
    EXPECT_LT(recorder.tune().exposure, 0);
    EXPECT_NE(texts[0], texts[1]);
    const QStringList lines = tuneLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("klatek=5")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("klatek=5")));
}

// --- With the camera recorder ------------------------------------------------------------------------

// The camera recorder whose raw frames are the synthetic camera's picture at the measurement's
// size, handed over on the main thread the way its pipeline does; everything else is its own.
class SyntheticRawRecorder : public CameraRecorder {
public:
    using CameraRecorder::CameraRecorder;
    void surowaKlatkaDoPomiaru(std::function<void(const QImage&)> answer) override
    {
        ++requests;
        // Queued, so the answer never comes from inside the request itself but only when events
        // are processed. With `this` as the context, an answer still waiting is dropped if the
        // recorder is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, answer = std::move(answer)] {
                ++answered;
                // `requests` is read when the answer is made. A run keeps one request open at a
                // time, so it still is the number of the request being answered.
                answer(BgraImage::toImage(SyntheticPicture::draw(quint64(requests), 720, 405)));
            },
            Qt::QueuedConnection);
    }
    // Counted apart, so a test can tell a request that was made from one whose frame was already
    // handed over.
    int requests = 0;
    int answered = 0;
};

class AutoZKadruRecorder : public AutoZKadruRun {
public:
    template <typename R>
    std::unique_ptr<R> make()
    {
        // The same wiring for the plain recorder and for the one with synthetic frames. The
        // recorder runs on the fixture's virtual clock, so its time-outs move only with advance().
        CameraRecorder::Backends b;
        b.cameras = cameras;
        // A plain pointer, unlike the shared camera backend: the fixture has to keep the audio
        // backend alive longer than the recorder. The tests hold the recorder in a local variable,
        // which goes first.
        b.audio = audio.get();
        b.captureQueue = queue;
        b.clock = &clock;
        return std::make_unique<R>(b);
    }
    std::shared_ptr<FakeCameraBackend> cameras = std::make_shared<FakeCameraBackend>();
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
};

TEST_F(AutoZKadruRecorder, TheSyntheticPictureBecomesTheStoredTune)
{
    // A runner of its own, because the fixture's has no finder. Here the search for a face really
    // runs and has to find none.
    AutoZKadru real(clock, haar());
    auto r = make<SyntheticRawRecorder>();
    real.run(*r, &panel, [this](const QString& t) { texts << t; });
    for (int i = 1; i <= AutoZKadru::kKlatki; ++i) {
        EXPECT_EQ(r->requests, i);
        // The frame is a queued call, so the events have to be processed by hand before the clock
        // may move. Moving it earlier would let the wait start too late for the checks below.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            QCoreApplication::processEvents();
            return r->answered == i;
        }));
        clock.advance(0.1);
        EXPECT_EQ(r->requests, i); // not before 120 ms
        clock.advance(0.02);
    }
    // The text is awaited with events processed, so the test holds whether the measurement ends
    // inside advance() or later.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return !texts.isEmpty();
    }));
    // Colour bars: no face, so the middle is measured.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Nie widzę twarzy, pomiar ze środka kadru, ekspozycja ")))
        << texts[0].toStdString();
    EXPECT_FALSE(r->tune().isNeutral());
    // Setting the tune on the camera recorder also stores it, so a fresh load has to give the same
    // value.
    EXPECT_EQ(ImageTune::load(), r->tune());
    const QStringList lines = tuneLines();
    ASSERT_EQ(lines.size(), 1);
    // The end of the expected line is copied from the line itself, so this compares only the
    // prefix and the text that the panel got. The frame count is checked separately.
    EXPECT_EQ(lines[0], QStringLiteral("TUNE auto: ") + texts[0] + lines[0].mid(lines[0].indexOf(" | skora Y=")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("klatek=5")));
}

TEST_F(AutoZKadruRecorder, ACameraThatGivesNoFramesTimesOutFiveTimes)
{
    // The plain recorder with no picture coming in, so each request ends by the recorder's own
    // time-out with an empty frame.
    auto r = make<CameraRecorder>();
    ImageTune before;
    before.shadows = 0.3;
    r->setTune(before);
    runner.run(*r, &panel, [this](const QString& t) { texts << t; });
    // Five requests of 2 s and five waits of 120 ms.
    clock.advance(5 * (CameraRecorder::kRawFrameTimeout + AutoZKadru::kOdstep) - 0.01);
    // The whole run takes 5 × (2 + 0.12) = 10.6 s, and at 10.59 s it is still in its fifth wait.
    // The one advance() has to fire timers that were set by earlier ones on the way.
    EXPECT_TRUE(texts.isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(texts, QStringList{AutoZKadru::kBrakKlatki});
    EXPECT_EQ(r->tune(), before);
    EXPECT_EQ(ImageTune::load(), before);
    EXPECT_TRUE(tuneLines().isEmpty());
}

} // namespace
