#pragma once
// A camera made of software, for trying the recorder and its takes without a device: one camera
// (id "synthetic", name "Kamera testowa") with one format, 1920x1080 BGRA at a fixed 30 fps, that
// sends frames in real time from a thread of its own. Each frame shows colour bars with a square
// moving across them, its number in digits, and the same number as a row of 24 black or white
// blocks (most significant first, between two white markers) that readFrameNumber() finds again
// in a frame that was scaled, cropped to a narrower frame around the middle, or encoded.
#include "Capture/CameraBackend.h"

#include <optional>

class SyntheticCameraBackend : public CameraBackend {
public:
    static constexpr const char* kId = "synthetic";
    static constexpr const char* kName = "Kamera testowa";

    QString kind() const override { return QStringLiteral("synthetic"); }
    std::vector<CameraInfo> devices() override;
    bool accessGranted(const QString&) override { return true; }
    std::unique_ptr<Camera> open(const QString& id, CameraError* error) override;
};

namespace SyntheticPicture {
inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int kFps = 30;
inline constexpr int kBits = 24;

// Frame `number` (kept to its lowest 24 bits) as the camera draws it.
cv::Mat draw(quint64 number, int width = kWidth, int height = kHeight);
// The number a synthetic frame carries; none when the block row is not there.
std::optional<quint64> readFrameNumber(const cv::Mat& bgra);
} // namespace SyntheticPicture
