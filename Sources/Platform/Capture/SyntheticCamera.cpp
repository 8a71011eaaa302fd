#include "Capture/SyntheticCamera.h"

#include "PlatformExceptionGuard.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Geometry, as shares of the height so that it holds at any size: a dark band at the bottom with
// the digits and the block row, both centred so a 9:16 crop of the middle still holds them.
constexpr double kBandTop = 0.70;
constexpr double kDigitsBaseline = 0.84;
constexpr double kRowTop = 0.90;
constexpr double kBlocksPerHeight = 48; // block side = height / 48
constexpr int kRowBlocks = SyntheticPicture::kBits + 2;

double blockSide(int height) { return height / kBlocksPerHeight; }
double rowLeft(int width, int height) { return width / 2.0 - kRowBlocks * blockSide(height) / 2.0; }

// The mean grey of a small square round (x, y).
double greyAt(const cv::Mat& bgra, double x, double y, int half)
{
    const int cx = int(std::lround(x));
    const int cy = int(std::lround(y));
    const cv::Rect r
        = cv::Rect(cx - half, cy - half, 2 * half + 1, 2 * half + 1) & cv::Rect(0, 0, bgra.cols, bgra.rows);
    if (r.empty())
        return -1;
    const cv::Scalar m = cv::mean(bgra(r));
    return 0.0722 * m[0] + 0.7152 * m[1] + 0.2126 * m[2];
}

cv::Mat background(int width, int height)
{
    cv::Mat bg(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // White, yellow, cyan, green, magenta, red, blue, grey (BGRA).
    const cv::Scalar bars[] = {{235, 235, 235, 255}, {16, 235, 235, 255}, {235, 235, 16, 255}, {16, 235, 16, 255},
                               {235, 16, 235, 255},  {16, 16, 235, 255},  {235, 16, 16, 255},  {96, 96, 96, 255}};
    const int top = int(height * kBandTop);
    for (int i = 0; i < 8; ++i) {
        const int x0 = width * i / 8;
        const int x1 = width * (i + 1) / 8;
        bg(cv::Rect(x0, 0, x1 - x0, top)).setTo(bars[i]);
    }
    return bg;
}

class SyntheticCamera : public Camera {
public:
    SyntheticCamera()
    {
        format_.width = SyntheticPicture::kWidth;
        format_.height = SyntheticPicture::kHeight;
        format_.pixelFormat = CameraFormat::kBgra;
        format_.ranges = {FrameRateOptions::Range{double(SyntheticPicture::kFps), double(SyntheticPicture::kFps)}};
    }
    ~SyntheticCamera() override { stop(); }

    CameraInfo info() const override
    {
        return {QString::fromLatin1(SyntheticCameraBackend::kId), QString::fromUtf8(SyntheticCameraBackend::kName)};
    }
    bool canStream() const override { return true; }
    QList<CameraFormat> formats() const override { return {format_}; }
    CameraFormat activeFormat() const override { return format_; }
    std::optional<CameraError> setActiveFormat(const CameraFormat& format) override
    {
        if (format.sameMode(format_))
            return std::nullopt;
        return CameraError::failure(QStringLiteral("Kamera nie przyjęła formatu ") + format.describe() + u'.',
                                    QStringLiteral("the synthetic camera has one format"));
    }
    bool canDeliverBgra() const override { return true; }
    void setFrameRate(int fps) override
    {
        if (fps != SyntheticPicture::kFps)
            throw PlatformException("FrameRateUnsupported", "the synthetic camera sends 30 fps only");
    }

    std::optional<CameraError> start(FrameSink frames, EndSink) override
    {
        if (thread_.joinable())
            return CameraError::failure(QStringLiteral("Kamera już nadaje."), QStringLiteral("already streaming"));
        stopping_ = false;
        streaming_ = true;
        thread_ = std::thread([this, frames = std::move(frames)] { run(frames); });
        return std::nullopt;
    }

    void stop() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        streaming_ = false;
    }

    bool isStreaming() const override { return streaming_; }

private:
    void run(const FrameSink& frames)
    {
        using namespace std::chrono;
        const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / SyntheticPicture::kFps));
        const auto start = steady_clock::now();
        quint64 n = 0;
        for (;;) {
            const auto due = start + period * qint64(n);
            // Drawn ahead, so that only the wake-up stands between the slot and the hand-over.
            // Stamped, as a camera stamps its frames, with when it was taken (its slot), not
            // with when a busy machine got round to handing it over; the steady clock is the
            // monotonic clock here.
            CameraFrame frame;
            frame.time = duration<double>(due.time_since_epoch()).count();
            frame.bgra = SyntheticPicture::draw(n);
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, due, [this] { return stopping_; }))
                    return;
            }
            if (frames)
                frames(frame);
            // A stalled machine makes the camera drop frames, as a real one would: the next frame
            // is the one due now, and its number shows the gap.
            const auto elapsed = steady_clock::now() - start;
            n = std::max(n + 1, quint64(elapsed / period));
        }
    }

    CameraFormat format_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> streaming_{false};
};

} // namespace

std::vector<CameraInfo> SyntheticCameraBackend::devices()
{
    return {CameraInfo{QString::fromLatin1(kId), QString::fromUtf8(kName)}};
}

std::unique_ptr<Camera> SyntheticCameraBackend::open(const QString& id, CameraError* error)
{
    if (id == QLatin1String(kId))
        return std::make_unique<SyntheticCamera>();
    if (error)
        *error = CameraError::goneDevice(QStringLiteral("no synthetic camera with id ") + id);
    return nullptr;
}

namespace SyntheticPicture {

cv::Mat draw(quint64 number, int width, int height)
{
    // The bars stay the same from frame to frame: drawn once per size.
    static std::mutex cacheLock;
    static cv::Mat cached;
    cv::Mat frame;
    {
        std::lock_guard lock(cacheLock);
        if (cached.cols != width || cached.rows != height)
            cached = background(width, height);
        frame = cached.clone();
    }
    const quint64 value = number & ((quint64(1) << kBits) - 1);

    // A square moving across the bars, so that the picture has motion.
    const int side = height / 8;
    const int travel = std::max(1, width - side);
    const int x = int((value * 16) % quint64(travel));
    cv::rectangle(frame, cv::Rect(x, height / 4, side, side), cv::Scalar(0, 0, 0, 255), cv::FILLED);

    // The digits, centred.
    const std::string digits = std::to_string(value);
    // Eight digits still fit a 9:16 crop of the middle.
    const double scale = height / 360.0;
    const int thickness = std::max(1, height / 135);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(digits, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
    cv::putText(frame, digits, cv::Point((width - size.width) / 2, int(height * kDigitsBaseline)),
                cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255, 255), thickness, cv::LINE_AA);

    // The block row: a white marker, 24 bits (white = 1) from the highest, a white marker.
    const double bs = blockSide(height);
    const double left = rowLeft(width, height);
    const int top = int(std::lround(height * kRowTop));
    for (int i = 0; i < kRowBlocks; ++i) {
        const bool marker = i == 0 || i == kRowBlocks - 1;
        const bool one = !marker && ((value >> (kBits - i)) & 1);
        if (!marker && !one)
            continue;
        const int x0 = int(std::lround(left + i * bs));
        const int x1 = int(std::lround(left + (i + 1) * bs));
        frame(cv::Rect(x0, top, x1 - x0, int(std::lround(bs))) & cv::Rect(0, 0, width, height))
            .setTo(cv::Scalar(255, 255, 255, 255));
    }
    return frame;
}

std::optional<quint64> readFrameNumber(const cv::Mat& bgra)
{
    if (bgra.empty() || bgra.type() != CV_8UC4 || bgra.rows < 48)
        return std::nullopt;
    const double bs = blockSide(bgra.rows);
    const double left = rowLeft(bgra.cols, bgra.rows);
    const double y = bgra.rows * kRowTop + bs / 2;
    const int half = std::max(0, int(bs / 4));
    const auto grey = [&](int i) { return greyAt(bgra, left + (i + 0.5) * bs, y, half); };
    // Both markers white, the band above the row dark: otherwise this is no synthetic frame.
    const double above = greyAt(bgra, bgra.cols / 2.0, bgra.rows * kRowTop - bs, half);
    if (grey(0) < 160 || grey(kRowBlocks - 1) < 160 || above < 0 || above > 96)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 1; i <= kBits; ++i) {
        const double g = grey(i);
        if (g < 0)
            return std::nullopt;
        value = (value << 1) | (g >= 128 ? 1 : 0);
    }
    return value;
}

} // namespace SyntheticPicture
