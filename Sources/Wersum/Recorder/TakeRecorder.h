#pragma once
// What the shell, the engine and the prompter screen use of the camera recorder: the state of a
// take, the preview, the camera list and choice, the picture settings, the folder of takes and a
// raw frame for the automatic measurement. The camera recorder service derives from this class and
// calls registerAsCurrent() from its constructor; views hold it by pointer and re-read it on the
// change signals (one per published value, emitted only when the value changed).
//
// Threads: everything here is called, and every signal and callback arrives, on the main thread.
// No call blocks; the work of a call that needs the camera runs on the recorder's own queue.
#include "Picture/AspectRatio.h"
#include "Picture/EdgeFade.h"
#include "Picture/FilterKind.h"
#include "Picture/ImageTune.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class SpeechSync;
class TranscriptCollector;

class TakeRecorder : public QObject {
    Q_OBJECT
public:
    // A camera found by the last listing.
    struct Camera {
        QString id;   // the device's persistent identifier (stored as "cameraID")
        QString name; // shown to the user
        bool operator==(const Camera&) const = default;
    };

    using QObject::QObject;
    ~TakeRecorder() override;

    // The live recorder, held weakly; null until one registers and again once it is gone.
    static TakeRecorder* current();

    // --- Takes
    // True while a take's movie file is being written (not while a take is only starting).
    virtual bool isRecording() const = 0;
    // True while an accepted start is under way; false again once recording began or it failed.
    virtual bool isStarting() const = 0;
    // True from a stop until the take's movie file is closed and reported.
    virtual bool isFinishing() const { return false; }
    // Starts a take with the given microphone (none = the recorder's own choice); returns at once.
    // Does nothing while a take records or starts.
    virtual void start(const std::optional<QString>& micUID) = 0;
    // Ends the take; the end is reported later through onTerminationReady. While a take is only
    // starting, it is stopped as soon as it has started.
    virtual void stop() = 0;
    // stop() while a take records or starts, otherwise start(micUID).
    void toggle(const std::optional<QString>& micUID);
    // Adds a take marker at the current second while recording; nothing otherwise.
    virtual void mark() = 0;
    // Starting the prompter also starts a take ("autoRecord", on by default).
    virtual bool autoRecord() const = 0;
    virtual void setAutoRecord(bool on) = 0;
    // Seconds of the current take, from 0, one more each second while it runs.
    virtual int recordingSeconds() const = 0;
    // recordingSeconds as "m:ss" (whole minutes without an upper limit).
    QString timeString() const;
    static QString timeString(int seconds);

    // The current take was started together with the prompter, so stopping the prompter stops it
    // too. The prompter screen sets it before starting a take, the record button clears it right
    // before toggling, the recorder clears it when a take finishes.
    bool autoStarted = false;

    // Called once on the main thread when a take has ended (its file finished, or the take found
    // empty or failed), then cleared by the recorder.
    std::function<void()> onTerminationReady;

    // --- Status
    // The recorder's status line shown to the user; may be empty.
    virtual QString status() const = 0;
    // The current warning (none = no warning); the warning strip's close button clears it.
    virtual std::optional<QString> warning() const = 0;
    virtual void setWarning(const std::optional<QString>& text) = 0;
    // The title the takes' movie files are named from.
    virtual QString scriptTitle() const = 0;
    virtual void setScriptTitle(const QString& title) = 0;

    // --- Preview
    // The preview is wanted ("previewOn"); switching it off clears the preview image.
    virtual bool previewOn() const = 0;
    virtual void setPreviewOn(bool on) = 0;
    // The latest preview frame, already cropped, tuned, filtered and edge-faded like the
    // recording; a null image while the capture is idle.
    virtual QImage previewImage() const = 0;
    // Starts the capture of the selected camera (nothing without one).
    virtual void startPreview() = 0;
    // Stops the capture unless a take records; the engine returns to its own audio tap.
    virtual void stopSessionIfIdle() = 0;
    // One raw frame for the automatic measurement (cropped to the take's frame around the face,
    // at most 720 pixels on its longest side, no tune, filter or fade), or a null image when none
    // came within 2 s. `answer` is called exactly once, on the main thread.
    virtual void surowaKlatkaDoPomiaru(std::function<void(const QImage&)> answer) = 0;

    // --- Cameras and the picture of a take
    // Lists the cameras off the main thread; starts no capture.
    virtual void refreshCameras() = 0;
    // The cameras of the last listing, in discovery order.
    virtual QList<Camera> cameras() const = 0;
    // The chosen camera ("cameraID"); none when no camera is chosen.
    virtual std::optional<QString> selectedCameraID() const = 0;
    virtual void setSelectedCameraID(const std::optional<QString>& id) = 0;
    virtual AspectRatio aspectRatio() const = 0;
    virtual void setAspectRatio(AspectRatio aspect) = 0;
    // Target frames per second ("frameRate").
    virtual int frameRate() const = 0;
    virtual void setFrameRate(int fps) = 0;
    // The rates offered for the measured camera signal, in the order to show.
    virtual QList<int> availableFrameRates() const = 0;
    // The measured rate of the camera signal; not above 1 means not measured yet.
    virtual double measuredFPS() const = 0;
    virtual FilterKind filter() const = 0;
    virtual void setFilter(FilterKind filter) = 0;
    // Writers assign whole values; each assignment is stored and reaches the frame pipeline.
    virtual ImageTune tune() const = 0;
    virtual void setTune(const ImageTune& tune) = 0;
    virtual EdgeFade edgeFade() const = 0;
    virtual void setEdgeFade(const EdgeFade& fade) = 0;
    // Milliseconds the recorded sound is delayed against the picture (default 140).
    virtual double avSyncMs() const = 0;
    virtual void setAvSyncMs(double ms) = 0;
    // The microphone of later takes (none = the recorder's default); ignored while recording.
    virtual void switchMic(const std::optional<QString>& micUID) = 0;
    // Reconfigure a running capture after the choice changed (nothing while recording).
    virtual void switchCameraInFlight() = 0;
    virtual void switchFrameRateInFlight() = 0;
    virtual void switchAspectRatioInFlight() = 0;

    // --- Files
    // The folder takes are saved in ("recordFolder").
    virtual QString folderPath() const = 0;
    virtual void setFolderPath(const QString& path) = 0;
    // A modal folder chooser starting in folderPath; a confirmed folder becomes folderPath.
    virtual void chooseFolder() = 0;
    // The movie file of the last finished take; empty before the first take.
    virtual QUrl lastFileURL() const = 0;

    // --- Links, held weakly; set by the launch sequence.
    // The engine is fed the camera's sound and told whether the capture has an audio input.
    virtual void setSpeechEngine(SpeechSync* engine);
    SpeechSync* speechEngine() const;
    // The subtitle collector begins with each take and writes its file beside the movie.
    virtual void setTranscript(TranscriptCollector* collector);
    TranscriptCollector* transcript() const;

Q_SIGNALS:
    void isRecordingChanged();
    void isStartingChanged();
    void autoRecordChanged();
    void recordingSecondsChanged();
    void statusChanged();
    void warningChanged();
    void previewOnChanged();
    void previewImageChanged();
    void camerasChanged();
    void selectedCameraIDChanged();
    void aspectRatioChanged();
    void frameRateChanged();
    void availableFrameRatesChanged();
    void measuredFPSChanged();
    void filterChanged();
    void tuneChanged();
    void edgeFadeChanged();
    void avSyncMsChanged();
    void folderPathChanged();
    void lastFileURLChanged();
    // A take's end was reported: its movie, or an empty URL when none was made. Comes before
    // onTerminationReady; not for an older take than the current one.
    void takeFinished(const QUrl& movie);

protected:
    void registerAsCurrent();

    // Stores a published value and signals only when it changed.
    template <typename T, typename U>
    void publish(T& field, const U& value, void (TakeRecorder::*changed)())
    {
        if (!(field == value)) {
            field = value;
            Q_EMIT(this->*changed)();
        }
    }

private:
    QPointer<SpeechSync> speechEngine_;
    QPointer<TranscriptCollector> transcript_;
};
