#pragma once
// Turns what a camera sends (MJPEG, YUYV and the other common raw layouts) into BGRA frames:
// JPEG through libavcodec's decoder and libswscale, packed 4:2:2 (YUYV, UYVY) through OpenCV's
// colour conversion, the planar and RGB layouts through libswscale.
//
// Threads: one converter is used by one thread at a time (the camera's reader).
#include <QtGlobal>

#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>

class FrameConverter {
public:
    // Whether frames of this four-character code can be converted.
    static bool supports(quint32 fourcc);
    // A converter for frames of this layout and size (`bytesPerLine` is the device's line
    // length of the first plane, 0 for compressed frames); none when the code is not supported.
    static std::unique_ptr<FrameConverter> make(quint32 fourcc, int width, int height, int bytesPerLine = 0);

    virtual ~FrameConverter() = default;
    // A new BGRA (CV_8UC4) frame of the converter's size; empty when the data cannot be read
    // (a broken JPEG, fewer bytes than a frame holds).
    virtual cv::Mat convert(const unsigned char* data, size_t bytes) = 0;
};
