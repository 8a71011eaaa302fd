#include "FfmpegAudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

std::unique_ptr<AudioConverter> AudioConverter::make(PcmFormat from, PcmFormat to)
{
    auto converter = std::make_unique<FfmpegAudioConverter>(from, to);
    if (!converter->isValid())
        return nullptr;
    return converter;
}

FfmpegAudioConverter::FfmpegAudioConverter(PcmFormat from, PcmFormat to)
    : from_(from)
    , to_(to)
{
    if (!from.isValid() || !to.isValid() || from.sampleRate != std::floor(from.sampleRate)
        || to.sampleRate != std::floor(to.sampleRate) || from.sampleRate > 1e6 || to.sampleRate > 1e6
        || from.channels > 64 || to.channels > 64)
        return;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, int(to.sampleRate), &inLayout,
                                       AV_SAMPLE_FMT_FLT, int(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // A single channel goes to every output channel at full strength, not at the -3 dB
    // that FFmpeg gives a centre speaker.
    if (rc >= 0 && from.channels == 1 && to.channels > 1) {
        std::vector<double> matrix(size_t(to.channels), 1.0);
        swr_set_matrix(swr_, matrix.data(), 1);
    }
    if (rc < 0 || swr_init(swr_) < 0)
        swr_free(&swr_);
}

FfmpegAudioConverter::~FfmpegAudioConverter()
{
    swr_free(&swr_);
}

bool FfmpegAudioConverter::convert(const PcmBuffer& input, PcmBuffer& output)
{
    output.setFrameLength(0);
    if (!swr_ || !(input.format() == from_) || !(output.format() == to_))
        return false;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
    uint8_t* out = reinterpret_cast<uint8_t*>(output.data());
    // What does not fit stays in the resampler and comes out with the next buffer.
    const int got = swr_convert(swr_, &out, output.frameCapacity(), &in, input.frameLength());
    if (got < 0)
        return false;
    output.setFrameLength(got);
    return true;
}
