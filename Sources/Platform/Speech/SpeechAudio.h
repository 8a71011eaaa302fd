#pragma once
// A copy of one audio block, kept until a recogniser gets to it. The audio path hands blocks on
// as views valid only during the call; a request queues them past that.
#include "Audio/PcmView.h"
#include "Media/AudioStreamFormat.h"

#include <QByteArray>

#include <optional>

struct SpeechAudio {
    AudioStreamFormat format;
    int frames = 0;
    QByteArray bytes; // implicitly shared: copies between threads are cheap

    bool isEmpty() const { return frames <= 0 || bytes.isEmpty(); }
    double duration() const { return format.sampleRate > 0 ? frames / format.sampleRate : 0; }

    // The format a block describes; none when it has no usable one.
    static std::optional<AudioStreamFormat> formatOf(const PcmView& view)
    {
        if (view.sampleType == PcmView::SampleType::Other || view.sampleRate <= 0 || view.channels <= 0)
            return std::nullopt;
        return AudioStreamFormat{view.sampleRate, view.channels,
                                 view.sampleType == PcmView::SampleType::Int16 ? AudioStreamFormat::Sample::Int16
                                                                               : AudioStreamFormat::Sample::Float32,
                                 !view.interleaved && view.channels > 1};
    }

    // A view of `frames` frames at `data`, laid out as `format` says.
    static PcmView viewOf(const AudioStreamFormat& format, qint64 frames, const void* data)
    {
        PcmView v;
        v.sampleType = format.sample == AudioStreamFormat::Sample::Int16 ? PcmView::SampleType::Int16
                                                                         : PcmView::SampleType::Float32;
        v.sampleRate = format.sampleRate;
        v.channels = format.channels;
        v.interleaved = !format.planar;
        v.frameLength = frames;
        v.data = data;
        return v;
    }

    // Empty for a block of no usable format.
    static SpeechAudio copyOf(const PcmView& view)
    {
        SpeechAudio a;
        const std::optional<AudioStreamFormat> format = formatOf(view);
        if (!format || !view.data || view.frameLength <= 0)
            return a;
        a.format = *format;
        a.frames = int(view.frameLength);
        a.bytes = QByteArray(static_cast<const char*>(view.data),
                             qsizetype(a.frames) * a.format.channels * a.format.bytesPerSample());
        return a;
    }

    // A view of this copy, for code that takes the audio path's blocks.
    PcmView view() const { return viewOf(format, frames, bytes.constData()); }
};
