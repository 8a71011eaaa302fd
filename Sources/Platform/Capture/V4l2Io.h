#pragma once
// The system calls the V4L2 backend makes, behind one small interface so that a test can play a
// whole device (its answers to every ioctl, its frames, its refusals) from a table. Errors come
// back as negative errno values, the way the kernel reports them.
//
// Threads: any; one file descriptor is used by one thread at a time, except that the stream's
// reader polls and dequeues while the capture queue may stop it (the backend orders that).
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class V4l2Io {
public:
    virtual ~V4l2Io() = default;

    // The video device nodes ("/dev/video0", …) in number order.
    virtual QStringList nodes() = 0;
    // The stable links of /dev/v4l/by-id: (link name, the node it points to).
    virtual std::vector<std::pair<QString, QString>> byIdLinks() = 0;
    // A node's sysfs attribute ("name", "index"), readable without opening the node.
    virtual std::optional<QString> sysfsAttribute(const QString& node, const QString& attribute) = 0;

    // A descriptor, or -errno.
    virtual int open(const QString& node) = 0;
    virtual void close(int fd) = 0;
    // 0, or -errno.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // The mapped memory, or nullptr.
    virtual void* mmap(int fd, size_t length, off_t offset) = 0;
    virtual void munmap(void* address, size_t length) = 0;
    // 1 when a frame can be dequeued, 0 after `timeoutMs` without one, -errno on failure.
    virtual int poll(int fd, int timeoutMs) = 0;

    // The real system.
    static std::shared_ptr<V4l2Io> system();
};

// Owns one open descriptor.
class V4l2Fd {
public:
    V4l2Fd() = default;
    V4l2Fd(std::shared_ptr<V4l2Io> io, int fd)
        : io_(std::move(io))
        , fd_(fd)
    {
    }
    ~V4l2Fd() { reset(); }
    V4l2Fd(V4l2Fd&& other) noexcept
        : io_(std::move(other.io_))
        , fd_(std::exchange(other.fd_, -1))
    {
    }
    V4l2Fd& operator=(V4l2Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            io_ = std::move(other.io_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0 && io_)
            io_->close(fd_);
        fd_ = -1;
    }

private:
    std::shared_ptr<V4l2Io> io_;
    int fd_ = -1;
};

// Owns one mapped streaming buffer.
class V4l2Mapping {
public:
    V4l2Mapping(std::shared_ptr<V4l2Io> io, void* address, size_t length)
        : io_(std::move(io))
        , address_(address)
        , length_(length)
    {
    }
    ~V4l2Mapping()
    {
        if (address_)
            io_->munmap(address_, length_);
    }
    V4l2Mapping(const V4l2Mapping&) = delete;
    V4l2Mapping& operator=(const V4l2Mapping&) = delete;
    const unsigned char* data() const { return static_cast<const unsigned char*>(address_); }
    size_t length() const { return length_; }

private:
    std::shared_ptr<V4l2Io> io_;
    void* address_;
    size_t length_;
};
