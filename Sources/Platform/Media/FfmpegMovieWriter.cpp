/*
 * Writes a fragmented MOV file with HEVC video from libx265 and AAC sound. `open` prepares both
 * encoders, the colour converter and the muxer, then claims the file name; `startWriting` writes
 * the header and starts one encoding thread. The append calls check their input and put items in a
 * queue guarded by a mutex, and the thread takes them out in order, converts, encodes and muxes
 * them. Sound is laid on a sample-counted track, with silence filling gaps and overlaps trimmed,
 * so it keeps to the times given with the blocks. `finishWriting` queues a last item that drains
 * the encoders and writes the trailer, while `cancelWriting` empties the queue, stops the thread
 * and deletes the file.
 */
#include "Media/FfmpegMovieWriter.h"

#include "Media/AudioConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// RAII owners of the FFmpeg handles.
struct FormatCloser {
    // Closes the file before the context goes, because avformat_free_context leaves `pb` open.
    // After `finish` or `cancelWriting` has closed it, `pb` is already null and only the context
    // is freed.
    void operator()(AVFormatContext* f) const
    {
        if (f && f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;

// Text for an FFmpeg error code. av_strerror fills the buffer with a generic message even for a
// code it does not know, so the result is usable for any `rc`.
QString reason(int rc)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return QString::fromUtf8(text);
}

// Appends the same FFmpeg reason to the user's text and to the English one, so both name the same
// cause.
MovieWriterError failure(const QString& what, const QString& englishWhat, int rc)
{
    const QString why = reason(rc);
    return {what + QStringLiteral(": ") + why, englishWhat + QStringLiteral(": ") + why};
}

// Turns a block's description into a stream format, or nothing when the block cannot be used. An
// empty block may have a null data pointer; one with frames may not.
std::optional<AudioStreamFormat> formatOf(const PcmView& block)
{
    // Written as !(rate > 0) rather than rate <= 0 so that a NaN rate is refused too.
    if (block.sampleType == PcmView::SampleType::Other || !(block.sampleRate > 0) || block.channels <= 0
        || block.channels > 64 || block.frameLength < 0 || (block.frameLength > 0 && !block.data))
        return std::nullopt;
    AudioStreamFormat f;
    f.sampleRate = block.sampleRate;
    f.channels = block.channels;
    f.sample = block.sampleType == PcmView::SampleType::Int16 ? AudioStreamFormat::Sample::Int16
                                                              : AudioStreamFormat::Sample::Float32;
    f.planar = !block.interleaved;
    return f;
}

// The camera frame stays alive as long as FFmpeg holds the buffer that looks at its pixels.
void releaseMat(void* opaque, uint8_t*) { delete static_cast<cv::Mat*>(opaque); }

} // namespace

// State shared by the caller's threads and the encoding thread. `mutex` guards the queue, its
// counters, the flags, `error` and `pool`; `status` is atomic so it can be read without the lock.
// Encoders, FIFO, converter and muxer have no lock: `open` and `startWriting` set them up before
// the thread exists, and then the thread alone works with them until it has ended.
struct FfmpegMovieWriter::Impl {
    // One entry of the queue; `kind` decides which fields count. Video uses `frame` and `pts`,
    // audio uses `bytes`, `format`, `frames` and `seconds`, and finish uses `done`.
    struct Item {
        enum Kind { video, audio, finish } kind;
        cv::Mat frame;
        int64_t pts = 0;
        std::vector<uint8_t> bytes;
        AudioStreamFormat format;
        int frames = 0;
        double seconds = 0;
        std::function<void()> done;
    };

    MovieSettings s;
    FormatPtr fmt;
    CodecPtr venc;
    CodecPtr aenc;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    SwsPtr sws;
    FifoPtr fifo;
    FramePtr yuv;
    FramePtr bgra;
    FramePtr sound;
    PacketPtr packet;
    // Length of one picture in video timescale ticks, given to packets that leave the encoder
    // without a duration.
    int64_t videoFrameTicks = 0;
    // Sound: the converter for the blocks' current shape, and the samples laid down so far.
    std::unique_ptr<AudioConverter> converter;
    // The input shape `converter` was made for; a block with another shape makes `encodeAudio`
    // build a new converter.
    AudioStreamFormat converterFormat;
    std::vector<float> converted;
    int64_t samplesLaid = 0; // the track position (in samples) of the next sample laid
    // Samples handed to the AAC encoder so far, padding of a last frame included. It differs from
    // `samplesLaid`, which starts at the encoder's priming and also counts what still waits in the
    // FIFO.
    int64_t samplesEncoded = 0;
    // How far a block may lie from the end of the track before silence or trimming corrects it.
    int64_t jitterSamples = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> items;
    int queuedVideo = 0;
    int queuedAudio = 0;
    // Time of the last accepted picture. Starting at the lowest value lets the first picture have
    // any time.
    int64_t lastVideoPts = INT64_MIN;
    bool videoMarked = false;
    bool audioMarked = false;
    bool finishing = false;
    bool cancelled = false;
    std::atomic<Status> status{Status::unknown};
    std::optional<MovieWriterError> error;
    std::vector<cv::Mat> pool;
    std::thread thread;

    // Keeps the first error only, since later ones tend to follow from it. The error is stored
    // before the status changes, so whoever sees `failed` can also read the reason through
    // `error()`.
    void fail(MovieWriterError e)
    {
        std::lock_guard lock(mutex);
        if (!error)
            error = std::move(e);
        status = Status::failed;
    }
    bool failed() const { return status.load() == Status::failed; }

    void run();
    void encodeVideo(Item& item);
    void encodeAudio(Item& item);
    void finish(Item& item);
    bool sendFrame(AVCodecContext* enc, AVStream* st, const AVFrame* frame);
    bool writeFifoFrames(bool all);
    bool layAudio(const float* const* planes, int64_t count);
    bool laySilence(int64_t count);
};

std::unique_ptr<MovieWriter> MovieWriter::create(const MovieSettings& settings, MovieWriterError* error)
{
    return FfmpegMovieWriter::open(settings, error);
}

// Builds everything a take needs and returns null with `error` filled on the first obstacle. The
// file is created last, so a missing encoder or bad settings leave nothing on disk; whatever was
// already set up is released with `d`.
std::unique_ptr<FfmpegMovieWriter> FfmpegMovieWriter::open(const MovieSettings& settings, MovieWriterError* error)
{
    // Encoders print statistics at info level when they close; the program's stderr is no place for them.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is changed once, and only if it is more
    // talkative than warnings.
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_WARNING)
            av_log_set_level(AV_LOG_WARNING);
    });
    auto d = std::make_unique<Impl>();
    d->s = settings;
    auto refuse = [&](MovieWriterError e) -> std::unique_ptr<FfmpegMovieWriter> {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    const QString name = QFileInfo(settings.path).fileName();
    // Odd sizes are refused because yuv420p stores colour at half the width and half the height.
    if (settings.width < 2 || settings.height < 2 || settings.width % 2 || settings.height % 2
        || settings.frameRate <= 0 || settings.fragmentSeconds <= 0 || settings.videoBitRate <= 0
        || settings.audioSampleRate <= 0 || settings.audioChannels <= 0 || settings.audioBitRate <= 0)
        return refuse({QStringLiteral("Nie mogę zapisać filmu w rozmiarze %1x%2 przy %3 kl./s.")
                           .arg(settings.width)
                           .arg(settings.height)
                           .arg(settings.frameRate),
                       QStringLiteral("unusable movie settings %1x%2 @ %3 fps")
                           .arg(settings.width)
                           .arg(settings.height)
                           .arg(settings.frameRate)});
    // A take never replaces a file the user already has.
    if (QFileInfo::exists(settings.path))
        return refuse({QStringLiteral("Plik filmu już istnieje: %1").arg(name),
                       QStringLiteral("movie file exists: %1").arg(settings.path)});

    const QByteArray path = QFile::encodeName(settings.path);
    AVFormatContext* rawFmt = nullptr;
    // The format is named outright, so the file is a MOV whatever its extension.
    int rc = avformat_alloc_output_context2(&rawFmt, nullptr, "mov", path.constData());
    d->fmt.reset(rawFmt);
    if (rc < 0 || !d->fmt)
        return refuse(
            failure(QStringLiteral("Nie mogę przygotować zapisu filmu"), QStringLiteral("mov muxer unavailable"), rc));

    // Picture.
    const AVCodec* hevc = avcodec_find_encoder_by_name("libx265");
    if (!hevc)
        return refuse(
            {QStringLiteral("Brak kodera HEVC (libx265)."), QStringLiteral("libx265 encoder not found in libavcodec")});
    d->venc.reset(avcodec_alloc_context3(hevc));
    AVCodecContext* v = d->venc.get();
    // Pictures in one fragment: at 30 frames per second and 2 seconds per fragment, a keyframe
    // comes every 60 pictures. The muxer cuts at keyframes, so this number sets the fragment
    // length.
    const int gop = settings.frameRate * settings.fragmentSeconds;
    v->width = settings.width;
    v->height = settings.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = {1, kVideoTimescale};
    v->framerate = {settings.frameRate, 1};
    v->bit_rate = settings.videoBitRate;
    v->gop_size = gop;
    v->keyint_min = gop;
    v->max_b_frames = 0;
    // These tags must agree with what swscale produces below (BT.709, limited range), or players
    // would show shifted colours.
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    // Puts the parameter sets in the codec's extradata instead of in the stream. It has to be set
    // before the encoder opens, and the stream parameters are copied only afterwards, when the
    // extradata exists.
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    {
        AVDictionary* raw = nullptr;
        av_dict_set(&raw, "preset", "ultrafast", 0);
        // A closed GOP of exactly one fragment, no scene-cut keyframes (each would cut a fragment
        // of its own) and no frame reordering; x265 says nothing on stderr.
        const QByteArray params
            = QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:open-gop=0:bframes=0:log-level=none")
                  .arg(gop)
                  .toLatin1();
        av_dict_set(&raw, "x265-params", params.constData(), 0);
        rc = avcodec_open2(v, hevc, &raw);
        av_dict_free(&raw);
        if (rc < 0)
            return refuse(failure(QStringLiteral("Nie mogę uruchomić kodera obrazu HEVC"),
                                  QStringLiteral("libx265 open failed"), rc));
    }
    d->vst = avformat_new_stream(d->fmt.get(), nullptr);
    // If the stream itself could not be made, `rc` still holds an earlier success, so the message
    // falls back to the out-of-memory code.
    if (!d->vst || (rc = avcodec_parameters_from_context(d->vst->codecpar, v)) < 0)
        return refuse(failure(QStringLiteral("Nie mogę przygotować ścieżki obrazu"),
                              QStringLiteral("video stream setup failed"), rc < 0 ? rc : AVERROR(ENOMEM)));
    // The hvc1 tag says that the parameter sets live in the sample description, which matches the
    // global header flag above.
    d->vst->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    d->vst->time_base = v->time_base;
    d->vst->avg_frame_rate = v->framerate;
    // Integer division, kept at one tick or more so that a packet never gets a zero duration.
    d->videoFrameTicks = std::max<int64_t>(1, kVideoTimescale / settings.frameRate);

    // Sound.
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return refuse({QStringLiteral("Brak kodera dźwięku AAC."), QStringLiteral("AAC encoder not found")});
    d->aenc.reset(avcodec_alloc_context3(aac));
    AVCodecContext* a = d->aenc.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = settings.audioSampleRate;
    av_channel_layout_default(&a->ch_layout, settings.audioChannels);
    a->bit_rate = settings.audioBitRate;
    // One tick is one sample, so audio timestamps can be plain sample counts.
    a->time_base = {1, settings.audioSampleRate};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(a, aac, nullptr)) < 0)
        return refuse(failure(QStringLiteral("Nie mogę uruchomić kodera dźwięku AAC"),
                              QStringLiteral("AAC encoder open failed"), rc));
    d->ast = avformat_new_stream(d->fmt.get(), nullptr);
    if (!d->ast || (rc = avcodec_parameters_from_context(d->ast->codecpar, a)) < 0)
        return refuse(failure(QStringLiteral("Nie mogę przygotować ścieżki dźwięku"),
                              QStringLiteral("audio stream setup failed"), rc < 0 ? rc : AVERROR(ENOMEM)));
    d->ast->time_base = a->time_base;

    // BGRA to BT.709 limited-range yuv420p, on a few threads of its own.
    d->sws.reset(sws_alloc_context());
    SwsContext* sws = d->sws.get();
    av_opt_set_int(sws, "srcw", settings.width, 0);
    av_opt_set_int(sws, "srch", settings.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", settings.width, 0);
    av_opt_set_int(sws, "dsth", settings.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    // Half the processor's threads, between 1 and 4: with 12 it takes 4, with 6 it takes 3, and
    // when the count is unknown (0) it takes 1.
    av_opt_set_int(sws, "threads", std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4), 0);
    if ((rc = sws_init_context(sws, nullptr, nullptr)) < 0)
        return refuse(failure(QStringLiteral("Nie mogę przygotować przeliczania kolorów"),
                              QStringLiteral("swscale init failed"), rc));
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full range in (1), limited range out (0), BT.709 on both sides. The last three values are
    // neutral: no brightness change, and contrast and saturation of 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    // Room for four encoder frames to start with; av_audio_fifo_write enlarges the FIFO when more
    // arrives. `frame_size` is known only once the encoder is open, so this cannot move above
    // avcodec_open2.
    d->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.audioChannels, 4 * a->frame_size));
    d->yuv.reset(av_frame_alloc());
    d->bgra.reset(av_frame_alloc());
    d->sound.reset(av_frame_alloc());
    d->packet.reset(av_packet_alloc());
    // Ten milliseconds: 480 samples at 48000 Hz.
    d->jitterSamples = settings.audioSampleRate / 100;
    // The encoder's priming plays as the first samples of the track: what is laid starts there.
    d->samplesLaid = a->initial_padding;
    if (!d->fifo || !d->yuv || !d->bgra || !d->sound || !d->packet)
        return refuse(failure(QStringLiteral("Brak pamięci na zapis filmu"), QStringLiteral("allocation failed"),
                              AVERROR(ENOMEM)));

    // The name is claimed exclusively: a file made by someone else since the check above is not
    // overwritten either.
    const int claim = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0) {
        if (errno == EEXIST)
            return refuse({QStringLiteral("Plik filmu już istnieje: %1").arg(name),
                           QStringLiteral("movie file exists: %1").arg(settings.path)});
        return refuse(failure(QStringLiteral("Nie mogę utworzyć pliku filmu %1").arg(name),
                              QStringLiteral("cannot create %1").arg(settings.path), AVERROR(errno)));
    }
    ::close(claim);
    if ((rc = avio_open(&d->fmt->pb, path.constData(), AVIO_FLAG_WRITE)) < 0) {
        // The empty file was created by the claim just above, so removing it touches nothing of
        // the user's.
        QFile::remove(settings.path);
        return refuse(failure(QStringLiteral("Nie mogę utworzyć pliku filmu %1").arg(name),
                              QStringLiteral("cannot create %1").arg(settings.path), rc));
    }
    return std::unique_ptr<FfmpegMovieWriter>(new FfmpegMovieWriter(std::move(d)));
}

FfmpegMovieWriter::FfmpegMovieWriter(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

// Finishes a running take, or cancels one that never started writing, and then waits for the
// thread. Destroying a writer in mid-take can therefore block until everything queued has been
// encoded.
FfmpegMovieWriter::~FfmpegMovieWriter()
{
    const Status now = d->status.load();
    bool finishing;
    bool cancelled;
    {
        std::lock_guard lock(d->mutex);
        finishing = d->finishing;
        cancelled = d->cancelled;
    }
    // A take dropped while writing keeps its pictures and sound: what is queued is encoded and
    // the file ended here, as a finish would. A file never begun holds nothing and goes.
    if (!finishing && !cancelled && d->thread.joinable())
        finishWriting({});
    else if (!finishing && !cancelled && now != Status::completed)
        cancelWriting();
    if (d->thread.joinable()) {
        // A completion that drops the last owner runs on the encoding thread itself.
        if (d->thread.get_id() == std::this_thread::get_id())
            d->thread.detach();
        else
            d->thread.join();
    }
}

const MovieSettings& FfmpegMovieWriter::settings() const { return d->s; }

MovieWriter::Status FfmpegMovieWriter::status() const { return d->status.load(); }

std::optional<MovieWriterError> FfmpegMovieWriter::error() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

// Writes the header on the caller's thread and starts the encoding thread. A second call while
// writing returns true and changes nothing; after a failure, a cancel or a finished take it
// returns false.
bool FfmpegMovieWriter::startWriting()
{
    if (d->status.load() != Status::unknown)
        return d->status.load() == Status::writing;
    AVDictionary* opts = nullptr;
    // A new fragment begins at each video keyframe, and the index at the front holds no samples.
    // Fragments already written can thus be played even if the trailer never comes.
    av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // Each fragment goes to the file as soon as the muxer has made it, not when the write buffer
    // happens to fill: a program killed mid-take then loses only the fragment it was filling.
    d->fmt->flush_packets = 1;
    const int rc = avformat_write_header(d->fmt.get(), &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        d->fail(
            failure(QStringLiteral("Nie mogę zacząć pliku filmu"), QStringLiteral("movie header write failed"), rc));
        return false;
    }
    // From here on the append calls accept items.
    d->status = Status::writing;
    d->thread = std::thread([impl = d.get()] { impl->run(); });
    return true;
}

// Advice for the caller, based on the lower limit `kVideoQueue`. `appendVideo` itself refuses only
// at `kVideoQueueHard`, so a picture may still be taken after this has said no.
bool FfmpegMovieWriter::isReadyForMoreVideo() const
{
    std::lock_guard lock(d->mutex);
    return d->status.load() == Status::writing && !d->videoMarked && d->queuedVideo < kVideoQueue;
}

bool FfmpegMovieWriter::isReadyForMoreAudio() const
{
    std::lock_guard lock(d->mutex);
    return d->status.load() == Status::writing && !d->audioMarked && d->queuedAudio < kAudioQueue;
}

// Queues a picture without copying its pixels: the item shares the Mat's buffer, so the caller
// must not draw into it again until the writer has let go of it. Returns false for a wrong size or
// type, a full queue, or a time that does not come after the last accepted one.
bool FfmpegMovieWriter::appendVideo(const cv::Mat& bgra, double seconds)
{
    if (bgra.empty() || bgra.type() != CV_8UC4 || bgra.cols != d->s.width || bgra.rows != d->s.height
        || !std::isfinite(seconds))
        return false;
    const int64_t pts = std::llround(seconds * kVideoTimescale);
    {
        std::lock_guard lock(d->mutex);
        // Times are compared after rounding to ticks, so two pictures closer than one tick can
        // count as the same moment, and the second is refused.
        if (d->status.load() != Status::writing || d->videoMarked || d->finishing || d->queuedVideo >= kVideoQueueHard
            || pts <= d->lastVideoPts)
            return false;
        d->lastVideoPts = pts;
        Impl::Item item{Impl::Item::video};
        item.frame = bgra;
        item.pts = pts;
        d->items.push_back(std::move(item));
        ++d->queuedVideo;
    }
    d->wake.notify_one();
    return true;
}

// Queues a copy of the block, so the caller may reuse its buffer at once. An empty block is
// accepted; one of more than 1048576 frames is refused, which also keeps the count within an int.
bool FfmpegMovieWriter::appendAudio(const PcmView& block, double seconds)
{
    const auto format = formatOf(block);
    if (!format || !std::isfinite(seconds) || block.frameLength > (1 << 20))
        return false;
    Impl::Item item{Impl::Item::audio};
    item.format = *format;
    item.frames = int(block.frameLength);
    item.seconds = seconds;
    // For example, 1024 stereo frames of 32-bit float take 1024 * 2 * 4 = 8192 bytes. They are
    // copied as one run from `data`, so planar channels have to lie one after another there.
    const size_t bytes = size_t(block.frameLength) * size_t(block.channels) * size_t(format->bytesPerSample());
    item.bytes.resize(bytes);
    if (bytes)
        std::memcpy(item.bytes.data(), block.data, bytes);
    {
        std::lock_guard lock(d->mutex);
        if (d->status.load() != Status::writing || d->audioMarked || d->finishing || d->queuedAudio >= kAudioQueueHard)
            return false;
        d->items.push_back(std::move(item));
        ++d->queuedAudio;
    }
    d->wake.notify_one();
    return true;
}

// Lends a picture buffer from the pool, or an empty Mat when all `kPoolFrames` are in use; the
// caller has to check for that. The returned Mat is itself a second reference, which marks the
// buffer as taken until the caller and the queue have dropped theirs.
cv::Mat FfmpegMovieWriter::makeFrame()
{
    std::lock_guard lock(d->mutex);
    // A frame is free again once the pool's own reference is the only one left.
    for (const cv::Mat& m : d->pool)
        if (m.u && m.u->refcount == 1)
            return m;
    if (int(d->pool.size()) >= kPoolFrames)
        return {};
    d->pool.emplace_back(d->s.height, d->s.width, CV_8UC4);
    return d->pool.back();
}

// Only closes the door to new pictures. Those already queued are still encoded, and the encoder is
// drained later, in `finish`.
void FfmpegMovieWriter::markVideoFinished()
{
    std::lock_guard lock(d->mutex);
    d->videoMarked = true;
}

void FfmpegMovieWriter::markAudioFinished()
{
    std::lock_guard lock(d->mutex);
    d->audioMarked = true;
}

// Puts the finish behind everything queued and returns at once; `done` then runs on the encoding
// thread. If the take was never started, or is already finishing or cancelled, `done` runs here on
// the caller's thread instead.
void FfmpegMovieWriter::finishWriting(std::function<void()> done)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->finishing || d->cancelled || !d->thread.joinable()) {
            // Nothing was begun (or it is over already): report at once, as the encoder would.
            if (!d->finishing && !d->cancelled && d->status.load() == Status::unknown) {
                d->status = Status::failed;
                if (!d->error)
                    d->error = MovieWriterError{QStringLiteral("Zapis filmu nie został rozpoczęty."),
                                                QStringLiteral("finish before start")};
            }
        } else {
            d->finishing = true;
            Impl::Item item{Impl::Item::finish};
            item.done = std::move(done);
            d->items.push_back(std::move(item));
            d->wake.notify_one();
            return;
        }
    }
    // Called after the lock is released, because `done` may ask for `error()`, which takes the
    // same mutex.
    if (done)
        done();
}

// Drops what is queued, waits for the item being encoded, then closes and deletes the file. Called
// after a finish, it also removes the finished file and leaves the status at cancelled. A second
// call does nothing.
void FfmpegMovieWriter::cancelWriting()
{
    std::function<void()> pendingFinish;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled)
            return;
        d->cancelled = true;
        // A finish still waiting in the queue is answered all the same, once the file is gone.
        for (auto& item : d->items)
            if (item.kind == Impl::Item::finish)
                pendingFinish = std::move(item.done);
        d->items.clear();
        d->queuedVideo = d->queuedAudio = 0;
    }
    d->wake.notify_one();
    // The thread has to be over before the file is closed below, since it writes through the same
    // `pb`. A call from the encoding thread itself cannot wait for itself and skips the join.
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id())
        d->thread.join();
    if (d->fmt && d->fmt->pb)
        avio_closep(&d->fmt->pb);
    QFile::remove(d->s.path);
    d->status = Status::cancelled;
    if (pendingFinish)
        pendingFinish();
}

// The encoding thread: takes one item at a time and works on it without the lock, so appending
// never waits for an encoder. Cancelling wins over queued items, but is noticed only between two
// items.
void FfmpegMovieWriter::Impl::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return cancelled || !items.empty(); });
        if (cancelled)
            return;
        Item item = std::move(items.front());
        items.pop_front();
        // The place in the queue is given back before the encoding starts, so the caller can
        // already append the next item.
        if (item.kind == Item::video)
            --queuedVideo;
        else if (item.kind == Item::audio)
            --queuedAudio;
        lock.unlock();
        switch (item.kind) {
        case Item::video:
            // After a failure, items are still taken out but not encoded. The queue keeps moving,
            // and a finish behind them is reached and answered.
            if (!failed())
                encodeVideo(item);
            break;
        case Item::audio:
            if (!failed())
                encodeAudio(item);
            break;
        case Item::finish:
            finish(item);
            return;
        }
        // The frame goes back to the pool (or to the camera) before the next wait.
        item = Item{Item::video};
        lock.lock();
    }
}

// Converts one picture to yuv420p and sends it to the encoder.
void FfmpegMovieWriter::Impl::encodeVideo(Item& item)
{
    // The source frame: FFmpeg looks at the Mat's pixels and keeps the Mat alive meanwhile.
    av_frame_unref(bgra.get());
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = item.frame.cols;
    bgra->height = item.frame.rows;
    bgra->data[0] = item.frame.data;
    // The row length in bytes comes from the Mat, since its rows may carry padding beyond width *
    // 4.
    bgra->linesize[0] = int(item.frame.step[0]);
    // The buffer owns a Mat header of its own that shares the pixels; `releaseMat` deletes it with
    // the buffer's last reference. The read-only flag tells FFmpeg not to write into the camera's
    // picture.
    bgra->buf[0] = av_buffer_create(item.frame.data, int(item.frame.step[0] * size_t(item.frame.rows)), releaseMat,
                                    new cv::Mat(item.frame), AV_BUFFER_FLAG_READONLY);
    if (!bgra->buf[0]) {
        fail(failure(QStringLiteral("Brak pamięci na klatkę"), QStringLiteral("frame wrap failed"), AVERROR(ENOMEM)));
        return;
    }
    item.frame.release();

    // Takes a fresh buffer for each picture, because the encoder may still hold a reference to the
    // previous one.
    av_frame_unref(yuv.get());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = s.width;
    yuv->height = s.height;
    yuv->color_primaries = AVCOL_PRI_BT709;
    yuv->color_trc = AVCOL_TRC_BT709;
    yuv->colorspace = AVCOL_SPC_BT709;
    yuv->color_range = AVCOL_RANGE_MPEG;
    int rc = av_frame_get_buffer(yuv.get(), 0);
    if (rc >= 0)
        rc = sws_scale_frame(sws.get(), yuv.get(), bgra.get());
    // The source is released before encoding starts, so a pool frame can be reused while libx265
    // is still busy with the converted copy.
    av_frame_unref(bgra.get());
    if (rc < 0) {
        fail(failure(QStringLiteral("Błąd przeliczania kolorów klatki"), QStringLiteral("swscale failed"), rc));
        return;
    }
    yuv->pts = item.pts;
    sendFrame(venc.get(), vst, yuv.get());
}

// Sends one frame, or null to drain the encoder, and writes every packet that is ready. Emptying
// the encoder each time means the next send finds room. Returns false once an error has been
// recorded through `fail`.
bool FfmpegMovieWriter::Impl::sendFrame(AVCodecContext* enc, AVStream* st, const AVFrame* frame)
{
    const bool isVideo = enc == venc.get();
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        fail(failure(isVideo ? QStringLiteral("Błąd kodera obrazu") : QStringLiteral("Błąd kodera dźwięku"),
                     isVideo ? QStringLiteral("video encode failed") : QStringLiteral("audio encode failed"), rc));
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(enc, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            fail(failure(isVideo ? QStringLiteral("Błąd kodera obrazu") : QStringLiteral("Błąd kodera dźwięku"),
                         isVideo ? QStringLiteral("video encode failed") : QStringLiteral("audio encode failed"), rc));
            return false;
        }
        // The last picture of a fragment needs its own duration: nothing follows it there.
        if (isVideo && packet->duration <= 0)
            packet->duration = videoFrameTicks;
        // The muxer may choose another time base when the header is written, so times are
        // converted to the stream's. This comes after the duration was filled in, because
        // `videoFrameTicks` is in the encoder's units.
        av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
        packet->stream_index = st->index;
        // Orders the packets of both streams by time and takes over the packet's data, leaving
        // `packet` blank for the next round.
        rc = av_interleaved_write_frame(fmt.get(), packet.get());
        if (rc < 0) {
            fail(failure(QStringLiteral("Błąd zapisu pliku filmu"), QStringLiteral("movie write failed"), rc));
            return false;
        }
    }
}

// Lays `count` samples of silence; `count` must not be negative, as it sizes the buffer. It goes
// in pieces of up to 4096, so 10000 samples become 4096, 4096 and 1808, and full frames are
// encoded after each piece so that a long gap does not pile up in memory.
bool FfmpegMovieWriter::Impl::laySilence(int64_t count)
{
    std::vector<float> zeros(size_t(std::min<int64_t>(count, 4096)), 0.0f);
    // Every channel points at the same zeros, which is fine because the FIFO only reads them.
    std::vector<float*> planes(size_t(s.audioChannels), zeros.data());
    while (count > 0) {
        const int n = int(std::min<int64_t>(count, int64_t(zeros.size())));
        if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes.data()), n) < n) {
            fail(failure(QStringLiteral("Brak pamięci na dźwięk"), QStringLiteral("audio fifo write failed"),
                         AVERROR(ENOMEM)));
            return false;
        }
        count -= n;
        samplesLaid += n;
        if (!writeFifoFrames(false))
            return false;
    }
    return true;
}

// Adds converted samples, one pointer per channel, to the end of the track and encodes the frames
// that became full. A count of zero is a success; it happens when a block was trimmed away
// entirely.
bool FfmpegMovieWriter::Impl::layAudio(const float* const* planes, int64_t count)
{
    if (count <= 0)
        return true;
    if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes)), int(count)) < count) {
        fail(failure(QStringLiteral("Brak pamięci na dźwięk"), QStringLiteral("audio fifo write failed"),
                     AVERROR(ENOMEM)));
        return false;
    }
    samplesLaid += count;
    return writeFifoFrames(false);
}

// Cuts the FIFO into encoder frames. With 2500 samples waiting and a frame size of 1024, two
// frames go out and 452 samples stay for the next call. With `all`, used at the end, those 452 go
// out too, padded with 572 silent samples if the encoder needs full frames.
bool FfmpegMovieWriter::Impl::writeFifoFrames(bool all)
{
    const int frameSize = aenc->frame_size > 0 ? aenc->frame_size : 1024;
    for (;;) {
        const int available = av_audio_fifo_size(fifo.get());
        if (available <= 0 || (available < frameSize && !all))
            return true;
        const int n = std::min(available, frameSize);
        av_frame_unref(sound.get());
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = s.audioSampleRate;
        av_channel_layout_copy(&sound->ch_layout, &aenc->ch_layout);
        // A short last frame is padded with silence unless the encoder takes it as it is.
        const bool shortOk = aenc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        sound->nb_samples = (n < frameSize && !shortOk) ? frameSize : n;
        int rc = av_frame_get_buffer(sound.get(), 0);
        if (rc < 0) {
            fail(failure(QStringLiteral("Brak pamięci na dźwięk"), QStringLiteral("audio frame alloc failed"), rc));
            return false;
        }
        // The whole frame is silenced first and the read below then covers its first `n` samples,
        // which leaves silence at the end.
        if (sound->nb_samples > n)
            av_samples_set_silence(sound->data, 0, sound->nb_samples, s.audioChannels, AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), n);
        // Frames are stamped with their place on the track; the encoder takes its priming off
        // that, so the first packet starts at zero and the file needs no start offset.
        sound->pts = samplesEncoded + aenc->initial_padding;
        samplesEncoded += sound->nb_samples;
        if (!sendFrame(aenc.get(), ast, sound.get()))
            return false;
    }
}

// Converts a block to the track's rate and channels, then places it by its time. A block that is
// dropped or yields no samples leaves `samplesLaid` as it was, so the next one sees the gap and
// fills it.
void FfmpegMovieWriter::Impl::encodeAudio(Item& item)
{
    if (!converter || !(converterFormat == item.format)) {
        const AudioStreamFormat out{double(s.audioSampleRate), s.audioChannels, AudioStreamFormat::Sample::Float32,
                                    true};
        converter = AudioConverter::make(item.format, out);
        converterFormat = item.format;
        if (!converter)
            return; // a shape the converter cannot read: the block is dropped
    }
    // Output room for the block, rounded up with 64 frames to spare: 1024 frames from 44100 to
    // 48000 Hz need 1115, so 1179 are reserved.
    const int capacity = int(std::ceil(double(item.frames) * s.audioSampleRate / item.format.sampleRate)) + 64;
    converted.resize(size_t(capacity) * size_t(s.audioChannels));
    const int got = converter->convert(item.bytes.data(), item.frames, converted.data(), capacity);
    if (got <= 0)
        return;

    // Where the block belongs on the track, against where the track has got to.
    const int64_t target = std::llround(item.seconds * s.audioSampleRate);
    const int64_t gap = target - samplesLaid;
    int64_t skip = 0;
    // Take 48000 Hz with 96000 samples laid. A block at 2.005 s has target 96240 and a gap of 240,
    // within the 480 allowed, and is simply appended. At 2.5 s the gap is 24000, filled with
    // silence. At 1.98 s it is -960, so the block's first 960 samples are skipped.
    if (gap > jitterSamples) {
        if (!laySilence(gap))
            return;
    } else if (gap < -jitterSamples) {
        skip = std::min<int64_t>(-gap, got);
    }
    std::vector<const float*> planes(size_t(s.audioChannels));
    // Channels lie `capacity` samples apart, not `got`, because the converter was given that much
    // room for each.
    for (int c = 0; c < s.audioChannels; ++c)
        planes[size_t(c)] = converted.data() + size_t(c) * size_t(capacity) + size_t(skip);
    layAudio(planes.data(), got - skip);
}

// Ends the file: the rest of the sound goes to the encoder, both encoders are drained, and the
// trailer is written last, when no packet can follow. After a failure these steps are skipped, but
// the file is still closed and `done` still called.
void FfmpegMovieWriter::Impl::finish(Item& item)
{
    if (!failed()) {
        writeFifoFrames(true);
        if (!failed())
            sendFrame(aenc.get(), ast, nullptr);
        if (!failed())
            sendFrame(venc.get(), vst, nullptr);
        if (!failed()) {
            const int rc = av_write_trailer(fmt.get());
            if (rc < 0)
                fail(failure(QStringLiteral("Nie mogę zakończyć pliku filmu"), QStringLiteral("trailer write failed"),
                             rc));
        }
    }
    if (fmt->pb) {
        // Write errors can stay hidden in the buffered output until it is flushed, so `error` is
        // checked here, before the status may become completed.
        avio_flush(fmt->pb);
        if (fmt->pb->error < 0 && !failed())
            fail(failure(QStringLiteral("Błąd zapisu pliku filmu"), QStringLiteral("movie write failed"),
                         fmt->pb->error));
        avio_closep(&fmt->pb);
    }
    if (!failed())
        status = Status::completed;
    // This stays the last step: `done` may destroy the writer, and with it this object, so no
    // member may be touched after it.
    if (item.done)
        item.done();
}
