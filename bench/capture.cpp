// The camera's side of the capture: one 1920x1080 camera frame made into BGRA, from MJPEG (a
// frame made by libavcodec's own encoder, as a webcam sends it) and from YUYV, and how evenly the
// synthetic camera spaces its frames over 10 seconds.
//
// Goals: MJPEG to BGRA median <= 10 ms, YUYV to BGRA median <= 4 ms, the synthetic camera's
// frame spacing p99 within 5 ms of 33.3 ms.
#include "Capture/FrameConverter.h"
#include "Capture/SyntheticCamera.h"

#include "Platform/Capture/JpegFrame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include <time.h>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRuns = 100;

struct Figures {
    double median = 0, p95 = 0, p99 = 0, best = 0, worst = 0;
    size_t n = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {ms[ms.size() / 2], at(0.95), at(0.99), ms.front(), ms.back(), ms.size()};
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time, and the CPU time of this thread, which a busy machine inflates much less.
struct Timed {
    Figures wall;
    Figures cpu;
};

Timed timeIt(const std::function<void()>& run)
{
    for (int i = 0; i < 5; ++i)
        run();
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < kRuns; ++i) {
        const double c0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(threadCpuMs() - c0);
    }
    return {figuresOf(std::move(wall)), figuresOf(std::move(cpu))};
}

void row(const char* what, const Figures& f, const char* goal)
{
    std::printf("  %-34s %8.2f %8.2f %8.2f %8.2f %8.2f   %s\n", what, f.median, f.p95, f.p99, f.best, f.worst, goal);
}

void rows(const char* what, const Timed& t, const char* goal)
{
    row(what, t.wall, goal);
    row("  (CPU time of the calling thread)", t.cpu, "");
}

// A camera-like picture: the synthetic camera's bars with fine noise, so JPEG has detail to code.
cv::Mat cameraPicture()
{
    cv::Mat m = SyntheticPicture::draw(1234);
    cv::Mat noise(m.size(), CV_8UC4);
    cv::randu(noise, cv::Scalar(0, 0, 0, 0), cv::Scalar(12, 12, 12, 0));
    m += noise;
    return m;
}

std::vector<unsigned char> yuyvOf(const cv::Mat& bgra)
{
    // BGRA to YUYV by hand is not what is measured; any plausible YUYV content will do.
    cv::Mat yuv;
    cv::cvtColor(bgra, yuv, cv::COLOR_BGRA2YUV_I420);
    std::vector<unsigned char> out(size_t(kW) * kH * 2);
    const unsigned char* y = yuv.data;
    const unsigned char* u = y + kW * kH;
    const unsigned char* v = u + kW * kH / 4;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW / 2; ++c) {
            unsigned char* p = out.data() + (size_t(r) * kW + c * 2) * 2;
            p[0] = y[r * kW + c * 2];
            p[1] = u[(r / 2) * (kW / 2) + c];
            p[2] = y[r * kW + c * 2 + 1];
            p[3] = v[(r / 2) * (kW / 2) + c];
        }
    return out;
}

} // namespace

int main()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("Machine load %.1f %.1f %.1f (1, 5, 15 min)\n\n", load[0], load[1], load[2]);
    const cv::Mat picture = cameraPicture();
    std::printf("Camera frame to BGRA, %dx%d, %d runs (ms)\n", kW, kH, kRuns);
    std::printf("  %-34s %8s %8s %8s %8s %8s\n", "", "median", "p95", "p99", "best", "worst");

    const std::vector<uint8_t> jpeg = JpegFrame::encode(picture);
    auto mjpeg = FrameConverter::make(CameraFormat::kMjpeg, kW, kH);
    if (jpeg.empty() || !mjpeg) {
        std::printf("no MJPEG encoder or decoder\n");
        return 1;
    }
    rows("MJPEG (libavcodec) to BGRA", timeIt([&] { mjpeg->convert(jpeg.data(), jpeg.size()); }), "goal <= 10 ms");
    std::printf("  (JPEG of %zu KiB)\n", jpeg.size() / 1024);

    const std::vector<unsigned char> yuyv = yuyvOf(picture);
    auto raw = FrameConverter::make(CameraFormat::kYuyv, kW, kH, kW * 2);
    rows("YUYV (OpenCV) to BGRA", timeIt([&] { raw->convert(yuyv.data(), yuyv.size()); }), "goal <= 4 ms");
    rows("synthetic frame drawn", timeIt([] { SyntheticPicture::draw(42); }), "");

    // The synthetic camera for 10 s: the gaps between its frames' capture stamps, and between
    // their arrivals at the frame sink (what a busy machine delays).
    SyntheticCameraBackend backend;
    CameraError error;
    auto camera = backend.open(QStringLiteral("synthetic"), &error);
    std::mutex m;
    std::condition_variable done;
    std::vector<double> stamps;
    std::vector<double> arrivals;
    camera->start(
        [&](const CameraFrame& f) {
            const double now
                = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            std::lock_guard lock(m);
            stamps.push_back(f.time);
            arrivals.push_back(now);
        },
        nullptr);
    {
        std::unique_lock lock(m);
        done.wait_for(lock, std::chrono::seconds(10), [] { return false; });
    }
    camera->stop();
    const auto gapsOf = [](const std::vector<double>& times) {
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back((times[i] - times[i - 1]) * 1000);
        return gaps;
    };
    const auto offOf = [](const std::vector<double>& gaps) {
        std::vector<double> off;
        for (double v : gaps)
            off.push_back(std::abs(v - 1000.0 / 30));
        return figuresOf(off);
    };
    std::printf("\nSynthetic camera over 10 s: %zu frames (ms)\n", stamps.size());
    std::printf("  %-34s %8s %8s %8s %8s %8s\n", "", "median", "p95", "p99", "best", "worst");
    row("spacing of the capture stamps", figuresOf(gapsOf(stamps)), "");
    row("  distance from 33.3 ms", offOf(gapsOf(stamps)), "goal p99 <= 5 ms");
    row("spacing of the arrivals", figuresOf(gapsOf(arrivals)), "");
    row("  distance from 33.3 ms", offOf(gapsOf(arrivals)), "goal p99 <= 5 ms");
    return 0;
}
