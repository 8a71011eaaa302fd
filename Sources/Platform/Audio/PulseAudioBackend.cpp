/*
 * Lists and records inputs through libpulse's asynchronous API, made to look blocking. One
 * Connection, shared by the backend and its engines, runs libpulse's loop on its own thread; a
 * caller takes the loop's lock, starts an operation and waits in waitLocked(), which releases the
 * lock until a callback signals. Methods ending in Locked need that lock held. readyLocked()
 * connects to the server on first need and again after a failure. A stream delivers on the loop's
 * thread under the same lock, so stop() and removeTap() from another thread wait for a tap call
 * under way.
 */
#include "Audio/PulseAudioBackend.h"

#include "PlatformExceptionGuard.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <algorithm>

namespace {
// A server that accepts the socket but never answers must not hang the caller.
constexpr pa_usec_t kTimeoutUsec = 3 * PA_USEC_PER_SEC;

struct SourceRec {
    quint32 index = PA_INVALID_INDEX;
    QByteArray name;
    QString description;
    int channels = 0;
    quint32 rate = 0;
    bool monitor = false;
};

// Copies what is needed, because libpulse's structure is valid only during the callback.
// PA_INVALID_INDEX in `monitor_of_sink` marks a real input, another value the monitor of an
// output. A null name becomes an empty one.
SourceRec toRec(const pa_source_info* i)
{
    SourceRec r;
    r.index = i->index;
    r.name = QByteArray(i->name ? i->name : "");
    r.description = QString::fromUtf8(i->description ? i->description : "");
    r.channels = i->sample_spec.channels;
    r.rate = i->sample_spec.rate;
    r.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
    return r;
}
} // namespace

// Owns the loop and the context. A null `loop` means that the thread could not be started; Locker
// then does nothing and readyLocked() returns false, so the queries answer none.
struct PulseAudioBackend::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;

    Connection()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        pa_threaded_mainloop_set_name(loop, "tekstor-audio");
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Connection()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        dropContextLocked();
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the loop's thread to end, and that thread may need the lock to get
        // there, so the lock is released first.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    struct Locker {
        pa_threaded_mainloop* loop;
        explicit Locker(pa_threaded_mainloop* l)
            : loop(l)
        {
            if (loop)
                pa_threaded_mainloop_lock(loop);
        }
        ~Locker()
        {
            if (loop)
                pa_threaded_mainloop_unlock(loop);
        }
    };

    static void signalLoop(pa_threaded_mainloop* l) { pa_threaded_mainloop_signal(l, 0); }

    void dropContextLocked()
    {
        if (!ctx)
            return;
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        ctx = nullptr;
    }

    // Waits (lock held, released while waiting) until `done` holds or the time is up.
    template <class Pred>
    bool waitLocked(Pred done)
    {
        // Lives on the stack, so the timer that points at it is freed before returning.
        struct Timeout {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timeout{loop};
        pa_time_event* ev = pa_context_rttime_new(
            ctx, pa_rtclock_now() + kTimeoutUsec,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
                auto* t = static_cast<Timeout*>(u);
                t->fired = true;
                signalLoop(t->loop);
            },
            &timeout);
        // A signal wakes the waiters on this loop whichever callback sent it, so the condition is
        // tested again after each wake-up.
        while (!done() && !timeout.fired)
            pa_threaded_mainloop_wait(loop);
        if (ev)
            pa_threaded_mainloop_get_api(loop)->time_free(ev);
        return done();
    }

    // A ready context, connecting (again) when there is none or the old one failed.
    bool readyLocked()
    {
        if (!loop)
            return false;
        if (ctx && !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)))
            dropContextLocked();
        if (!ctx) {
            ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tekstor");
            if (!ctx)
                return false;
            pa_context_set_state_callback(
                ctx, [](pa_context*, void* u) { signalLoop(static_cast<pa_threaded_mainloop*>(u)); }, loop);
            if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                dropContextLocked();
                return false;
            }
        }
        // Returns at once when the context is already ready. One still connecting when the time is
        // up is dropped below, so the next call starts afresh.
        waitLocked([this] {
            const pa_context_state_t s = pa_context_get_state(ctx);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (pa_context_get_state(ctx) == PA_CONTEXT_READY)
            return true;
        dropContextLocked();
        return false;
    }

    // Runs one introspection call to its end (lock held).
    bool runLocked(pa_operation* op)
    {
        if (!op)
            return false;
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* u) { signalLoop(static_cast<pa_threaded_mainloop*>(u)); }, loop);
        waitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // Done says only that the exchange ended. A query the server turned down ends this way
        // too, which is why the source queries also look at `failed`.
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        // After a timeout the answer may still come, and its callback would write to the caller's
        // query, gone from the stack by then. Cancelling prevents that.
        if (!done)
            pa_operation_cancel(op);
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        return done;
    }

    struct SourceQuery {
        std::vector<SourceRec> found;
        bool failed = false;
    };

    // Called with `eol` 0 for each source, then with a positive value at the end or a negative one
    // on failure. It runs on the loop's thread while the caller waits, so the query needs no lock
    // of its own.
    static void collectSource(pa_context*, const pa_source_info* i, int eol, void* u)
    {
        auto* q = static_cast<SourceQuery*>(u);
        if (eol < 0)
            q->failed = true;
        else if (eol == 0 && i)
            q->found.push_back(toRec(i));
    }

    std::optional<std::vector<SourceRec>> sourcesLocked()
    {
        if (!readyLocked())
            return std::nullopt;
        SourceQuery q;
        if (!runLocked(pa_context_get_source_info_list(ctx, &Connection::collectSource, &q)) || q.failed)
            return std::nullopt;
        return q.found;
    }

    std::optional<SourceRec> sourceLocked(quint32 index)
    {
        if (!readyLocked())
            return std::nullopt;
        SourceQuery q;
        if (!runLocked(pa_context_get_source_info_by_index(ctx, index, &Connection::collectSource, &q)) || q.failed
            || q.found.empty())
            return std::nullopt;
        return q.found.front();
    }

    std::optional<SourceRec> sourceLocked(const QByteArray& name)
    {
        if (!readyLocked())
            return std::nullopt;
        SourceQuery q;
        if (!runLocked(pa_context_get_source_info_by_name(ctx, name.constData(), &Connection::collectSource, &q))
            || q.failed || q.found.empty())
            return std::nullopt;
        return q.found.front();
    }

    std::optional<QByteArray> defaultSourceNameLocked()
    {
        if (!readyLocked())
            return std::nullopt;
        std::optional<QByteArray> name;
        auto cb = [](pa_context*, const pa_server_info* i, void* u) {
            if (i && i->default_source_name)
                *static_cast<std::optional<QByteArray>*>(u) = QByteArray(i->default_source_name);
        };
        if (!runLocked(pa_context_get_server_info(ctx, cb, &name)))
            return std::nullopt;
        return name;
    }

    // The server tells the default source by name, so finding its index takes a second query. On a
    // fresh connection that makes three waits in a row, up to about 9 seconds at 3 seconds each.
    std::optional<SourceRec> defaultSourceLocked()
    {
        const auto name = defaultSourceNameLocked();
        if (!name || name->isEmpty())
            return std::nullopt;
        return sourceLocked(*name);
    }

    // Without a context, as after a failed readyLocked(), there is no error number to ask for, and
    // the text is that of a refused connection.
    QString errorTextLocked() const
    {
        return QString::fromUtf8(pa_strerror(ctx ? pa_context_errno(ctx) : PA_ERR_CONNECTIONREFUSED));
    }
};

namespace {
// Records one source. The shared connection keeps the loop alive even when the backend goes first,
// and the destructor drops the stream before letting go of that connection.
class PulseEngine : public AudioEngine {
public:
    explicit PulseEngine(std::shared_ptr<PulseAudioBackend::Connection> conn)
        : conn_(std::move(conn))
    {
    }
    ~PulseEngine() override { stop(); }

    bool setCurrentDevice(quint32 id) override
    {
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        const auto src = conn_->sourceLocked(id);
        if (!src)
            return false;
        // The name is kept, not the index, since a recording stream is connected by name. A stream
        // already open stays on its source; the choice counts when start() opens the next one.
        device_ = src->name;
        return true;
    }

    AudioFormat inputFormat() override
    {
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        const auto src = device_.isEmpty() ? conn_->defaultSourceLocked() : conn_->sourceLocked(device_);
        if (!src)
            return {};
        return AudioFormat{double(src->rate), src->channels};
    }

    void installTap(const AudioFormat& format, int bufferFrames, Tap tap) override
    {
        // Negated as a whole, the rate test also refuses NaN, which fails both comparisons. The
        // bounds keep the casts to quint32 and quint8 in start() in range.
        if (!(format.sampleRate >= 1 && format.sampleRate <= PA_RATE_MAX) || format.channels < 1
            || format.channels > PA_CHANNELS_MAX || bufferFrames < 1)
            throw PlatformException("AudioFormatUnsupported",
                                    "format " + std::to_string(format.sampleRate) + " Hz / "
                                        + std::to_string(format.channels) + " ch cannot be recorded");
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        format_ = format;
        bufferFrames_ = bufferFrames;
        tap_ = std::move(tap);
    }

    void removeTap() override
    {
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        tap_ = nullptr;
    }

    bool start(QString* error) override
    {
        auto fail = [error](const QString& text) {
            if (error)
                *error = text;
            return false;
        };
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        if (stream_)
            return true;
        if (!tap_)
            return fail(QStringLiteral("no tap installed"));
        if (!conn_->readyLocked())
            return fail(conn_->errorTextLocked());

        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(format_.sampleRate), quint8(format_.channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(conn_->ctx, "Tekstor mikrofon", &spec, &map);
        if (!stream_)
            return fail(conn_->errorTextLocked());
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* u) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0); },
            conn_->loop);
        pa_stream_set_read_callback(stream_, &PulseEngine::onRead, this);

        pa_buffer_attr attr;
        attr.maxlength = quint32(-1);
        attr.tlength = quint32(-1);
        attr.prebuf = quint32(-1);
        attr.minreq = quint32(-1);
        // Asks for one tap buffer per fragment, in bytes: 1024 frames × 2 channels × 4 bytes is
        // 8192. The fields left at -1 take the server's default.
        attr.fragsize = quint32(bufferFrames_) * spec.channels * sizeof(float);
        const char* dev = device_.isEmpty() ? nullptr : device_.constData();
        if (pa_stream_connect_record(stream_, dev, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            // The text is taken before the stream is dropped, because dropping it may change the
            // context's last error.
            const QString text = conn_->errorTextLocked();
            dropStreamLocked();
            return fail(text);
        }
        pa_stream* s = stream_;
        conn_->waitLocked([s] {
            const pa_stream_state_t st = pa_stream_get_state(s);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            // Still creating after the wait means that the time ran out; otherwise the reason is
            // read from the context.
            const QString text = pa_stream_get_state(stream_) == PA_STREAM_CREATING
                ? QStringLiteral("sound server did not answer")
                : conn_->errorTextLocked();
            dropStreamLocked();
            return fail(text);
        }
        return true;
    }

    void stop() override
    {
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        dropStreamLocked();
    }

    bool isRunning() const override
    {
        PulseAudioBackend::Connection::Locker lock(conn_->loop);
        return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
    }

private:
    void dropStreamLocked()
    {
        if (!stream_)
            return;
        // With the callbacks gone, libpulse no longer calls into this engine, which may be in its
        // destructor. Disconnecting is for a stream being created or ready; one that failed to
        // connect just gives up its reference.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Audio thread (the main loop's), lock held: hand every recorded block to the tap.
    static void onRead(pa_stream* s, size_t, void* u)
    {
        auto* self = static_cast<PulseEngine*>(u);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // No bytes means that the buffer is empty, and then there is nothing to drop. Bytes
            // without data are a gap in the recording: the tap gets nothing, but the gap has to be
            // dropped to reach what follows.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            if (data && self->tap_)
                self->deliver(static_cast<const float*>(data), bytes);
            pa_stream_drop(s);
        }
    }

    void deliver(const float* samples, size_t bytes)
    {
        const int ch = format_.channels;
        // 20000 bytes of stereo are 2500 frames, which with `bufferFrames_` at 1024 go out as
        // 1024, 1024 and 452. The samples lie in libpulse's buffer and are valid until
        // pa_stream_drop(). The tap holds up the loop's thread, so it should be brief and must not
        // wait for the server.
        qint64 frames = qint64(bytes / (sizeof(float) * size_t(ch)));
        while (frames > 0) {
            const qint64 n = std::min<qint64>(frames, bufferFrames_);
            PcmView buf;
            buf.sampleType = PcmView::SampleType::Float32;
            buf.sampleRate = format_.sampleRate;
            buf.channels = ch;
            buf.interleaved = true;
            buf.frameLength = n;
            buf.data = samples;
            tap_(buf);
            samples += n * ch;
            frames -= n;
        }
    }

    std::shared_ptr<PulseAudioBackend::Connection> conn_;
    QByteArray device_;
    AudioFormat format_;
    int bufferFrames_ = 1024;
    Tap tap_;
    pa_stream* stream_ = nullptr;
};
} // namespace

PulseAudioBackend::PulseAudioBackend()
    : conn_(std::make_shared<Connection>())
{
}

PulseAudioBackend::~PulseAudioBackend() = default;

std::optional<std::vector<AudioDeviceInfo>> PulseAudioBackend::devices()
{
    Connection::Locker lock(conn_->loop);
    const auto sources = conn_->sourcesLocked();
    if (!sources)
        return std::nullopt;
    std::vector<AudioDeviceInfo> out;
    for (const SourceRec& s : *sources) {
        if (s.monitor)
            continue;
        out.push_back(AudioDeviceInfo{s.index, s.channels, QString::fromUtf8(s.name), s.description});
    }
    return out;
}

std::optional<quint32> PulseAudioBackend::defaultInputDevice()
{
    Connection::Locker lock(conn_->loop);
    const auto src = conn_->defaultSourceLocked();
    if (!src)
        return std::nullopt;
    return src->index;
}

std::optional<QString> PulseAudioBackend::deviceName(quint32 id)
{
    Connection::Locker lock(conn_->loop);
    const auto src = conn_->sourceLocked(id);
    if (!src)
        return std::nullopt;
    return src->description;
}

std::optional<QString> PulseAudioBackend::deviceUid(quint32 id)
{
    Connection::Locker lock(conn_->loop);
    const auto src = conn_->sourceLocked(id);
    if (!src)
        return std::nullopt;
    return QString::fromUtf8(src->name);
}

std::optional<double> PulseAudioBackend::nominalSampleRate(quint32 id)
{
    Connection::Locker lock(conn_->loop);
    const auto src = conn_->sourceLocked(id);
    if (!src)
        return std::nullopt;
    return double(src->rate);
}

std::optional<std::vector<AudioRateRange>> PulseAudioBackend::availableSampleRates(quint32 id)
{
    // The server names no alternatives: a source offers the rate it runs at.
    const auto rate = nominalSampleRate(id);
    if (!rate)
        return std::nullopt;
    return std::vector<AudioRateRange>{{*rate, *rate}};
}

std::optional<bool> PulseAudioBackend::isSampleRateSettable(quint32 id)
{
    // The rate is asked for only to tell an unknown source, which gives none, from a present one,
    // whose rate cannot be changed here.
    if (!nominalSampleRate(id))
        return std::nullopt;
    return false;
}

// Negative whatever the device, so a caller that compares with 0 sees a failure.
int PulseAudioBackend::setNominalSampleRate(quint32, double) { return -PA_ERR_NOTSUPPORTED; }

std::unique_ptr<AudioEngine> PulseAudioBackend::makeEngine() { return std::make_unique<PulseEngine>(conn_); }
