/*
 * Answers from plain public fields: a test sets what the queries, binding, tap installation and
 * start will say, then reads back what was asked. makeEngine() lists each engine it makes and the
 * engine's destructor takes it off, so push() reaches the live ones. One mutex guards that list
 * and is held while the taps run, so stop(), removeTap() and destruction wait for a push under
 * way, and a tap must not call them itself.
 */
#pragma once
// A scriptable sound system for tests: devices with their properties, and engines whose tap a
// test feeds by hand (push) on its own thread. The fake must outlive every engine it made.
#include "Audio/AudioBackend.h"
#include "PlatformExceptionGuard.h"

#include <algorithm>
#include <mutex>
#include <vector>

class FakeAudioBackend : public AudioBackend {
public:
    struct Device {
        AudioDeviceInfo info;
        std::optional<double> rate; // none: the rate cannot be read
        // An empty list means the ranges were read and there are none; no list means that reading
        // them failed.
        std::optional<std::vector<AudioRateRange>> rates = std::vector<AudioRateRange>{};
        std::optional<bool> settable = true; // none: the question fails
        int setStatus = 0;                   // status of a rate change
    };

    // Devices (none: the list cannot be read), the default input, permission.
    std::optional<std::vector<Device>> deviceList = std::vector<Device>{};
    std::optional<quint32> defaultDevice;
    bool permission = true;

    // Engines: what the input reports, and how installing and starting go.
    AudioFormat nodeFormat{48000, 1};
    bool bindFails = false;
    bool installThrows = false;
    QString startError; // non-empty: start fails with it

    // What happened.
    int enginesMade = 0;
    int startsOk = 0;
    int startAttempts = 0;
    // Ids passed to setCurrentDevice(), refused ones included.
    std::vector<quint32> bound;
    std::optional<AudioFormat> lastTapFormat;
    int lastTapFrames = 0;
    std::vector<std::pair<quint32, double>> rateChanges;

    // `deviceList` must hold a list. A known rate also becomes the single range offered, 48000
    // giving 48000 to 48000; without one, `rates` stays an empty list. The reference points into
    // the vector, so the next addDevice() may invalidate it.
    Device& addDevice(quint32 id, const QString& uid, const QString& name, int inputChannels = 1,
                      std::optional<double> rate = 48000.0)
    {
        Device d;
        d.info = AudioDeviceInfo{id, inputChannels, uid, name};
        d.rate = rate;
        if (rate)
            d.rates = std::vector<AudioRateRange>{{*rate, *rate}};
        deviceList->push_back(d);
        return deviceList->back();
    }

    // Gives the first device with this id, or null when there is none or the list cannot be read.
    // The property queries below turn null into none. The pointer is good until the list changes.
    Device* find(quint32 id)
    {
        if (!deviceList)
            return nullptr;
        for (Device& d : *deviceList)
            if (d.info.id == id)
                return &d;
        return nullptr;
    }

    std::optional<std::vector<AudioDeviceInfo>> devices() override
    {
        if (!deviceList)
            return std::nullopt;
        std::vector<AudioDeviceInfo> out;
        for (const Device& d : *deviceList)
            out.push_back(d.info);
        return out;
    }
    std::optional<quint32> defaultInputDevice() override { return defaultDevice; }
    std::optional<QString> deviceName(quint32 id) override
    {
        Device* d = find(id);
        return d ? d->info.name : std::nullopt;
    }
    std::optional<QString> deviceUid(quint32 id) override
    {
        Device* d = find(id);
        return d ? d->info.uid : std::nullopt;
    }
    std::optional<double> nominalSampleRate(quint32 id) override
    {
        Device* d = find(id);
        return d ? d->rate : std::nullopt;
    }
    std::optional<std::vector<AudioRateRange>> availableSampleRates(quint32 id) override
    {
        Device* d = find(id);
        return d ? d->rates : std::nullopt;
    }
    std::optional<bool> isSampleRateSettable(quint32 id) override
    {
        Device* d = find(id);
        return d ? d->settable : std::nullopt;
    }
    // The request is recorded before the lookup, so unknown ids and refused changes show up too.
    // The new rate is stored when `setStatus` is 0, without a check against `rates`.
    int setNominalSampleRate(quint32 id, double rate) override
    {
        rateChanges.emplace_back(id, rate);
        Device* d = find(id);
        if (!d)
            return -1;
        if (d->setStatus == 0)
            d->rate = rate;
        return d->setStatus;
    }
    bool recordPermission() override { return permission; }

    class Engine : public AudioEngine {
    public:
        explicit Engine(FakeAudioBackend* owner)
            : owner_(owner)
        {
        }
        // stop() takes and releases the mutex itself, so it runs before the lock here: one thread
        // cannot take a std::mutex twice.
        ~Engine() override
        {
            stop();
            std::lock_guard lock(owner_->mutex_);
            owner_->engines_.erase(std::remove(owner_->engines_.begin(), owner_->engines_.end(), this),
                                   owner_->engines_.end());
        }
        bool setCurrentDevice(quint32 id) override
        {
            owner_->bound.push_back(id);
            return !owner_->bindFails && owner_->find(id);
        }
        AudioFormat inputFormat() override { return owner_->nodeFormat; }
        void installTap(const AudioFormat& format, int frames, Tap tap) override
        {
            // Throwing comes first, so a refused format leaves the recorded format and the earlier
            // tap as they were.
            if (owner_->installThrows)
                throw PlatformException("AudioFormatUnsupported", "tap format refused");
            owner_->lastTapFormat = format;
            owner_->lastTapFrames = frames;
            std::lock_guard lock(owner_->mutex_);
            tap_ = std::move(tap);
        }
        void removeTap() override
        {
            std::lock_guard lock(owner_->mutex_);
            tap_ = nullptr;
        }
        bool start(QString* error) override
        {
            // Counted before the outcome is known, so attempts minus `startsOk` gives the
            // failures. No tap is needed to start; push() passes over an engine without one.
            ++owner_->startAttempts;
            if (!owner_->startError.isEmpty()) {
                if (error)
                    *error = owner_->startError;
                return false;
            }
            ++owner_->startsOk;
            running_ = true;
            return true;
        }
        void stop() override
        {
            std::lock_guard lock(owner_->mutex_);
            running_ = false;
        }
        bool isRunning() const override { return running_; }

    private:
        friend class FakeAudioBackend;
        FakeAudioBackend* owner_;
        Tap tap_;
        bool running_ = false;
    };

    std::unique_ptr<AudioEngine> makeEngine() override
    {
        ++enginesMade;
        auto e = std::make_unique<Engine>(this);
        std::lock_guard lock(mutex_);
        engines_.push_back(e.get());
        return e;
    }

    // Delivers one buffer to the tap of every running engine, on the calling thread (which plays
    // the audio thread). Returns how many taps received it.
    int push(const PcmView& buffer)
    {
        std::lock_guard lock(mutex_);
        // With two engines running and one of them without a tap, the result is 1.
        int n = 0;
        for (Engine* e : engines_)
            if (e->running_ && e->tap_) {
                e->tap_(buffer);
                ++n;
            }
        return n;
    }

    // Delivers a run of mono float samples at 48 kHz in blocks of `frames`, one push() each.
    void pushSamples(const std::vector<float>& samples, int frames = 1024)
    {
        // The last block holds what is left: 2500 samples in blocks of 1024 go out as 1024, 1024
        // and 452. `frames` must be above 0, or the index would not advance.
        for (size_t i = 0; i < samples.size(); i += size_t(frames))
            push(PcmView::monoFloat(samples.data() + i, qint64(std::min(size_t(frames), samples.size() - i))));
    }

    int runningEngines()
    {
        std::lock_guard lock(mutex_);
        return int(std::count_if(engines_.begin(), engines_.end(), [](Engine* e) { return e->running_; }));
    }

private:
    std::mutex mutex_;
    // Not owned; makeEngine() hands the ownership to its caller.
    std::vector<Engine*> engines_;
};
