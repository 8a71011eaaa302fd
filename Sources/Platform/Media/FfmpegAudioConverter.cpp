/*
 * Wraps a libswresample context that is set up once in the constructor and then fed block by
 * block. Formats that are refused, or a setup that fails, leave swr_ null; make() turns that into
 * a null result and convert() into -1. Because the context lives as long as the object, samples
 * held back by one call come out in a later one.
 */
#include "Media/FfmpegAudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

namespace {
// Also the size of the plane arrays in convert(), so usable() must go on refusing more channels
// than this.
constexpr int kMaxChannels = 64;

AVSampleFormat sampleFormat(const AudioStreamFormat& f)
{
    if (f.sample == AudioStreamFormat::Sample::Float32)
        return f.planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    return f.planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
}

bool usable(const AudioStreamFormat& f)
{
    // The rates are passed on as int, so a fractional one such as 44100.5 is refused rather than
    // cut to 44100.
    return f.isValid() && f.sampleRate == std::floor(f.sampleRate) && f.sampleRate <= 1e6 && f.channels <= kMaxChannels;
}

// Pointers to the planes of one block (one pointer for interleaved data).
void planes(const AudioStreamFormat& f, const void* base, int frames, const uint8_t** to)
{
    const auto* bytes = static_cast<const uint8_t*>(base);
    // Planes lie back to back, `frames` apart: for two planar Int16 channels of 480 frames the
    // second starts at byte 1 * 480 * 2 = 960.
    const int count = f.planar ? f.channels : 1;
    for (int c = 0; c < count; ++c)
        to[c] = bytes + size_t(c) * size_t(frames) * size_t(f.bytesPerSample());
}
} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(AudioStreamFormat from, AudioStreamFormat to)
{
    auto converter = std::make_unique<FfmpegAudioConverter>(from, to);
    if (!converter->isValid())
        return nullptr;
    return converter;
}

FfmpegAudioConverter::FfmpegAudioConverter(AudioStreamFormat from, AudioStreamFormat to)
    : from_(from)
    , to_(to)
{
    if (!usable(from) || !usable(to))
        return;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, sampleFormat(to), int(to.sampleRate), &inLayout,
                                       sampleFormat(from), int(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // A single channel goes to every output channel at full strength, not at the -3 dB that
    // FFmpeg gives a centre speaker.
    if (rc >= 0 && from.channels == 1 && to.channels > 1) {
        std::vector<double> matrix(size_t(to.channels), 1.0);
        // One weight per output channel for the single input, hence a stride of 1. It must come
        // before swr_init(), which otherwise builds its own mix.
        swr_set_matrix(swr_, matrix.data(), 1);
    }
    if (rc < 0 || swr_init(swr_) < 0)
        swr_free(&swr_);
}

FfmpegAudioConverter::~FfmpegAudioConverter() { swr_free(&swr_); }

int FfmpegAudioConverter::convert(const void* in, int frames, void* out, int capacity)
{
    if (!swr_ || frames < 0 || capacity < 0 || (frames > 0 && !in) || (capacity > 0 && !out))
        return -1;
    const uint8_t* inPlanes[kMaxChannels] = {};
    const uint8_t* outPlanes[kMaxChannels] = {};
    planes(from_, in, frames, inPlanes);
    // Output planes are spaced by `capacity`, not by the frames returned, so a caller reading
    // planar output must use the same spacing.
    planes(to_, out, capacity, outPlanes);
    const int got = swr_convert(swr_, const_cast<uint8_t**>(outPlanes), capacity, inPlanes, frames);
    return got < 0 ? -1 : got;
}
