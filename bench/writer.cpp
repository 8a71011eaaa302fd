// Time of writing a take: 300 synthetic 1920x1080 frames (one second of 30 frames, read from a
// raw BGRA file ten times over) through the frame pipeline into the movie writer, beside FFmpeg's
// own command line doing the same with the same encoder settings:
//   (a) neutral picture: our direct path against ffmpeg without filters;
//   (b) a tuned picture (exposure, contrast, saturation, warmth): our processing path against
//       ffmpeg with a like -vf chain.
// Three alternating runs of each; medians. Then what a frame costs the capture queue outside a
// take, and 10 s of the synthetic camera in real time through the camera recorder with that
// tune, counting every frame that was lost.
#include "Recorder/CameraRecorder.h"
#include "Recorder/FramePipeline.h"

#include "Base/SerialQueue.h"
#include "Base/Settings.h"
#include "Capture/SyntheticCamera.h"
#include "Media/MovieWriter.h"
#include "Recording/FaceCenterTracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kFps = 30, kLoops = 10;
constexpr int kFrames = kFps * kLoops;
constexpr int kBitRate = 16'000'000 * kFps / 25; // the recorder's rule for 1920x1080 at 30 fps
constexpr int kRuns = 3;

// A camera-like frame: gradients, colour patches and a fixed fine texture, with the patches
// drifting and a bright bar moving from frame to frame (a scene that changes, not sensor noise).
cv::Mat syntheticFrame(int n)
{
    cv::Mat m(kH, kW, CV_8UC4);
    cv::RNG rng(7);
    for (int y = 0; y < kH; ++y) {
        auto* p = m.ptr<cv::Vec4b>(y);
        for (int x = 0; x < kW; ++x) {
            const int texture = rng.uniform(-4, 5);
            const int patch = ((x + n * 8) / 96 + y / 96) % 3;
            p[x] = cv::Vec4b(cv::saturate_cast<uchar>(x * 200 / kW + 30 + texture),
                             cv::saturate_cast<uchar>(y * 200 / kH + 20 + texture),
                             cv::saturate_cast<uchar>((patch == 0       ? 200
                                                           : patch == 1 ? 110
                                                                        : 50)
                                                      + texture),
                             255);
        }
    }
    cv::rectangle(m, cv::Rect((n * 40) % kW, kH / 3, 120, kH / 3), cv::Scalar(240, 240, 240, 255), cv::FILLED);
    return m;
}

ImageTune benchTune()
{
    ImageTune t;
    t.exposure = 0.3;
    t.contrast = 1.1;
    t.saturation = 1.2;
    t.warmth = 40;
    return t;
}

// A like tune in FFmpeg's filters (as the picture benchmark builds it).
const char* kFfmpegChain = "eq=contrast=1.1:saturation=1.2:gamma=1.15,colorbalance=rs=0.04:bs=-0.04:rm=0.04:bm=-0.04";

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpu = 0;
    FramePipeline::TakeCounts counts;
    bool ok = false;
};

MovieSettings movie(const QString& path)
{
    MovieSettings s;
    s.path = path;
    s.width = kW;
    s.height = kH;
    s.frameRate = kFps;
    s.videoBitRate = kBitRate;
    return s;
}

FramePipeline::Settings pipelineSettings(bool tuned)
{
    FramePipeline::Settings s;
    s.targetFPS = kFps;
    s.width = kW;
    s.height = kH;
    s.previewOn = false;
    if (tuned)
        s.tune = benchTune();
    return s;
}

// Reads frame `n` (of the second stored) from the raw file into a fresh picture, as a camera
// hands over a new buffer each time.
cv::Mat readFrame(QFile& raw, int n)
{
    cv::Mat m(kH, kW, CV_8UC4);
    raw.seek(qint64(n % kFps) * kW * kH * 4);
    raw.read(reinterpret_cast<char*>(m.data), qint64(kW) * kH * 4);
    return m;
}

bool finish(MovieWriter& writer)
{
    std::atomic<bool> done{false};
    writer.markVideoFinished();
    writer.markAudioFinished();
    writer.finishWriting([&] { done = true; });
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return writer.status() == MovieWriter::Status::completed;
}

// The 300 frames as fast as the pipeline takes them: each frame waits for the encoder (and for a
// processing place) instead of being dropped, so the time is the pipeline's own.
Result ours(const QString& rawPath, const QString& out, bool tuned)
{
    QFile::remove(out);
    QFile raw(rawPath);
    raw.open(QIODevice::ReadOnly);
    FaceCenterTracker tracker;
    double clock = 0;
    FramePipeline pipeline(tracker, [&] { return clock; }, {}, {});
    pipeline.setSettings(pipelineSettings(tuned));
    MovieWriterError error;
    auto writer = MovieWriter::create(movie(out), &error);
    if (!writer) {
        std::printf("  writer: %s\n", qPrintable(error.detail));
        return {};
    }
    MovieWriter* w = writer.get();
    pipeline.beginTake(std::move(writer));

    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kFrames; ++i) {
        cv::Mat frame = readFrame(raw, i);
        // The writer starts with the first frame.
        while (i > 0
               && (!w->isReadyForMoreVideo()
                   || (tuned && pipeline.freeProcessingPlaces() < FramePipeline::kProcessingPlaces - 1)))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        clock = double(i) / kFps;
        pipeline.videoFrame(frame, clock);
    }
    Result r;
    auto back = pipeline.endTake(&r.counts);
    r.ok = finish(*back);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return r;
}

Result ffmpeg(const QString& rawPath, const QString& out, bool tuned)
{
    QFile::remove(out);
    QStringList args{"-nostdin",     "-y",
                     "-v",           "error",
                     "-f",           "rawvideo",
                     "-pix_fmt",     "bgra",
                     "-s",           QStringLiteral("%1x%2").arg(kW).arg(kH),
                     "-r",           QString::number(kFps),
                     "-stream_loop", QString::number(kLoops - 1),
                     "-i",           rawPath};
    if (tuned)
        args << "-vf" << kFfmpegChain;
    const int gop = kFps * 5;
    args << "-c:v"
         << "libx265"
         << "-preset"
         << "ultrafast"
         << "-b:v" << QString::number(kBitRate) << "-x265-params"
         << QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:open-gop=0:bframes=0:log-level=none").arg(gop)
         << "-pix_fmt"
         << "yuv420p"
         << "-tag:v"
         << "hvc1"
         << "-movflags"
         << "frag_keyframe+empty_moov+default_base_moof"
         << "-an" << out;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    p.waitForFinished(-1);
    Result r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok)
        std::printf("  ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return r;
}

// The synthetic camera in real time (30 fps) through the camera recorder and its frame pipeline,
// preview on, with the tune, into a take of `seconds`; frames the pipeline could not take are
// counted, not waited for.
Result synthetic(const QString& out, double seconds)
{
    QFile::remove(out);
    Settings settings;
    Settings::setShared(&settings);
    settings.setString(QStringLiteral("cameraID"), QString::fromLatin1(SyntheticCameraBackend::kId));
    settings.setInt(QStringLiteral("frameRate"), kFps);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
    Result r;
    {
        CameraRecorder::Backends backends;
        backends.cameras = std::make_shared<SyntheticCameraBackend>();
        backends.captureQueue = queue;
        CameraRecorder recorder(backends);
        recorder.setTune(benchTune());
        recorder.startPreview();
        // The capture runs once the first preview picture is there.
        QElapsedTimer wait;
        wait.start();
        while (recorder.previewImage().isNull() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool begun = false;
        queue->sync([&] {
            auto writer = MovieWriter::create(movie(out), nullptr);
            begun = writer != nullptr;
            recorder.framePipeline().beginTake(std::move(writer));
        });
        QElapsedTimer t;
        t.start();
        while (begun && t.elapsed() < qint64(seconds * 1000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::unique_ptr<MovieWriter> back;
        queue->sync([&] { back = recorder.framePipeline().endTake(&r.counts); });
        r.seconds = double(t.nsecsElapsed()) / 1e9;
        r.ok = back && finish(*back);
        recorder.stopSessionIfIdle();
        queue->drain();
    }
    Settings::setShared(nullptr);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// What a camera frame costs the capture queue outside a take: the preview of every second frame
// (tuned, at most 480 lines), and for a narrow frame the crop and the tracker's count. Times of
// videoFrame() for the frames that make a preview, in ms.
std::vector<double> captureQueueCost(const std::vector<cv::Mat>& frames, AspectRatio aspect)
{
    FaceCenterTracker tracker;
    double clock = 0;
    int previews = 0;
    FramePipeline pipeline(tracker, [&] { return clock; }, {}, {[&](const QImage&) { ++previews; }, {}});
    FramePipeline::Settings s = pipelineSettings(true);
    s.previewOn = true;
    s.aspectRatio = aspect;
    pipeline.setSettings(s);
    std::vector<double> ms;
    for (int i = 0; i < 240; ++i) {
        clock = double(i) / kFps;
        QElapsedTimer t;
        t.start();
        const int before = previews;
        pipeline.videoFrame(frames[size_t(i) % frames.size()], clock);
        if (previews > before)
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only the real-time part: "--synthetic-only" skips the side-by-side runs.
    const bool syntheticOnly = app.arguments().contains(QStringLiteral("--synthetic-only"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const QString rawPath = dir.filePath(QStringLiteral("second.bgra"));
    {
        QFile raw(rawPath);
        raw.open(QIODevice::WriteOnly);
        for (int i = 0; i < kFps; ++i) {
            const cv::Mat f = syntheticFrame(i);
            raw.write(reinterpret_cast<const char*>(f.data), qint64(f.total() * f.elemSize()));
        }
    }
    std::printf("Writing %d frames of %dx%d (%d s at %d fps) with libx265 ultrafast at %.1f Mbps, %u cores\n", kFrames,
                kW, kH, kFrames / kFps, kFps, kBitRate / 1e6, std::thread::hardware_concurrency());
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        if (std::fscanf(f, "%lf", &one) == 1)
            std::printf("Load average (1 min) at start: %.2f\n", one);
        std::fclose(f);
    }

    const QString out = dir.filePath(QStringLiteral("out.mov"));
    std::vector<double> oursA, ffA, oursB, ffB, cpuOursA, cpuFfA, cpuOursB, cpuFfB;
    bool allOk = true;
    int lost = 0;
    for (int run = 0; run < (syntheticOnly ? 0 : kRuns); ++run) {
        const Result a = ours(rawPath, out, false);
        const Result fa = ffmpeg(rawPath, out, false);
        const Result b = ours(rawPath, out, true);
        const Result fb = ffmpeg(rawPath, out, true);
        allOk = allOk && a.ok && fa.ok && b.ok && fb.ok && a.counts.videoFrameCount == kFrames
            && b.counts.videoFrameCount == kFrames;
        lost += (kFrames - a.counts.videoFrameCount) + (kFrames - b.counts.videoFrameCount);
        oursA.push_back(a.seconds);
        ffA.push_back(fa.seconds);
        oursB.push_back(b.seconds);
        ffB.push_back(fb.seconds);
        cpuOursA.push_back(a.cpu);
        cpuFfA.push_back(fa.cpu);
        cpuOursB.push_back(b.cpu);
        cpuFfB.push_back(fb.cpu);
        std::printf("  run %d: (a) ours %.2f s, ffmpeg %.2f s   (b) ours %.2f s, ffmpeg %.2f s\n", run + 1, a.seconds,
                    fa.seconds, b.seconds, fb.seconds);
    }
    if (!syntheticOnly) {
        std::printf("\n%-44s %9s %9s %9s %12s\n", "median of 3", "wall s", "cpu s", "fps", "cpu ms/frame");
        auto row = [](const char* what, const std::vector<double>& wall, const std::vector<double>& cpu) {
            const double m = median(wall);
            std::printf("%-44s %9.2f %9.2f %9.1f %12.1f\n", what, m, median(cpu), kFrames / m,
                        median(cpu) * 1000 / kFrames);
        };
        row("(a) neutral: our direct path", oursA, cpuOursA);
        row("(a) neutral: ffmpeg -c:v libx265", ffA, cpuFfA);
        row("(b) tuned: our processing path", oursB, cpuOursB);
        row("(b) tuned: ffmpeg -vf eq,colorbalance", ffB, cpuFfB);
        const double b = median(oursB), fb = median(ffB);
        std::printf("\nAll files written, every frame kept: %s%s\n", allOk ? "yes" : "NO",
                    lost ? qPrintable(QStringLiteral(" (%1 frames lost)").arg(lost)) : "");
        std::printf("Goal (b) at least 2x real time (300 frames in <= 5 s): %s (%.2f s, %.2fx real time)\n",
                    b <= 5.0 ? "met" : "NOT met", b, (kFrames / double(kFps)) / b);
        std::printf("Goal (b) at most 1.2x the ffmpeg command's time: %s (%.2fx)\n", b <= 1.2 * fb ? "met" : "NOT met",
                    b / fb);
    }

    {
        std::vector<cv::Mat> frames;
        for (int i = 0; i < kFps; ++i)
            frames.push_back(syntheticFrame(i));
        std::printf("\nCapture queue per 1920x1080 frame that makes a tuned preview (every second one), outside a take (ms)\n");
        std::printf("  %-34s %8s %8s %8s\n", "", "median", "p95", "worst");
        for (const auto& [what, aspect] :
             {std::pair{"wide", AspectRatio::wide}, std::pair{"vertical (crop)", AspectRatio::vertical}}) {
            const auto ms = captureQueueCost(frames, aspect);
            std::printf("  %-34s %8.2f %8.2f %8.2f\n", what, median(ms), percentile(ms, 0.95),
                        *std::max_element(ms.begin(), ms.end()));
        }
    }

    const Result p = synthetic(out, 10.0);
    std::printf("\n10 s of the synthetic camera (30 fps, real time) through the recorder, tuned, preview on: %s\n",
                p.ok ? "file written" : "FAILED");
    std::printf("  seen %d, written %d, videoNotReady %d, videoOverflow %d, videoAppendFail %d, gated %d\n",
                p.counts.videoSeen, p.counts.videoFrameCount, p.counts.videoNotReady, p.counts.videoOverflow,
                p.counts.videoAppendFail, p.counts.videoGated);
    const bool noLoss = p.counts.videoNotReady == 0 && p.counts.videoOverflow == 0 && p.counts.videoAppendFail == 0;
    std::printf("Goal: no frame lost: %s\n", noLoss ? "met" : "NOT met");
    return 0;
}
