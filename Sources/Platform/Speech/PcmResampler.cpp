/*
 * Runs PCM buffers through one libswresample context that outlives the single call. convert asks
 * ensure for a context matching its input, and ensure builds a new one only when the format
 * differs from the last. Samples the context holds back come out of a later convert or of flush.
 */
#include "PcmResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

namespace {
AVSampleFormat avFormat(const PcmFormat& f)
{
    // One channel has the same bytes planar or interleaved, so mono takes the packed format; the
    // planar tests in convert and flush must agree with this.
    if (f.sampleFormat == SampleFormat::Float32)
        return (f.interleaved || f.channels == 1) ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    return (f.interleaved || f.channels == 1) ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
}
}

PcmResampler::PcmResampler(const PcmFormat& output)
    : out_(output)
{
}

PcmResampler::~PcmResampler()
{
    reset();
}

void PcmResampler::reset()
{
    if (swr_)
        swr_free(&swr_);
    swr_ = nullptr;
}

bool PcmResampler::ensure(const PcmFormat& in)
{
    // in_ counts only while swr_ is set; after a failure swr_ is null and the next buffer tries
    // again.
    if (swr_ && in == in_)
        return true;
    reset();
    if (!in.isValid() || !out_.isValid())
        return false;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, in.channels);
    av_channel_layout_default(&outLayout, out_.channels);
    // libswresample takes whole-number rates, so fractional ones are rounded.
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, avFormat(out_), int(std::lround(out_.sampleRate)),
                                       &inLayout, avFormat(in), int(std::lround(in.sampleRate)), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr_ || swr_init(swr_) < 0) {
        reset();
        return false;
    }
    in_ = in;
    ++made_;
    return true;
}

PcmBuffer PcmResampler::convert(const PcmBuffer& input)
{
    if (input.isEmpty() || !ensure(input.format()))
        return {};
    // An upper bound that includes samples still held from earlier calls, plus a small margin.
    const int capacity = swr_get_out_samples(swr_, input.frameLength()) + 16;
    PcmBuffer out(out_, capacity);
    std::vector<const uint8_t*> inPlanes;
    const bool inPlanar = !in_.interleaved && in_.channels > 1;
    for (int c = 0; c < (inPlanar ? in_.channels : 1); ++c)
        inPlanes.push_back(input.plane(c));
    std::vector<uint8_t*> outPlanes;
    const bool outPlanar = !out_.interleaved && out_.channels > 1;
    // Planes start capacity frames apart, not n: with 500 frames of planar float, channel 1 starts
    // at byte 2000. If 480 come out, setFrameLength moves it to 1920.
    for (int c = 0; c < (outPlanar ? out_.channels : 1); ++c)
        outPlanes.push_back(out.data() + (outPlanar ? size_t(c) * capacity * out_.bytesPerSample() : 0));
    const int n = swr_convert(swr_, outPlanes.data(), capacity, inPlanes.data(), input.frameLength());
    // Zero is normal while the context is still holding its input; negative is an error. Both give
    // an empty buffer.
    if (n <= 0)
        return {};
    out.setFrameLength(n);
    return out;
}

PcmBuffer PcmResampler::flush()
{
    if (!swr_)
        return {};
    const int capacity = swr_get_out_samples(swr_, 0) + 16;
    PcmBuffer out(out_, capacity);
    std::vector<uint8_t*> outPlanes;
    const bool outPlanar = !out_.interleaved && out_.channels > 1;
    for (int c = 0; c < (outPlanar ? out_.channels : 1); ++c)
        outPlanes.push_back(out.data() + (outPlanar ? size_t(c) * capacity * out_.bytesPerSample() : 0));
    // Null input with a count of zero tells libswresample to drain what it holds.
    const int n = swr_convert(swr_, outPlanes.data(), capacity, nullptr, 0);
    if (n <= 0)
        return {};
    out.setFrameLength(n);
    return out;
}
