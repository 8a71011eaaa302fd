/*
 * Turns a buffer's first channel into a root mean square, then into decibels mapped onto 0 to 1.
 */
#include "Microphone/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace AudioLevel {
double level(const PcmView& buffer)
{
    const qint64 n = buffer.frameLength;
    if (n <= 0 || !buffer.data || buffer.channels < 1)
        return 0;
    const int stride = buffer.stride();
    float sum = 0;
    switch (buffer.sampleType) {
    case PcmView::SampleType::Float32: {
        const float* p = static_cast<const float*>(buffer.channelStart(0));
        for (qint64 i = 0; i < n; ++i, p += stride)
            sum += *p * *p;
        break;
    }
    case PcmView::SampleType::Int16: {
        const qint16* p = static_cast<const qint16*>(buffer.channelStart(0));
        for (qint64 i = 0; i < n; ++i, p += stride) {
            const float v = float(*p) / 32767.0f;
            sum += v * v;
        }
        break;
    }
    case PcmView::SampleType::Other:
        return 0;
    }
    const double rms = std::sqrt(double(sum) / double(n));
    // The floor keeps the logarithm finite on digital silence: 0.0000001 gives -140 dB, which the
    // clamp turns into 0.
    const double dB = 20.0 * std::log10(std::max(rms, 0.0000001));
    // An rms of 0.1 is -20 dB, so the level is 40 / 60, about 0.67.
    return std::clamp((dB + 60.0) / 60.0, 0.0, 1.0);
}

// With 0.8 shown, an incoming 0.4 gives 0.1 + 0.6 = 0.7.
double smoothed(double shown, double incoming) { return incoming > shown ? incoming : 0.25 * incoming + 0.75 * shown; }
} // namespace AudioLevel
