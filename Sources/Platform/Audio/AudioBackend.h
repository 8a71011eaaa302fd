#pragma once
// What the app expects of the sound system: the input devices and their properties, and an
// audio engine that records one input and hands every block to a tap on the audio thread.
#include "Audio/PcmView.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The format a tap receives: 32-bit float samples at this rate with this many channels.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

// One device as the sound system lists it. A field it could not read is left empty.
struct AudioDeviceInfo {
    quint32 id = 0;
    int inputChannels = 0;
    std::optional<QString> uid;
    std::optional<QString> name;
};

struct AudioRateRange {
    double minimum = 0;
    double maximum = 0;
};

// One recording engine. Created unstarted; bind a device, install the tap, start. Destroying it
// stops it: once the destructor (or stop) returns, the tap is never called again.
class AudioEngine {
public:
    using Tap = std::function<void(const PcmView&)>;
    virtual ~AudioEngine() = default;

    // Records from this device instead of the system default. False when it cannot be bound.
    virtual bool setCurrentDevice(quint32 id) = 0;
    // The format the input delivers (the bound device, else the default one); zeros when unknown.
    virtual AudioFormat inputFormat() = 0;
    // Throws PlatformException when the format cannot be recorded.
    virtual void installTap(const AudioFormat& format, int bufferFrames, Tap tap) = 0;
    virtual void removeTap() = 0;
    // False with a description in `error` when recording cannot begin.
    virtual bool start(QString* error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Every input device (monitors of outputs are not inputs), in the system's order; none when
    // the list cannot be read.
    virtual std::optional<std::vector<AudioDeviceInfo>> devices() = 0;
    virtual std::optional<quint32> defaultInputDevice() = 0;
    virtual std::optional<QString> deviceName(quint32 id) = 0;
    virtual std::optional<QString> deviceUid(quint32 id) = 0;
    virtual std::optional<double> nominalSampleRate(quint32 id) = 0;
    virtual std::optional<std::vector<AudioRateRange>> availableSampleRates(quint32 id) = 0;
    // Whether the device's rate can be changed; none when the question fails.
    virtual std::optional<bool> isSampleRateSettable(quint32 id) = 0;
    // Status code: 0 on success.
    virtual int setNominalSampleRate(quint32 id, double rate) = 0;

    // Whether the program may record (always so on Linux desktops).
    virtual bool recordPermission() { return true; }

    virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
};
