/*
 * Plays the camera interface in memory from Device entries that a test sets up with addDevice()
 * and edit(). open() copies the entry into a FakeCamera, so later edits reach only cameras opened
 * afterwards. The backend keeps plain pointers to its open cameras; push() and unplug() walk them
 * and call the sinks given to start(), while the cameras write what was asked of them into the
 * backend's Record. One mutex guards the lists, the record and the streaming state, and it is held
 * while a sink runs, so a sink must not call anything that takes it, such as stop().
 */
#pragma once
// A scriptable camera system for tests: devices with their formats, refusals at every step (no
// access, a failed open, no streaming, no BGRA, a refused format or frame rate, a failed start),
// and frames a test hands in by hand, with the capture times it chooses, on its own thread
// (which plays the camera's thread). The fake must outlive every camera it opened.
#include "Capture/CameraBackend.h"
#include "PlatformExceptionGuard.h"

#include <algorithm>
#include <mutex>
#include <string>

class FakeCameraBackend : public CameraBackend {
public:
    // The script for one camera. An empty optional means that the step succeeds.
    struct Device {
        CameraInfo info;
        QList<CameraFormat> formats;
        int active = 0; // the format active when opened (an index into formats)
        bool accessRefused = false;
        std::optional<CameraError> openError;
        bool canStream = true;
        bool canDeliverBgra = true;
        std::optional<CameraError> setFormatError;
        // setFrameRate throws a PlatformException with this reason.
        std::optional<std::string> rateRefusal;
        std::optional<CameraError> startError;
    };

    // A format of this size and pixel format with these ranges.
    static CameraFormat format(int w, int h, QList<FrameRateOptions::Range> ranges,
                               quint32 pixelFormat = CameraFormat::kYuyv)
    {
        CameraFormat f;
        f.width = w;
        f.height = h;
        f.pixelFormat = pixelFormat;
        f.ranges = std::move(ranges);
        return f;
    }

    // The returned reference points into devices_, so it holds only until the next addDevice() or
    // removeDevice(), which may move the elements. Changes made through it bypass the lock; edit()
    // is the way once other threads use the fake.
    Device& addDevice(const QString& id, const QString& name, QList<CameraFormat> formats = {})
    {
        std::lock_guard lock(mutex_);
        Device d;
        d.info = {id, name};
        // Without formats the device gets a single one: 1920x1080 YUYV at a fixed 30 frames a
        // second.
        d.formats = formats.isEmpty() ? QList<CameraFormat>{format(1920, 1080, {{30, 30}})} : std::move(formats);
        devices_.push_back(std::move(d));
        return devices_.back();
    }
    // Takes the device off the list only. A camera already open keeps its copy and goes on
    // streaming until unplug() or stop().
    void removeDevice(const QString& id)
    {
        std::lock_guard lock(mutex_);
        devices_.erase(
            std::remove_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.info.id == id; }),
            devices_.end());
    }
    // Changes a listed device under the fake's lock.
    template <typename F>
    void edit(const QString& id, F&& change)
    {
        // `change` runs with the mutex held and must not call the fake's locking methods. An id
        // that is not listed changes nothing.
        std::lock_guard lock(mutex_);
        for (Device& d : devices_)
            if (d.info.id == id)
                change(d);
    }

    // --- What happened (read under the lock with record()).
    struct Record {
        // Opens, formats, rates and starts are recorded as attempts, refused ones included; a stop
        // is recorded only when there was something to stop.
        QStringList opened;
        QList<CameraFormat> formatsSet;
        QList<int> ratesSet;
        int starts = 0;
        int stops = 0;
        int devicesCalls = 0;
    };
    // Returns a copy, so a test can compare it at leisure while the camera threads go on writing.
    Record record() const
    {
        std::lock_guard lock(mutex_);
        return record_;
    }

    QString kind() const override { return QStringLiteral("fake"); }
    std::vector<CameraInfo> devices() override
    {
        std::lock_guard lock(mutex_);
        ++record_.devicesCalls;
        std::vector<CameraInfo> out;
        for (const Device& d : devices_)
            out.push_back(d.info);
        return out;
    }
    bool accessGranted(const QString& id) override
    {
        std::lock_guard lock(mutex_);
        const Device* d = find(id);
        // An unknown id counts as granted, because the interface keeps false for a device that
        // exists but may not be opened.
        return !d || !d->accessRefused;
    }
    std::unique_ptr<Camera> open(const QString& id, CameraError* error) override
    {
        std::lock_guard lock(mutex_);
        record_.opened << id;
        const Device* d = find(id);
        std::optional<CameraError> failure;
        // The order decides which error wins: a missing device first, then refused access, then
        // the scripted openError.
        if (!d)
            failure = CameraError::goneDevice(QStringLiteral("no such fake camera"));
        else if (d->accessRefused)
            failure = CameraError::refusedAccess(QStringLiteral("EACCES"));
        else if (d->openError)
            failure = d->openError;
        if (failure) {
            if (error)
                *error = *failure;
            return nullptr;
        }
        auto camera = std::make_unique<FakeCamera>(this, *d);
        // The list does not own the camera; the caller does. The camera's destructor takes the
        // pointer out again.
        cameras_.push_back(camera.get());
        return camera;
    }

    // Hands one frame with this capture time to every streaming camera (a small black picture
    // unless given). Returns how many received it.
    int push(double time, const cv::Mat& frame = {})
    {
        // Holding the lock throughout the delivery makes a stop() on another thread wait for the
        // sink to return, which keeps the promise that no callback follows stop().
        std::lock_guard lock(mutex_);
        int n = 0;
        for (FakeCamera* c : cameras_)
            if (c->streaming_ && c->frames_) {
                c->frames_(
                    CameraFrame{frame.empty() ? cv::Mat(18, 32, CV_8UC4, cv::Scalar(0, 0, 0, 255)) : frame, time});
                ++n;
            }
        return n;
    }
    // The device ends the stream of every streaming camera with this id (unplugged).
    int unplug(const QString& id)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (FakeCamera* c : cameras_)
            if (c->streaming_ && c->info_.id == id) {
                // Cleared before the end sink runs, so later pushes skip this camera. frames_
                // stays set, which lets a following stop() still be counted. The device also stays
                // listed until removeDevice().
                c->streaming_ = false;
                if (c->ended_)
                    c->ended_(CameraError::goneDevice(QStringLiteral("unplugged")));
                ++n;
            }
        return n;
    }
    int streaming() const
    {
        std::lock_guard lock(mutex_);
        return int(std::count_if(cameras_.begin(), cameras_.end(), [](const FakeCamera* c) { return c->streaming_; }));
    }

    class FakeCamera : public Camera {
    public:
        FakeCamera(FakeCameraBackend* owner, const Device& d)
            : owner_(owner)
            , info_(d.info)
            , device_(d)
            , active_(d.formats.value(d.active))
        {
        }
        ~FakeCamera() override
        {
            // stop() takes the mutex itself and the mutex is not recursive, so it has to finish
            // before the lock below. After that, the pointer leaves cameras_ under the lock, so
            // push() cannot meet a half-destroyed camera.
            stop();
            std::lock_guard lock(owner_->mutex_);
            owner_->cameras_.erase(std::remove(owner_->cameras_.begin(), owner_->cameras_.end(), this),
                                   owner_->cameras_.end());
        }
        CameraInfo info() const override { return info_; }
        bool canStream() const override { return device_.canStream; }
        QList<CameraFormat> formats() const override { return device_.formats; }
        CameraFormat activeFormat() const override { return active_; }
        std::optional<CameraError> setActiveFormat(const CameraFormat& format) override
        {
            std::lock_guard lock(owner_->mutex_);
            // Recorded before the refusal is looked at, so a test sees the request even when the
            // active format stays as it was.
            owner_->record_.formatsSet << format;
            if (device_.setFormatError)
                return device_.setFormatError;
            active_ = format;
            return std::nullopt;
        }
        bool canDeliverBgra() const override { return device_.canDeliverBgra; }
        void setFrameRate(int fps) override
        {
            {
                // The lock covers just the record. device_ is the camera's own copy and is not
                // changed after construction, so the refusal can be read without it.
                std::lock_guard lock(owner_->mutex_);
                owner_->record_.ratesSet << fps;
            }
            if (device_.rateRefusal)
                throw PlatformException("FrameRateRefused", *device_.rateRefusal);
        }
        std::optional<CameraError> start(FrameSink frames, EndSink ended) override
        {
            std::lock_guard lock(owner_->mutex_);
            ++owner_->record_.starts;
            // A refused start returns before the sinks are stored, so a later stop() finds nothing
            // to count.
            if (device_.startError)
                return device_.startError;
            frames_ = std::move(frames);
            ended_ = std::move(ended);
            streaming_ = true;
            return std::nullopt;
        }
        void stop() override
        {
            std::lock_guard lock(owner_->mutex_);
            // Testing frames_ as well counts the stop that follows an unplug. Start, unplug, stop
            // gives stops = 1; the destructor's own stop() then finds both cleared and leaves it
            // at 1.
            if (streaming_ || frames_)
                ++owner_->record_.stops;
            streaming_ = false;
            frames_ = nullptr;
            ended_ = nullptr;
        }
        bool isStreaming() const override
        {
            std::lock_guard lock(owner_->mutex_);
            return streaming_;
        }

    private:
        friend class FakeCameraBackend;
        // Not owned: the mutex and the record live there, so even the destructor needs the backend
        // alive.
        FakeCameraBackend* owner_;
        CameraInfo info_;
        Device device_;
        CameraFormat active_;
        FrameSink frames_;
        EndSink ended_;
        bool streaming_ = false;
    };

private:
    // The caller must hold mutex_, and may use the pointer only while holding it, since it points
    // into devices_.
    const Device* find(const QString& id) const
    {
        for (const Device& d : devices_)
            if (d.info.id == id)
                return &d;
        return nullptr;
    }

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    std::vector<FakeCamera*> cameras_;
    Record record_;
};
