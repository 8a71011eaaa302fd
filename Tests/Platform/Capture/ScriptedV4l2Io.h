/*
 * Answers the V4l2Io calls from nodeTable and keeps the state a driver would: descriptors,
 * buffers, the queue of buffer indices and a streaming flag. open() ties a descriptor to a path,
 * ioctl() finds the node through it, REQBUFS creates the buffers that QUERYBUF and mmap() expose,
 * and DQBUF copies the next scripted frame into the buffer queued longest. addFrames() wakes a
 * poll() that is waiting for one. open() and ioctl() report errors as negative errno values.
 * Buffers, queue and streaming flag belong to the whole object, not to a node, so a script plays
 * one stream at a time.
 */
#pragma once
// A V4L2 system played from a table: nodes with their by-id links and sysfs names, what opening
// each gives, and for a camera node its capabilities, formats, sizes and intervals, its current
// format, how its driver treats a frame rate, and the frames (or the error) each dequeue returns.
#include "Capture/V4l2Io.h"

#include <linux/videodev2.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class ScriptedV4l2Io : public V4l2Io {
public:
    struct Size {
        int w = 0, h = 0;
        // Discrete intervals as (numerator, denominator): (1, 30) is 30 fps.
        std::vector<std::pair<int, int>> intervals;
        // Or one stepwise interval from the shortest to the longest.
        std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> stepwiseInterval;
    };
    struct Format {
        quint32 fourcc = 0;
        std::vector<Size> sizes;
    };
    struct Frame {
        std::vector<unsigned char> bytes;
        double time = 0; // monotonic stamp
        int error = 0;   // a dequeue failing with this errno instead
    };
    // The defaults describe a node that opens and can capture and stream, so a test sets only what
    // matters to it.
    struct Node {
        QString path;
        std::optional<QString> byId;
        // Zero lets the node open; any other value is returned negated by open().
        int openErrno = 0;
        std::optional<QString> sysName;
        QString sysIndex = QStringLiteral("0");
        QString card;
        QString bus;
        quint32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        std::vector<Format> formats;
        // The current format.
        quint32 fourcc = 0;
        // S_FMT overwrites these, and REQBUFS sizes the buffers from them, so a node that streams
        // needs them set.
        int width = 0, height = 0;
        // When false, G_PARM leaves out the time-per-frame capability and S_PARM fails with
        // EINVAL.
        bool timePerFrame = true;
        // The rate the driver sets when asked for one (as asked unless told).
        std::function<int(int)> driverRate;
        int rate = 30;
        // A driver that answers every S_FMT with this size instead.
        std::optional<std::pair<int, int>> forcedSize;
        // Consumed from the front by DQBUF; error entries take their turn among the pictures.
        std::deque<Frame> frames;
    };

    std::vector<Node> nodeTable;

    // What the backend asked, in order (ioctl names and the other calls).
    QStringList calls;
    // Both counters return to 0 once the code under test has released everything it took.
    int openDescriptors = 0;
    int mappedBuffers = 0;

    // Takes no lock, because open(), poll(), ioctl() and addFrames() call it while holding the
    // mutex, which is not recursive. The pointer leads into nodeTable and dies when that vector is
    // reassigned.
    Node* node(const QString& path)
    {
        for (Node& n : nodeTable)
            if (n.path == path)
                return &n;
        return nullptr;
    }

    // Frames a running stream dequeues next.
    void addFrames(const QString& path, std::vector<Frame> frames)
    {
        {
            std::lock_guard lock(mutex_);
            Node* n = node(path);
            for (Frame& f : frames)
                n->frames.push_back(std::move(f));
        }
        // Notified after the lock is released, so a woken poll() can take the mutex at once.
        wake_.notify_all();
    }
    QStringList callsSnapshot()
    {
        // A capture thread may still be appending to the list, so the copy is made under the lock.
        std::lock_guard lock(mutex_);
        return calls;
    }

    QStringList nodes() override
    {
        QStringList out;
        for (const Node& n : nodeTable)
            out << n.path;
        return out;
    }
    std::vector<std::pair<QString, QString>> byIdLinks() override
    {
        std::vector<std::pair<QString, QString>> out;
        for (const Node& n : nodeTable)
            if (n.byId)
                out.emplace_back(*n.byId, n.path);
        return out;
    }
    std::optional<QString> sysfsAttribute(const QString& path, const QString& attribute) override
    {
        // Works without opening the node, so a node whose open fails can still be named and told
        // apart by its index.
        Node* n = node(path);
        if (!n)
            return std::nullopt;
        if (attribute == QLatin1String("name"))
            return n->sysName;
        if (attribute == QLatin1String("index"))
            return n->sysIndex;
        return std::nullopt;
    }
    int open(const QString& path) override
    {
        std::lock_guard lock(mutex_);
        Node* n = node(path);
        if (!n)
            return -ENOENT;
        if (n->openErrno)
            return -n->openErrno;
        // Numbers only go up and are not reused after close(), so a stale descriptor gets EBADF
        // from ioctl() instead of reaching another node.
        const int fd = nextFd_++;
        fds_[fd] = path;
        ++openDescriptors;
        return fd;
    }
    void close(int fd) override
    {
        std::lock_guard lock(mutex_);
        // erase() returns how many entries it removed, so closing an unknown or already closed
        // descriptor does not lower the count.
        if (fds_.erase(fd))
            --openDescriptors;
    }
    void* mmap(int, size_t length, off_t offset) override
    {
        std::lock_guard lock(mutex_);
        // The offset is only a token that QUERYBUF made from the index: 0x20000 / 0x10000 is
        // buffer 2. Buffers may therefore be larger than the step without overlapping.
        const size_t index = size_t(offset) / kOffsetStep;
        // The length must be exactly the one QUERYBUF reported; otherwise the mapping fails with a
        // null pointer.
        if (index >= buffers_.size() || buffers_[index].size() != length)
            return nullptr;
        ++mappedBuffers;
        calls << QStringLiteral("mmap");
        // This is the vector's own memory, valid until the next REQBUFS replaces the buffers.
        return buffers_[index].data();
    }
    void munmap(void*, size_t) override
    {
        std::lock_guard lock(mutex_);
        // Only the count changes, since the memory still belongs to buffers_.
        --mappedBuffers;
        calls << QStringLiteral("munmap");
    }
    int poll(int fd, int timeoutMs) override
    {
        std::unique_lock lock(mutex_);
        Node* n = node(fds_[fd]);
        // Waiting releases the mutex, so addFrames() can get in. A scripted error counts as a
        // frame here: poll() reports the descriptor ready and the following DQBUF returns the
        // errno. The node pointer is kept across the wait, so nodeTable must not be reassigned
        // meanwhile.
        wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !n->frames.empty(); });
        return n->frames.empty() ? 0 : 1;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return -EBADF;
        Node& n = *node(it->second);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            *c = {};
            // The structure was cleared just above, and copy() relies on that for the terminating
            // zero.
            copy(c->card, sizeof c->card, n.card);
            copy(c->bus_info, sizeof c->bus_info, n.bus);
            c->device_caps = n.deviceCaps;
            // The DEVICE_CAPS flag tells the caller that device_caps is filled in and describes
            // this node.
            c->capabilities = n.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // EINVAL past the last index is how V4L2 ends an enumeration; the size and interval
            // lists below end the same way.
            if (d->index >= n.formats.size())
                return -EINVAL;
            d->pixelformat = n.formats[d->index].fourcc;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            const Format* f = format(n, s->pixel_format);
            if (!f || s->index >= f->sizes.size())
                return -EINVAL;
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = __u32(f->sizes[s->index].w);
            s->discrete.height = __u32(f->sizes[s->index].h);
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* iv = static_cast<v4l2_frmivalenum*>(arg);
            const Format* f = format(n, iv->pixel_format);
            const Size* s = nullptr;
            // The loop does not stop at a match, so if a size is listed twice the later entry
            // answers.
            if (f)
                for (const Size& z : f->sizes)
                    if (z.w == int(iv->width) && z.h == int(iv->height))
                        s = &z;
            if (!s)
                return -EINVAL;
            // A stepwise range is a single entry at index 0 and hides any discrete intervals of
            // the same size. Its min is the shortest interval, hence the highest rate: {1, 60} to
            // {1, 5} means 60 down to 5 fps.
            if (s->stepwiseInterval) {
                if (iv->index > 0)
                    return -EINVAL;
                iv->type = V4L2_FRMIVAL_TYPE_STEPWISE;
                iv->stepwise.min = {__u32(s->stepwiseInterval->first.first), __u32(s->stepwiseInterval->first.second)};
                iv->stepwise.max
                    = {__u32(s->stepwiseInterval->second.first), __u32(s->stepwiseInterval->second.second)};
                iv->stepwise.step = {1, 1};
                return 0;
            }
            if (iv->index >= s->intervals.size())
                return -EINVAL;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete = {__u32(s->intervals[iv->index].first), __u32(s->intervals[iv->index].second)};
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            fill(n, f->fmt.pix);
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            // Logged before the busy check, so a refused request shows up in the calls too.
            calls << QStringLiteral("S_FMT %1x%2").arg(f->fmt.pix.width).arg(f->fmt.pix.height);
            if (streaming_)
                return -EBUSY;
            n.fourcc = f->fmt.pix.pixelformat;
            // The call succeeds even when the size is forced: asked for 1280x720 with forcedSize
            // 640x480, it returns 0 and writes 640x480 back. Only a caller that reads the
            // structure again notices.
            n.width = n.forcedSize ? n.forcedSize->first : int(f->fmt.pix.width);
            n.height = n.forcedSize ? n.forcedSize->second : int(f->fmt.pix.height);
            fill(n, f->fmt.pix);
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            p->parm.capture.capability = n.timePerFrame ? V4L2_CAP_TIMEPERFRAME : 0;
            p->parm.capture.timeperframe = {1, __u32(n.rate)};
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            // The interval is turned into whole frames per second by integer division: 1/30 gives
            // 30, 1001/30000 gives 29. The max() keeps a zero numerator from dividing by zero.
            const int asked
                = int(p->parm.capture.timeperframe.denominator / std::max(1u, p->parm.capture.timeperframe.numerator));
            calls << QStringLiteral("S_PARM %1").arg(asked);
            if (!n.timePerFrame)
                return -EINVAL;
            // A driverRate may answer with another rate; the call still returns 0 and the reply
            // carries the rate actually set.
            n.rate = n.driverRate ? n.driverRate(asked) : asked;
            p->parm.capture.timeperframe = {1, __u32(n.rate)};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            calls << QStringLiteral("REQBUFS %1").arg(r->count);
            // Buffers take their size from the current format, so S_FMT has to come first: 640x480
            // gives 614400 bytes each. The old buffers are dropped, and a count of 0 leaves none,
            // so earlier mappings must not be used afterwards.
            buffers_.assign(r->count, std::vector<unsigned char>(size_t(imageSize(n))));
            // The queued indices referred to the buffers just replaced.
            queued_.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers_.size())
                return -EINVAL;
            b->length = __u32(buffers_[b->index].size());
            b->m.offset = __u32(b->index * kOffsetStep);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers_.size())
                return -EINVAL;
            queued_.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // A dequeue needs both a scripted frame and a queued buffer to put it in; without
            // either it gives EAGAIN and consumes nothing.
            if (n.frames.empty() || queued_.empty())
                return -EAGAIN;
            Frame f = std::move(n.frames.front());
            // Removed before the error check, so a scripted error is returned once. The queued
            // buffer stays in the queue in that case.
            n.frames.pop_front();
            if (f.error)
                return -f.error;
            const unsigned index = queued_.front();
            queued_.pop_front();
            std::vector<unsigned char>& mem = buffers_[index];
            // A frame longer than the buffer is cut; a shorter one leaves older bytes behind it,
            // which is why bytesused matters.
            const size_t used = std::min(mem.size(), f.bytes.size());
            std::memcpy(mem.data(), f.bytes.data(), used);
            b->index = index;
            b->bytesused = __u32(used);
            b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            b->timestamp.tv_sec = time_t(f.time);
            // Rounded, not truncated, because the fraction is rarely exact in binary: 100.2833
            // becomes 100 s and 283300 µs.
            b->timestamp.tv_usec = suseconds_t(std::llround((f.time - double(b->timestamp.tv_sec)) * 1e6));
            return 0;
        }
        case VIDIOC_STREAMON:
            calls << QStringLiteral("STREAMON");
            streaming_ = true;
            return 0;
        case VIDIOC_STREAMOFF:
            calls << QStringLiteral("STREAMOFF");
            // Queued indices stay until the next REQBUFS clears them.
            streaming_ = false;
            return 0;
        default:
            return -ENOTTY;
        }
    }

    // YUYV bytes of a w×h picture of one colour (Y, U, V).
    static std::vector<unsigned char> yuyv(int w, int h, unsigned char y, unsigned char u, unsigned char v)
    {
        std::vector<unsigned char> out;
        // Four bytes carry two pixels that share U and V, so 640x480 takes 153600 groups, or
        // 614400 bytes, exactly what imageSize() gives.
        for (int i = 0; i < w * h / 2; ++i)
            out.insert(out.end(), {y, u, y, v});
        return out;
    }

private:
    static constexpr size_t kOffsetStep = 0x10000;

    static void copy(__u8* dst, size_t size, const QString& s)
    {
        const QByteArray b = s.toUtf8();
        // At most size - 1 bytes are written and no terminator is added, so dst must already be
        // zeroed. The cut is by UTF-8 bytes, not characters.
        std::memcpy(dst, b.constData(), std::min(size - 1, size_t(b.size())));
    }
    static const Format* format(const Node& n, quint32 fourcc)
    {
        for (const Format& f : n.formats)
            if (f.fourcc == fourcc)
                return &f;
        return nullptr;
    }
    // Two bytes a pixel is exact for YUYV; for compressed formats it only serves as the buffer's
    // capacity.
    static int imageSize(const Node& n) { return n.width * n.height * 2; }
    static void fill(const Node& n, v4l2_pix_format& pix)
    {
        pix.width = __u32(n.width);
        pix.height = __u32(n.height);
        pix.pixelformat = n.fourcc;
        pix.bytesperline = __u32(n.width * 2);
        pix.sizeimage = __u32(imageSize(n));
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, QString> fds_;
    int nextFd_ = 3;
    std::vector<std::vector<unsigned char>> buffers_;
    // Indices handed in by QBUF, oldest first; DQBUF fills them in that order.
    std::deque<unsigned> queued_;
    bool streaming_ = false;
};
