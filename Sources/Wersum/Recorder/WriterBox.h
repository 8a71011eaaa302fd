#pragma once
// The recorder's per-take and per-frame state on the capture queue: the take's movie writer and
// file, the copies of the picture and timing settings the capture side works from, the face
// tracker of the crop and the window that measures the camera's frame rate. The frame pipeline
// keeps its own per-take counters and times beside it.
//
// Threads: the capture queue only, which is what guards the fields (no lock), except the face
// tracker, which guards itself.
#include "Recorder/FramePipeline.h"
#include "Recording/FaceCenterTracker.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class MovieWriter;
class SpeechSync;

struct WriterBox {
    // The running take's writer and its file; set by the take start, cleared by the take finish.
    std::shared_ptr<MovieWriter> writer;
    QString url;

    // Copies of the recorder's picture and timing settings, written by its observers and by
    // configurations (only a capture configuration sets the aspect and the output size); the
    // pipeline is handed this copy.
    FramePipeline::Settings picture;
    // The engine the camera's sound is fed to, held weakly.
    QPointer<SpeechSync> speech;

    FaceCenterTracker faceTracker;

    // The frame-rate window: opened by the first frame after a configuration, closed once at
    // least 2 s have passed. 0 = no window open.
    double fpsWindowStart = 0;
    int fpsWindowCount = 0;
    static constexpr double kFpsWindow = 2.0;

    // Counts one frame captured at `now` (seconds); the measured rate when this frame closes the
    // window, which the next frame then opens afresh.
    std::optional<double> countFrame(double now)
    {
        if (fpsWindowStart == 0)
            fpsWindowStart = now;
        ++fpsWindowCount;
        const double elapsed = now - fpsWindowStart;
        if (elapsed < kFpsWindow)
            return std::nullopt;
        const double rate = fpsWindowCount / elapsed;
        fpsWindowStart = now;
        fpsWindowCount = 0;
        return rate;
    }
    void resetFpsWindow()
    {
        fpsWindowStart = 0;
        fpsWindowCount = 0;
    }
};
