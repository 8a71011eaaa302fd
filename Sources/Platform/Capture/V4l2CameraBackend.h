#pragma once
// Cameras through V4L2. Only video capture nodes are cameras (a webcam's metadata node is not).
// A camera's id is its /dev/v4l/by-id link name, which stays the same across replugging and
// reboots; without one, its card name and bus place ("card@bus"). A node the user may not open
// (EACCES, not in the "video" group) is still listed, by its sysfs name, and reported as refused.
//
// Formats are one per pixel format and frame size the driver enumerates, in its order, for the
// layouts FrameConverter can turn into BGRA; a discrete frame interval 1/r becomes the range
// [r, r], a stepwise one the range between its ends. A frame rate is set with VIDIOC_S_PARM and
// read back: a driver that rounds it (25 asked, 30 set) counts as refusing. Frames stream through
// four mmap buffers on a reader thread of the camera's own, which converts each to BGRA. An
// unplugged camera ends its stream, and that is logged.
#include "Capture/CameraBackend.h"
#include "Capture/V4l2Io.h"

#include <memory>

class V4l2CameraBackend : public CameraBackend {
public:
    explicit V4l2CameraBackend(std::shared_ptr<V4l2Io> io = V4l2Io::system());

    QString kind() const override { return QStringLiteral("v4l2"); }
    std::vector<CameraInfo> devices() override;
    bool accessGranted(const QString& id) override;
    std::unique_ptr<Camera> open(const QString& id, CameraError* error) override;

    // Streaming buffers a camera asks the driver for.
    static constexpr int kBuffers = 4;

private:
    struct Node {
        QString path;
        CameraInfo info;
        int openError = 0; // errno of the listing's open, 0 when it opened
    };
    std::vector<Node> scan();

    std::shared_ptr<V4l2Io> io_;
};
