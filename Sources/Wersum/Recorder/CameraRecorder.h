#pragma once
// The camera recorder: the one capture and recording service. It finds the cameras, keeps the
// user's choices in the settings (and a copy of each in its writer box on the capture queue),
// configures the capture for the chosen camera, format, rate, frame and microphone, rebuilds a
// running capture when a choice changes, measures the rate the camera really delivers and offers
// the frame rates that fit it, and feeds the capture's microphone to the speech engine.
//
// Threads: the public calls, the published state and its signals are the main thread's. Device
// calls, the capture session and the box live on the capture queue
// ("pl.brevik.tekstor.capture"); camera listing runs on a pool thread. Results come back to the
// main thread in posted tasks, which a recorder that is gone by then never sees. The destructor
// stops the capture and waits for the capture queue, so nothing there outlives the recorder.
#include "Recorder/FramePipeline.h"
#include "Recorder/TakeRecorder.h"
#include "Recorder/WriterBox.h"

#include "Picture/FrameRateOptions.h"
#include "Script/TranscriptCollector.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AudioBackend;
class CameraBackend;
class FaceDetector;
class CaptureSession;
class Clock;
class SerialQueue;
struct CameraFrame;
struct CameraInfo;
struct PcmView;

class CameraRecorder : public TakeRecorder {
    Q_OBJECT
public:
    struct Backends {
        std::shared_ptr<CameraBackend> cameras;
        // The sound system of the capture's microphone (outlives the recorder); none records no
        // sound.
        AudioBackend* audio = nullptr;
        // The capture queue; made here when not given.
        std::shared_ptr<SerialQueue> captureQueue;
        Clock* clock = nullptr;
        // The folder chooser: the chosen folder, or none when cancelled. None = the system's.
        std::function<std::optional<QString>(const QString& start)> chooseFolder;
        // Finds the face the narrow frames are cropped around; none keeps the crop centred.
        std::shared_ptr<FaceDetector> faces;
        // Makes a take's movie writer; none = the FFmpeg writer.
        MovieWriter::Factory writers;
    };

    explicit CameraRecorder(Backends backends, QObject* parent = nullptr);
    ~CameraRecorder() override;

    // --- TakeRecorder
    bool isRecording() const override { return isRecording_; }
    bool isStarting() const override { return isStarting_; }
    bool isFinishing() const override { return finishing_ > 0; }
    void start(const std::optional<QString>& micUID) override;
    void stop() override;
    void mark() override;
    bool autoRecord() const override { return autoRecord_; }
    void setAutoRecord(bool on) override;
    int recordingSeconds() const override { return recordingSeconds_; }
    QString status() const override { return status_; }
    std::optional<QString> warning() const override { return warning_; }
    void setWarning(const std::optional<QString>& text) override;
    QString scriptTitle() const override { return scriptTitle_; }
    void setScriptTitle(const QString& title) override { scriptTitle_ = title; }
    bool previewOn() const override { return previewOn_; }
    void setPreviewOn(bool on) override;
    QImage previewImage() const override { return previewImage_; }
    void startPreview() override;
    void stopSessionIfIdle() override;
    void surowaKlatkaDoPomiaru(std::function<void(const QImage&)> answer) override;
    void refreshCameras() override;
    QList<Camera> cameras() const override { return cameras_; }
    std::optional<QString> selectedCameraID() const override { return selectedCameraID_; }
    void setSelectedCameraID(const std::optional<QString>& id) override;
    AspectRatio aspectRatio() const override { return aspectRatio_; }
    void setAspectRatio(AspectRatio aspect) override;
    int frameRate() const override { return frameRate_; }
    void setFrameRate(int fps) override;
    QList<int> availableFrameRates() const override { return availableFrameRates_; }
    double measuredFPS() const override { return measuredFPS_; }
    FilterKind filter() const override { return filter_; }
    void setFilter(FilterKind filter) override;
    ImageTune tune() const override { return tune_; }
    void setTune(const ImageTune& tune) override;
    EdgeFade edgeFade() const override { return edgeFade_; }
    void setEdgeFade(const EdgeFade& fade) override;
    double avSyncMs() const override { return avSyncMs_; }
    void setAvSyncMs(double ms) override;
    void switchMic(const std::optional<QString>& micUID) override;
    void switchCameraInFlight() override;
    void switchFrameRateInFlight() override;
    void switchAspectRatioInFlight() override;
    QString folderPath() const override { return folderPath_; }
    void setFolderPath(const QString& path) override;
    void chooseFolder() override;
    QUrl lastFileURL() const override { return lastFileURL_; }
    void setSpeechEngine(SpeechSync* engine) override;

    // --- Besides the seam
    // What the capture is configured for: "1920x1080 @ 25 fps HEVC 16 Mbps (16:9 (poziomo))".
    QString formatLabel() const { return formatLabel_; }
    // Take markers in whole seconds from the take's start.
    QList<int> markers() const { return markers_; }
    // The microphone the capture uses (none = the system's default input).
    std::optional<QString> micUID() const { return micUID_; }
    // The frame-rate ranges of the active capture format, after each configuration.
    QList<FrameRateOptions::Range> reportedRanges() const { return reportedRanges_; }
    // The face tracker of the crop (guards itself; any thread).
    FaceCenterTracker& faceTracker() { return box_.faceTracker; }
    // The frame pipeline every camera frame and sound block goes through (capture queue only);
    // a take begins and ends on it.
    FramePipeline& framePipeline() { return *pipeline_; }

    // Whether the capture must be configured again for this camera and microphone: another
    // camera, microphone or aspect than the last successful configuration, or none yet.
    bool sessionNeedsReconfig(const QString& cameraID, const std::optional<QString>& micUID) const;
    // The video bit rate of a take: 16 Mbit/s at 25 fps up to 2.1 megapixels, 40 above, in
    // proportion to the rate.
    static int bitrate(int width, int height, int fps);

    // Begun takes so far; a finish report of an older one touches nothing of the current one.
    int takeGeneration() const { return takeGeneration_; }

    // The log line of a take's frame arrival gaps (ms): median, p95, longest and the holes longer
    // than 1.7 medians; none for ten gaps or fewer.
    static std::optional<QString> gapLine(std::vector<double> gaps);

    // A measured frame rate reaches the published offer (called by the frame counting).
    void noteMeasuredFPS(double measured);

    static constexpr double kRawFrameTimeout = 2.0;

Q_SIGNALS:
    void formatLabelChanged();
    void markersChanged();

protected:
    // A take has begun (true) or ended (false).
    void setRecording(bool on);

private:
    enum class Switch { camera, frameRate, aspect, microphone };

    // An error of a configuration: the platform's message, or one of the recorder's own codes.
    struct ConfigError {
        int code = 0; // 0 = the platform's
        QString description;
    };

    // Capture queue.
    std::optional<ConfigError> configureSession(const CameraInfo& camera, const std::optional<QString>& micUID,
                                                AspectRatio aspect);
    void configureMicrophone(const std::optional<QString>& micUID);
    void videoFrame(const CameraFrame& frame);
    void audioBuffer(const PcmView& block, double time);
    void cameraEnded(const QString& detail);
    // The take's movie writer for the first free name from take `number` on in `folder` (made
    // when missing); the file's path, or the reason it could not be made.
    struct Begun {
        QString path;
        std::optional<QString> error;
    };
    Begun beginWriting(const QString& title, const QString& folder);
    // What the end of a take hands to its report.
    struct FinishReport {
        QString url; // empty: no movie
        std::optional<MovieWriterError> error;
        int generation = 0;
        int audioSamples = 0;
        int videoFrames = 0;
        // Taken at the stop, so that a take begun before the report cannot empty them.
        QList<int> markers;
        std::optional<TranscriptCollector::Take> words;
    };
    void closeTake(FinishReport report);

    // Main thread.
    void switchInFlight(Switch kind);
    void failStart(const QString& description);
    void recordingDidBegin(const QString& path);
    void recordingDidFinish(FinishReport report);
    void enhancementDone(bool ok, const QString& copy, const QString& detail);
    void startTimer();
    void stopTimer();
    // The start is over without a take: a quit waiting for it may go (unless an older take still
    // finishes, whose report answers it).
    void releaseTerminationAfterFailedStart();
    void setStatus(const QString& text);
    void setPreviewImage(const QImage& image);
    void setStarting(bool on);
    // Runs `work` on the capture queue.
    void onCapture(std::function<void()> work);
    // Runs `work` on the main thread later, unless the recorder is gone by then (any thread).
    void onMain(std::function<void(CameraRecorder&)> work);

    Backends backends_;
    Clock& clock_;
    std::shared_ptr<SerialQueue> queue_;

    // Published (main thread).
    bool isRecording_ = false;
    QString status_;
    std::optional<QString> warning_;
    QList<Camera> cameras_;
    int recordingSeconds_ = 0;
    QUrl lastFileURL_;
    QString formatLabel_;
    QList<int> markers_;
    FilterKind filter_;
    bool previewOn_ = true;
    ImageTune tune_;
    EdgeFade edgeFade_;
    int frameRate_ = 25;
    QList<int> availableFrameRates_{25};
    double measuredFPS_ = 0;
    double avSyncMs_ = 140;
    AspectRatio aspectRatio_;
    QImage previewImage_;
    std::optional<QString> selectedCameraID_;
    bool autoRecord_ = true;
    QString folderPath_;
    bool isStarting_ = false;

    // Plain (main thread).
    QList<FrameRateOptions::Range> reportedRanges_;
    bool loggedFirstFPS_ = false;
    QString scriptTitle_;
    std::optional<QString> micUID_;
    bool stopWhenStarted_ = false;
    int takeGeneration_ = 0;
    // Takes stopped whose report has not come yet.
    int finishing_ = 0;
    std::optional<quint64> timer_;
    std::optional<QString> configuredForCameraID_;
    std::optional<QString> configuredForMicUID_;
    std::optional<AspectRatio> configuredForAspect_;
    QPointer<CameraRecorder> self_;

    // Capture queue.
    WriterBox box_;
    std::unique_ptr<CaptureSession> session_;
    // After the box: it goes first, with the renders it still has in hand.
    std::unique_ptr<FramePipeline> pipeline_;
};
