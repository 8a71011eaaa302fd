#pragma once
// What the shell needs of the camera recorder: whether a take is being written, stopping it with
// a callback once its movie file is closed, and starting a take for the record test. The camera
// recorder service derives from this class and calls registerAsCurrent() from its constructor.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class TakeRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TakeRecorder() override;

    // The live recorder, held weakly; null until one registers and again once it is gone.
    static TakeRecorder* current();

    // True while a take's movie file is being written (not while a take is only starting).
    virtual bool isRecording() const = 0;
    // Starts a take with the given microphone (none = the recorder's own choice); returns at once.
    virtual void start(const std::optional<QString>& micUID) = 0;
    // Ends the take; the end is reported later through onTerminationReady.
    virtual void stop() = 0;
    // The recorder's status line shown to the user.
    virtual QString status() const = 0;
    // The title the takes' movie files are named from.
    virtual QString scriptTitle() const = 0;
    virtual void setScriptTitle(const QString& title) = 0;
    // The microphone of later takes (none = the recorder's default); ignored while recording.
    virtual void switchMic(const std::optional<QString>& micUID) = 0;
    // Lists the cameras off the main thread; starts no capture.
    virtual void refreshCameras() = 0;
    // Reconfigure a running capture after the choice changed (nothing while recording).
    virtual void switchCameraInFlight() = 0;
    virtual void switchFrameRateInFlight() = 0;
    virtual void switchAspectRatioInFlight() = 0;

    // Called once on the main thread when a take has ended (its file finished, or the take found
    // empty or failed), then cleared by the recorder.
    std::function<void()> onTerminationReady;

Q_SIGNALS:
    void isRecordingChanged();
    void selectedCameraIDChanged();
    void frameRateChanged();
    void aspectRatioChanged();

protected:
    void registerAsCurrent();
};
