#pragma once
// A copy of one audio block, kept until a recogniser gets to it. The audio path hands blocks on
// as views valid only during the call; a request queues them past that.
#include "Audio/PcmView.h"
#include "Media/AudioStreamFormat.h"

#include <QByteArray>

struct SpeechAudio {
    AudioStreamFormat format;
    int frames = 0;
    QByteArray bytes; // implicitly shared: copies between threads are cheap

    bool isEmpty() const { return frames <= 0 || bytes.isEmpty(); }
    double duration() const { return format.sampleRate > 0 ? frames / format.sampleRate : 0; }

    // Empty for a block of no usable format.
    static SpeechAudio copyOf(const PcmView& view)
    {
        SpeechAudio a;
        if (!view.data || view.frameLength <= 0 || view.channels <= 0 || view.sampleRate <= 0
            || view.sampleType == PcmView::SampleType::Other)
            return a;
        a.format.sampleRate = view.sampleRate;
        a.format.channels = view.channels;
        a.format.sample = view.sampleType == PcmView::SampleType::Int16 ? AudioStreamFormat::Sample::Int16
                                                                           : AudioStreamFormat::Sample::Float32;
        a.format.planar = !view.interleaved && view.channels > 1;
        a.frames = int(view.frameLength);
        a.bytes = QByteArray(static_cast<const char*>(view.data),
                             qsizetype(a.frames) * a.format.channels * a.format.bytesPerSample());
        return a;
    }

    // A view of this copy, for code that takes the audio path's blocks.
    PcmView view() const
    {
        PcmView v;
        v.sampleType = format.sample == AudioStreamFormat::Sample::Int16 ? PcmView::SampleType::Int16
                                                                          : PcmView::SampleType::Float32;
        v.sampleRate = format.sampleRate;
        v.channels = format.channels;
        v.interleaved = !format.planar;
        v.frameLength = frames;
        v.data = bytes.constData();
        return v;
    }
};
