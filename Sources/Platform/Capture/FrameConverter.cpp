/*
 * Turns the buffers a camera sends into BGRA pictures of a fixed size. FrameConverter::make()
 * picks one of three routes by pixel format: JPEG is decoded by libavcodec and then scaled, packed
 * 4:2:2 goes through OpenCV, and the remaining raw layouts go straight to swscale. The JPEG and
 * raw routes share Scaler, which keeps its context between frames. A convert() that fails returns
 * an empty picture, and each success allocates a new one, so pictures already handed on are not
 * overwritten. Converters keep state between calls, so one object serves one thread at a time.
 */
#include "Capture/FrameConverter.h"

#include "Capture/CameraBackend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The FFmpeg free functions take the address of the pointer and null it; here that is only the
// deleter's own parameter.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The other raw layouts V4L2 cameras commonly send, as FFmpeg names them.
AVPixelFormat rawFormat(quint32 fourcc)
{
    switch (fourcc) {
    case cameraFourcc('N', 'V', '1', '2'):
        return AV_PIX_FMT_NV12;
    case cameraFourcc('Y', 'U', '1', '2'):
        return AV_PIX_FMT_YUV420P;
    case cameraFourcc('R', 'G', 'B', '3'):
        return AV_PIX_FMT_RGB24;
    case cameraFourcc('B', 'G', 'R', '3'):
        return AV_PIX_FMT_BGR24;
    case cameraFourcc('G', 'R', 'E', 'Y'):
        return AV_PIX_FMT_GRAY8;
    case CameraFormat::kBgra:
        return AV_PIX_FMT_BGRA;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Packed 4:2:2 goes through OpenCV: swscale has no fast path from it to RGB (about 10 ms a
// full-HD frame here, against under 4 ms).
int packedCode(quint32 fourcc)
{
    switch (fourcc) {
    case CameraFormat::kYuyv:
        return cv::COLOR_YUV2BGRA_YUY2;
    case cameraFourcc('U', 'Y', 'V', 'Y'):
        return cv::COLOR_YUV2BGRA_UYVY;
    default:
        // OpenCV's conversion codes are not negative, so callers test for >= 0.
        return -1;
    }
}

bool isJpeg(quint32 fourcc) { return fourcc == CameraFormat::kMjpeg || fourcc == cameraFourcc('J', 'P', 'E', 'G'); }

// JPEG decodes to the deprecated full-range formats; swscale wants the plain ones with the range
// said separately.
AVPixelFormat plainRange(AVPixelFormat f, bool* fullRange)
{
    *fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    default:
        *fullRange = false;
        return f;
    }
}

// Converts one source layout and size to BGRA of the output size, remade when the source changes.
class Scaler {
public:
    bool convert(AVPixelFormat format, bool fullRange, int w, int h, const uint8_t* const planes[4],
                 const int linesizes[4], cv::Mat& out)
    {
        // The output size is not part of this test, so a Scaler must be given the same `out` size
        // on each call. The converters ensure that by using their fixed width_ and height_.
        if (!ctx_ || format != format_ || w != w_ || h != h_ || fullRange != fullRange_) {
            ctx_.reset(sws_getContext(w, h, format, out.cols, out.rows, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr));
            if (!ctx_)
                return false;
            format_ = format;
            w_ = w;
            h_ = h;
            fullRange_ = fullRange;
            // The source is read with BT.601 coefficients in its own range and written in full
            // range: limited-range luma 16 becomes 0 and 235 becomes 255. The 0 leaves brightness
            // alone, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and saturation.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(ctx_.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        uint8_t* dst[4] = {out.data, nullptr, nullptr, nullptr};
        const int dstLines[4] = {int(out.step[0]), 0, 0, 0};
        // sws_scale returns the number of lines written, so a negative error or a partial picture
        // both count as failure.
        return sws_scale(ctx_.get(), planes, linesizes, 0, h, dst, dstLines) == out.rows;
    }

private:
    std::unique_ptr<SwsContext, SwsFree> ctx_;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int w_ = 0;
    int h_ = 0;
    bool fullRange_ = false;
};

class RawConverter : public FrameConverter {
public:
    RawConverter(AVPixelFormat format, int width, int height, int bytesPerLine)
        : format_(format)
        , width_(width)
        , height_(height)
    {
        av_image_fill_linesizes(linesizes_, format, width);
        // The device may pad its lines; every plane's line grows in the same proportion.
        if (bytesPerLine > linesizes_[0] && linesizes_[0] > 0) {
            // Kept aside because the loop overwrites linesizes_[0] first. For YU12 at width 640
            // the tight lines are 640, 320, 320; with bytesPerLine 704 they become 704, 352, 352.
            // The product is taken in 64 bits so that it cannot overflow an int. A bytesPerLine of
            // 0, or one below the tight line, leaves the tight sizes.
            const int base = linesizes_[0];
            for (int& l : linesizes_)
                l = int(qint64(l) * bytesPerLine / base);
        }
    }

    cv::Mat convert(const unsigned char* data, size_t bytes) override
    {
        uint8_t* planes[4] = {};
        // This only works out plane addresses and the total size, so the length is checked before
        // a pixel is read. YU12 at 640x480 with tight lines needs 307200 + 76800 + 76800 = 460800
        // bytes; a shorter buffer gives an empty picture.
        const int needed = av_image_fill_pointers(planes, format_, height_, const_cast<uint8_t*>(data), linesizes_);
        if (!data || needed < 0 || size_t(needed) > bytes)
            return {};
        cv::Mat out(height_, width_, CV_8UC4);
        if (!scaler_.convert(format_, false, width_, height_, planes, linesizes_, out))
            return {};
        return out;
    }

private:
    AVPixelFormat format_;
    int width_;
    int height_;
    int linesizes_[4] = {};
    Scaler scaler_;
};

class PackedConverter : public FrameConverter {
public:
    // A pixel takes two bytes, so the step is at least width * 2: at width 640 a bytesPerLine of 0
    // gives 1280, while a padded 1344 is kept.
    PackedConverter(int code, int width, int height, int bytesPerLine)
        : code_(code)
        , width_(width)
        , height_(height)
        , step_(std::max(bytesPerLine, width * 2))
    {
    }

    cv::Mat convert(const unsigned char* data, size_t bytes) override
    {
        // Two neighbouring pixels share one pair of colour samples, so an odd width has no whole
        // last pair and is refused.
        if (!data || width_ % 2 || bytes < size_t(step_) * size_t(height_))
            return {};
        // Wraps the device's buffer without copying it. The const_cast is there for the
        // constructor's signature; cvtColor only reads `in` and allocates `out` itself, so the
        // result does not depend on the buffer afterwards.
        const cv::Mat in(height_, width_, CV_8UC2, const_cast<unsigned char*>(data), size_t(step_));
        cv::Mat out;
        cv::cvtColor(in, out, code_);
        return out;
    }

private:
    int code_;
    int width_;
    int height_;
    int step_;
};

class JpegConverter : public FrameConverter {
public:
    // A constructor cannot return an error, so a missing decoder or a failed open leaves ctx_
    // empty, and ready() tells make() about it.
    JpegConverter(int width, int height)
        : width_(width)
        , height_(height)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            return;
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_ || avcodec_open2(ctx_.get(), codec, nullptr) < 0) {
            ctx_.reset();
            return;
        }
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
    }

    bool ready() const { return ctx_ && frame_ && packet_; }

    cv::Mat convert(const unsigned char* data, size_t bytes) override
    {
        // The packet size is an int, so the data plus its padding has to stay within INT_MAX.
        if (!ready() || !data || bytes == 0 || bytes > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
            return {};
        // The decoder reads a little past the end of its input: a padded copy.
        padded_.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(padded_.data(), data, bytes);
        // Cleared for each frame, since the vector is reused and may still hold bytes of a longer
        // earlier frame there.
        std::memset(padded_.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet_->data = padded_.data();
        packet_->size = int(bytes);
        const int sent = avcodec_send_packet(ctx_.get(), packet_.get());
        // The packet only borrowed padded_, and the next resize() may move that memory, so no
        // pointer to it is left behind. This happens before the error check, so that a failed send
        // clears it too.
        packet_->data = nullptr;
        packet_->size = 0;
        if (sent < 0)
            return {};
        if (avcodec_receive_frame(ctx_.get(), frame_.get()) < 0)
            return {};
        bool fullRange = false;
        // The scaler needs the range apart from the format, and the decoder can state it in two
        // ways: through a YUVJ format or through color_range. Either one is enough to make it full
        // range.
        const AVPixelFormat format = plainRange(AVPixelFormat(frame_->format), &fullRange);
        if (frame_->color_range == AVCOL_RANGE_JPEG)
            fullRange = true;
        // The picture has the size asked for, not the decoded one. If a 1280x720 JPEG arrives
        // where 1920x1080 was set up, the scaler enlarges it.
        cv::Mat out(height_, width_, CV_8UC4);
        const bool ok
            = scaler_.convert(format, fullRange, frame_->width, frame_->height, frame_->data, frame_->linesize, out);
        // Gives the decoded planes back, so it must come after the scaler has read them.
        av_frame_unref(frame_.get());
        return ok ? out : cv::Mat();
    }

private:
    int width_;
    int height_;
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::vector<uint8_t> padded_;
    Scaler scaler_;
};

} // namespace

// Judges by the pixel format alone. make() can still return null for a supported format when the
// size is not positive or the JPEG decoder does not open.
bool FrameConverter::supports(quint32 fourcc)
{
    return isJpeg(fourcc) || packedCode(fourcc) >= 0 || rawFormat(fourcc) != AV_PIX_FMT_NONE;
}

std::unique_ptr<FrameConverter> FrameConverter::make(quint32 fourcc, int width, int height, int bytesPerLine)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // JPEG data has no lines of fixed length, so bytesPerLine is not passed on here.
    if (isJpeg(fourcc)) {
        auto jpeg = std::make_unique<JpegConverter>(width, height);
        if (!jpeg->ready())
            return nullptr;
        return jpeg;
    }
    if (const int code = packedCode(fourcc); code >= 0)
        return std::make_unique<PackedConverter>(code, width, height, bytesPerLine);
    const AVPixelFormat raw = rawFormat(fourcc);
    if (raw == AV_PIX_FMT_NONE)
        return nullptr;
    return std::make_unique<RawConverter>(raw, width, height, bytesPerLine);
}
