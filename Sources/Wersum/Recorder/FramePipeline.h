#pragma once
// Every camera frame and every block of the camera's sound on its way to the movie file: the
// face tracker is fed, a raw frame for measuring is handed out on request, the preview is drawn
// from every second frame, and while a take is written frames are timed against the take's
// start, gated to the chosen rate and appended, directly when nothing is to be done to them,
// otherwise cropped, tuned, filtered and faded on the processing queue; the sound is delayed by
// the A/V offset, appended and watched for a dead microphone.
//
// Threads: every public call but the constructor runs on the recorder's capture queue (one
// thread at a time, never waiting for anything here). The processing queue
// "pl.brevik.tekstor.obrobka" renders and appends at most two frames at once; the counters both
// queues touch are atomic, and appends from the two queues reach the writer in time order (a
// frame not later than the last one accepted is dropped and counted as a failed append). The
// output callbacks run on the capture queue: the recorder hands their values to the main thread.
#include "Audio/PcmView.h"
#include "Base/SerialQueue.h"
#include "Media/MovieWriter.h"
#include "Picture/AspectRatio.h"
#include "Picture/EdgeFade.h"
#include "Picture/FilterKind.h"
#include "Picture/ImageTune.h"
#include "Recording/FaceCenterTracker.h"

#include <QImage>
#include <QRect>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

class FramePipeline {
public:
    // The capture queue's copies of the recorder's picture and timing settings.
    struct Settings {
        FilterKind filter;
        ImageTune tune;
        EdgeFade edgeFade;
        int targetFPS = 25;
        double avSyncMs = 140;
        AspectRatio aspectRatio;
        // Output size of recorded frames.
        int width = 1920;
        int height = 1080;
        bool previewOn = true;
    };

    // What a take's frames and sound came to, read when the take ends.
    struct TakeCounts {
        int videoSeen = 0;               // frames that reached the writer stage
        int videoFrameCount = 0;         // frames appended
        int videoGated = 0;              // dropped by the frame-rate gate
        int videoNotReady = 0;           // dropped because the encoder was busy
        int videoAppendFail = 0;         // appends that failed
        int videoOverflow = 0;           // dropped because both processing places were taken
        int audioSampleCount = 0;        // sound blocks appended
        int audioNonSilent = 0;          // of those, the blocks with signal
        int audioBeforeVideo = 0;        // blocks before the first frame of the take
        std::vector<double> arrivalGaps; // ms between consecutive frames at the writer stage
    };

    struct Outputs {
        // A new preview picture (at most 480 lines, tuned, filtered and faded).
        std::function<void(const QImage&)> preview;
        // The take's warning for the user (a silent microphone).
        std::function<void(const QString&)> warning;
    };

    // Runs `work` on the capture queue after `seconds`.
    using Scheduler = std::function<void(double seconds, std::function<void()> work)>;

    // Preview pictures and measurement frames are at most this big.
    static constexpr int kPreviewLines = 480;
    static constexpr int kMeasureSide = 720;
    static constexpr int kProcessingPlaces = 2;
    static constexpr double kMeasureTimeout = 2.0;
    static constexpr int kSilentBuffersAllowed = 280;

    // `captureClock` reads the capture clock: the frames' and sound's own time line, in seconds.
    FramePipeline(FaceCenterTracker& tracker, std::function<double()> captureClock, Scheduler scheduler,
                  Outputs outputs);
    // Waits for frames still being rendered.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    void setSettings(const Settings& settings);
    const Settings& settings() const { return settings_; }

    // A take begins: the writer (created, not started) is kept, the take's counters and times
    // start afresh and the face tracker is frozen. Writing starts with the next camera frame.
    void beginTake(std::unique_ptr<MovieWriter> writer);
    // The take ends: the tracker thaws; with a writer, the frames handed to the processing
    // queue are waited for, the counts read and the writer handed back (nothing is appended
    // from then on). None when no take was begun.
    std::unique_ptr<MovieWriter> endTake(TakeCounts* counts = nullptr);
    bool hasWriter() const { return writer_ != nullptr; }
    // The counts so far (also during a take).
    TakeCounts counts() const;

    // A camera frame (BGRA, CV_8UC4; empty when the camera sent no picture) with its time on the
    // capture clock. The frame is shared, never copied: it is not written after delivery.
    void videoFrame(const cv::Mat& frame, double pts);
    // A block of the camera's sound with its time on the capture clock (copied by the writer).
    void audioBuffer(const PcmView& block, double pts);

    // One raw frame for the automatic measurement: the next camera picture, cropped like the
    // take, at most 720 pixels on its longest side, without tune, filter or fade; a null image
    // after 2 s without one. A second request replaces one still waiting (which then gets the
    // null image when its own time is up).
    void requestRawFrame(std::function<void(const QImage&)> answer);

    // Free places on the processing queue (for the benchmark's pacing).
    int freeProcessingPlaces() const { return freePlaces_.load(); }

    // The part of a w×h frame that the narrow recording frames keep, centred on the face at
    // `centerX` (0 to 1) as far as the picture allows; the whole frame for `wide`.
    static QRect cropRect(int w, int h, AspectRatio aspect, double centerX);
    // True when a block's data holds a byte that is not zero.
    static bool hasSignal(const PcmView& block);

private:
    cv::Mat cropped(const cv::Mat& frame, AspectRatio aspect) const;
    void preview(const cv::Mat& frame);
    void measure(const cv::Mat& frame);
    void writeVideo(const cv::Mat& frame, double rel);
    void writeAudio(const PcmView& block, double rel);
    void render(const cv::Mat& frame, double rel, const Settings& copy);
    void noteAppend(bool ok);

    FaceCenterTracker& tracker_;
    std::function<double()> captureClock_;
    Scheduler scheduler_;
    Outputs outputs_;
    Settings settings_;

    // Per take.
    std::unique_ptr<MovieWriter> writer_;
    std::optional<double> basePTS_;
    std::optional<double> lastVideoPTS_;
    double arrivalLast_ = 0;
    std::vector<double> arrivalGaps_;
    int videoSeen_ = 0;
    int videoGated_ = 0;
    int videoNotReady_ = 0;
    int videoOverflow_ = 0;
    int audioSampleCount_ = 0;
    int audioNonSilent_ = 0;
    int audioBeforeVideo_ = 0;
    bool silenceWarned_ = false;
    std::atomic<int> videoFrameCount_{0};
    std::atomic<int> videoAppendFail_{0};
    std::atomic<bool> appendFailLogged_{false};

    // Across takes.
    int previewTick_ = 0;
    // A measurement request; its timeout and the frame that answers it both run on the capture
    // queue, so the flag needs no lock. The slot is shared with the timeouts, which may come
    // after the pipeline is gone.
    struct Request {
        quint64 id = 0;
        std::function<void(const QImage&)> answer;
        bool answered = false;
    };
    struct Waiting {
        std::shared_ptr<Request> request;
    };
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    quint64 nextRequest_ = 1;

    std::counting_semaphore<kProcessingPlaces> places_{kProcessingPlaces};
    std::atomic<int> freePlaces_{kProcessingPlaces};
    // Last, so that it stops (finishing its renders) before the fields above go.
    SerialQueue processing_{QStringLiteral("pl.brevik.tekstor.obrobka")};
};
