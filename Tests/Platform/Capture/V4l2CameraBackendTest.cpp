// The V4L2 backend's decisions, on a system played from a table (ScriptedV4l2Io): which nodes
// are cameras and what they are called, the formats and ranges a webcam offers, setting a format
// and a frame rate (a rounding driver refuses), refused access, and a stream that delivers
// stamped BGRA frames until the camera is unplugged. One test looks at a real camera, where the
// machine has one.
#include "Capture/V4l2CameraBackend.h"

#include "Base/SyncLog.h"
#include "Platform/Capture/ScriptedV4l2Io.h"
#include "PlatformExceptionGuard.h"
#include "TestSupport.h"

#include <QDir>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Offered by the scripted webcam but not expected among the camera's formats, as the backend has
// no conversion for it.
constexpr quint32 kH264 = cameraFourcc('H', '2', '6', '4');

// The node the tests below start from. H.264 sits between the two usable formats on purpose of
// order: once it is dropped, formats() holds YUYV at 0 and 1 and MJPEG at 2 and 3, and tests pick
// by those indices.
ScriptedV4l2Io::Node webcam()
{
    ScriptedV4l2Io::Node n;
    n.path = QStringLiteral("/dev/video0");
    n.byId = QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2-video-index0");
    n.card = QStringLiteral("HD Pro Webcam C920");
    n.bus = QStringLiteral("usb-0000:00:14.0-1");
    // Each size is width, height, discrete intervals and optionally a stepwise one. {2, 10} is two
    // tenths of a second, or 5 fps; 1280x720 has no discrete intervals, only the range from 1/60
    // to 1/5.
    n.formats = {
        {CameraFormat::kYuyv, {{640, 480, {{1, 30}, {1, 15}}}, {1920, 1080, {{2, 10}}}}},
        {kH264, {{1920, 1080, {{1, 30}}}}},
        {CameraFormat::kMjpeg, {{1920, 1080, {{1, 30}, {1, 24}}}, {1280, 720, {}, {{{1, 60}, {1, 5}}}}}},
    };
    // The format the driver holds at opening; the backend reports it as active, and the scripted
    // buffers take their size from it.
    n.fourcc = CameraFormat::kYuyv;
    n.width = 640;
    n.height = 480;
    return n;
}

class V4l2CameraBackendTest : public ::testing::Test {
public:
    // Starts each test with a fresh log, so logged() cannot match a line from an earlier one.
    void SetUp() override { SyncLog::reset(); }

    bool logged(const QString& line)
    {
        // Flushed first, so that lines still waiting to be written are in the file when it is
        // read.
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url())).contains(line);
    }

    std::unique_ptr<Camera> openWebcam(V4l2CameraBackend& backend)
    {
        CameraError error;
        auto camera = backend.open(QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2-video-index0"), &error);
        // ASSERT macros need a function returning void, so this only records the failure; callers
        // assert the pointer themselves before using it.
        EXPECT_TRUE(camera) << error.detail.toStdString();
        return camera;
    }

    // Shared with the backend, so a test can add frames, change a node or read the counters while
    // a camera is open.
    std::shared_ptr<ScriptedV4l2Io> io = std::make_shared<ScriptedV4l2Io>();
};

} // namespace

TEST_F(V4l2CameraBackendTest, ListsCaptureNodesByTheirStableIdAndName)
{
    // The same webcam's second node: it opens, but its capabilities lack video capture, so it must
    // not be listed.
    ScriptedV4l2Io::Node metadata = webcam();
    metadata.path = QStringLiteral("/dev/video1");
    metadata.byId = QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2-video-index1");
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;

    // Has no by-id link, so the expected id is built from card and bus: "Cam Link
    // 4K@usb-0000:00:14.0-2".
    ScriptedV4l2Io::Node card;
    card.path = QStringLiteral("/dev/video2");
    card.card = QStringLiteral("Cam Link 4K");
    card.bus = QStringLiteral("usb-0000:00:14.0-2");

    // Card and bus alone would give both nodes one id; the second gets " #2" so that each can be
    // opened.
    ScriptedV4l2Io::Node twin = card; // a second capture node of the same card and bus
    twin.path = QStringLiteral("/dev/video3");

    // A node that cannot be opened cannot be asked for its capabilities, so its name has to come
    // from sysfs. It stays in the list, so the user can be told that access is missing.
    ScriptedV4l2Io::Node locked;
    locked.path = QStringLiteral("/dev/video4");
    locked.byId = QStringLiteral("usb-Acme_Locked_Cam-video-index0");
    locked.openErrno = EACCES;
    locked.sysName = QStringLiteral("Acme Locked Cam");

    ScriptedV4l2Io::Node lockedMetadata = locked;
    lockedMetadata.path = QStringLiteral("/dev/video5");
    lockedMetadata.byId = QStringLiteral("usb-Acme_Locked_Cam-video-index1");
    // Without capabilities the sysfs index decides: 0 is listed, 1 is taken for a secondary node
    // and left out.
    lockedMetadata.sysIndex = QStringLiteral("1");

    ScriptedV4l2Io::Node vanished;
    vanished.path = QStringLiteral("/dev/video6");
    // Unlike EACCES, ENODEV means there is no device behind the node, so it is dropped from the
    // list.
    vanished.openErrno = ENODEV;

    io->nodeTable = {webcam(), metadata, card, twin, locked, lockedMetadata, vanished};
    V4l2CameraBackend backend(io);

    const std::vector<CameraInfo> expected = {
        {QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2-video-index0"), QStringLiteral("HD Pro Webcam C920")},
        {QStringLiteral("Cam Link 4K@usb-0000:00:14.0-2"), QStringLiteral("Cam Link 4K")},
        {QStringLiteral("Cam Link 4K@usb-0000:00:14.0-2 #2"), QStringLiteral("Cam Link 4K")},
        {QStringLiteral("usb-Acme_Locked_Cam-video-index0"), QStringLiteral("Acme Locked Cam")},
    };
    EXPECT_EQ(backend.devices(), expected);
    EXPECT_EQ(io->openDescriptors, 0) << "the listing closes every node it opened";

    // Access: refused only for the node the user may not open.
    EXPECT_TRUE(backend.accessGranted(expected[0].id));
    EXPECT_FALSE(backend.accessGranted(expected[3].id));
    CameraError error;
    EXPECT_FALSE(backend.open(expected[3].id, &error));
    EXPECT_EQ(error.kind, CameraError::Kind::refused);
    EXPECT_EQ(error.message, QStringLiteral("Brak zgody na kamerę (dodaj użytkownika do grupy video)."));
    // An id that matches no node is reported as gone, which keeps it apart from a refusal.
    EXPECT_FALSE(backend.open(QStringLiteral("usb-unplugged-video-index0"), &error));
    EXPECT_EQ(error.kind, CameraError::Kind::gone);
}

TEST_F(V4l2CameraBackendTest, OffersEveryConvertibleFormatAndSizeInDriverOrder)
{
    io->nodeTable = {webcam()};
    V4l2CameraBackend backend(io);
    auto camera = openWebcam(backend);
    ASSERT_TRUE(camera);

    struct Expected {
        quint32 fourcc;
        int w, h;
        QList<std::pair<double, double>> ranges;
    };
    // H.264 cannot be made into BGRA here and is left out; a discrete interval is [r, r], a
    // stepwise one the range between its ends.
    const Expected table[] = {
        {CameraFormat::kYuyv, 640, 480, {{30, 30}, {15, 15}}},
        {CameraFormat::kYuyv, 1920, 1080, {{5, 5}}},
        {CameraFormat::kMjpeg, 1920, 1080, {{30, 30}, {24, 24}}},
        {CameraFormat::kMjpeg, 1280, 720, {{5, 60}}},
    };
    const QList<CameraFormat> formats = camera->formats();
    // Asserted, because the loop indexes formats by the table's length.
    ASSERT_EQ(formats.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const CameraFormat& f = formats[qsizetype(i)];
        EXPECT_EQ(f.pixelFormat, table[i].fourcc) << i;
        EXPECT_EQ(f.width, table[i].w) << i;
        EXPECT_EQ(f.height, table[i].h) << i;
        QList<std::pair<double, double>> ranges;
        // Copied into plain pairs so that whole lists can be compared at once.
        for (const auto& r : f.ranges)
            ranges << std::pair{r.min, r.max};
        EXPECT_EQ(ranges, table[i].ranges) << i;
    }
    // The active format is the driver's current one, with its ranges.
    EXPECT_TRUE(camera->activeFormat().sameMode(formats[0]));
    // The two rates of YUYV 640x480, 30 and 15, show that the ranges come along with the current
    // format.
    EXPECT_EQ(camera->activeFormat().ranges.size(), 2);
    EXPECT_TRUE(camera->canStream());
    EXPECT_TRUE(camera->canDeliverBgra());
}

TEST_F(V4l2CameraBackendTest, SetsTheChosenFormatAndRefusesASubstitute)
{
    io->nodeTable = {webcam()};
    V4l2CameraBackend backend(io);
    auto camera = openWebcam(backend);
    ASSERT_TRUE(camera);

    // Index 2 is MJPEG 1920x1080, as H.264 is not in the list.
    const CameraFormat mjpeg = camera->formats()[2];
    EXPECT_FALSE(camera->setActiveFormat(mjpeg));
    EXPECT_TRUE(camera->activeFormat().sameMode(mjpeg));
    EXPECT_EQ(camera->activeFormat().ranges.size(), 2);

    // A driver that quietly gives another size has not set the format.
    io->node(QStringLiteral("/dev/video0"))->forcedSize = std::pair{640, 480};
    // Asks for 1280x720; the scripted driver returns success but writes back 640x480, so the
    // backend can only notice by comparing the reply with the request.
    const auto error = camera->setActiveFormat(camera->formats()[3]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, CameraError::Kind::failed);
    EXPECT_TRUE(error->detail.contains(QStringLiteral("gave MJPG 640x480"))) << error->detail.toStdString();
}

TEST_F(V4l2CameraBackendTest, AFrameRateCountsAsSetOnlyWhenTheDriverReadsItBackUnchanged)
{
    // The three outcomes: the driver keeps the asked rate, it accepts 25 but sets 30, or it offers
    // no rate control at all.
    const struct {
        int asked;
        std::function<int(int)> driver;
        bool timePerFrame;
        const char* reason; // empty: set
    } cases[] = {
        {30, nullptr, true, ""},
        {25, [](int) { return 30; }, true, "the driver set 30.0 fps"},
        {25, nullptr, false, "the driver sets no frame rate"},
    };
    for (const auto& c : cases) {
        ScriptedV4l2Io::Node n = webcam();
        n.driverRate = c.driver;
        n.timePerFrame = c.timePerFrame;
        // Each case gets a new node, backend and camera, so a rate set in one cannot carry over to
        // the next.
        io->nodeTable = {n};
        V4l2CameraBackend backend(io);
        auto camera = openWebcam(backend);
        ASSERT_TRUE(camera);
        PlatformError error;
        const bool set = PlatformExceptionGuard::catchException([&] { camera->setFrameRate(c.asked); }, &error);
        EXPECT_EQ(set, std::string(c.reason).empty()) << c.asked;
        // On success the error is left untouched, so its description is still empty and equals the
        // empty reason.
        EXPECT_EQ(error.description, c.reason) << c.asked;
    }
}

TEST_F(V4l2CameraBackendTest, StreamsStampedBgraFramesUntilTheCameraIsUnplugged)
{
    io->nodeTable = {webcam()};
    V4l2CameraBackend backend(io);
    auto camera = openWebcam(backend);
    ASSERT_TRUE(camera);

    // Two mid-grey frames, then the device is gone.
    io->addFrames(QStringLiteral("/dev/video0"),
                  {{ScriptedV4l2Io::yuyv(640, 480, 126, 128, 128), 100.25},
                   {ScriptedV4l2Io::yuyv(640, 480, 126, 128, 128), 100.2833},
                   {{}, 0, ENODEV}});
    // Guards frames, which the callback fills while the test thread waits.
    std::mutex m;
    std::vector<CameraFrame> frames;
    std::atomic<int> ends{0};
    CameraError endError;
    ASSERT_FALSE(camera->start(
        [&](const CameraFrame& f) {
            std::lock_guard lock(m);
            frames.push_back(f);
        },
        [&](const CameraError& e) {
            // Written before the counter goes up. The test reads endError only after it has seen
            // the atomic count reach 1, so it sees the finished value without taking the lock.
            endError = e;
            ++ends;
        }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ends.load() == 1; }, 10000));
    EXPECT_FALSE(camera->isStreaming());
    // The scripted ENODEV arrives through the dequeue after both frames and has to be recognised
    // as unplugging, not as a general failure.
    EXPECT_EQ(endError.kind, CameraError::Kind::gone);
    EXPECT_TRUE(logged(QStringLiteral("CAMERAS kamera odłączona: HD Pro Webcam C920")));

    {
        std::lock_guard lock(m);
        ASSERT_EQ(frames.size(), 2u);
        // The stamp passes through whole seconds and microseconds, so it may differ by a rounding
        // step, but not by more than 1e-6.
        EXPECT_NEAR(frames[0].time, 100.25, 1e-6);
        EXPECT_NEAR(frames[1].time, 100.2833, 1e-6);
        const cv::Mat& f = frames[0].bgra;
        EXPECT_EQ(f.type(), CV_8UC4);
        EXPECT_EQ(f.cols, 640);
        EXPECT_EQ(f.rows, 480);
        const cv::Vec4b px = f.at<cv::Vec4b>(240, 320);
        // Y 126 is video range: (126 - 16) * 255 / 219 is about 128, and U and V of 128 add no
        // colour. Blue, green and red are therefore all near 128; alpha is not compared.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], 128, 4) << c;
    }

    // The stream has already ended by itself; stop() must still be possible, and the release of
    // its buffers is checked after it.
    camera->stop();
    const QStringList calls = io->callsSnapshot();
    // One mapping for each buffer. "munmap" does not contain "mmap", so the filter counts only the
    // mappings.
    EXPECT_EQ(calls.filter(QStringLiteral("mmap")).size(), V4l2CameraBackend::kBuffers);
    EXPECT_TRUE(calls.contains(QStringLiteral("STREAMOFF")));
    EXPECT_EQ(calls.last(), QStringLiteral("REQBUFS 0")) << "buffers are given back so the format can change";
    EXPECT_EQ(io->mappedBuffers, 0);
    // stop() keeps the device open; destroying the camera is what must close the descriptor.
    camera.reset();
    EXPECT_EQ(io->openDescriptors, 0);
}

TEST_F(V4l2CameraBackendTest, ARealCameraDeliversAFrame)
{
    // Built without a scripted system, so it talks to the machine's own devices.
    V4l2CameraBackend backend;
    const std::vector<CameraInfo> cameras = backend.devices();
    if (cameras.empty())
        GTEST_SKIP() << "no V4L2 capture device on this machine";
    CameraError error;
    auto camera = backend.open(cameras.front().id, &error);
    // No permission, or a camera in use by another program, says nothing about the backend, so the
    // test is skipped; any other failure to open counts.
    if (!camera && (error.kind == CameraError::Kind::refused || error.kind == CameraError::Kind::busy))
        GTEST_SKIP() << error.detail.toStdString();
    ASSERT_TRUE(camera) << error.detail.toStdString();
    ASSERT_FALSE(camera->formats().isEmpty());
    std::atomic<int> frames{0};
    cv::Size size;
    std::mutex m;
    const auto started = camera->start(
        [&](const CameraFrame& f) {
            // size is a plain value shared with the callback, so both sides take the lock; the
            // frame counter is atomic for the wait.
            std::lock_guard lock(m);
            size = f.bgra.size();
            ++frames;
        },
        nullptr);
    ASSERT_FALSE(started) << started->detail.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return frames.load() > 0; }, 10000));
    camera->stop();
    std::lock_guard lock(m);
    // The picture must have the size of the format the camera reports as active, whatever this
    // camera starts with.
    EXPECT_EQ(size.width, camera->activeFormat().width);
    EXPECT_EQ(size.height, camera->activeFormat().height);
}
