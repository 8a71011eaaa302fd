#pragma once
// What the setup wizard needs of the camera recorder: the cameras and the choice, the preview, the
// recording frame, and the switches that move a running capture. Main thread only; no call blocks.
#include "Picture/AspectRatio.h"
#include "Recorder/TakeRecorder.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SetupCamera : public QObject {
    Q_OBJECT
public:
    using Camera = TakeRecorder::Camera;
    using QObject::QObject;

    virtual QList<Camera> cameras() const = 0;
    virtual std::optional<QString> selectedCameraID() const = 0;
    virtual void setSelectedCameraID(const std::optional<QString>& id) = 0;
    // The latest preview picture; null while none has arrived.
    virtual QImage previewImage() const = 0;
    virtual void setPreviewOn(bool on) = 0;
    virtual AspectRatio aspectRatio() const = 0;
    virtual void setAspectRatio(AspectRatio aspect) = 0;

    // Lists the cameras in the background; cameras() changes later.
    virtual void refreshCameras() = 0;
    virtual void startPreview() = 0;
    // Stops the capture unless a take records.
    virtual void stopSessionIfIdle() = 0;
    // Reconfigure a running capture after the choice changed (nothing while recording).
    virtual void switchCameraInFlight() = 0;
    virtual void switchAspectRatioInFlight() = 0;
    // The microphone of later takes (none = the recorder's default).
    virtual void switchMic(const std::optional<QString>& uid) = 0;

Q_SIGNALS:
    void camerasChanged();
    void selectedCameraIDChanged();
    void previewImageChanged();
    void aspectRatioChanged();
};
