#pragma once
// Looks into a written movie the way a user's tools would: ffprobe for the streams, ffmpeg for
// decoding (pictures, sound, or only the errors), and the file's top-level boxes.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <cstring>
#include <vector>

namespace MovieProbe {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, arguments);
    Run r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    p.closeWriteChannel();
    // Read as it comes: a decoded picture stream is larger than the pipe.
    while (p.state() != QProcess::NotRunning && p.waitForReadyRead(timeoutMs))
        r.out += p.readAllStandardOutput();
    p.waitForFinished(timeoutMs);
    r.out += p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The streams of the file as ffprobe describes them ("codec_type" video or audio first).
inline QJsonArray streams(const QString& path)
{
    const Run r = run(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-of", "json", path});
    return QJsonDocument::fromJson(r.out).object().value(QStringLiteral("streams")).toArray();
}

inline QJsonObject stream(const QString& path, const QString& type)
{
    for (const auto& s : streams(path))
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return s.toObject();
    return {};
}

// What `ffmpeg -v error` says while decoding the whole file (empty for a clean file), with a
// note when it exits with an error.
inline QString decodeErrors(const QString& path)
{
    const Run r = run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    QString text = QString::fromUtf8(r.err);
    if (r.exitCode != 0)
        text += QStringLiteral("(exit %1)").arg(r.exitCode);
    return text;
}

// The sound as mono float samples at `rate`.
inline std::vector<float> decodeAudio(const QString& path, int rate = 48000)
{
    const Run r = run(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", QString::number(rate),
                       "-f", "f32le", "-"});
    std::vector<float> samples(size_t(r.out.size()) / sizeof(float));
    std::memcpy(samples.data(), r.out.constData(), samples.size() * sizeof(float));
    return samples;
}

// Every picture as it is stored (no frame-rate conversion), in `pixFmt` (bgra gives CV_8UC4,
// gray gives CV_8UC1).
inline std::vector<cv::Mat> decodePictures(const QString& path, int width, int height, const QString& pixFmt = "bgra")
{
    const int channels = pixFmt == QLatin1String("gray") ? 1 : 4;
    const Run r = run(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                       "rawvideo", "-pix_fmt", pixFmt, "-"});
    const size_t frameBytes = size_t(width) * size_t(height) * size_t(channels);
    std::vector<cv::Mat> pictures;
    for (size_t at = 0; frameBytes && at + frameBytes <= size_t(r.out.size()); at += frameBytes) {
        cv::Mat m(height, width, channels == 1 ? CV_8UC1 : CV_8UC4);
        std::memcpy(m.data, r.out.constData() + at, frameBytes);
        pictures.push_back(m);
    }
    return pictures;
}

// The presentation times of the pictures, in seconds.
inline std::vector<double> pictureTimes(const QString& path)
{
    const Run r
        = run(QStringLiteral("ffprobe"),
              {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

struct Box {
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0;
};

// The top-level boxes of an ISO/QuickTime file.
inline std::vector<Box> topLevelBoxes(const QString& path)
{
    std::vector<Box> boxes;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return boxes;
    const qint64 total = f.size();
    qint64 at = 0;
    while (at + 8 <= total) {
        f.seek(at);
        const QByteArray head = f.read(16);
        if (head.size() < 8)
            break;
        auto be32 = [&](int i) {
            return (quint32(uchar(head[i])) << 24) | (quint32(uchar(head[i + 1])) << 16)
                | (quint32(uchar(head[i + 2])) << 8) | quint32(uchar(head[i + 3]));
        };
        qint64 size = be32(0);
        if (size == 1 && head.size() >= 16)
            size = (qint64(be32(8)) << 32) | qint64(be32(12));
        else if (size == 0)
            size = total - at;
        if (size < 8)
            break;
        boxes.push_back({head.mid(4, 4), at, size});
        at += size;
    }
    return boxes;
}

// A copy of the first `bytes` bytes of a file, as a take killed at that point would leave it.
inline bool copyCut(const QString& from, const QString& to, qint64 bytes)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return out.write(in.read(bytes)) == bytes;
}

} // namespace MovieProbe
