/*
 * Finds V4L2 cameras under /dev and streams one of them as BGRA frames. System calls go through a
 * V4l2Io, which returns failures as negative errno values that are turned into CameraError here. A
 * scan opens each video node to ask what it can do and gives it an id; opening a camera scans
 * again, looks the id up and hands the descriptor to a V4l2Camera. That object settles the format,
 * maps and queues the driver's buffers, switches the stream on and starts a reader thread, which
 * calls the frame and end callbacks. stop() has to join that thread before the buffers are
 * released, and a new start() needs a stop() first.
 */
#include "Capture/V4l2CameraBackend.h"

#include "Base/SyncLog.h"
#include "Capture/FrameConverter.h"
#include "PlatformExceptionGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// --- The real system --------------------------------------------------------------------------------

class SystemV4l2Io : public V4l2Io {
public:
    QStringList nodes() override
    {
        // Device nodes are neither plain files nor directories to Qt, so the listing needs
        // QDir::System.
        QStringList names = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
        // Sorted by the number after "video", because a text sort would put video10 before video2.
        // The order matters to scan(), which numbers duplicate ids in the order the nodes come.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
        QStringList out;
        for (const QString& n : names)
            out << QStringLiteral("/dev/") + n;
        return out;
    }

    std::vector<std::pair<QString, QString>> byIdLinks() override
    {
        // Pairs of link name and resolved target, such as /dev/video0, so that scan() can compare
        // the target with the paths from nodes().
        std::vector<std::pair<QString, QString>> out;
        const QFileInfoList links
            = QDir(QStringLiteral("/dev/v4l/by-id")).entryInfoList(QDir::System | QDir::Files, QDir::Name);
        for (const QFileInfo& l : links)
            out.emplace_back(l.fileName(), l.canonicalFilePath());
        return out;
    }

    std::optional<QString> sysfsAttribute(const QString& node, const QString& attribute) override
    {
        // Only the last part of the node's path names its sysfs directory: /dev/video0 is looked
        // up under video0. The value ends in a newline there, which the trimming below removes.
        QFile f(QStringLiteral("/sys/class/video4linux/") + QFileInfo(node).fileName() + QLatin1Char('/') + attribute);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(f.read(256)).trimmed();
    }

    int open(const QString& node) override
    {
        // O_NONBLOCK makes VIDIOC_DQBUF answer EAGAIN when no frame is ready instead of blocking,
        // and the reader loop counts on that to keep seeing its stop flag. O_CLOEXEC keeps the
        // camera from staying open in child programs.
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void close(int fd) override { ::close(fd); }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        // A signal can interrupt the call before it did its work, so EINTR is retried and callers
        // never see it. Success is always 0 and a failure is -errno, which lets callers test r < 0
        // and pass r straight to callError().
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : 0;
    }

    void* mmap(int fd, size_t length, off_t offset) override
    {
        // MAP_FAILED is not a null pointer; it is turned into one so that callers need a single
        // null check.
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return p == MAP_FAILED ? nullptr : p;
    }

    void munmap(void* address, size_t length) override { ::munmap(address, length); }

    int poll(int fd, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        // An interrupted wait counts as a timeout (0), so the caller just goes round its loop
        // again. A result of 1 can also mean an error or hang-up on the descriptor; the dequeue
        // that follows then reports the actual errno.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0)
            return errno == EINTR ? 0 : -errno;
        return r > 0 ? 1 : 0;
    }
};

// --- Helpers ----------------------------------------------------------------------------------------

QString fixedString(const __u8* chars, size_t size)
{
    // The driver's text fields have a fixed size, so the search for the closing zero stops at the
    // end of the array.
    size_t n = 0;
    while (n < size && chars[n])
        ++n;
    return QString::fromUtf8(reinterpret_cast<const char*>(chars), qsizetype(n)).trimmed();
}

// Takes the negative value that V4l2Io returns and flips its sign for strerror: -16 is looked up
// as 16.
QString errnoText(int negativeErrno) { return QString::fromLocal8Bit(std::strerror(-negativeErrno)); }

CameraError openError(int negativeErrno, const QString& node)
{
    // The detail carries the node and the system's text, while the kind of error follows from the
    // errno: no permission, in use by someone else, or no longer there. ENOENT belongs to the last
    // group because a node can vanish between the scan and this open.
    const QString detail = QStringLiteral("open %1: %2").arg(node, errnoText(negativeErrno));
    switch (-negativeErrno) {
    case EACCES:
    case EPERM:
        return CameraError::refusedAccess(detail);
    case EBUSY:
        return CameraError::busyDevice(detail);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CameraError::goneDevice(detail);
    default:
        return CameraError::failure(QStringLiteral("Nie mogę otworzyć kamery: ") + errnoText(negativeErrno), detail);
    }
}

// A device call's failure, told apart by what the user can do about it.
CameraError callError(int negativeErrno, const QString& what)
{
    const QString detail = what + QStringLiteral(": ") + errnoText(negativeErrno);
    switch (-negativeErrno) {
    case EBUSY:
        return CameraError::busyDevice(detail);
    case ENODEV:
    case ENXIO:
        return CameraError::goneDevice(detail);
    case EACCES:
    case EPERM:
        return CameraError::refusedAccess(detail);
    default:
        return CameraError::failure(QStringLiteral("Kamera odmówiła: ") + errnoText(negativeErrno), detail);
    }
}

double monotonicNow()
{
    // The same clock as the driver's monotonic buffer stamps, so a frame stamped here can stand in
    // one sequence with those the driver stamped.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

quint32 effectiveCaps(const v4l2_capability& cap)
{
    // `capabilities` describes the whole physical device and `device_caps` just this node, when
    // the driver fills it in. A webcam may have a second node for metadata only; judged by the
    // first field, that node would pass for a camera as well.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// --- One opened camera ------------------------------------------------------------------------------

class V4l2Camera : public Camera {
public:
    // Takes over an already opened descriptor; `caps` are this node's own capabilities.
    V4l2Camera(std::shared_ptr<V4l2Io> io, V4l2Fd fd, CameraInfo info, quint32 caps)
        : io_(std::move(io))
        , fd_(std::move(fd))
        , info_(std::move(info))
        , caps_(caps)
    {
        // The formats must be listed first, because adopt() looks up the active mode's frame rates
        // in formats_. If VIDIOC_G_FMT fails, active_ stays as it was default-constructed.
        formats_ = enumerate();
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_->ioctl(fd_.get(), VIDIOC_G_FMT, &f) == 0)
            adopt(f.fmt.pix);
    }

    ~V4l2Camera() override { stop(); }

    CameraInfo info() const override { return info_; }
    bool canStream() const override { return caps_ & V4L2_CAP_STREAMING; }
    QList<CameraFormat> formats() const override { return formats_; }
    CameraFormat activeFormat() const override { return active_; }

    std::optional<CameraError> setActiveFormat(const CameraFormat& format) override
    {
        // A running converter and the mapped buffers were made for the current format, so it may
        // not change under them.
        if (isStreaming())
            return CameraError::failure(QStringLiteral("Kamera już nadaje."),
                                        QStringLiteral("format set while streaming"));
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = __u32(format.width);
        f.fmt.pix.height = __u32(format.height);
        f.fmt.pix.pixelformat = format.pixelFormat;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_S_FMT, &f); r < 0)
            return callError(r, QStringLiteral("VIDIOC_S_FMT ") + format.describe());
        // VIDIOC_S_FMT can succeed and still change the request to the nearest mode the driver
        // has, writing the result back into f. Asking for 1920x1080 and getting 1280x720 is
        // therefore reported as a failure, yet adopted all the same, so that active_ and
        // bytesPerLine_ keep describing what the device is really set to.
        CameraFormat set;
        set.width = int(f.fmt.pix.width);
        set.height = int(f.fmt.pix.height);
        set.pixelFormat = f.fmt.pix.pixelformat;
        if (!set.sameMode(format)) {
            adopt(f.fmt.pix);
            return CameraError::failure(
                QStringLiteral("Kamera nie przyjęła formatu ") + format.describe() + u'.',
                QStringLiteral("VIDIOC_S_FMT %1 gave %2").arg(format.describe(), set.describe()));
        }
        adopt(f.fmt.pix);
        return std::nullopt;
    }

    bool canDeliverBgra() const override { return FrameConverter::supports(active_.pixelFormat); }

    void setFrameRate(int fps) override
    {
        // Failures are thrown as PlatformException here, unlike the CameraError values the other
        // calls return. A FrameRateRounded exception comes after the driver has already taken its
        // own rate, so the device is not back at the old one.
        if (fps <= 0)
            throw PlatformException("FrameRateInvalid", "a frame rate must be above 0");
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_G_PARM, &parm); r < 0)
            throw PlatformException("FrameRateUnsupported", ("VIDIOC_G_PARM: " + errnoText(r)).toStdString());
        if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
            throw PlatformException("FrameRateUnsupported", "the driver sets no frame rate");
        // Cleared so that nothing from the answer above is sent back as a request. V4L2 takes the
        // time per frame, not the rate: 30 fps is 1/30 of a second.
        parm = v4l2_streamparm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = __u32(fps);
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_S_PARM, &parm); r < 0)
            throw PlatformException("FrameRateRefused", ("VIDIOC_S_PARM: " + errnoText(r)).toStdString());
        // What the driver really set, asked afresh.
        parm = v4l2_streamparm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_G_PARM, &parm); r < 0)
            throw PlatformException("FrameRateUnknown", ("VIDIOC_G_PARM: " + errnoText(r)).toStdString());
        const v4l2_fract t = parm.parm.capture.timeperframe;
        // Back from interval to rate. An interval of 1001/30000 gives 29.97, which is 0.03 away
        // from 30 and so refused; the 0.01 only absorbs rounding in the fraction. A zero numerator
        // gives 0, which no valid request matches.
        const double set = t.numerator ? double(t.denominator) / double(t.numerator) : 0;
        if (std::fabs(set - fps) > 0.01)
            throw PlatformException("FrameRateRounded",
                                    QStringLiteral("the driver set %1 fps").arg(SyncLog::number(set)).toStdString());
    }

    std::optional<CameraError> start(FrameSink frames, EndSink ended) override
    {
        // A reader that ended by itself, after an unplug for instance, has cleared streaming_ but
        // its thread is still joinable. Assigning a new thread over it would terminate the
        // program, so stop() must be called in between.
        if (isStreaming() || reader_.joinable())
            return CameraError::failure(QStringLiteral("Kamera już nadaje."), QStringLiteral("already streaming"));
        // Made before any buffer is requested, so an unsupported layout returns with nothing to
        // undo.
        auto converter = FrameConverter::make(active_.pixelFormat, active_.width, active_.height, bytesPerLine_);
        if (!converter)
            return CameraError::failure(QStringLiteral("Nie umiem odczytać obrazu tej kamery (") + active_.describe()
                                            + QStringLiteral(")."),
                                        QStringLiteral("no converter for ") + active_.describe());
        // The buffers are mapped and queued before the stream is switched on, so the driver has
        // somewhere to put the first frame. mapBuffers() may fail half-way and leaves the tidying
        // to releaseBuffers().
        if (auto e = mapBuffers()) {
            releaseBuffers();
            return e;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_STREAMON, &type); r < 0) {
            releaseBuffers();
            return callError(r, QStringLiteral("VIDIOC_STREAMON"));
        }
        // Both flags are set before the thread exists: a stopping_ left true by an earlier stop()
        // would end the reader at once, and setting streaming_ afterwards could overwrite the
        // false of a reader that had already failed.
        stopping_ = false;
        streaming_ = true;
        reader_ = std::thread([this, converter = std::move(converter), frames = std::move(frames),
                               ended = std::move(ended)]() mutable { read(*converter, frames, ended); });
        return std::nullopt;
    }

    void stop() override
    {
        // The order is fixed: raise the flag, wait for the reader, then stop the stream and
        // release the buffers, which the reader may be converting from until it has ended. The
        // callbacks run on the reader thread, so stop() must not be called from them, as a thread
        // cannot join itself. Calling it on a camera that never started, or twice, does nothing
        // more than set the flags.
        stopping_ = true;
        if (reader_.joinable())
            reader_.join();
        if (!mappings_.empty()) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The result is ignored, because the device may already be gone and the buffers have
            // to be released either way.
            io_->ioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
            releaseBuffers();
        }
        streaming_ = false;
    }

    bool isStreaming() const override { return streaming_; }

private:
    QList<CameraFormat> enumerate()
    {
        // The driver ends its list by refusing an index past the last entry. The limit of 64
        // bounds the loop should a driver never do so.
        QList<CameraFormat> out;
        for (__u32 i = 0; i < 64; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (io_->ioctl(fd_.get(), VIDIOC_ENUM_FMT, &d) < 0)
                break;
            // Layouts we cannot turn into BGRA are no formats of ours: choosing one would end
            // every capture with an output error.
            if (!FrameConverter::supports(d.pixelformat))
                continue;
            for (const auto& [w, h] : sizes(d.pixelformat)) {
                CameraFormat f;
                f.width = w;
                f.height = h;
                f.pixelFormat = d.pixelformat;
                f.ranges = rates(d.pixelformat, w, h);
                out << f;
            }
        }
        return out;
    }

    std::vector<std::pair<int, int>> sizes(__u32 pixelFormat)
    {
        // Discrete sizes come one per index, while a stepwise or continuous range is described
        // whole by a single entry, hence the break after it.
        std::vector<std::pair<int, int>> out;
        for (__u32 i = 0; i < 256; ++i) {
            v4l2_frmsizeenum s{};
            s.index = i;
            s.pixel_format = pixelFormat;
            if (io_->ioctl(fd_.get(), VIDIOC_ENUM_FRAMESIZES, &s) < 0)
                break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                out.emplace_back(int(s.discrete.width), int(s.discrete.height));
                continue;
            }
            // A stepwise or continuous range: its largest size and the usual ones it allows.
            const auto& r = s.stepwise;
            out.emplace_back(int(r.max_width), int(r.max_height));
            for (const auto& [w, h] : {std::pair{1920u, 1080u}, std::pair{1280u, 720u}, std::pair{640u, 480u}}) {
                // The comparison with the maximum is strict so that the largest size, added above,
                // is not listed twice. For a range from 160x120 to 1920x1080 in steps of 2, the
                // result is 1920x1080, 1280x720 and 640x480.
                const bool inside = w >= r.min_width && w < r.max_width && h >= r.min_height && h < r.max_height;
                // Steps count from the minimum, not from zero. With a minimum height of 120 and a
                // step of 16, 720 is left out because 600 is not a multiple of 16. A step of 0 is
                // taken as no restriction, which also avoids dividing by it.
                const bool onStep = (!r.step_width || (w - r.min_width) % r.step_width == 0)
                    && (!r.step_height || (h - r.min_height) % r.step_height == 0);
                if (inside && onStep)
                    out.emplace_back(int(w), int(h));
            }
            break;
        }
        return out;
    }

    QList<FrameRateOptions::Range> rates(__u32 pixelFormat, int w, int h)
    {
        // Drivers list intervals in seconds per frame and the ranges hold frames per second, so
        // each fraction is turned upside down. A zero numerator gives 0 and such an entry is
        // skipped. The list stays empty when the driver names no intervals.
        QList<FrameRateOptions::Range> out;
        const auto rateOf = [](const v4l2_fract& interval) {
            return interval.numerator ? double(interval.denominator) / double(interval.numerator) : 0.0;
        };
        for (__u32 i = 0; i < 64; ++i) {
            v4l2_frmivalenum iv{};
            iv.index = i;
            iv.pixel_format = pixelFormat;
            iv.width = __u32(w);
            iv.height = __u32(h);
            if (io_->ioctl(fd_.get(), VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0)
                break;
            if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                const double r = rateOf(iv.discrete);
                if (r > 0)
                    out << FrameRateOptions::Range{r, r};
                continue;
            }
            // The longest interval is the lowest rate.
            const double lo = rateOf(iv.stepwise.max);
            const double hi = rateOf(iv.stepwise.min);
            if (hi > 0)
                out << FrameRateOptions::Range{lo, hi};
            break;
        }
        return out;
    }

    void adopt(const v4l2_pix_format& pix)
    {
        // Started afresh so that no ranges of the previous mode remain: a mode that is not in
        // formats_ gets none from there.
        active_ = CameraFormat{};
        active_.width = int(pix.width);
        active_.height = int(pix.height);
        active_.pixelFormat = pix.pixelformat;
        for (const CameraFormat& f : formats_)
            if (f.sameMode(active_))
                active_.ranges = f.ranges;
        // Kept for the converter that start() makes, as a driver may pad its lines beyond the
        // width of the picture.
        bytesPerLine_ = int(pix.bytesperline);
    }

    std::optional<CameraError> mapBuffers()
    {
        // On any error return the caller must run releaseBuffers(), since buffers may already be
        // allocated, mapped and queued by then.
        v4l2_requestbuffers req{};
        req.count = V4l2CameraBackend::kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (const int r = io_->ioctl(fd_.get(), VIDIOC_REQBUFS, &req); r < 0)
            return callError(r, QStringLiteral("VIDIOC_REQBUFS"));
        // Noted as soon as the driver has agreed, so that a failure further down still gives the
        // buffers back.
        requested_ = true;
        // The driver writes back how many it granted, which can be fewer than asked. With a single
        // one it would have nothing to fill while the reader holds a frame.
        if (req.count < 2)
            return CameraError::failure(QStringLiteral("Kamera nie dała buforów na obraz."),
                                        QStringLiteral("VIDIOC_REQBUFS gave %1 buffers").arg(req.count));
        for (__u32 i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (const int r = io_->ioctl(fd_.get(), VIDIOC_QUERYBUF, &b); r < 0)
                return callError(r, QStringLiteral("VIDIOC_QUERYBUF"));
            void* p = io_->mmap(fd_.get(), b.length, off_t(b.m.offset));
            if (!p)
                return CameraError::failure(QStringLiteral("Kamera nie dała buforów na obraz."),
                                            QStringLiteral("mmap of buffer %1 failed").arg(i));
            // Stored before the buffer is queued, so a failing VIDIOC_QBUF still leaves it to
            // releaseBuffers(). Buffers are added in index order, and read() relies on
            // mappings_[i] being the driver's buffer i.
            mappings_.push_back(std::make_unique<V4l2Mapping>(io_, p, b.length));
            if (const int r = io_->ioctl(fd_.get(), VIDIOC_QBUF, &b); r < 0)
                return callError(r, QStringLiteral("VIDIOC_QBUF"));
        }
        return std::nullopt;
    }

    void releaseBuffers()
    {
        // The mappings go first, because a driver may refuse to free buffers that are still
        // mapped. A request for 0 buffers then frees them, which also lets the format be changed
        // again. Does nothing when none were requested.
        mappings_.clear();
        if (requested_) {
            v4l2_requestbuffers req{};
            req.count = 0;
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            io_->ioctl(fd_.get(), VIDIOC_REQBUFS, &req);
            requested_ = false;
        }
    }

    // The reader thread: dequeue, convert, hand on, queue again, until stopped or unplugged.
    void read(FrameConverter& converter, const FrameSink& frames, const EndSink& ended)
    {
        // Runs once, on the reader thread, when a device call fails; an ordinary stop() does not
        // come through here. streaming_ is cleared first so that isStreaming() is already false
        // inside the callback.
        const auto end = [&](int r, const QString& what) {
            streaming_ = false;
            if (-r == ENODEV || -r == ENXIO) {
                SyncLog::log(QStringLiteral("CAMERAS kamera odłączona: ") + SyncLog::sanitized(info_.name));
                if (ended)
                    ended(CameraError::goneDevice(what + QStringLiteral(": ") + errnoText(r)));
            } else {
                SyncLog::log(QStringLiteral("CAMERAS obraz przerwany (%1): %2: %3")
                                 .arg(SyncLog::sanitized(info_.name), what, errnoText(r)));
                if (ended)
                    ended(callError(r, what));
            }
        };
        while (!stopping_) {
            // The short timeout bounds how long stop() waits for an idle camera: the flag is
            // looked at again after at most about 50 ms.
            const int ready = io_->poll(fd_.get(), 50);
            if (ready == 0)
                continue;
            if (ready < 0)
                return end(ready, QStringLiteral("poll"));
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (const int r = io_->ioctl(fd_.get(), VIDIOC_DQBUF, &b); r < 0) {
                // Readiness does not promise a finished frame; on a non-blocking descriptor this
                // only means waiting again.
                if (-r == EAGAIN)
                    continue;
                return end(r, QStringLiteral("VIDIOC_DQBUF"));
            }
            // A buffer the driver marks as damaged is not converted, but it still goes back into
            // the queue below. Skipping that would leave the driver one buffer poorer each time.
            if (b.index < mappings_.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
                const V4l2Mapping& m = *mappings_[b.index];
                CameraFrame frame;
                // The driver's byte count is capped at the mapped length so the converter cannot
                // read past the mapping. The result is a frame of its own, so the buffer can be
                // queued again while the receiver keeps the picture.
                frame.bgra = converter.convert(m.data(), std::min<size_t>(b.bytesused, m.length()));
                // The driver's stamp is used only if it is on the monotonic clock and not zero: 12
                // s and 500000 µs give 12.5. Otherwise the frame gets the present time, taken
                // after conversion and so slightly late.
                const bool monotonic = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
                const bool stamped = b.timestamp.tv_sec != 0 || b.timestamp.tv_usec != 0;
                frame.time = monotonic && stamped ? double(b.timestamp.tv_sec) + double(b.timestamp.tv_usec) / 1e6
                                                  : monotonicNow();
                // A frame that could not be read, such as a broken JPEG, is dropped without ending
                // the stream. The callback runs before the buffer is queued again, so a slow
                // receiver keeps it from the driver for that long.
                if (!frame.bgra.empty() && frames)
                    frames(frame);
            }
            if (const int r = io_->ioctl(fd_.get(), VIDIOC_QBUF, &b); r < 0)
                return end(r, QStringLiteral("VIDIOC_QBUF"));
        }
    }

    std::shared_ptr<V4l2Io> io_;
    V4l2Fd fd_;
    CameraInfo info_;
    quint32 caps_;
    QList<CameraFormat> formats_;
    CameraFormat active_;
    // Line length of the active format as the driver gave it, updated together with active_ in
    // adopt().
    int bytesPerLine_ = 0;
    // Indexed by the driver's buffer number. Non-empty only between a successful mapBuffers() and
    // releaseBuffers(), which is how stop() knows there is a stream to switch off.
    std::vector<std::unique_ptr<V4l2Mapping>> mappings_;
    // True while the driver holds buffers for this descriptor, even if none has been mapped yet.
    bool requested_ = false;
    std::thread reader_;
    // Written by the thread that calls stop() and read by the reader, hence atomic; streaming_ is
    // likewise shared, as the reader clears it on failure.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> streaming_{false};
};

} // namespace

std::shared_ptr<V4l2Io> V4l2Io::system() { return std::make_shared<SystemV4l2Io>(); }

V4l2CameraBackend::V4l2CameraBackend(std::shared_ptr<V4l2Io> io)
    : io_(std::move(io))
{
}

std::vector<V4l2CameraBackend::Node> V4l2CameraBackend::scan()
{
    std::vector<std::pair<QString, QString>> links = io_->byIdLinks();
    // Several links may lead to one node. Sorting makes linkOf() pick the same one each time,
    // which keeps the camera's id steady between scans.
    std::sort(links.begin(), links.end());
    const auto linkOf = [&](const QString& node) -> QString {
        for (const auto& [name, target] : links)
            if (target == node)
                return name;
        return {};
    };

    std::vector<Node> out;
    std::set<QString> ids;
    const auto addUnique = [&](Node n) {
        // Cameras with the same id are told apart by a counter in node order: the second gets "
        // #2", the third " #3". The loop also passes over a suffixed id that is already taken.
        QString id = n.info.id;
        for (int k = 2; ids.count(id); ++k)
            id = n.info.id + QStringLiteral(" #%1").arg(k);
        n.info.id = id;
        ids.insert(id);
        out.push_back(std::move(n));
    };

    for (const QString& node : io_->nodes()) {
        const QString link = linkOf(node);
        const int fd = io_->open(node);
        if (fd < 0) {
            // Without permission the node's capabilities are unknown; its sysfs entry still
            // says what it is. A camera's first node (index 0) is its picture.
            if (-fd != EACCES && -fd != EPERM)
                continue;
            // A missing index is read as 0, so a node that says nothing about itself is still
            // listed.
            const QString index = io_->sysfsAttribute(node, QStringLiteral("index")).value_or(QStringLiteral("0"));
            if (index != QLatin1String("0"))
                continue;
            Node n;
            n.path = node;
            n.info.name = io_->sysfsAttribute(node, QStringLiteral("name")).value_or(node);
            // The bus position comes from a capability query, which needs an open descriptor, so
            // the node's path takes its place here.
            n.info.id = link.isEmpty() ? n.info.name + u'@' + node : link;
            // Stored as a positive errno, the form accessGranted() compares with.
            n.openError = -fd;
            addUnique(std::move(n));
            continue;
        }
        V4l2Fd owned(io_, fd);
        v4l2_capability cap{};
        // A node that does not answer the query, or that captures no video, is left out of the
        // list without an error.
        if (io_->ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
            continue;
        if (!(effectiveCaps(cap) & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        Node n;
        n.path = node;
        n.info.name = fixedString(cap.card, sizeof cap.card);
        if (n.info.name.isEmpty())
            n.info.name = node;
        // The by-id link is preferred because it names the device rather than the order in which
        // it was plugged in. Without one, the name and bus position serve, so the id then follows
        // the port.
        n.info.id = link.isEmpty() ? n.info.name + u'@' + fixedString(cap.bus_info, sizeof cap.bus_info) : link;
        addUnique(std::move(n));
    }
    return out;
}

std::vector<CameraInfo> V4l2CameraBackend::devices()
{
    std::vector<CameraInfo> out;
    for (const Node& n : scan())
        out.push_back(n.info);
    return out;
}

bool V4l2CameraBackend::accessGranted(const QString& id)
{
    // An id that is not found counts as granted: a missing camera is no matter of permission, and
    // open() reports it as gone.
    for (const Node& n : scan())
        if (n.info.id == id)
            return n.openError != EACCES && n.openError != EPERM;
    return true;
}

std::unique_ptr<Camera> V4l2CameraBackend::open(const QString& id, CameraError* error)
{
    const auto fail = [&](CameraError e) -> std::unique_ptr<Camera> {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    // Scanned afresh rather than remembered, since node numbers can change when devices are
    // plugged in again. A node that the scan could not open is tried once more, so the caller gets
    // the present reason for the refusal.
    for (const Node& n : scan()) {
        if (n.info.id != id)
            continue;
        const int fd = io_->open(n.path);
        if (fd < 0)
            return fail(openError(fd, n.path));
        V4l2Fd owned(io_, fd);
        v4l2_capability cap{};
        // Asked again on this descriptor, because the scan keeps no capabilities and the camera
        // needs them for canStream().
        if (const int r = io_->ioctl(fd, VIDIOC_QUERYCAP, &cap); r < 0)
            return fail(callError(r, QStringLiteral("VIDIOC_QUERYCAP ") + n.path));
        return std::make_unique<V4l2Camera>(io_, std::move(owned), n.info, effectiveCaps(cap));
    }
    return fail(CameraError::goneDevice(QStringLiteral("no camera with id ") + id));
}
