// The FFmpeg file reader on generated recordings: block sizes, sample values, resampling to
// mono, compressed containers, and files it must refuse.
#include "Media/AudioFileReader.h"
#include "TestSupport.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
// Only builds a path inside the test's home folder; nothing is created.
QString tmp(const QString& name) { return TestSupport::home() + QLatin1Char('/') + name; }

// `blocks` keeps the size of each non-empty read in order, so tests can check how the sound was
// cut up. `ok` turns false only on a negative read, and what was read before it is kept.
struct ReadResult {
    std::vector<int> blocks;
    std::vector<float> samples;
    bool ok = true;
};

// Reads from the reader's current position to its end. The buffer holds one float per frame, so
// this works for mono output only.
ReadResult readAll(AudioFileReader& reader, int blockFrames)
{
    ReadResult r;
    while (reader.framePosition() < reader.length()) {
        std::vector<float> block(static_cast<size_t>(blockFrames));
        const int n = reader.read(block.data(), blockFrames);
        if (n < 0) {
            r.ok = false;
            break;
        }
        // An empty read ends the loop even if the position is still below length(). Without this,
        // a length that promises more than the decoder delivers would loop forever.
        if (n == 0)
            break;
        r.blocks.push_back(n);
        r.samples.insert(r.samples.end(), block.begin(), block.begin() + n);
    }
    return r;
}

// Frequency from rising zero crossings over the middle of the sound.
double frequency(const std::vector<float>& s, double rate)
{
    // Only the middle half is used, away from padding and filter effects at the ends. For 16000
    // samples at 16 kHz that is 4000 to 12000, half a second; a 500 Hz tone crosses about 250
    // times there, and 250 / 0.5 = 500. A constant offset does no harm as long as it is smaller
    // than the tone's amplitude.
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            ++crossings;
    return crossings / (double(to - from) / rate);
}
} // namespace

TEST(FfmpegAudioFileReader, ReadsWavInBlocksWithTheSamplesWritten)
{
    const QString path = tmp(QStringLiteral("ramp.wav"));
    // A ramp from -0.5 to 0.499 that starts over every 1000 frames, so a shifted or dropped frame
    // shows in the values.
    ASSERT_TRUE(WavFile::write(path, 48000, 1, 10000, [](int64_t i, int) { return (i % 1000) / 1000.0 - 0.5; }));
    auto reader = AudioFileReader::make();
    QString error;
    ASSERT_TRUE(reader->open(path, &error)) << error.toStdString();
    EXPECT_EQ(reader->processingFormat(), AudioStreamFormat::floatInterleaved(48000, 1));
    EXPECT_EQ(reader->length(), 10000);

    const ReadResult r = readAll(*reader, 4800);
    ASSERT_TRUE(r.ok);
    // 10000 = 4800 + 4800 + 400: blocks are filled completely and only the last is short.
    EXPECT_EQ(r.blocks, (std::vector<int>{4800, 4800, 400}));
    ASSERT_EQ(r.samples.size(), 10000u);
    // Covers the first frames, the ramp's last step before it wraps, the first frame of the second
    // block and the very last frame. Frame 4800, for example, must be 800 / 1000 - 0.5 = 0.3,
    // within one 16-bit step.
    for (int i : {0, 1, 999, 4800, 9999})
        EXPECT_NEAR(r.samples[size_t(i)], (i % 1000) / 1000.0 - 0.5, 1.0 / 32767 + 1e-6) << "frame " << i;
    EXPECT_EQ(reader->framePosition(), 10000);

    // After the end every read is empty.
    std::vector<float> more(4800);
    // The end gives 0, not the -1 of a failed read.
    EXPECT_EQ(reader->read(more.data(), 4800), 0);
}

TEST(FfmpegAudioFileReader, MixesStereoToMonoAtTheRequestedRate)
{
    const QString path = tmp(QStringLiteral("stereo.wav"));
    // Same tone in both channels; the left one carries an offset that the mix keeps.
    ASSERT_TRUE(WavFile::write(path, 44100, 2, 44100, [](int64_t i, int c) {
        return WavFile::sine(i, 44100, 500, 0.4) + (c == 0 ? 0.2 : 0.0);
    }));
    auto reader = AudioFileReader::make(16000);
    ASSERT_TRUE(reader->open(path));
    EXPECT_EQ(reader->processingFormat(), AudioStreamFormat::floatInterleaved(16000, 1));
    // The length is counted in output frames: 44100 frames at 44.1 kHz are one second, so 16000.
    EXPECT_EQ(reader->length(), 16000);
    const ReadResult r = readAll(*reader, 4800);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(double(r.samples.size()), 16000, 32);
    // Every block but the last must be full, although the resampler's output does not fall on
    // these boundaries. Writing `i + 1 <` keeps the unsigned bound from wrapping when there are no
    // blocks.
    for (size_t i = 0; i + 1 < r.blocks.size(); ++i)
        EXPECT_EQ(r.blocks[i], 4800);
    // The sine averages out over its whole periods, which leaves the offset: about 0.1 when both
    // channels are mixed equally, but 0 if only the right one were used.
    double mean = 0;
    for (float v : r.samples)
        mean += v;
    mean /= double(r.samples.size());
    EXPECT_GT(mean, 0.05);
    EXPECT_NEAR(frequency(r.samples, 16000), 500, 5);
}

TEST(FfmpegAudioFileReader, ReadsCompressedContainers)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg tool not installed";
    const QString wav = tmp(QStringLiteral("tone.wav"));
    ASSERT_TRUE(WavFile::write(wav, 48000, 1, 96000, [](int64_t i, int) { return WavFile::sine(i, 48000, 440); }));

    struct Case {
        const char* name;
        QStringList encodeArgs;
    } cases[] = {
        {"take.m4a", {QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac")}},
        // A movie take: the sound is the second stream, behind a picture.
        {"take.mov",
         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("color=c=gray:s=64x64:r=10:d=2"), QStringLiteral("-i"), wav, QStringLiteral("-map"),
          QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-c:v"),
          QStringLiteral("mjpeg"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"),
          QStringLiteral("44100")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = tmp(QString::fromLatin1(c.name));
        // -nostdin keeps the tool from reading the test's input and -y from asking before it
        // overwrites. The output path has to come last, after the options that apply to it.
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")};
        args += c.encodeArgs;
        args << out;
        // Blocks until the tool has ended, so the container is complete before the reader opens
        // it.
        ASSERT_EQ(QProcess::execute(ffmpeg, args), 0);

        auto reader = AudioFileReader::make();
        QString error;
        ASSERT_TRUE(reader->open(out, &error)) << error.toStdString();
        // No rate was requested, so the file's own is used, and the movie case is encoded at 44100
        // rather than 48000.
        const double rate = reader->processingFormat().sampleRate;
        EXPECT_EQ(reader->processingFormat().channels, 1);
        const ReadResult r = readAll(*reader, 4800);
        ASSERT_TRUE(r.ok);
        // AAC adds priming and padding; the sound itself is two seconds of 440 Hz.
        EXPECT_NEAR(double(r.samples.size()) / rate, 2.0, 0.1);
        EXPECT_NEAR(frequency(r.samples, rate), 440, 5);
    }
}

TEST(FfmpegAudioFileReader, RefusesWhatIsNotALocalSoundFile)
{
    TestSupport::writeFile(tmp(QStringLiteral("notes.txt")), "just some text, no sound at all\n");
    QDir().mkpath(tmp(QStringLiteral("folder.wav")));
    const QString missing = tmp(QStringLiteral("missing.wav"));
    // Besides a missing file, a text and a folder with a sound file's name, the list has two
    // strings that FFmpeg itself could take as protocols, http and concat. The reader must treat
    // neither as a local file.
    const QString cases[] = {
        missing,
        tmp(QStringLiteral("notes.txt")),
        tmp(QStringLiteral("folder.wav")),
        QStringLiteral("http://127.0.0.1:9/take.wav"),
        QStringLiteral("concat:") + missing,
    };
    for (const QString& path : cases) {
        auto reader = AudioFileReader::make();
        QString error;
        EXPECT_FALSE(reader->open(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
        std::vector<float> block(4800);
        // Reading after a failed open is an error, not an empty end of file.
        EXPECT_EQ(reader->read(block.data(), 4800), -1);
    }
}

// A WAV header followed by a gigabyte of zeros (sparse, so it costs no disk): FFmpeg looks for
// further chunks through all of it, for minutes. An interrupt ends the open at once.
TEST(FfmpegAudioFileReader, AnOpenLostInAnEndlessFileGivesUpWhenInterrupted)
{
    const QString path = tmp(QStringLiteral("endless.wav"));
    ASSERT_TRUE(WavFile::write(path, 16000, 1, 16000, [](int64_t, int) { return 0.0; }));
    {
        // The inner scope closes the file before the reader opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto reader = std::shared_ptr<AudioFileReader>(AudioFileReader::make());
    reader->setInterruptFlag(stop.get());
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Starts as true, so the later check for false proves that the thread stored a result. The
    // thread writes it and the error before setting `done`, which makes them readable without a
    // lock once `done` is seen.
    auto opened = std::make_shared<bool>(true);
    auto error = std::make_shared<QString>();
    // The reader and its flag go with the thread, should the open never return.
    std::thread([=] {
        *opened = reader->open(path, error.get());
        done->store(true);
    }).detach();
    // The condition never holds, so this simply waits the full 300 ms.
    TestSupport::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(done->load()) << "the open should still be looking through the zeros";
    stop->store(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done->load(); }, 20000)) << "the interrupt did not reach the open";
    EXPECT_FALSE(*opened);
    EXPECT_EQ(*error, QStringLiteral("interrupted"));

    // An interrupt set beforehand keeps a reader from starting at all; cleared, it reads as usual.
    const QString wav = tmp(QStringLiteral("short.wav"));
    ASSERT_TRUE(WavFile::write(wav, 16000, 1, 1600, [](int64_t i, int) { return std::sin(double(i) * 0.1); }));
    auto second = AudioFileReader::make();
    std::atomic<bool> set{true};
    second->setInterruptFlag(&set);
    EXPECT_FALSE(second->open(wav));
    // The same reader is used again: a refused open leaves it usable, and the flag is looked at
    // anew on the next one.
    set = false;
    ASSERT_TRUE(second->open(wav));
    // 1600 frames come as three blocks of 480 and one of 160.
    EXPECT_EQ(readAll(*second, 480).samples.size(), 1600u);
}
