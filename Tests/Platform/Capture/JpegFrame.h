/*
 * Turns one BGRA picture into the bytes of a JPEG. libswscale converts the rows to planar
 * full-range 4:2:2, the encoder takes that single frame, and the packet it returns is copied into
 * a vector. The codec, frame, packet and scaler are owned by unique_ptrs, so an early return frees
 * whatever was already allocated. A failure at any checked step gives an empty vector.
 */
#pragma once
// A JPEG of a BGRA picture, made by libavcodec's own MJPEG encoder (4:2:2, as webcams send),
// for the tests and the benchmark of the camera's decoder.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace JpegFrame {

inline std::vector<uint8_t> encode(const cv::Mat& bgra, int quality = 4)
{
    // The libav free functions take the address of the pointer so they can null it, which
    // unique_ptr cannot call directly; these lambdas adapt them.
    const auto freeCtx = [](AVCodecContext* c) { avcodec_free_context(&c); };
    const auto freeFrame = [](AVFrame* f) { av_frame_free(&f); };
    const auto freePacket = [](AVPacket* p) { av_packet_free(&p); };
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    std::unique_ptr<AVCodecContext, decltype(freeCtx)> ctx(codec ? avcodec_alloc_context3(codec) : nullptr, freeCtx);
    std::unique_ptr<AVFrame, decltype(freeFrame)> frame(av_frame_alloc(), freeFrame);
    std::unique_ptr<AVPacket, decltype(freePacket)> packet(av_packet_alloc(), freePacket);
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> sws(
        sws_getContext(bgra.cols, bgra.rows, AV_PIX_FMT_BGRA, bgra.cols, bgra.rows, AV_PIX_FMT_YUVJ422P, SWS_BILINEAR,
                       nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!ctx || !frame || !packet || !sws)
        return {};
    ctx->width = bgra.cols;
    ctx->height = bgra.rows;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
    ctx->time_base = {1, 30};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the quantiser is fixed instead of following a bit rate, so a higher
    // quality number means a coarser picture.
    ctx->global_quality = FF_QP2LAMBDA * quality;
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    frame->quality = ctx->global_quality;
    // The frame's buffers are sized from its format, width and height, so those must be set before
    // this line.
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    const uint8_t* src[4] = {bgra.data, nullptr, nullptr, nullptr};
    // The row stride comes from the matrix, so a cropped view with gaps between its rows is read
    // correctly.
    const int srcLines[4] = {int(bgra.step[0]), 0, 0, 0};
    sws_scale(sws.get(), src, srcLines, 0, bgra.rows, frame->data, frame->linesize);
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return {};
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

} // namespace JpegFrame
