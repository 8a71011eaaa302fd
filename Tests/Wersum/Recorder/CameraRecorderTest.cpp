// The camera recorder on the scripted camera system and the fake sound system: what it reads at
// creation, which camera it chooses, how it configures the capture (format, rate, label,
// microphone, errors), what it makes of measured frame rates, its in-flight switches, the preview
// and the engine's audio source, the frame pipeline behind the capture (preview, measuring frame,
// face tracking, a take through the real movie writer), and the takes: start, markers, stop, the
// report and its files. Some tests run the synthetic camera in real time.
#include "Recorder/CameraRecorder.h"

#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "TestSupport.h"

#include "Audio/FakeAudioBackend.h"
#include "Capture/FakeCamera.h"
#include "Capture/SyntheticCamera.h"
#include "Media/FakeMovieWriter.h"
#include "Media/MovieWriter.h"
#include "Recorder/CaptureSession.h"
#include "Recording/TakeFiles.h"
#include "Script/TranscriptCollector.h"
#include "MovieProbe.h"
#include "Vision/FakeFaceDetector.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Range = FrameRateOptions::Range;

// A recorder whose takes can be marked as recording, as the take start will once it writes.
class TestRecorder : public CameraRecorder {
public:
    using CameraRecorder::CameraRecorder;
    using CameraRecorder::setRecording;
};

// The shared fixture: scripted backends, a virtual clock and settings of its own. make() copies
// the fields into the recorder's backends as they stand at that moment, so a test sets up its
// cameras, microphone, faces and writers first and calls make() afterwards. Fields changed later
// reach the running recorder only where a backend object or a lambda reads them through a pointer.
class CameraRecorderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The recorder is given no settings through its backends and finds them through this
        // shared pointer, so it has to be set before make() runs.
        Settings::setShared(&settings);
        // The log outlives a single recorder. Without this, lines from an earlier test would
        // satisfy logged() here or spoil the counts of loggedStarting().
        SyncLog::reset();
    }
    void TearDown() override
    {
        // The order matters: the recorder holds a raw pointer to the engine, so it goes first, and
        // the shared settings are withdrawn when neither of the two is left to use them.
        recorder.reset();
        engine.reset();
        Settings::setShared(nullptr);
    }

    // Builds a recorder on the fixture's backends, or on the camera backend passed in, with which
    // the real-time tests replace the scripted one. The returned reference dies at the next make()
    // or recorder.reset().
    TestRecorder& make(std::shared_ptr<CameraBackend> backend = nullptr)
    {
        // The old recorder is destroyed before the new one is built. Assigning over the pointer
        // alone would construct the new one first, and the old destructor would then run while
        // TakeRecorder::current() already belongs to its successor.
        recorder.reset();
        CameraRecorder::Backends b;
        b.cameras = backend ? backend : cameras;
        // A raw pointer without ownership: the fixture's shared pointer is what keeps the sound
        // system alive while the recorder uses it.
        b.audio = audio.get();
        b.captureQueue = queue;
        b.clock = &clock;
        // Stands in for the folder dialog. It reads chosenFolder when it is called, so a test can
        // change the answer after make(); an empty optional is a cancelled dialog. The start
        // folder is kept for checking.
        b.chooseFolder = [this](const QString& start) {
            chooserStart = start;
            return chosenFolder;
        };
        // Null unless a test has set a detector before calling make().
        b.faces = faces;
        b.writers = writers;
        recorder = std::make_unique<TestRecorder>(b);
        return *recorder;
    }

    // Needs a recorder from make() first, since it hooks the new engine up to that one at once.
    // Calling make() again afterwards gives a recorder that does not know the engine.
    SpeechSync& makeEngine()
    {
        // Engine and recorder share one fake sound system, which is why audio->runningEngines()
        // counts the engine's own tap and the capture's microphone together.
        engine = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, audio.get(), &clock});
        recorder->setSpeechEngine(engine.get());
        return *engine;
    }

    // Lets the capture queue and the main thread hand their work back and forth until both rest.
    void settle()
    {
        // Work can hop from the capture queue to the main thread and back, so one pass is not
        // enough. Six passes are a fixed bound and no wait: results coming from other threads or
        // processes need TestSupport::waitUntil instead.
        for (int i = 0; i < 6; ++i) {
            queue->drain();
            QCoreApplication::processEvents();
        }
    }

    // The log's lines without their leading stamp: everything up to and including the first "] "
    // is cut, so a test compares the bare message. The flush comes first so that lines still on
    // their way are in the file when it is read.
    QStringList logLines()
    {
        SyncLog::flush();
        QStringList out;
        for (const QString& l :
             QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split('\n', Qt::SkipEmptyParts))
            out << l.mid(l.indexOf("] ") + 2);
        return out;
    }
    // Matches a whole line, not a part of one; use loggedStarting() when the tail of a line
    // varies.
    bool logged(const QString& line) { return logLines().contains(line); }
    QStringList loggedStarting(const QString& prefix)
    {
        // The prefix is escaped because the messages contain brackets and dots, which a regular
        // expression would otherwise read as syntax.
        return logLines().filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

    // One camera "cam" named "Kamera" with these formats, chosen; a microphone as the default input.
    void oneCamera(QList<CameraFormat> formats = {FakeCameraBackend::format(1920, 1080, {{1, 30}})})
    {
        // Besides plugging the camera in, this stores it as the choice, so that a recorder made
        // afterwards finds it selected and preview() has something to open.
        cameras->addDevice(QStringLiteral("cam"), QStringLiteral("Kamera"), std::move(formats));
        settings.setString(QStringLiteral("cameraID"), QStringLiteral("cam"));
    }
    void defaultMic(double rate = 48000)
    {
        // Device number 1 is the one named as the default below. Tests adding another microphone
        // have to take another number.
        audio->addDevice(1, QStringLiteral("mic-default"), QStringLiteral("Default Mic"), 1, rate);
        audio->defaultDevice = 1;
    }

    // Returns when the configuration has run its course, whether it succeeded or not. No picture
    // has been pushed yet at that point.
    void preview()
    {
        recorder->startPreview();
        settle();
    }

    // Settings, clock, sound system and queue are declared ahead of the engine and the recorder
    // that point to them; members are destroyed in reverse order, so the users go first even
    // without TearDown().
    Settings settings;
    VirtualClock clock;
    // Tests that loop over cases put a new backend here before each make(), so that record()
    // starts empty and its counts belong to one case.
    std::shared_ptr<FakeCameraBackend> cameras = std::make_shared<FakeCameraBackend>();
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    std::shared_ptr<FakeFaceDetector> faces;
    // The recorder runs its capture work on this queue. Tests drain it to wait for that work, and
    // use sync() on it to touch the frame pipeline from the right thread.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
    std::unique_ptr<SpeechSync> engine;
    std::unique_ptr<TestRecorder> recorder;
    // The answer of the scripted folder dialog; empty means cancelled.
    std::optional<QString> chosenFolder;
    QString chooserStart;
    // None: the FFmpeg writer.
    MovieWriter::Factory writers;
};

} // namespace

// --- Creation -------------------------------------------------------------------------------------

TEST_F(CameraRecorderTest, StartsFromTheDefaultsWithNothingStored)
{
    // Guards against a recorder left over from an earlier test, which would make the next check of
    // current() meaningless.
    EXPECT_EQ(TakeRecorder::current(), nullptr);
    int writes = 0;
    // Connected before make(), so that a write during construction is counted as well.
    QObject::connect(&settings, &Settings::changed, [&] { ++writes; });
    TestRecorder& r = make();
    EXPECT_EQ(TakeRecorder::current(), &r);
    EXPECT_TRUE(r.autoRecord());
    EXPECT_TRUE(r.previewOn());
    EXPECT_EQ(r.folderPath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    EXPECT_EQ(r.selectedCameraID(), std::nullopt);
    EXPECT_EQ(r.filter(), FilterKind::none);
    EXPECT_TRUE(r.tune().isNeutral());
    EXPECT_EQ(r.edgeFade(), EdgeFade{});
    EXPECT_EQ(r.frameRate(), 25);
    // With nothing measured yet, the offer holds just the default rate; a measured rate of 0 below
    // says the same.
    EXPECT_EQ(r.availableFrameRates(), QList<int>{25});
    EXPECT_EQ(r.avSyncMs(), 140);
    EXPECT_EQ(r.aspectRatio(), AspectRatio::wide);
    EXPECT_EQ(r.measuredFPS(), 0);
    EXPECT_FALSE(r.isRecording() || r.isStarting());
    EXPECT_EQ(writes, 0) << "creation writes nothing back";
    recorder.reset();
    // The destructor has to withdraw the recorder from current(), or callers would be left with a
    // dangling pointer.
    EXPECT_EQ(TakeRecorder::current(), nullptr);
}

// What a stored value of the wrong type, range or spelling turns into. The text "30" is no number
// and gives the default 25, 0 is raised to 1, and names are compared with their case, so
// "Vertical" and "Sepia" fall back to wide and none. The offer is 25 together with the stored rate
// in ascending order: 60 gives 25 and 60, while 25 gives a single entry.
TEST_F(CameraRecorderTest, ReadsTheStoredSettingsAsTheirTypesAllow)
{
    const struct {
        const char* stored; // JSON object of settings
        int frameRate;
        QList<int> offer;
        AspectRatio aspect;
        FilterKind filter;
    } cases[] = {
        {R"({"frameRate": 30})", 30, {25, 30}, AspectRatio::wide, FilterKind::none},
        {R"({"frameRate": 60})", 60, {25, 60}, AspectRatio::wide, FilterKind::none},
        {R"({"frameRate": 25})", 25, {25}, AspectRatio::wide, FilterKind::none},
        {R"({"frameRate": "30"})", 25, {25}, AspectRatio::wide, FilterKind::none},
        {R"({"frameRate": 0})", 1, {1, 25}, AspectRatio::wide, FilterKind::none},
        {R"({"aspectRatio": "Vertical"})", 25, {25}, AspectRatio::wide, FilterKind::none},
        {R"({"aspectRatio": "vertical", "videoFilter": "sepia"})", 25, {25}, AspectRatio::vertical, FilterKind::sepia},
        {R"({"videoFilter": "Sepia"})", 25, {25}, AspectRatio::wide, FilterKind::none},
    };
    for (const auto& c : cases) {
        // Going through JSON keeps the value's type, so that the number 30 and the text "30" reach
        // the settings as different things.
        const QJsonObject stored = QJsonDocument::fromJson(c.stored).object();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            settings.setValue(it.key(), it.value());
        // Counting starts after the test's own writes, so what remains are writes by the recorder.
        // Even the row where 0 is read as 1 must leave the stored value alone.
        int writes = 0;
        const auto connection = QObject::connect(&settings, &Settings::changed, [&] { ++writes; });
        TestRecorder& r = make();
        EXPECT_EQ(r.frameRate(), c.frameRate) << c.stored;
        EXPECT_EQ(r.availableFrameRates(), c.offer) << c.stored;
        EXPECT_EQ(r.aspectRatio(), c.aspect) << c.stored;
        EXPECT_EQ(r.filter(), c.filter) << c.stored;
        EXPECT_EQ(writes, 0) << c.stored;
        // The lambda refers to a counter that ends with this pass, and removing the keys below
        // changes the settings again, so the connection has to be cut first.
        QObject::disconnect(connection);
        for (const QString& k : stored.keys())
            settings.remove(k);
    }
}

// The setters write through to the settings at once. An absent camera is stored by removing the
// key and not as an empty text, so that a later start sees no choice at all.
TEST_F(CameraRecorderTest, EveryAssignmentIsStoredAndAnEmptyCameraChoiceRemovesTheKey)
{
    TestRecorder& r = make();
    r.setFrameRate(30);
    r.setAspectRatio(AspectRatio::square);
    r.setFilter(FilterKind::vignette);
    // A fractional value shows that the delay is stored as a floating-point number and not rounded
    // to whole milliseconds.
    r.setAvSyncMs(90.5);
    r.setAutoRecord(false);
    r.setPreviewOn(false);
    // No such camera is plugged in. The setter stores the identifier as given; checking it against
    // the list is the work of refreshCameras().
    r.setSelectedCameraID(QStringLiteral("cam-2"));
    EXPECT_EQ(settings.intValue("frameRate"), 30);
    EXPECT_EQ(settings.stringValue("aspectRatio"), QStringLiteral("square"));
    EXPECT_EQ(settings.stringValue("videoFilter"), QStringLiteral("vignette"));
    EXPECT_EQ(settings.doubleValue("avSyncMs"), 90.5);
    EXPECT_EQ(settings.boolValue("autoRecord"), false);
    EXPECT_EQ(settings.boolValue("previewOn"), false);
    EXPECT_EQ(settings.stringValue("cameraID"), QStringLiteral("cam-2"));
    r.setSelectedCameraID(std::nullopt);
    EXPECT_FALSE(settings.contains("cameraID"));

    chosenFolder = QStringLiteral("/srv/nagrania");
    r.chooseFolder();
    EXPECT_EQ(r.folderPath(), QStringLiteral("/srv/nagrania"));
    EXPECT_EQ(settings.stringValue("recordFolder"), QStringLiteral("/srv/nagrania"));
    chosenFolder.reset();
    r.chooseFolder();
    // The start folder proves that the second dialog was really opened, at the current folder,
    // before it was cancelled.
    EXPECT_EQ(chooserStart, QStringLiteral("/srv/nagrania"));
    EXPECT_EQ(r.folderPath(), QStringLiteral("/srv/nagrania")) << "a cancelled chooser changes nothing";
}

// --- Discovery ------------------------------------------------------------------------------------

TEST_F(CameraRecorderTest, KeepsAListedChoiceElseTakesACamLinkElseTheFirst)
{
    // The order of preference: a stored camera that is listed stays, even if it is not the first.
    // Otherwise the first name containing "cam link" in whatever case wins, so with "gone" stored
    // the second of three cameras is taken and not the third. Otherwise it is the first in the
    // list, and with an empty list the stored choice is dropped too.
    const struct {
        QStringList names; // ids are "id-" + index
        const char* saved;
        const char* chosen; // empty: none
    } cases[] = {
        {{"FaceTime HD", "USB Camera"}, "id-1", "id-1"},
        {{"FaceTime HD", "Elgato CAM LINK 4K", "Cam Link (2)"}, "gone", "id-1"},
        {{"FaceTime HD", "USB Camera"}, "", "id-0"},
        {{}, "id-0", ""},
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        for (int i = 0; i < c.names.size(); ++i)
            cameras->addDevice(QStringLiteral("id-%1").arg(i), c.names[i]);
        // An empty text in the table means nothing stored, so the key must go; the choice written
        // by the previous case would otherwise carry over.
        if (*c.saved)
            settings.setString("cameraID", QString::fromLatin1(c.saved));
        else
            settings.remove("cameraID");
        SyncLog::reset();
        TestRecorder& r = make();
        r.refreshCameras();
        // The listing answers later, so the test waits for its log line before looking at the
        // result.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !loggedStarting("CAMERAS found=").isEmpty(); }));
        EXPECT_EQ(r.cameras().size(), c.names.size());
        const std::optional<QString> expected
            = *c.chosen ? std::optional<QString>(QString::fromLatin1(c.chosen)) : std::nullopt;
        EXPECT_EQ(r.selectedCameraID(), expected) << c.saved;
        // The choice made by the listing is stored as well, and with no camera found the key is
        // gone: an empty optional on both sides.
        EXPECT_EQ(settings.stringValue("cameraID"), expected) << c.saved;
        EXPECT_EQ(loggedStarting("CAMERAS found="),
                  QStringList{QStringLiteral("CAMERAS found=%1").arg(c.names.size())});
        EXPECT_EQ(cameras->record().opened, QStringList{}) << "listing starts no capture";
    }
}

// --- Configuration --------------------------------------------------------------------------------

TEST_F(CameraRecorderTest, ChoosesTheLargestWideFormatOfAtMostFullHd)
{
    using F = CameraFormat;
    // By default a format reaches 30 fps, enough to qualify; rows about the rate pass their own
    // ranges, and an empty list stands for a format that reports none.
    const auto fmt = [](int w, int h, QList<Range> r = {{1, 30}}) { return FakeCameraBackend::format(w, h, r); };
    const struct {
        QList<F> formats;
        std::optional<std::pair<int, int>> chosen; // none: the active format stays
        const char* label;
    } cases[] = {
        {{fmt(1920, 1080), fmt(1920, 1440), fmt(3840, 2160)}, std::pair{1920, 1080}, "1920x1080 @ 25 fps HEVC 16 Mbps"},
        {{fmt(1920, 1080), fmt(4096, 2160)}, std::pair{1920, 1080}, "1920x1080 @ 25 fps HEVC 16 Mbps"},
        {{fmt(1280, 720), fmt(1920, 1440)}, std::pair{1280, 720}, "1280x720 @ 25 fps HEVC 16 Mbps"},
        {{fmt(1440, 1080), fmt(1920, 1440)}, std::pair{1440, 1080}, "1440x1080 @ 25 fps HEVC 16 Mbps"},
        // Larger formats count when none of at most full HD qualifies.
        {{fmt(640, 480, {{15, 15}}), fmt(3840, 2160)}, std::pair{3840, 2160}, "3840x2160 @ 25 fps HEVC 40 Mbps"},
        // A format reaching 24 fps qualifies whatever the target; one without ranges never does.
        {{fmt(1280, 720, {{24, 24}}), fmt(1920, 1080, {})}, std::pair{1280, 720}, "1280x720 @ 25 fps HEVC 16 Mbps"},
        // Nothing qualifies: the active (first) format and its size stay.
        {{fmt(640, 360, {{15, 15}}), fmt(1920, 1080, {{10, 10}})}, std::nullopt, "640x360 @ 25 fps HEVC 16 Mbps"},
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        oneCamera(c.formats);
        SyncLog::reset();
        TestRecorder& r = make();
        preview();
        // The record keeps each format the recorder set on the device, so its size tells a
        // deliberate choice from leaving the active format alone.
        const QList<F> set = cameras->record().formatsSet;
        if (c.chosen) {
            ASSERT_EQ(set.size(), 1) << c.label;
            EXPECT_EQ(std::pair(set[0].width, set[0].height), *c.chosen) << c.label;
        } else {
            EXPECT_TRUE(set.isEmpty()) << c.label;
        }
        // The label ends with the name of the picture frame, here the default wide one. The rate
        // in it is the chosen 25 even for a format that tops out at 24, because it is the target
        // and not the device's rate.
        const QString label = QString::fromLatin1(c.label) + QStringLiteral(" (16:9 (poziomo))");
        EXPECT_EQ(r.formatLabel(), label);
        EXPECT_TRUE(logged(QStringLiteral("REC format ") + label + QStringLiteral(" (Kamera)"))) << c.label;
    }
}

// How the picture frame and the rate enter the label. A vertical frame of 1080 lines would be 1080
// * 9 / 16 = 607.5 wide and becomes the even 606; a square one takes the height for both sides.
// The bit rate grows with the rate, 16 * 30 / 25 = 19.2, and is shown as 19.
TEST_F(CameraRecorderTest, TheLabelFollowsTheFrameAndTheRate)
{
    const struct {
        const char* aspect;
        int fps;
        int w, h;
        const char* label;
    } cases[] = {
        {"wide", 25, 1920, 1080, "1920x1080 @ 25 fps HEVC 16 Mbps (16:9 (poziomo))"},
        {"vertical", 25, 1920, 1080, "606x1080 @ 25 fps HEVC 16 Mbps (9:16 (pionowo))"},
        {"square", 30, 1920, 1080, "1080x1080 @ 30 fps HEVC 19 Mbps (1:1 (kwadrat))"},
        {"wide", 60, 3840, 2160, "3840x2160 @ 60 fps HEVC 96 Mbps (16:9 (poziomo))"},
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        // The range reaches up to 60 so that none of the requested rates falls outside it.
        oneCamera({FakeCameraBackend::format(c.w, c.h, {{1, 60}})});
        settings.setString("aspectRatio", QString::fromLatin1(c.aspect));
        settings.setInt("frameRate", c.fps);
        TestRecorder& r = make();
        preview();
        EXPECT_EQ(r.formatLabel(), QString::fromLatin1(c.label));
    }
    // The base for 25 fps is 16 Mbps at full HD and 40 Mbps at the two larger sizes tested, scaled
    // by the rate over 25: 40 * 60 / 25 = 96.
    EXPECT_EQ(CameraRecorder::bitrate(1920, 1080, 25), 16'000'000);
    EXPECT_EQ(CameraRecorder::bitrate(1920, 1080, 30), 19'200'000);
    EXPECT_EQ(CameraRecorder::bitrate(2560, 1440, 25), 40'000'000);
    EXPECT_EQ(CameraRecorder::bitrate(3840, 2160, 60), 96'000'000);
}

// Three outcomes of asking the device for a rate. Inside its range it is asked and agrees.
// Outside, as 60 against a fixed 30, it is not asked at all. Asked and refusing, the refusal is
// logged with the driver's words. In the last two the frame gate alone keeps the rate.
TEST_F(CameraRecorderTest, SetsTheDeviceRateInsideItsRangeAndLogsARefusal)
{
    const struct {
        int fps;
        QList<Range> ranges;
        std::optional<std::string> refusal;
        const char* line;
        QList<int> asked;
    } cases[] = {
        {25, {{1, 30}}, std::nullopt, "REC klatkaz ustawiony na urzadzeniu: 25 kl/s", {25}},
        {60, {{30, 30}}, std::nullopt, "REC klatkaz 60 poza zgloszonym zakresem, zostaje sama bramka klatek", {}},
        {25,
         {{1, 30}},
         "the driver set 30.0 fps",
         "REC urzadzenie odmowilo klatkazu 25: the driver set 30.0 fps. Zostaje bramka klatek.",
         {25}},
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        oneCamera({FakeCameraBackend::format(1920, 1080, c.ranges)});
        // An empty refusal means the device accepts the rate.
        cameras->edit(QStringLiteral("cam"), [&](FakeCameraBackend::Device& d) { d.rateRefusal = c.refusal; });
        settings.setInt("frameRate", c.fps);
        SyncLog::reset();
        TestRecorder& r = make();
        preview();
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.line;
        // The list of rates asked for separates the two failures: empty when the range ruled the
        // rate out, one entry when the device itself said no.
        EXPECT_EQ(cameras->record().ratesSet, c.asked) << c.line;
        // A rate problem is no configuration error: the capture runs.
        EXPECT_EQ(cameras->streaming(), 1) << c.line;
        QList<std::pair<double, double>> reported;
        for (const Range& x : r.reportedRanges())
            reported << std::pair{x.min, x.max};
        EXPECT_EQ(reported.size(), c.ranges.size());
    }
}

// Which microphone the capture takes. An identifier that is not plugged in falls back to the
// system default, and without a default the movie goes on without sound, which is no error. A rate
// of 16000 or 22050 Hz brings the warning with the rate in whole kHz, so 22050 reads as 22; 44100
// Hz brings none.
TEST_F(CameraRecorderTest, TakesTheNamedMicrophoneElseTheDefaultAndWarnsOfALowRate)
{
    const struct {
        std::optional<QString> micUID;
        bool withDefault;
        double usbRate;
        const char* line;
        std::optional<QString> warning;
    } cases[] = {
        {QStringLiteral("mic-usb"), true, 48000, "REC audio: USB Mic", std::nullopt},
        {QStringLiteral("unknown"), true, 48000, "REC audio: Default Mic", std::nullopt},
        {std::nullopt, false, 48000, "REC audio: brak (wideo bez dźwięku)", std::nullopt},
        {QStringLiteral("unknown"), false, 48000, "REC audio: brak (wideo bez dźwięku)", std::nullopt},
        {QStringLiteral("mic-usb"), true, 16000, "REC audio NISKA JAKOŚĆ: 16000 Hz",
         QStringLiteral("Mikrofon nagrywa w trybie rozmów (16 kHz). Jeśli to słuchawki Bluetooth, schowaj je do etui "
                        "na chwilę i wyjmij, albo wybierz inny mikrofon.")},
        {QStringLiteral("mic-usb"), true, 22050, "REC audio NISKA JAKOŚĆ: 22050 Hz",
         QStringLiteral("Mikrofon nagrywa w trybie rozmów (22 kHz). Jeśli to słuchawki Bluetooth, schowaj je do etui "
                        "na chwilę i wyjmij, albo wybierz inny mikrofon.")},
        {QStringLiteral("mic-usb"), true, 44100, "REC audio: USB Mic", std::nullopt},
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        oneCamera();
        // A sound system per case, so that the default microphone of one row does not linger in a
        // row that must have none.
        audio = std::make_shared<FakeAudioBackend>();
        if (c.withDefault)
            defaultMic();
        audio->addDevice(2, QStringLiteral("mic-usb"), QStringLiteral("USB Mic"), 1, c.usbRate).settable = false;
        SyncLog::reset();
        TestRecorder& r = make();
        // The capture is not running yet, so this only keeps the identifier for the preview that
        // follows.
        r.switchMic(c.micUID);
        preview();
        const QString what = c.micUID.value_or(QStringLiteral("none"));
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << what.toStdString() << " " << c.line;
        EXPECT_EQ(r.warning(), c.warning) << what.toStdString();
        // The configuration remembers the identifier it was given, also when the default served.
        EXPECT_FALSE(r.sessionNeedsReconfig(QStringLiteral("cam"), c.micUID)) << what.toStdString();
        // The counterpart: a different identifier does ask for a new configuration, so the check
        // above cannot pass by answering false to everything.
        EXPECT_TRUE(r.sessionNeedsReconfig(QStringLiteral("cam"), QStringLiteral("other")));
    }
}

// --- Measured frame rates -------------------------------------------------------------------------

TEST_F(CameraRecorderTest, MeasuredRatesArePublishedSnappedAndOfferTheRatesThatFit)
{
    // No camera is needed: the measurements are handed straight to noteMeasuredFPS(), where the
    // frame pipeline's results arrive too.
    TestRecorder& r = make();
    // A rate near no known signal is dropped as a whole: it is neither published nor allowed to
    // change the offer.
    r.noteMeasuredFPS(12.0);
    EXPECT_TRUE(logged("FPS pomiar 12.0 kl/s odrzucony (nie pasuje do zadnego sygnalu)"));
    EXPECT_EQ(r.measuredFPS(), 0);
    EXPECT_EQ(r.availableFrameRates(), QList<int>{25});

    // The first accepted measurement logs its offer, even one equal to the creation offer.
    r.noteMeasuredFPS(25.0);
    EXPECT_TRUE(logged("FPS pomiar 25.0 kl/s (zrodlo: 25), do wyboru: 25, wybrane: 25"));
    // 25.2 snaps to the same source rate of 25, so the offer stays as it was and a second line
    // would only repeat the first.
    r.noteMeasuredFPS(25.2);
    EXPECT_EQ(loggedStarting("FPS pomiar 25").size(), 1) << "the same offer again is not logged";

    // Publishing has a threshold against flicker: from the published 29.8, a value of 30.1 is too
    // close and 30.5, which is 0.7 away, gets through.
    r.noteMeasuredFPS(29.8);
    EXPECT_DOUBLE_EQ(r.measuredFPS(), 29.8);
    r.noteMeasuredFPS(30.1);
    EXPECT_DOUBLE_EQ(r.measuredFPS(), 29.8) << "a change of 0.3 is not published";
    r.noteMeasuredFPS(30.5);
    EXPECT_DOUBLE_EQ(r.measuredFPS(), 30.5);
}

// The whole way from frames to a changed setting: the pipeline counts the frames of a window, the
// rate is snapped to a source rate, the offer shrinks to what the camera can give, and a choice
// outside the offer is moved and stored.
TEST_F(CameraRecorderTest, AFixedThirtyFrameCameraMovesTheRateFrom25To30)
{
    oneCamera({FakeCameraBackend::format(1920, 1080, {{30, 30}})});
    TestRecorder& r = make();
    preview();
    // Two seconds of frames at 30 fps, each taken before the next comes (a frame arriving while
    // one waits is late and dropped): the window counts the frame that opens it.
    const auto frameAt = [&](int i) {
        cameras->push(500.0 + i / 30.0);
        // Draining after each push is what keeps frames from being dropped as late, which would
        // lower the count.
        queue->drain();
    };
    // Frames 0 to 60 span exactly two seconds, and all 61 are counted: 61 / 2 = 30.5, the value
    // expected below.
    for (int i = 0; i <= 60; ++i)
        frameAt(i);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r.measuredFPS() > 1; }));
    EXPECT_NEAR(r.measuredFPS(), 30.5, 1e-6);
    EXPECT_EQ(r.availableFrameRates(), QList<int>{30});
    // The offer is logged before the choice is corrected, which is why this line still names 25 as
    // chosen and the next one reports the move to 30.
    EXPECT_TRUE(logged("FPS pomiar 30.5 kl/s (zrodlo: 30), do wyboru: 30, wybrane: 25"));
    EXPECT_TRUE(logged("FPS wybor 25 niedostepny, schodze na 30"));
    EXPECT_EQ(r.frameRate(), 30);
    EXPECT_EQ(settings.intValue("frameRate"), 30);

    // The next window holds the frames after the one that closed the first.
    for (int i = 61; i <= 120; ++i)
        frameAt(i);
    // Frame 60 closed the first window, so this one holds the 60 frames 61 to 120 over two
    // seconds: 60 / 2 = 30.0. The step of 0.5 from the published rate is enough to be published.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(r.measuredFPS() - 30.0) < 1e-6; }));
}

// --- In-flight switches ---------------------------------------------------------------------------

TEST_F(CameraRecorderTest, SwitchesRebuildARunningCaptureAndLogTheirLines)
{
    oneCamera();
    cameras->addDevice(QStringLiteral("cam-b"), QStringLiteral("Kamera B"));
    defaultMic();
    TestRecorder& r = make();
    preview();
    ASSERT_EQ(cameras->record().opened.size(), 1);

    // Each row changes one thing and asks for the rebuild. The face tracker starts over when the
    // camera or the picture frame changes, since its position belongs to the old picture; a new
    // rate or microphone leaves the picture alone and keeps the tracker.
    const struct {
        std::function<void()> change;
        const char* line;
        bool resetsTracker;
    } cases[] = {
        {[&] {
             r.setSelectedCameraID(QStringLiteral("cam-b"));
             r.switchCameraInFlight();
         },
         "REC kamera przełączona w locie: Kamera B", true},
        {[&] {
             r.setFrameRate(30);
             r.switchFrameRateInFlight();
         },
         "REC klatkaz zmieniony w locie: 30 kl/s", false},
        {[&] {
             r.setAspectRatio(AspectRatio::vertical);
             r.switchAspectRatioInFlight();
         },
         "REC format zmieniony w locie: 9:16 (pionowo)", true},
        {[&] { r.switchMic(QStringLiteral("mic-default")); }, "REC mikrofon przełączony w locie", false},
    };
    // The preview has opened the camera once already; each switch must add exactly one opening.
    int opened = 1;
    for (const auto& c : cases) {
        // Locking stands in for tracker state: a reset shows as an unlocked tracker, so the lock
        // has to be set anew before each change.
        r.faceTracker().setLocked(true);
        c.change();
        settle();
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.line;
        EXPECT_EQ(cameras->record().opened.size(), ++opened) << c.line;
        EXPECT_EQ(cameras->streaming(), 1) << c.line;
        EXPECT_EQ(r.faceTracker().locked(), !c.resetsTracker) << c.line;
    }
    // The changes add up, since each rebuild starts from all current choices: the vertical frame
    // of the third row together with the 30 fps of the second.
    EXPECT_EQ(r.formatLabel(), QStringLiteral("606x1080 @ 30 fps HEVC 19 Mbps (9:16 (pionowo))"));
    EXPECT_EQ(r.micUID(), QStringLiteral("mic-default"));

    // A failed reconfiguration still counts as the switch.
    cameras->edit(QStringLiteral("cam"), [](FakeCameraBackend::Device& d) { d.canStream = false; });
    r.faceTracker().setLocked(true);
    r.setSelectedCameraID(QStringLiteral("cam"));
    r.switchCameraInFlight();
    settle();
    EXPECT_TRUE(logged("REC kamera przełączona w locie: Kamera"));
    EXPECT_FALSE(r.faceTracker().locked());
}

// The two states in which a switch must not rebuild anything. Without a running capture the choice
// is kept and takes effect with the next preview. During a take a rebuild would break the movie,
// so the calls are ignored.
TEST_F(CameraRecorderTest, SwitchesDoNothingDuringATakeOrWithoutARunningCapture)
{
    oneCamera();
    cameras->addDevice(QStringLiteral("cam-b"), QStringLiteral("Kamera B"));
    TestRecorder& r = make();

    // The capture is not running: nothing is configured, but the next preview sees the changes.
    r.setSelectedCameraID(QStringLiteral("cam-b"));
    r.switchCameraInFlight();
    r.switchMic(QStringLiteral("mic-x"));
    settle();
    EXPECT_TRUE(cameras->record().opened.isEmpty());
    EXPECT_TRUE(loggedStarting("REC ").isEmpty());
    EXPECT_EQ(r.micUID(), QStringLiteral("mic-x"));
    preview();
    EXPECT_EQ(cameras->record().opened, QStringList{QStringLiteral("cam-b")});
    // The configuration is remembered as camera, microphone and picture frame. The checks that
    // follow vary the frame rate, which does not count, and then the picture frame, which does.
    EXPECT_FALSE(r.sessionNeedsReconfig(QStringLiteral("cam-b"), QStringLiteral("mic-x")));
    r.setFrameRate(30);
    EXPECT_FALSE(r.sessionNeedsReconfig(QStringLiteral("cam-b"), QStringLiteral("mic-x")))
        << "the frame rate takes no part";
    r.setAspectRatio(AspectRatio::square);
    EXPECT_TRUE(r.sessionNeedsReconfig(QStringLiteral("cam-b"), QStringLiteral("mic-x")));

    // During a take every switch is ignored, and switchMic does not even keep the microphone.
    SyncLog::reset();
    // Sets the recording state alone, without a writer or a file; the switches ask for no more
    // than this state.
    r.setRecording(true);
    r.setSelectedCameraID(QStringLiteral("cam"));
    r.switchCameraInFlight();
    r.switchFrameRateInFlight();
    r.switchAspectRatioInFlight();
    r.switchMic(QStringLiteral("mic-y"));
    settle();
    // Still the single opening from the preview before the take.
    EXPECT_EQ(cameras->record().opened.size(), 1);
    EXPECT_TRUE(loggedStarting("REC ").isEmpty());
    // The old identifier stays. Keeping the ignored one would make the next configuration check
    // compare with a microphone the capture does not use.
    EXPECT_EQ(r.micUID(), QStringLiteral("mic-x"));
}

// --- Preview and the engine's sound ---------------------------------------------------------------

TEST_F(CameraRecorderTest, ThePreviewFeedsTheCaptureMicrophoneToTheEngineUntilItStops)
{
    oneCamera();
    defaultMic();
    TestRecorder& r = make();
    SpeechSync& e = makeEngine();
    // The engine listens before the preview exists, so it has its own tap open, and the hand-over
    // to the capture's microphone can be seen.
    e.startMonitor();
    settle();
    ASSERT_EQ(audio->runningEngines(), 1) << "the engine meters on its own tap";
    preview();
    EXPECT_TRUE(logged("AUDIO źródło: sesja kamery (tap silnika śpi)"));
    EXPECT_EQ(r.micUID(), QStringLiteral("mic-default")) << "without an engine choice, the sensible default";

    // The capture's microphone is now the only running engine of the sound system; its blocks
    // reach the engine's level.
    EXPECT_EQ(audio->runningEngines(), 1);
    EXPECT_EQ(audio->lastTapFrames, 1024);
    std::vector<float> loud(1024, 0.5f);
    // The level travels to the main thread, so the loop pushes blocks and runs the event loop
    // until it shows.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        audio->push(PcmView::monoFloat(loud.data(), 1024));
        QCoreApplication::processEvents();
        return e.inputLevel() > 0.1;
    }));

    // During a take the capture keeps running.
    r.setRecording(true);
    // Closing the preview must not end a take: stopSessionIfIdle() finds the recorder busy and
    // leaves both the capture and the sound source as they are.
    r.stopSessionIfIdle();
    settle();
    EXPECT_EQ(cameras->streaming(), 1);
    EXPECT_FALSE(logged("AUDIO źródło: własny tap silnika"));
    r.setRecording(false);

    r.stopSessionIfIdle();
    settle();
    EXPECT_EQ(cameras->streaming(), 0);
    EXPECT_TRUE(logged("AUDIO źródło: własny tap silnika"));
    EXPECT_EQ(audio->runningEngines(), 1) << "the capture's microphone stopped, the engine's own tap is back";
}

// Without a microphone the capture has no sound to offer. The engine then has to stay on its own
// tap, since switching it over would leave it deaf.
TEST_F(CameraRecorderTest, APreviewWithoutMicrophoneLeavesTheEngineOnItsOwnTap)
{
    oneCamera();
    TestRecorder& r = make();
    makeEngine();
    preview();
    EXPECT_TRUE(logged("REC audio: brak (wideo bez dźwięku)"));
    EXPECT_EQ(cameras->streaming(), 1);
    // The hand-over line must be absent, although the preview itself runs.
    EXPECT_FALSE(logged("AUDIO źródło: sesja kamery (tap silnika śpi)"));

    // No camera chosen, or one that is not there: nothing at all.
    SyncLog::reset();
    r.setSelectedCameraID(QStringLiteral("gone"));
    r.startPreview();
    r.setSelectedCameraID(std::nullopt);
    r.startPreview();
    settle();
    // Not even an error is logged: a missing camera ends startPreview() before any configuration
    // begins.
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(cameras->record().opened.size(), 1);
}

TEST_F(CameraRecorderTest, AnUnpluggedCameraStopsThePreviewAndIsOpenedAfreshNextTime)
{
    oneCamera();
    defaultMic();
    TestRecorder& r = make();
    makeEngine();
    preview();
    ASSERT_EQ(cameras->unplug(QStringLiteral("cam")), 1);
    settle();
    EXPECT_FALSE(loggedStarting("REC kamera przestała nadawać: ").isEmpty());
    EXPECT_TRUE(logged("AUDIO źródło: własny tap silnika"));
    // The engine was attached but never told to monitor, so it opens no tap when it gets its
    // source back; the capture's microphone has stopped as well, which leaves none.
    EXPECT_EQ(audio->runningEngines(), 0);
    // The remembered configuration is dropped with the camera. Kept, it would let the next preview
    // reuse a capture whose device is gone.
    EXPECT_TRUE(r.sessionNeedsReconfig(QStringLiteral("cam"), std::nullopt));
    preview();
    EXPECT_EQ(cameras->record().opened.size(), 2);
    EXPECT_EQ(cameras->streaming(), 1);
}

TEST_F(CameraRecorderTest, ARawFrameRequestIsAnsweredOnceAfterTwoSeconds)
{
    TestRecorder& r = make();
    int answers = 0;
    // Starts as a real image, so that a null image at the end can only have come from the answer.
    QImage got(1, 1, QImage::Format_ARGB32);
    r.surowaKlatkaDoPomiaru([&](const QImage& image) {
        ++answers;
        got = image;
    });
    // The request waits on the capture queue; its timeout and answer come back through it.
    settle();
    // Time passes on the virtual clock alone. 1.9 s is just short of the timeout and 1.9 + 0.2 =
    // 2.1 s just past it, so the null image arrives between the two steps.
    clock.advance(1.9);
    settle();
    EXPECT_EQ(answers, 0);
    clock.advance(0.2);
    settle();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(got.isNull());
    // The request is used up by its first answer; more time must not call the callback again.
    clock.advance(5);
    settle();
    EXPECT_EQ(answers, 1);
}

// --- A take start ---------------------------------------------------------------------------------

TEST_F(CameraRecorderTest, ATakeStartEndsInItsFailurePaths)
{
    // Each row breaks the start one step later than the row before: access, opening, streaming,
    // picture format and finally the movie writer. Just the last one gets past the configuration,
    // which decides whether it is remembered.
    const struct {
        const char* what;
        std::function<void(FakeCameraBackend::Device&)> script;
        const char* status;
        const char* failLine; // empty: none
        bool configured;      // the configuration reached its end
    } cases[] = {
        {"no access", [](auto& d) { d.accessRefused = true; },
         "Brak zgody na kamerę (dodaj użytkownika do grupy video).", "", false},
        {"busy", [](auto& d) { d.openError = CameraError::busyDevice("EBUSY"); },
         "Nagrywanie: Kamera jest zajęta przez inny program.", "REC start fail: Kamera jest zajęta przez inny program.",
         false},
        {"no streaming", [](auto& d) { d.canStream = false; }, "Nagrywanie: kamera odrzucona przez sesję",
         "REC start fail: kamera odrzucona przez sesję", false},
        {"no BGRA", [](auto& d) { d.canDeliverBgra = false; }, "Nagrywanie: wyjście wideo odrzucone",
         "REC start fail: wyjście wideo odrzucone", false},
        {"no writer", [](auto&) {}, "Nagrywanie: Nie mogę utworzyć pliku filmu: test",
         "REC start fail: Nie mogę utworzyć pliku filmu: test", true},
    };
    QTemporaryDir folder;
    settings.setString("recordFolder", folder.path());
    // This factory refuses whatever it is asked, but only the last row gets far enough to ask it.
    writers = [](const MovieSettings&, MovieWriterError* e) {
        *e = MovieWriterError{QStringLiteral("Nie mogę utworzyć pliku filmu: test"), QStringLiteral("test")};
        return std::unique_ptr<MovieWriter>();
    };
    for (const auto& c : cases) {
        cameras = std::make_shared<FakeCameraBackend>();
        oneCamera();
        cameras->edit(QStringLiteral("cam"), c.script);
        SyncLog::reset();
        TestRecorder& r = make();
        std::vector<bool> starting;
        // Collects the state at every change signal. Exactly one true and one false means that the
        // ignored second start left no trace and that every failure path takes the starting state
        // back.
        QObject::connect(&r, &TakeRecorder::isStartingChanged, [&] { starting.push_back(r.isStarting()); });
        r.start(QStringLiteral("mic-1"));
        // Set before start() returns, while the real work still waits for settle().
        EXPECT_EQ(r.status(), QStringLiteral("Uruchamiam kamerę…")) << c.what;
        r.start(QStringLiteral("mic-2")); // ignored while starting
        settle();
        EXPECT_EQ(r.status(), QString::fromUtf8(c.status)) << c.what;
        EXPECT_EQ(starting, (std::vector<bool>{true, false})) << c.what;
        EXPECT_FALSE(r.isRecording()) << c.what;
        // The microphone of the first call stands; the ignored call must not overwrite it.
        EXPECT_EQ(r.micUID(), QStringLiteral("mic-1")) << c.what;
        // A refused access is explained in the status alone, so its row expects no failure line in
        // the log.
        if (*c.failLine)
            EXPECT_TRUE(logged(QString::fromUtf8(c.failLine))) << c.what;
        else
            EXPECT_TRUE(loggedStarting("REC start fail").isEmpty()) << c.what;
        // A configuration that failed is not remembered: the next attempt configures again.
        EXPECT_EQ(r.sessionNeedsReconfig(QStringLiteral("cam"), QStringLiteral("mic-1")), !c.configured) << c.what;
    }
}

TEST_F(CameraRecorderTest, ATakeStartWithoutACameraAsksNothing)
{
    TestRecorder& r = make();
    // An old warning must give way to the one about the missing camera.
    r.setWarning(QStringLiteral("stare ostrzeżenie"));
    r.start(std::nullopt);
    EXPECT_EQ(r.status(), QStringLiteral("Nie widzę kamery."));
    EXPECT_EQ(r.warning(),
              QStringLiteral("Nie widzę żadnej kamery. Podłącz ją do USB i kliknij Szukaj ponownie pod listą kamer."));
    // The check for a camera comes before the starting state is set, so there is nothing to wait
    // for and nothing to undo.
    EXPECT_FALSE(r.isStarting());
    settle();
    EXPECT_TRUE(cameras->record().opened.isEmpty());
}

// A take start configures the capture and its microphone before it asks for a writer. If the
// writer then fails, the microphone is already running, and the engine has to be moved over to it
// just as after a successful start.
TEST_F(CameraRecorderTest, AFailedTakeStartLeavesTheEngineHearingTheMicrophoneOnce)
{
    oneCamera();
    defaultMic();
    QTemporaryDir folder;
    settings.setString("recordFolder", folder.path());
    writers = [](const MovieSettings&, MovieWriterError* e) {
        *e = MovieWriterError{QStringLiteral("Nie mogę utworzyć pliku filmu: test"), QStringLiteral("test")};
        return std::unique_ptr<MovieWriter>();
    };
    TestRecorder& r = make();
    makeEngine().startMonitor();
    settle();
    ASSERT_EQ(audio->runningEngines(), 1);
    // No microphone is named, so the default one is taken.
    r.start(std::nullopt);
    settle();
    ASSERT_EQ(r.status(), QStringLiteral("Nagrywanie: Nie mogę utworzyć pliku filmu: test"));
    // The capture keeps running after the failure, with its microphone; the engine takes its
    // sound from there instead of its own tap as well.
    EXPECT_EQ(cameras->streaming(), 1);
    EXPECT_TRUE(logged("AUDIO źródło: sesja kamery (tap silnika śpi)"));
    EXPECT_EQ(audio->runningEngines(), 1);
}

// --- The synthetic camera, in real time -----------------------------------------------------------

TEST_F(CameraRecorderTest, TheSyntheticCameraIsMeasuredAtThirtyFramesASecond)
{
    settings.setString("cameraID", QStringLiteral("synthetic"));
    TestRecorder& r = make(std::make_shared<SyntheticCameraBackend>());
    // The fixture's preview() would not do here: the pictures come in real time from another
    // thread, so the test waits for their effect.
    r.startPreview();
    // The camera runs at a fixed 30 fps while 25 is the stored default, so the rate reaches 30
    // once a measurement has been accepted. The long limit is for busy machines.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r.frameRate() == 30; }, 30000))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(r.availableFrameRates(), QList<int>{30});
    // The measured rate itself depends on how busy the machine is; what it snaps to does not.
    const QStringList measured = loggedStarting("FPS pomiar ").filter(QStringLiteral("do wyboru"));
    ASSERT_FALSE(measured.isEmpty());
    // Comparing just the end of the line leaves out the measured figure.
    EXPECT_TRUE(measured.first().endsWith(QStringLiteral("(zrodlo: 30), do wyboru: 30, wybrane: 25")))
        << measured.first().toStdString();
    // The label still says 25 because the capture was configured before anything was measured.
    EXPECT_TRUE(logged("REC format 1920x1080 @ 25 fps HEVC 16 Mbps (16:9 (poziomo)) (Kamera testowa)"));
    EXPECT_TRUE(logged("REC klatkaz 25 poza zgloszonym zakresem, zostaje sama bramka klatek"));
}

// --- The frame pipeline behind the capture --------------------------------------------------------

TEST_F(CameraRecorderTest, ThePreviewTheMeasuringFrameAndTheFaceComeFromTheCamerasFrames)
{
    // The detector has to be in place before make(), which hands it to the recorder. Its script
    // answers with a face at 0.8 of the picture's width.
    faces = std::make_shared<FakeFaceDetector>();
    faces->script({{FakeFaceDetector::faceAt(0.8)}});
    settings.setString("aspectRatio", QStringLiteral("vertical"));
    oneCamera({FakeCameraBackend::format(640, 360, {{25, 25}}, CameraFormat::kBgra)});
    TestRecorder& r = make();
    preview();
    ASSERT_EQ(cameras->streaming(), 1);
    const cv::Mat picture = SyntheticPicture::draw(7, 640, 360);
    // Frames come 40 ms apart on the capture clock, matching the 25 fps of the format, and
    // settle() lets each one finish before the next.
    auto frame = [&](int i) {
        cameras->push(500.0 + i * 0.04, picture);
        settle();
    };
    frame(0);
    EXPECT_TRUE(r.previewImage().isNull()) << "the first frame makes no preview";
    frame(1);
    // The narrow frame of 640x360 is 202 wide; at 360 lines the preview keeps its size.
    EXPECT_EQ(r.previewImage().size(), QSize(202, 360));

    QImage measured;
    int answers = 0;
    // With pictures arriving, the request is answered by the next frame, already cut to the
    // vertical picture, and not by its timeout.
    r.surowaKlatkaDoPomiaru([&](const QImage& image) {
        measured = image;
        ++answers;
    });
    settle();
    frame(2);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(measured.size(), QSize(202, 360));
    // Its time running out afterwards answers nothing more.
    clock.advance(CameraRecorder::kRawFrameTimeout + 0.5);
    settle();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(measured.isNull());

    // The eighth frame gives the face tracker a try with the camera's own picture.
    for (int i = 3; i < 8; ++i)
        frame(i);
    // Detection runs apart from the capture queue, so settle() cannot wait for it. The tracker is
    // drained as well, since the detector having been called does not mean that its result has
    // been taken in.
    ASSERT_TRUE(faces->waitForCalls(1));
    r.faceTracker().drain();
    // The detector sees the full width, not the 202 pixels of the cut. Only so can it find a face
    // outside the present cut and give a position relative to the whole picture.
    EXPECT_EQ(faces->lastSize(), cv::Size(640, 360));
    EXPECT_DOUBLE_EQ(r.faceTracker().centerX(), 0.8);

    // Switched off, the preview is cleared and stays so.
    r.setPreviewOn(false);
    for (int i = 8; i < 12; ++i)
        frame(i);
    EXPECT_TRUE(r.previewImage().isNull());
}

// Measures the sound's offset in a finished movie. The pictures carry their numbers, so each
// decoded one can be matched with the moment it was pushed. That gives the take's zero on the
// capture clock, and against it the click's place in the sound track is compared.
TEST_F(CameraRecorderTest, ATakeOfTheScriptedSyntheticCameraKeepsItsFramesInOrderAndItsSoundInStep)
{
    // 25 frames a second of the synthetic picture, in real time and stamped on the monotonic
    // clock as a camera stamps them, with the capture's microphone sending 1024-sample blocks; a
    // short click goes out right after frame 37.
    oneCamera({FakeCameraBackend::format(640, 360, {{25, 25}}, CameraFormat::kBgra)});
    defaultMic();
    TestRecorder& r = make();
    preview();
    ASSERT_EQ(cameras->streaming(), 1);
    ASSERT_EQ(audio->runningEngines(), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mov"));
    bool begun = false;
    // The pipeline's take state belongs to the capture queue, where frames are handled, so the
    // writer is handed over there. sync() also makes sure that it is in place before the first
    // push.
    queue->sync([&] {
        MovieSettings m;
        m.path = path;
        m.width = 640;
        m.height = 360;
        m.frameRate = 25;
        m.videoBitRate = CameraRecorder::bitrate(640, 360, 25);
        auto writer = MovieWriter::create(m, nullptr);
        begun = writer != nullptr;
        r.framePipeline().beginTake(std::move(writer));
    });
    ASSERT_TRUE(begun);

    using Steady = std::chrono::steady_clock;
    const auto seconds
        = [](Steady::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    const std::vector<float> silence(1024, 0.0f);
    // The click is the last 48 samples of a block, 1 ms at 48 kHz, alternating between 0.8 and
    // -0.8, far above anything silence can decode to.
    std::vector<float> click(1024, 0.0f);
    for (int i = 1024 - 48; i < 1024; ++i)
        click[size_t(i)] = (i % 2 ? 0.8f : -0.8f);
    // The index is the frame number: the size before push_back() is drawn into the picture, so
    // pushedAt[n] is the time of picture n.
    std::vector<double> pushedAt;
    double clickAt = 0;
    const auto start = Steady::now();
    int blocks = 0;
    while (pushedAt.size() < 75) {
        const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
        // Frame n is due n * 40 ms after the start. Measuring from the start and not from the last
        // frame keeps small delays from adding up.
        if (elapsed >= double(pushedAt.size()) * 0.04) {
            const double t = seconds(Steady::now());
            cameras->push(t, SyntheticPicture::draw(pushedAt.size(), 640, 360));
            pushedAt.push_back(t);
        }
        // A block lasts 1024 / 48000 s, about 21.3 ms. The inner loop catches up when the thread
        // was held up, so the sound keeps pace with the clock.
        while (double(blocks) * 1024 / 48000 <= elapsed) {
            // Sent once, with the first block after 39 frames, numbers 0 to 38, have gone out;
            // clickAt being 0 marks it as still to come.
            const bool clickNow = clickAt == 0 && pushedAt.size() > 38;
            // The click's first sample was captured 48 samples before the block's end, its push.
            if (clickNow)
                clickAt = seconds(Steady::now()) - 48.0 / 48000;
            audio->push(PcmView::monoFloat(clickNow ? click.data() : silence.data(), 1024));
            ++blocks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    settle();
    FramePipeline::TakeCounts counts;
    std::unique_ptr<MovieWriter> writer;
    // Ended on the capture queue too, so that no frame is being appended while the writer changes
    // hands.
    queue->sync([&] { writer = r.framePipeline().endTake(&counts); });
    ASSERT_TRUE(writer);
    // The completion may come from another thread than the one polling it.
    std::atomic<bool> done{false};
    writer->markVideoFinished();
    writer->markAudioFinished();
    writer->finishWriting([&] { done = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load(); }, 60000));
    ASSERT_EQ(writer->status(), MovieWriter::Status::completed);
    EXPECT_EQ(counts.videoAppendFail, 0);
    EXPECT_GT(counts.audioNonSilent, 0);

    // The pictures carry their frame numbers: ascending, none twice, the take about 3 s long.
    const auto pictures = MovieProbe::decodePictures(path, 640, 360);
    const auto times = MovieProbe::pictureTimes(path);
    ASSERT_EQ(pictures.size(), times.size());
    // The machine may drop some of the 75 frames when it is busy, so two thirds are enough; the
    // matching below does not need them all.
    ASSERT_GE(pictures.size(), 50u) << "frames seen " << counts.videoSeen;
    std::vector<quint64> numbers;
    double base = 0; // where the take's zero lies on the capture clock, from the pictures
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto n = SyntheticPicture::readFrameNumber(pictures[i]);
        ASSERT_TRUE(n) << "picture " << i;
        numbers.push_back(*n);
        ASSERT_LT(*n, pushedAt.size());
        // Push time minus movie time is the take's zero as this picture sees it. Averaging over
        // all pictures evens out the rounding of single timestamps.
        base += pushedAt[*n] - times[i];
    }
    base /= double(pictures.size());
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_LT(numbers[i - 1], numbers[i]) << "picture " << i;
    // The last frame, number 74, was due at 74 * 0.04 = 2.96 s.
    EXPECT_NEAR(times.back(), 74 * 0.04, 0.2);

    // The click sits where it was heard plus the A/V delay of 140 ms.
    const auto sound = MovieProbe::decodeAudio(path);
    long heard = -1;
    // Looks for the first sample above 0.3: well under the click's 0.8, in case encoding flattens
    // it, and well above coding noise.
    for (size_t i = 0; i < sound.size() && heard < 0; ++i)
        if (std::fabs(sound[i]) > 0.3f)
            heard = long(i);
    ASSERT_GE(heard, 0);
    // 140 ms is the default A/V delay, which shifts the sound later. The tolerance of 25 ms stays
    // under one frame time.
    EXPECT_NEAR(heard / 48000.0, clickAt - base + 0.140, 0.025);
}

// --- Takes ----------------------------------------------------------------------------------------

namespace {

// Takes on the scripted camera with writers that keep what they get. Each writer made leaves an
// empty file at its path, as the real one does when it is created.
class TakeTest : public CameraRecorderTest {
public:
    void SetUp() override
    {
        // The base goes first so that settings and log are ready before the folder is stored.
        CameraRecorderTest::SetUp();
        // Two levels that do not exist yet, so a successful take also shows that the recorder
        // makes its folder.
        folder = dir.filePath(QStringLiteral("nowy/nagrania"));
        settings.setString("recordFolder", folder);
        // Reads creationHook and script when a writer is asked for, so tests can change both
        // between takes.
        writers = [this](const MovieSettings& s, MovieWriterError* e) {
            if (creationHook && !creationHook(s, e))
                return std::unique_ptr<MovieWriter>();
            // Opening with NewOnly fails if the file is there, so a taken name is reported with
            // the code "exists", on which the recorder tries the next number.
            QFile touch(s.path);
            if (!touch.open(QIODevice::NewOnly)) {
                *e = MovieWriterError{QStringLiteral("Plik filmu już istnieje"), QStringLiteral("exists")};
                return std::unique_ptr<MovieWriter>();
            }
            auto w = std::make_unique<FakeMovieWriter>(s, script);
            // Kept as a plain pointer for inspection; the recorder's side owns the writer. It
            // dangles once the take has been reported, so tests look at it before that.
            made.push_back(w.get());
            return std::unique_ptr<MovieWriter>(std::move(w));
        };
    }

    TestRecorder& recorderWithCamera(QList<CameraFormat> formats = {FakeCameraBackend::format(1920, 1080, {{1, 30}})})
    {
        oneCamera(std::move(formats));
        defaultMic();
        TestRecorder& r = make();
        r.setTranscript(&collector);
        r.setScriptTitle(QStringLiteral("X"));
        return r;
    }
    // Starts a take and lets it begin.
    void begin(TestRecorder& r)
    {
        r.start(std::nullopt);
        settle();
        ASSERT_TRUE(r.isRecording()) << r.status().toStdString();
    }
    // One camera picture of the configured size and one block of sound, in capture time order.
    void frameAndSound(int width = 1920, int height = 1080, float level = 0.2f)
    {
        // Frames stamped when taken, well over a frame time apart, so that the rate gate lets
        // each of them through (the take's time zero is set when the first one is handled).
        while (CaptureSession::clockNow() < frameTime + 0.1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Pictures are stamped with the capture's real clock while the take's duration and markers
        // follow the virtual one, so frames need real waiting and seconds come from
        // clock.advance().
        frameTime = CaptureSession::clockNow();
        cameras->push(frameTime, cv::Mat(height, width, CV_8UC4, cv::Scalar(40, 80, 120, 255)));
        std::vector<float> block(1024, level);
        audio->push(PcmView::monoFloat(block.data(), 1024));
        settle();
    }
    // Ends the take and waits for its report.
    void stopAndReport(TestRecorder& r)
    {
        r.stop();
        settle();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !r.isFinishing();
            },
            10000));
    }
    QString inFolder(const char* name) const { return QDir(folder).filePath(QString::fromUtf8(name)); }
    static QByteArray read(const QString& path) { return TestSupport::readFile(path); }

    QTemporaryDir dir;
    QString folder;
    FakeMovieWriter::Script script;
    // One entry per writer made, in the order of the takes.
    std::vector<FakeMovieWriter*> made;
    // Returns true to let the fake writer be made. On false it must have filled in the error, as a
    // real failing factory does.
    std::function<bool(const MovieSettings&, MovieWriterError*)> creationHook;
    TranscriptCollector collector{clock};
    double frameTime = 0;
};

} // namespace

TEST_F(TakeTest, ATakeIsWrittenUnderTheLowestFreeNameAndReportedWithItsFiles)
{
    // A missing folder is made; the lowest free number is taken.
    QDir().mkpath(folder);
    // Number 2 is taken and number 1 is free, so the take must become 1 and not 3.
    QFile(inFolder("X - podejście 2.mov")).open(QIODevice::WriteOnly);
    TestRecorder& r = recorderWithCamera();
    // The stand-in enhancement copies the movie and names the background it found.
    const QString stand = dir.filePath(QStringLiteral("poprawa obrazu.sh"));
    // Called with the movie and the target as its two arguments. The line starting with "tło: " is
    // what the final status quotes as the background.
    TestSupport::writeFile(stand, "echo start\necho 'tło: rozmyte (siła 12)'\ncp \"$1\" \"$2\"\necho koniec\n");
    settings.setString("ulepszSkrypt", stand);
    settings.setString("ulepszPython", QStringLiteral("/bin/sh"));
    settings.setString("ulepszFfmpeg", QStringLiteral("/bin/sh"));
    settings.setBool("ulepszObraz", true);
    int ready = 0;
    r.onTerminationReady = [&] { ++ready; };
    std::vector<QUrl> finished;
    QObject::connect(&r, &TakeRecorder::takeFinished, [&](const QUrl& u) { finished.push_back(u); });

    begin(r);
    EXPECT_EQ(r.status(), QStringLiteral("Nagrywam: X - podejście 1.mov"));
    EXPECT_EQ(r.takeGeneration(), 1);
    EXPECT_TRUE(logged("REC writer 1920x1080 @ 25 fps bitrate=16Mbps filter=none"));
    EXPECT_TRUE(logged("REC start X - podejście 1.mov filter=none"));
    ASSERT_EQ(made.size(), 1u);
    const MovieSettings& m = made[0]->settings();
    EXPECT_EQ(m.path, inFolder("X - podejście 1.mov"));
    EXPECT_EQ(std::tuple(m.width, m.height, m.frameRate, m.videoBitRate, m.fragmentSeconds),
              std::tuple(1920, 1080, 25, 16'000'000, 5));
    EXPECT_EQ(std::tuple(m.audioSampleRate, m.audioChannels, m.audioBitRate), std::tuple(48000, 1, 128'000));
    // The tracker is locked for the length of the take and released at its end.
    EXPECT_TRUE(r.faceTracker().locked());

    // Twelve words four seconds apart make twelve subtitles.
    collector.beginStream();
    // Word i starts at 0.5 + 4 * i seconds and lasts 0.5, so the first subtitle runs from 0.5 to
    // 1.0 s. The pauses of 3.5 s keep neighbours from being joined.
    QList<TranscriptCollector::Segment> words;
    for (int i = 0; i < 12; ++i)
        words << TranscriptCollector::Segment{QStringLiteral("słowo%1").arg(i), 0.5 + 4.0 * i, 0.5};
    collector.updateCurrent(words);
    collector.commitCurrent();

    for (int i = 0; i < 3; ++i)
        frameAndSound();
    clock.advance(5);
    EXPECT_EQ(r.recordingSeconds(), 5);
    r.mark();
    EXPECT_EQ(r.status(), QStringLiteral("Dubel @ 0:05"));
    clock.advance(60);
    r.mark();
    // Markers are whole seconds since the start: 5, then 5 + 60 = 65, which the marker file writes
    // as 1:05.
    EXPECT_EQ(r.markers(), (QList<int>{5, 65}));
    EXPECT_TRUE(logged("REC marker @ 65s"));

    EXPECT_EQ(made[0]->video().size(), 3u);
    // The writer is gone with the report.
    stopAndReport(r);
    EXPECT_FALSE(r.faceTracker().locked());
    EXPECT_EQ(r.status(), QStringLiteral("Zapisano: X - podejście 1.mov + napisy .srt (12) + duble (2) + ulepszam "
                                         "obraz w tle"));
    EXPECT_EQ(r.warning(), std::nullopt);
    EXPECT_EQ(read(inFolder("X - podejście 1.duble.txt")), QByteArray("0:05 dubel\n1:05 dubel"));
    EXPECT_TRUE(read(inFolder("X - podejście 1.srt")).startsWith("1\n00:00:00,500 --> 00:00:01,000\nsłowo0\n\n"));
    EXPECT_EQ(r.lastFileURL(), QUrl::fromLocalFile(inFolder("X - podejście 1.mov")));
    EXPECT_EQ(finished, std::vector<QUrl>{r.lastFileURL()});
    EXPECT_EQ(ready, 1);
    // The callback is dropped after it has been called, so that a later take cannot report
    // readiness for a quit a second time.
    EXPECT_FALSE(r.onTerminationReady);
    EXPECT_TRUE(logged("ULEPSZ start X - podejście 1.mov"));
    EXPECT_TRUE(logged("REC finish: podgląd zostaje"));
    const QStringList frames = loggedStarting("REC klatki: ");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames[0].startsWith("REC klatki: z kamery=3 zapisane=3 bramka=0")) << frames[0].toStdString();
    // The audio figure counts the non-silent blocks written, one for each of the three calls, and
    // not single samples.
    EXPECT_EQ(loggedStarting("REC finish ok "), QStringList{"REC finish ok X - podejście 1.mov audioSamples=3"});

    // The enhancement is a separate process that begins with the report and ends some time later,
    // so the status changes once more.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return r.status().startsWith(QStringLiteral("Ulepszone"));
        },
        20000));
    EXPECT_EQ(r.status(), QStringLiteral("Ulepszone: X - podejście 1 (ulepszone).mov (0 s, tło rozmyte (siła 12))"));
    EXPECT_TRUE(logged("ULEPSZ gotowe X - podejście 1 (ulepszone).mov | 0 s, tło rozmyte (siła 12)"));
    EXPECT_TRUE(QFile::exists(inFolder("X - podejście 1 (ulepszone).mov")));

    // The take clock stopped with the report.
    clock.advance(3);
    // 65 and not 68: the seconds stay at the length of the finished take.
    EXPECT_EQ(r.recordingSeconds(), 65);
}

TEST_F(TakeTest, StartsAndStopsFollowTheTakesState)
{
    TestRecorder& r = recorderWithCamera();
    int ready = 0;

    // Two starts in quick succession: one take. A stop while starting stops it right after it begins.
    r.start(std::nullopt);
    r.start(std::nullopt);
    // No take exists yet that could be stopped, so the request is kept and carried out as soon as
    // the take has begun. The start line and the missing recording state below show both halves.
    r.stop();
    EXPECT_TRUE(r.isStarting());
    settle();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(r.isRecording());
    EXPECT_TRUE(logged("REC start X - podejście 1.mov filter=none"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !r.isFinishing();
        },
        10000));
    // No camera picture came: nothing is left.
    EXPECT_EQ(r.status(), QStringLiteral("Nagranie nie powstało."));
    EXPECT_FALSE(QFile::exists(inFolder("X - podejście 1.mov")));

    // Stops without a take do nothing.
    r.stop();
    r.stop();
    settle();
    // Neither of the two extra stops ran the finish again.
    EXPECT_EQ(loggedStarting("REC finish").size(), 1);

    // A failed start drops the stop that waited for it, and a quit that waited goes.
    creationHook = [](const MovieSettings&, MovieWriterError* e) {
        *e = MovieWriterError{QStringLiteral("Nie mogę utworzyć pliku filmu: test"), QStringLiteral("test")};
        return false;
    };
    // A quit waiting for the take must also be released when the start fails, or the program would
    // wait for a report that cannot come.
    r.onTerminationReady = [&] { ++ready; };
    r.start(std::nullopt);
    r.stop();
    settle();
    EXPECT_EQ(r.status(), QStringLiteral("Nagrywanie: Nie mogę utworzyć pliku filmu: test"));
    EXPECT_FALSE(r.isStarting() || r.isRecording() || r.isFinishing());
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(r.onTerminationReady);
    creationHook = nullptr;

    // The next start clears the old stop request: this take keeps recording.
    begin(r);
    settle();
    EXPECT_TRUE(r.isRecording());
    // Generation 2 although this is the third start that got under way: the failed one did not
    // count.
    EXPECT_EQ(r.takeGeneration(), 2);
}

// Every report carries the generation of its take. When it no longer matches the current one, the
// files are still written beside their movie, but status, markers and the quit callback belong to
// the newer take and are left alone.
TEST_F(TakeTest, ATakeStartedWhileTheLastOneFinishesLeavesTheOldReportStale)
{
    // The first writer does not complete on its own; completeFinish() releases it below, after the
    // second take has begun.
    script.holdFinish = true;
    TestRecorder& r = recorderWithCamera();
    int ready = 0;
    begin(r);
    frameAndSound();
    clock.advance(5);
    r.mark();
    collector.beginStream();
    // These words are not committed, yet the subtitle file exists at the end, so stopping takes in
    // the words still in progress as well.
    collector.updateCurrent({{QStringLiteral("raz"), 0.5, 0.3}, {QStringLiteral("dwa"), 1.0, 0.3}});
    r.stop();
    settle();
    ASSERT_TRUE(r.isFinishing());

    // The second take begins before the first one's file is closed.
    script.holdFinish = false;
    begin(r);
    // Set during the second take, so the late report of the first must not use it up; only the
    // second report may call it.
    r.onTerminationReady = [&] { ++ready; };
    const QString status = r.status();
    EXPECT_EQ(status, QStringLiteral("Nagrywam: X - podejście 2.mov"));
    ASSERT_EQ(made.size(), 2u);
    made[0]->completeFinish();
    settle();
    EXPECT_TRUE(logged("REC finish stale gen=1/2, plik zostaje: X - podejście 1.mov"));
    // Its own subtitles and markers still stand beside its movie; the new take is untouched.
    EXPECT_EQ(read(inFolder("X - podejście 1.duble.txt")), QByteArray("0:05 dubel"));
    EXPECT_TRUE(QFile::exists(inFolder("X - podejście 1.srt")));
    EXPECT_EQ(r.status(), status);
    EXPECT_TRUE(r.isRecording());
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(r.markers().isEmpty());

    stopAndReport(r);
    EXPECT_EQ(ready, 1);
    // A take without markers leaves no marker file.
    EXPECT_FALSE(QFile::exists(inFolder("X - podejście 2.duble.txt")));
}

TEST_F(TakeTest, TheReportWarnsOfWhatTheMovieLacks)
{
    const char* cameraText
        = "Nagranie nie powstało: kamera nie wysłała obrazu. Sprawdź, czy jest włączona i czy kabel siedzi.";
    // What each lack leads to. Pictures without sound, or sound without written pictures, keep the
    // file and warn. With no camera frame, or a writer that could not begin, nothing usable exists
    // and the file is removed. A failure after writing began keeps what was written and says that
    // it may be incomplete.
    const struct {
        const char* what;
        FakeMovieWriter::Script script;
        int frames;
        float level;
        const char* failMidway; // the writer fails after the frames; empty: never
        const char* status;
        const char* warning; // empty: none
        const char* line;
        bool file;
    } cases[] = {
        {"whole", {}, 2, 0.2f, "", "Zapisano: X - podejście 1.mov", "", "REC finish ok X - podejście 1.mov audioSamples=2",
         true},
        {"silent microphone", {}, 2, 0.0f, "", "Zapisano: X - podejście 1.mov",
         "Nagranie wyszło bez dźwięku. Sprawdź wybór mikrofonu przed kolejnym dublem.",
         "REC finish NO AUDIO samples=0", true},
        {"no picture written", {.failVideoAppends = true}, 2, 0.2f, "", "Zapisano: X - podejście 1.mov",
         "Nagranie wyszło bez obrazu. Sprawdź, czy kamera wysyła sygnał.", "REC finish NO VIDEO frames=0", true},
        {"no camera frame", {}, 0, 0.2f, "", "Nagranie nie powstało.", cameraText, "REC finish empty err=-", false},
        {"writer never began", {.failStart = true}, 2, 0.2f, "", "Nagranie nie powstało.",
         "Nagranie nie powstało: Nie mogę zacząć pliku filmu: test",
         "REC finish empty err=Nie mogę zacząć pliku filmu: test", false},
        // A writer that failed after writing began keeps its fragments, and says so.
        {"writer failed midway", {}, 2, 0.2f, "Błąd zapisu pliku filmu: dysk pełny", "Zapisano: X - podejście 1.mov",
         "Nagranie może być niepełne: Błąd zapisu pliku filmu: dysk pełny",
         "REC finish err=Błąd zapisu pliku filmu: dysk pełny", true},
    };
    for (const auto& c : cases) {
        // The recorder has to go before the sound system and the cameras are replaced, since it
        // points into them.
        recorder.reset();
        SyncLog::reset();
        made.clear();
        // Emptying the folder frees number 1, so every row expects the same file name.
        QDir(folder).removeRecursively();
        cameras = std::make_shared<FakeCameraBackend>();
        audio = std::make_shared<FakeAudioBackend>();
        script = c.script;
        TestRecorder& r = recorderWithCamera();
        r.setPreviewOn(false);
        int ready = 0;
        r.onTerminationReady = [&] { ++ready; };
        begin(r);
        for (int i = 0; i < c.frames; ++i)
            frameAndSound(1920, 1080, c.level);
        // Fails the writer after the frames have been appended, so it had begun properly and the
        // report comes upon the error only at the end.
        if (*c.failMidway)
            made[0]->failFromNow(QString::fromUtf8(c.failMidway));
        stopAndReport(r);
        EXPECT_EQ(r.status(), QString::fromUtf8(c.status)) << c.what;
        EXPECT_EQ(r.warning().value_or(QString()), QString::fromUtf8(c.warning)) << c.what;
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.what << "\n" << logLines().join('\n').toStdString();
        EXPECT_EQ(QFile::exists(inFolder("X - podejście 1.mov")), c.file) << c.what;
        // The waiting quit is released exactly once, whatever became of the movie.
        EXPECT_EQ(ready, 1) << c.what;
        // Without the preview the capture stops after the take.
        EXPECT_EQ(cameras->streaming(), 0) << c.what;
    }
}

TEST_F(TakeTest, AMarkerFileThatCannotBeWrittenIsLoggedAndWarnedAboutUnlessAWarningStands)
{
    // The same failed marker file twice. With sound, its warning is shown; with silence, the
    // warning about the missing sound is already there and must not be covered, so the marker
    // failure is found in the log alone.
    for (const float level : {0.2f, 0.0f}) {
        recorder.reset();
        SyncLog::reset();
        made.clear();
        QDir(folder).removeRecursively();
        // A folder in the marker file's place.
        QDir().mkpath(inFolder("X - podejście 1.duble.txt"));
        cameras = std::make_shared<FakeCameraBackend>();
        audio = std::make_shared<FakeAudioBackend>();
        TestRecorder& r = recorderWithCamera();
        begin(r);
        frameAndSound(1920, 1080, level);
        clock.advance(2);
        r.mark();
        stopAndReport(r);
        // The movie itself is fine, so the status still names it together with its one marker.
        EXPECT_EQ(r.status(), QStringLiteral("Zapisano: X - podejście 1.mov + duble (1)"));
        EXPECT_EQ(loggedStarting("REC duble zapis nieudany: ").size(), 1);
        ASSERT_TRUE(r.warning().has_value());
        if (level > 0)
            EXPECT_TRUE(r.warning()->startsWith(QStringLiteral("Nie udało się zapisać pliku dubli: ")));
        else
            EXPECT_EQ(*r.warning(),
                      QStringLiteral("Nagranie wyszło bez dźwięku. Sprawdź wybór mikrofonu przed kolejnym dublem."));
    }
}

TEST_F(TakeTest, ANameTakenAtCreationMovesTheTakeToTheNextNumber)
{
    TestRecorder& r = recorderWithCamera();
    // Another program makes take 1 and take 2 between the listing and the creation.
    int asked = 0;
    // The first two requests find their name taken just before, so the recorder has to ask again
    // with numbers 2 and 3; the third request is let through.
    creationHook = [&](const MovieSettings& s, MovieWriterError* e) {
        if (++asked > 2)
            return true;
        QFile(s.path).open(QIODevice::WriteOnly);
        *e = MovieWriterError{QStringLiteral("Plik filmu już istnieje"), QStringLiteral("exists")};
        return false;
    };
    begin(r);
    EXPECT_EQ(r.status(), QStringLiteral("Nagrywam: X - podejście 3.mov"));
    // The other program's file is still there and still empty: the take neither wrote to it nor
    // removed it.
    EXPECT_EQ(read(inFolder("X - podejście 1.mov")), QByteArray());
}

TEST_F(TakeTest, AFolderThatCannotBeMadeFailsTheStart)
{
    TestSupport::writeFile(dir.filePath(QStringLiteral("plik")), "x");
    // The parent of the wanted folder is a plain file, so creating the folder must fail.
    settings.setString("recordFolder", dir.filePath(QStringLiteral("plik/nagrania")));
    TestRecorder& r = recorderWithCamera();
    r.start(std::nullopt);
    settle();
    EXPECT_EQ(r.status(), QStringLiteral("Nagrywanie: nie mogę utworzyć folderu nagrań ") + dir.path()
                              + QStringLiteral("/plik/nagrania"));
    EXPECT_FALSE(r.isStarting() || r.isRecording());
    // The folder is checked before a writer is asked for.
    EXPECT_TRUE(made.empty());
}

TEST(CameraRecorderRules, BitRatesAndTheGapLine)
{
    const struct {
        int w, h, fps, bitrate;
    } rates[] = {{1920, 1080, 25, 16'000'000},
                 {1920, 1080, 30, 19'200'000},
                 {2560, 1440, 25, 40'000'000},
                 {3840, 2160, 60, 96'000'000}};
    for (const auto& c : rates)
        EXPECT_EQ(CameraRecorder::bitrate(c.w, c.h, c.fps), c.bitrate) << c.w << "x" << c.h << "@" << c.fps;

    // Ten gaps are too few for statistics and give no line; the eleventh makes it appear. With ten
    // gaps of 40 ms and one of 100 the median is 40, and a hole is a gap longer than 1.7 * 40 = 68
    // ms, so there is one in eleven.
    std::vector<double> gaps(10, 40.0);
    EXPECT_EQ(CameraRecorder::gapLine(gaps), std::nullopt);
    gaps.push_back(100.0);
    EXPECT_EQ(CameraRecorder::gapLine(gaps),
              QStringLiteral("REC odstepy: mediana 40.0 ms p95 100.0 ms najdluzszy 100.0 ms dziur=1/11"));
    // A gap of exactly 1.7 medians is no hole.
    gaps.back() = 68.0;
    EXPECT_EQ(CameraRecorder::gapLine(gaps),
              QStringLiteral("REC odstepy: mediana 40.0 ms p95 68.0 ms najdluzszy 68.0 ms dziur=0/11"));
}

TEST_F(TakeTest, ASyntheticCameraTakeIsAPlayableMovieWithItsSubtitlesAndMarkers)
{
    // The real writer, the synthetic camera in real time, a tone from the capture's microphone.
    writers = nullptr;
    defaultMic();
    settings.setString("cameraID", QString::fromLatin1(SyntheticCameraBackend::kId));
    TestRecorder& r = make(std::make_shared<SyntheticCameraBackend>());
    r.setTranscript(&collector);
    // The title becomes a file name: accents are dropped and the colon and the slash removed,
    // giving "Proba sl".
    r.setScriptTitle(QStringLiteral("Próba: ś/ł"));
    r.start(std::nullopt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r.isRecording(); }, 30000)) << r.status().toStdString();

    collector.beginStream();
    // Pauses of 0.2 and 0.3 s are short enough to keep the three words in one subtitle, from the
    // first start at 0.2 to the last end at 1.5 + 0.5 = 2.0 s.
    collector.updateCurrent({{QStringLiteral("dzień"), 0.2, 0.4},
                             {QStringLiteral("dobry"), 0.8, 0.4},
                             {QStringLiteral("państwu"), 1.5, 0.5}});
    collector.commitCurrent();
    clock.advance(1);
    r.mark();
    clock.advance(1);
    r.mark();

    std::vector<float> tone(1024);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(double(i) * 2 * M_PI * 440 / 48000));
    using Steady = std::chrono::steady_clock;
    const auto began = Steady::now();
    int blocks = 0;
    // 2.5 s, and at least 40 frames written however busy the machine is.
    const auto written = [&] {
        int n = 0;
        queue->sync([&] { n = r.framePipeline().counts().videoFrameCount; });
        return n;
    };
    // Runs for at least 2.5 s and then on until 40 frames are written, but gives up after 30 s, so
    // a stalled camera fails the checks below and does not hang the test.
    while (Steady::now() - began < std::chrono::milliseconds(2500)
           || (written() < 40 && Steady::now() - began < std::chrono::seconds(30))) {
        const double elapsed = std::chrono::duration<double>(Steady::now() - began).count();
        while (double(blocks) * 1024 / 48000 <= elapsed) {
            audio->push(PcmView::monoFloat(tone.data(), 1024));
            ++blocks;
        }
        // Lets the recorder's main-thread work run, waiting up to 5 ms, during the take.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    r.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !r.isFinishing(); }, 30000));

    EXPECT_EQ(r.status(), QStringLiteral("Zapisano: Proba sl - podejście 1.mov + napisy .srt (1) + duble (2)"));
    EXPECT_EQ(r.warning(), std::nullopt);
    // The end time also shows that the subtitle follows the words' own times and not the virtual
    // clock, which the markers below use.
    EXPECT_EQ(read(inFolder("Proba sl - podejście 1.srt")),
              QByteArray("1\n00:00:00,200 --> 00:00:02,000\ndzień dobry państwu\n\n"));
    EXPECT_EQ(read(inFolder("Proba sl - podejście 1.duble.txt")), QByteArray("0:01 dubel\n0:02 dubel"));

    const QString movie = inFolder("Proba sl - podejście 1.mov");
    const QJsonObject video = MovieProbe::stream(movie, QStringLiteral("video"));
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("hevc"));
    EXPECT_EQ(video.value("codec_tag_string").toString(), QStringLiteral("hvc1"));
    EXPECT_EQ(video.value("width").toInt(), 1920);
    EXPECT_EQ(video.value("height").toInt(), 1080);
    EXPECT_EQ(MovieProbe::stream(movie, QStringLiteral("audio")).value("channels").toInt(), 1);
    EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
    const std::vector<double> times = MovieProbe::pictureTimes(movie);
    ASSERT_FALSE(times.empty());
    // Forty pictures at 30 a second span 39 / 30 = 1.3 s, so this bound holds even for the
    // shortest take the loop accepts.
    EXPECT_GE(times.back(), 1.2);
    EXPECT_LE(times.back(), 30.0);
}
