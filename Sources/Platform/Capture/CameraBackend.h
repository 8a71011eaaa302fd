#pragma once
// What the recorder expects of the cameras: the capture devices (an id that survives replugging
// and a name to show), the formats each offers in the device's own order (size, pixel format and
// frame-rate ranges), choosing a format and a frame rate, and streaming BGRA frames stamped with
// their capture time on the monotonic clock.
//
// Threads: devices(), device(), accessGranted() and open() may be called from any thread and
// block briefly on the device nodes. An opened Camera is used from one thread at a time (the
// recorder's capture queue). Frames and the end of a stream arrive on the camera's own thread;
// once stop() (or the destructor) returns, neither callback is called again.
#include "Picture/FrameRateOptions.h"

#include <QList>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A four-character pixel format code, as V4L2 spells them.
constexpr quint32 cameraFourcc(char a, char b, char c, char d)
{
    return quint32(quint8(a)) | quint32(quint8(b)) << 8 | quint32(quint8(c)) << 16 | quint32(quint8(d)) << 24;
}

struct CameraInfo {
    QString id;   // stays the same when the camera is plugged in again (stored as "cameraID")
    QString name; // shown to the user
    bool operator==(const CameraInfo&) const = default;
};

struct CameraFormat {
    static constexpr quint32 kMjpeg = cameraFourcc('M', 'J', 'P', 'G');
    static constexpr quint32 kYuyv = cameraFourcc('Y', 'U', 'Y', 'V');
    // Blue, green, red, alpha bytes: what the synthetic camera sends and every frame is made into.
    static constexpr quint32 kBgra = cameraFourcc('A', 'R', '2', '4');

    int width = 0;
    int height = 0;
    quint32 pixelFormat = 0;
    // The rates the format offers; a fixed rate r is the range [r, r].
    QList<FrameRateOptions::Range> ranges;

    // "MJPG 1920x1080" for the log.
    QString describe() const;
    bool sameMode(const CameraFormat& other) const
    {
        return width == other.width && height == other.height && pixelFormat == other.pixelFormat;
    }
};

// One way to report a failure: what the user reads (Polish) and what the log gets (English).
struct CameraError {
    enum class Kind {
        refused, // no permission to open the device
        busy,    // another program holds it
        gone,    // unplugged, or no longer there
        failed,  // anything else the device refused
    };
    Kind kind = Kind::failed;
    QString message;
    QString detail;

    static CameraError refusedAccess(const QString& detail);
    static CameraError busyDevice(const QString& detail);
    static CameraError goneDevice(const QString& detail);
    static CameraError failure(const QString& message, const QString& detail);
};

struct CameraFrame {
    cv::Mat bgra;    // CV_8UC4 of the active format's size; shared, never written after delivery
    double time = 0; // capture time, seconds on the monotonic clock (CLOCK_MONOTONIC)
};

class Camera {
public:
    using FrameSink = std::function<void(const CameraFrame&)>;
    // The device ended the stream by itself (unplugged); no frame follows.
    using EndSink = std::function<void(const CameraError&)>;

    // Stops streaming and lets the device go.
    virtual ~Camera() = default;

    virtual CameraInfo info() const = 0;
    // Whether the device can stream frames at all (a capture can use it).
    virtual bool canStream() const = 0;
    // Every format the device offers, in its own order.
    virtual QList<CameraFormat> formats() const = 0;
    virtual CameraFormat activeFormat() const = 0;
    // Makes `format` (one of formats()) the active one; not while streaming.
    virtual std::optional<CameraError> setActiveFormat(const CameraFormat& format) = 0;
    // Whether frames of the active format can be turned into BGRA.
    virtual bool canDeliverBgra() const = 0;
    // Asks the device for `fps` frames a second and reads back what it set. Throws
    // PlatformException when the device refuses or sets another rate (a rounded one included).
    virtual void setFrameRate(int fps) = 0;
    // Starts streaming the active format. Refused while already streaming.
    virtual std::optional<CameraError> start(FrameSink frames, EndSink ended) = 0;
    virtual void stop() = 0;
    virtual bool isStreaming() const = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // "v4l2" or "synthetic", as the log line names it.
    virtual QString kind() const = 0;
    // The capture devices, in the system's order.
    virtual std::vector<CameraInfo> devices() = 0;
    // The listed camera with this id, if there is one now.
    virtual std::optional<CameraInfo> device(const QString& id);
    // False only when the device exists but may not be opened (no permission).
    virtual bool accessGranted(const QString& id) = 0;
    // None (with `error` filled) when the device cannot be opened.
    virtual std::unique_ptr<Camera> open(const QString& id, CameraError* error) = 0;

    // The backend to use: TEKSTOR_CAMERA when set and not empty, else the setting
    // "cameraBackend"; "synthetic" picks the synthetic camera, anything else V4L2.
    static QString choice();
    // Makes the backend `choice` names and logs which one it is.
    static std::unique_ptr<CameraBackend> make(const QString& choice);
};
