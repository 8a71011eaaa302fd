#pragma once
// AudioBackend on the PulseAudio client library (PipeWire serves it through pipewire-pulse).
// Devices are the server's sources without the monitors of its sinks: id = source index,
// uid = source name, name = description. A source runs at the rate the server gave it, so a
// rate cannot be raised from here. The threaded main loop's thread is the audio thread.
#include "Audio/AudioBackend.h"

class PulseAudioBackend : public AudioBackend {
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    std::optional<std::vector<AudioDeviceInfo>> devices() override;
    std::optional<quint32> defaultInputDevice() override;
    std::optional<QString> deviceName(quint32 id) override;
    std::optional<QString> deviceUid(quint32 id) override;
    std::optional<double> nominalSampleRate(quint32 id) override;
    std::optional<std::vector<AudioRateRange>> availableSampleRates(quint32 id) override;
    std::optional<bool> isSampleRateSettable(quint32 id) override;
    int setNominalSampleRate(quint32 id, double rate) override;
    std::unique_ptr<AudioEngine> makeEngine() override;

    struct Connection;

private:
    std::shared_ptr<Connection> conn_;
};
