// The synthetic camera: what it offers, the frame number its pictures carry (read back after
// scaling, a narrow crop and JPEG), and its stream.
#include "Capture/SyntheticCamera.h"

#include "Platform/Capture/JpegFrame.h"
#include "PlatformExceptionGuard.h"
#include "TestSupport.h"

#include "Capture/FrameConverter.h"

#include <QThread>

#include <opencv2/imgproc.hpp>

#include <time.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

TEST(SyntheticCameraTest, OffersOneFixedRateFullHdCamera)
{
    SyntheticCameraBackend backend;
    EXPECT_EQ(backend.kind(), QStringLiteral("synthetic"));
    const std::vector<CameraInfo> expected{{QStringLiteral("synthetic"), QStringLiteral("Kamera testowa")}};
    EXPECT_EQ(backend.devices(), expected);
    EXPECT_TRUE(backend.accessGranted(QStringLiteral("synthetic")));

    CameraError error;
    // An id that is not the camera's gives a null pointer and fills in the error.
    EXPECT_FALSE(backend.open(QStringLiteral("usb-other"), &error));
    EXPECT_EQ(error.kind, CameraError::Kind::gone);

    auto camera = backend.open(QStringLiteral("synthetic"), &error);
    ASSERT_TRUE(camera);
    // Asserted, because front() on an empty list would be undefined; the same holds for the ranges
    // below.
    ASSERT_EQ(camera->formats().size(), 1);
    const CameraFormat f = camera->formats().front();
    EXPECT_EQ(f.width, 1920);
    EXPECT_EQ(f.height, 1080);
    ASSERT_EQ(f.ranges.size(), 1);
    EXPECT_EQ(f.ranges[0].min, 30);
    EXPECT_EQ(f.ranges[0].max, 30);
    EXPECT_TRUE(camera->canStream() && camera->canDeliverBgra());
    // catchException() returns true when the block ran to its end and false when it threw, so 30
    // is accepted and 25 is refused.
    EXPECT_TRUE(PlatformExceptionGuard::catchException([&] { camera->setFrameRate(30); }));
    EXPECT_FALSE(PlatformExceptionGuard::catchException([&] { camera->setFrameRate(25); }));
}

// Each number is read from the full picture first and then from three altered copies, so a failure
// shows which step destroyed it.
TEST(SyntheticCameraTest, TheFrameNumberSurvivesScalingCroppingAndJpeg)
{
    // The cut is centred: for 1920 columns it starts at (1920 - 606) / 2 = 657. clone() gives the
    // copy its own rows without gaps.
    const auto narrow = [](const cv::Mat& m) { return m(cv::Rect((m.cols - 606) / 2, 0, 606, m.rows)).clone(); };
    const auto preview = [](const cv::Mat& m) {
        cv::Mat out;
        // INTER_AREA averages the source pixels under each target pixel, so the number has to
        // survive blended edges.
        cv::resize(m, out, cv::Size(854, 480), 0, 0, cv::INTER_AREA);
        return out;
    };
    const auto jpeg = [](const cv::Mat& m) {
        // Quality 12 is coarser than the helper's default of 4, which makes the reading harder.
        // The bytes then come back through FrameConverter, the way a camera's MJPEG frames would.
        const std::vector<uint8_t> bytes = JpegFrame::encode(m, 12);
        return FrameConverter::make(CameraFormat::kMjpeg, m.cols, m.rows)->convert(bytes.data(), bytes.size());
    };
    // The picture holds the low 24 bits: 16777215 is the largest number read back as drawn, and
    // 16777221 wraps to 5.
    const struct {
        quint64 drawn;
        quint64 read;
    } numbers[] = {{0, 0}, {1, 1}, {4660, 4660}, {(1u << 24) - 1, (1u << 24) - 1}, {(1u << 24) + 5, 5}};
    for (const auto& n : numbers) {
        const cv::Mat frame = SyntheticPicture::draw(n.drawn);
        EXPECT_EQ(SyntheticPicture::readFrameNumber(frame), n.read) << n.drawn;
        EXPECT_EQ(SyntheticPicture::readFrameNumber(narrow(frame)), n.read) << "9:16 crop of " << n.drawn;
        EXPECT_EQ(SyntheticPicture::readFrameNumber(preview(frame)), n.read) << "480 lines of " << n.drawn;
        EXPECT_EQ(SyntheticPicture::readFrameNumber(jpeg(frame)), n.read) << "JPEG of " << n.drawn;
    }
    // A picture that is not the camera's carries no number.
    EXPECT_EQ(SyntheticPicture::readFrameNumber(cv::Mat(1080, 1920, CV_8UC4, cv::Scalar(200, 200, 200, 255))),
              std::nullopt);
    // An all-black picture must not be taken for frame 0, which is a valid number.
    EXPECT_EQ(SyntheticPicture::readFrameNumber(cv::Mat(1080, 1920, CV_8UC4, cv::Scalar(0, 0, 0, 255))), std::nullopt);
}

TEST(SyntheticCameraTest, StreamsNumberedFramesInTimeOrderUntilStopped)
{
    SyntheticCameraBackend backend;
    CameraError error;
    auto camera = backend.open(QStringLiteral("synthetic"), &error);
    ASSERT_TRUE(camera);

    // Guards seen, which the frame callback fills; count is atomic so the wait below can poll it
    // without the lock.
    std::mutex m;
    std::vector<std::pair<double, quint64>> seen;
    std::atomic<int> count{0};
    // start() returns an error if there is one, so a false result means the stream is running.
    ASSERT_FALSE(camera->start(
        [&](const CameraFrame& f) {
            // A failed assertion here leaves only the callback, not the test; the frame is then
            // neither stored nor counted.
            ASSERT_EQ(f.bgra.cols, 1920);
            ASSERT_EQ(f.bgra.rows, 1080);
            const auto n = SyntheticPicture::readFrameNumber(f.bgra);
            std::lock_guard lock(m);
            // An unreadable number is stored as the largest value, so no later frame can exceed it
            // and the order check below fails.
            seen.emplace_back(f.time, n.value_or(~0ull));
            ++count;
        },
        nullptr));
    EXPECT_TRUE(camera->isStreaming());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return count.load() >= 6; }, 20000));
    camera->stop();
    EXPECT_FALSE(camera->isStreaming());
    const int atStop = count.load();

    std::lock_guard lock(m);
    EXPECT_EQ(seen.front().second, 0u);
    // Stamped on the monotonic clock, like a V4L2 camera's frames and the microphone's blocks.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Five seconds leave room for a slow machine, while a stamp from the wall clock would normally
    // be far off.
    EXPECT_NEAR(seen.back().first, double(ts.tv_sec) + ts.tv_nsec / 1e9, 5.0);
    // Both values must grow strictly, but gaps are allowed: a skipped number passes, a repeated
    // one does not.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].first, seen[i - 1].first) << i;
        EXPECT_GT(seen[i].second, seen[i - 1].second) << i;
    }
    QThread::msleep(100);
    EXPECT_EQ(count.load(), atStop) << "no frame after stop() returned";
}
