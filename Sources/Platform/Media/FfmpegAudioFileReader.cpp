/*
 * Decodes one audio stream of a local file into mono float samples and hands them out in blocks of
 * the size asked for. open() sets up the demuxer, decoder and resampler in turn and undoes
 * everything through close() when a step fails. read() asks fill() to top up pending_, which pulls
 * packets, frames and converted samples until there are enough or the sound has ended. Three flags
 * mark that end in order: demuxer, decoder, resampler. An optional flag from outside interrupts
 * the demuxer.
 */
#include "Media/FfmpegAudioFileReader.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::make(double sampleRate)
{
    return std::make_unique<FfmpegAudioFileReader>(sampleRate);
}

// Zero or a negative rate means the file's own, which open() learns from the decoder.
FfmpegAudioFileReader::FfmpegAudioFileReader(double sampleRate)
    : wantedRate_(sampleRate > 0 ? sampleRate : 0)
{
}

FfmpegAudioFileReader::~FfmpegAudioFileReader() { close(); }

int FfmpegAudioFileReader::interrupted(void* self)
{
    // FFmpeg calls this from inside blocking work and gives up on a non-zero result. Without a
    // flag it never interrupts.
    const std::atomic<bool>* flag = static_cast<FfmpegAudioFileReader*>(self)->interrupt_;
    return flag && flag->load() ? 1 : 0;
}

// Works on a half-opened reader as well, since these FFmpeg functions accept null and reset the
// pointer they are given. That lets open() call it at any failing step. The wanted rate and the
// interrupt flag are kept for the next open().
void FfmpegAudioFileReader::close()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&swr_);
    avcodec_free_context(&codec_);
    avformat_close_input(&fmt_);
    stream_ = -1;
    format_ = {};
    length_ = position_ = 0;
    demuxEnded_ = decoderDrained_ = resamplerFlushed_ = false;
    pending_.clear();
    pendingStart_ = 0;
}

bool FfmpegAudioFileReader::open(const QString& path, QString* error)
{
    // The previous file is gone even if this open fails; read() then answers "not open".
    close();
    const QFileInfo info(path);
    if (!info.isFile()) {
        setError(error, QStringLiteral("not a file"));
        return false;
    }
    // The path is always handed over as a file: URL, so a name that looks like another
    // protocol cannot pick one, and the whitelist keeps nested opens on local files too.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(info.absoluteFilePath());
    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        setError(error, QStringLiteral("out of memory"));
        return false;
    }
    // The cancel of a replay and the quit reach the demuxer here, also inside the open: a WAV
    // header followed by gigabytes of zeros keeps it looking for chunks for minutes.
    fmt_->interrupt_callback.callback = &FfmpegAudioFileReader::interrupted;
    // FFmpeg keeps this bare pointer, so the object must stay at its address while the file is
    // open.
    fmt_->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Finding the streams looks at a bounded head of the file, whatever the file says.
    av_dict_set_int(&options, "formatprobesize", kProbeBytes, 0);
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    av_dict_set_int(&options, "analyzeduration", kAnalyzeMicroseconds, 0);
    int rc = avformat_open_input(&fmt_, url.constData(), nullptr, &options);
    // The open takes out the options it used; the rest are still ours to free, whether it
    // succeeded or not.
    av_dict_free(&options);
    if (rc < 0) {
        fmt_ = nullptr; // freed by the failed open
        setError(error, rc == AVERROR_EXIT ? QStringLiteral("interrupted") : averror(rc));
        return false;
    }
    // An interrupted header scan can end like a short file: the flag, not the result, says.
    if (interrupted(this)) {
        setError(error, QStringLiteral("interrupted"));
        close();
        return false;
    }
    if ((rc = avformat_find_stream_info(fmt_, nullptr)) < 0 || interrupted(this)) {
        setError(error, rc == AVERROR_EXIT || interrupted(this) ? QStringLiteral("interrupted") : averror(rc));
        close();
        return false;
    }
    const AVCodec* decoder = nullptr;
    // No stream is preferred, so FFmpeg chooses; it also returns the matching decoder.
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) {
        setError(error, QStringLiteral("no audio stream"));
        close();
        return false;
    }
    AVStream* st = fmt_->streams[stream_];
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
        setError(error, QStringLiteral("cannot set up the decoder"));
        close();
        return false;
    }
    // Lets the decoder interpret packet times in the stream's own units.
    codec_->pkt_timebase = st->time_base;
    if ((rc = avcodec_open2(codec_, decoder, nullptr)) < 0) {
        setError(error, averror(rc));
        close();
        return false;
    }
    if (codec_->sample_rate <= 0) {
        setError(error, QStringLiteral("unknown sample rate"));
        close();
        return false;
    }
    // Packets of the other streams, such as the picture of a .mov, would only be read to be thrown
    // away.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        if (int(i) != stream_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
    }

    format_ = AudioStreamFormat::floatInterleaved(wantedRate_ > 0 ? wantedRate_ : double(codec_->sample_rate), 1);
    AVChannelLayout inLayout;
    // Some files give a channel count without saying which speaker is which. The resampler needs a
    // definite layout to mix down to mono, so the usual one for that count is assumed, with at
    // least one channel.
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec_->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, codec_->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &codec_->ch_layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    rc = swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, int(format_.sampleRate), &inLayout, codec_->sample_fmt,
                             codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || (rc = swr_init(swr_)) < 0) {
        setError(error, averror(rc));
        close();
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        setError(error, QStringLiteral("out of memory"));
        close();
        return false;
    }

    // The stated length, at the processing rate.
    double seconds = 0;
    // The stream's own duration comes first, in its time base, then the container's, in
    // microseconds. For example 96000 units of 1/48000 make 2 s, which is 32000 frames at a rate
    // of 16000. With neither known, the length is INT64_MAX.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        seconds = double(fmt_->duration) / AV_TIME_BASE;
    length_ = seconds > 0 ? int64_t(std::llround(seconds * format_.sampleRate)) : INT64_MAX;
    return true;
}

// Appends the converted samples to pending_. A null frame drains what the resampler still holds,
// so it may be passed only once the decoder has nothing more to give.
bool FfmpegAudioFileReader::convertFrame(const AVFrame* frame, QString* error)
{
    const int inFrames = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples kept back earlier. The buffer grows by it and is then
    // cut to what arrived: 1000 pending, room for 1056 and 1024 converted leave 2024. On an error
    // it returns to its old size.
    const int room = swr_get_out_samples(swr_, inFrames);
    if (room < 0) {
        setError(error, averror(room));
        return false;
    }
    if (room == 0)
        return true;
    const size_t old = pending_.size();
    pending_.resize(old + size_t(room));
    uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data() + old);
    const int got
        = swr_convert(swr_, &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
    if (got < 0) {
        pending_.resize(old);
        setError(error, averror(got));
        return false;
    }
    pending_.resize(old + size_t(got));
    return true;
}

// Makes at least `frames` samples pending, or fewer once the sound has ended, which still counts
// as success. `frames` must not be negative, because it is compared as size_t; read() sees to
// that.
bool FfmpegAudioFileReader::fill(int frames, QString* error)
{
    while (pending_.size() - pendingStart_ < size_t(frames) && !resamplerFlushed_) {
        if (decoderDrained_) {
            // The resampler's own tail comes last.
            if (!convertFrame(nullptr, error))
                return false;
            resamplerFlushed_ = true;
            break;
        }
        // The decoder is emptied before it is fed: one packet may hold several frames, and only
        // EAGAIN means that it wants another.
        int rc = avcodec_receive_frame(codec_, frame_);
        if (rc == 0) {
            const bool ok = convertFrame(frame_, error);
            av_frame_unref(frame_);
            if (!ok)
                return false;
            continue;
        }
        if (rc == AVERROR_EOF) {
            decoderDrained_ = true;
            continue;
        }
        if (rc != AVERROR(EAGAIN)) {
            setError(error, averror(rc));
            return false;
        }
        if (demuxEnded_) {
            // Should not happen after a flush packet; treat it as the end.
            decoderDrained_ = true;
            continue;
        }
        rc = av_read_frame(fmt_, packet_);
        if (rc == AVERROR_EOF) {
            demuxEnded_ = true;
            // A null packet tells the decoder that no more input comes, so that it releases the
            // frames it still holds and then reports the end.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (rc < 0) {
            setError(error, averror(rc));
            return false;
        }
        if (packet_->stream_index == stream_) {
            rc = avcodec_send_packet(codec_, packet_);
            // A damaged packet is skipped, as players do; anything else stops the reading.
            if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
                av_packet_unref(packet_);
                setError(error, averror(rc));
                return false;
            }
        }
        // The packet is reused for the next read, so its data is released here, whether or not it
        // belonged to our stream.
        av_packet_unref(packet_);
    }
    return true;
}

int64_t FfmpegAudioFileReader::length() const
{
    if (!fmt_)
        return 0;
    // Once the sound has ended the true length is known; before that the container's figure
    // holds, and is never allowed to end the reading while sound is still coming.
    if (resamplerFlushed_)
        return position_ + int64_t(pending_.size() - pendingStart_);
    // With a stated length of 48000 and 48000 frames handed out, this gives 48001 until the
    // resampler has been flushed.
    return std::max(length_, position_ + 1);
}

int FfmpegAudioFileReader::read(float* out, int maxFrames, QString* error)
{
    if (!fmt_) {
        setError(error, QStringLiteral("not open"));
        return -1;
    }
    if (maxFrames <= 0 || !out)
        return 0;
    // On a failure nothing is written to `out` and the position does not move.
    if (!fill(maxFrames, error))
        return -1;
    const size_t available = pending_.size() - pendingStart_;
    // Less than was asked for happens only at the end of the sound; with nothing left this is 0,
    // which callers take as the end.
    const int n = int(std::min(available, size_t(maxFrames)));
    std::memcpy(out, pending_.data() + pendingStart_, size_t(n) * sizeof(float));
    pendingStart_ += size_t(n);
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    } else if (pendingStart_ > 65536) {
        // Moving the rest to the front on each read would copy it again and again, so it waits
        // until more than 65536 samples are used up. With reads of 4096 that is the 17th, at
        // 69632, unless the buffer ran empty before.
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(pendingStart_));
        pendingStart_ = 0;
    }
    position_ += n;
    return n;
}
