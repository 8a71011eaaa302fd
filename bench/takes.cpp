// Time of a take's two ends on the synthetic camera at 1920x1080 through the camera recorder and
// the FFmpeg writer: start() until the take records (goal at most 0.5 s, the capture already
// running as it is with the preview on), and stop() of a 10 s take until its report (goal at most
// 1.0 s). Five takes; every figure and the median.
#include "Recorder/CameraRecorder.h"

#include "Base/SerialQueue.h"
#include "Base/Settings.h"
#include "Capture/SyntheticCamera.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Keeps the event loop running while it waits, so queued signals and timers still arrive. The
// condition is asked once more after the loop, so one that comes true in the last pass counts even
// if the time is up.
bool spinUntil(const std::function<bool()>& done, qint64 timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: of four, the third. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the medians below have at least one
    // value.
    const int takes = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 10.0;
    QTemporaryDir dir;
    Settings settings;
    Settings::setShared(&settings);
    settings.setString(QStringLiteral("cameraID"), QString::fromLatin1(SyntheticCameraBackend::kId));
    settings.setString(QStringLiteral("recordFolder"), dir.path());
    settings.setInt(QStringLiteral("frameRate"), 30);

    std::vector<double> starts, stops;
    int lostFiles = 0;
    {
        // The recorder lives in this inner block, so it is destroyed before the shared settings
        // are cleared and before the settings object itself goes.
        CameraRecorder::Backends backends;
        backends.cameras = std::make_shared<SyntheticCameraBackend>();
        CameraRecorder recorder(backends);
        recorder.setScriptTitle(QStringLiteral("bench"));
        recorder.startPreview();
        // The first preview picture shows that the capture is running, so its startup does not
        // count towards the first take.
        if (!spinUntil([&] { return !recorder.previewImage().isNull(); }, 30000)) {
            std::fprintf(stderr, "the synthetic camera sent no picture\n");
            return 1;
        }
        for (int i = 0; i < takes; ++i) {
            QElapsedTimer t;
            t.start();
            recorder.start(std::nullopt);
            if (!spinUntil([&] { return recorder.isRecording(); }, 30000)) {
                std::fprintf(stderr, "take %d did not start: %s\n", i + 1, qPrintable(recorder.status()));
                return 1;
            }
            starts.push_back(double(t.nsecsElapsed()) / 1e9);
            // The condition never holds, so this lasts the whole take while events are still
            // handled.
            spinUntil([] { return false; }, qint64(seconds * 1000));
            bool reported = false;
            // Connected before stop(), so a report sent during that call is caught too. It is
            // disconnected after each take because the lambda refers to this pass's local flag. An
            // empty URL adds 1 to lostFiles.
            const auto c = QObject::connect(&recorder, &TakeRecorder::takeFinished, [&](const QUrl& movie) {
                reported = true;
                lostFiles += movie.isEmpty();
            });
            t.restart();
            recorder.stop();
            spinUntil([&] { return reported; }, 60000);
            stops.push_back(double(t.nsecsElapsed()) / 1e9);
            QObject::disconnect(c);
            std::printf("take %d: start %.3f s, stop %.3f s (%s)\n", i + 1, starts.back(), stops.back(),
                        qPrintable(recorder.status()));
        }
        recorder.stopSessionIfIdle();
    }
    Settings::setShared(nullptr);
    std::printf("start() to recording: median %.3f s (goal <= 0.5 s)\n", median(starts));
    std::printf("stop() of a %.0f s take to its report: median %.3f s (goal <= 1.0 s)\n", seconds, median(stops));
    std::printf("takes without a movie: %d\n", lostFiles);
    return 0;
}
