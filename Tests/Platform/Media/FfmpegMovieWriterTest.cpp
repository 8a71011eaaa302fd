#include "Media/FfmpegMovieWriter.h"

#include "MovieProbe.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kW = 320, kH = 180;

MovieSettings smallMovie(const QString& path, int fragmentSeconds = 1)
{
    MovieSettings s;
    s.path = path;
    s.width = kW;
    s.height = kH;
    s.frameRate = 25;
    s.videoBitRate = 2'000'000;
    s.fragmentSeconds = fragmentSeconds;
    return s;
}

std::unique_ptr<MovieWriter> make(const MovieSettings& s)
{
    MovieWriterError error;
    auto writer = MovieWriter::create(s, &error);
    EXPECT_TRUE(writer) << error.detail.toStdString();
    return writer;
}

// Appends with the waits a camera would have: when the encoder is busy, a little later.
void appendWhenReady(MovieWriter& w, const cv::Mat& frame, double t)
{
    for (int i = 0; i < 2000 && !w.isReadyForMoreVideo(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(w.appendVideo(frame, t)) << "frame at " << t;
}

void appendAudioWhenReady(MovieWriter& w, const PcmView& block, double t)
{
    for (int i = 0; i < 2000 && !w.isReadyForMoreAudio(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(w.appendAudio(block, t)) << "block at " << t;
}

bool finish(MovieWriter& w)
{
    std::atomic<bool> done{false};
    w.markVideoFinished();
    w.markAudioFinished();
    w.finishWriting([&] { done = true; });
    for (int i = 0; i < 6000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done;
}

// Pure red on the left half; the right half a grey that changes from frame to frame.
void paint(cv::Mat& frame, int n)
{
    frame(cv::Rect(0, 0, kW / 2, kH)).setTo(cv::Scalar(0, 0, 255, 255));
    frame(cv::Rect(kW / 2, 0, kW / 2, kH)).setTo(cv::Scalar(n * 3 % 256, n * 3 % 256, n * 3 % 256, 255));
}

TEST(FfmpegMovieWriterTest, WritesAFragmentedHevcAndAacMovieThatStillPlaysWhenCutShort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mov"));
    auto w = make(smallMovie(path));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->startWriting());
    EXPECT_EQ(w->status(), MovieWriter::Status::writing);

    std::vector<float> tone(1024);
    for (int f = 0; f < 75; ++f) {
        cv::Mat frame = w->makeFrame();
        ASSERT_FALSE(frame.empty());
        paint(frame, f);
        appendWhenReady(*w, frame, f / 25.0);
    }
    for (int b = 0; b * 1024 < 3 * 48000; ++b) {
        for (int i = 0; i < 1024; ++i)
            tone[size_t(i)] = 0.3f * float(std::sin(2 * M_PI * 440 * (b * 1024 + i) / 48000.0));
        appendAudioWhenReady(*w, PcmView::monoFloat(tone.data(), 1024), b * 1024 / 48000.0);
    }
    ASSERT_TRUE(finish(*w));
    ASSERT_EQ(w->status(), MovieWriter::Status::completed) << (w->error() ? w->error()->detail.toStdString() : "");

    // The picture's track comes first, the sound's second.
    const QJsonObject video = MovieProbe::stream(path, "video");
    EXPECT_EQ(video.value("index").toInt(-1), 0);
    EXPECT_EQ(MovieProbe::stream(path, "audio").value("index").toInt(-1), 1);
    EXPECT_EQ(video.value("codec_name").toString(), "hevc");
    EXPECT_EQ(video.value("codec_tag_string").toString(), "hvc1");
    EXPECT_EQ(video.value("width").toInt(), kW);
    EXPECT_EQ(video.value("height").toInt(), kH);
    EXPECT_EQ(video.value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(video.value("color_space").toString(), "bt709");
    const QJsonObject audio = MovieProbe::stream(path, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("sample_rate").toString(), "48000");
    EXPECT_EQ(audio.value("channels").toInt(), 1);

    // Fragmented: the movie header comes first and holds no samples; three one-second fragments follow.
    const auto boxes = MovieProbe::topLevelBoxes(path);
    std::vector<qint64> fragments;
    for (const auto& b : boxes)
        if (b.type == "moof")
            fragments.push_back(b.offset);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(fragments.size(), 3u);

    EXPECT_EQ(MovieProbe::decodeErrors(path), "");
    const auto times = MovieProbe::pictureTimes(path);
    ASSERT_EQ(times.size(), 75u);
    EXPECT_NEAR(times.front(), 0.0, 1e-3);
    EXPECT_NEAR(times.back(), 74 / 25.0, 1e-3);

    // Colours are stored with the BT.709 matrix: pure red has 0.2126 of white's luma (54 of 255;
    // the BT.601 matrix would give 76).
    const auto grey = MovieProbe::decodePictures(path, kW, kH, "gray");
    ASSERT_FALSE(grey.empty());
    EXPECT_NEAR(grey[0].at<uchar>(kH / 2, kW / 4), 54, 3);

    // A take killed after its second fragment: the copy up to the third decodes without an error.
    ASSERT_GE(fragments.size(), 3u);
    const QString cut = dir.filePath(QStringLiteral("cut.mov"));
    ASSERT_TRUE(MovieProbe::copyCut(path, cut, fragments[2]));
    EXPECT_EQ(MovieProbe::decodeErrors(cut), "");
    const auto cutTimes = MovieProbe::pictureTimes(cut);
    EXPECT_EQ(cutTimes.size(), 50u);
    EXPECT_GT(MovieProbe::decodeAudio(cut).size(), size_t(48000 * 1.9));
}

// Sample index of the first sample at or after `from` louder than `level`; -1 if none.
long onset(const std::vector<float>& s, long from, float level = 0.05f)
{
    for (long i = std::max(0L, from); i < long(s.size()); ++i)
        if (std::fabs(s[size_t(i)]) > level)
            return i;
    return -1;
}

double rms(const std::vector<float>& s, long from, long to)
{
    double sum = 0;
    long n = 0;
    for (long i = std::max(0L, from); i < std::min(to, long(s.size())); ++i, ++n)
        sum += double(s[size_t(i)]) * s[size_t(i)];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// The killed program of the test below: a take of pictures and a tone written in real time,
// until the test kills the process (or a minute has passed, which the test counts as a failure).
constexpr char kKilledTakeEnv[] = "TEKSTOR_KILLED_TAKE";

[[noreturn]] void writeUntilKilled(const QString& path)
{
    auto w = MovieWriter::create(smallMovie(path), nullptr);
    if (!w || !w->startWriting())
        _exit(2);
    std::vector<float> tone(1024);
    const auto start = std::chrono::steady_clock::now();
    int frames = 0, blocks = 0;
    for (;;) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (now > 60)
            _exit(3);
        for (; frames / 25.0 <= now; ++frames) {
            cv::Mat frame = w->makeFrame();
            if (frame.empty() || !w->isReadyForMoreVideo())
                continue; // a busy encoder loses the frame, as a camera's would be
            paint(frame, frames);
            w->appendVideo(frame, frames / 25.0);
        }
        for (; blocks * 1024 / 48000.0 <= now; ++blocks) {
            for (int i = 0; i < 1024; ++i)
                tone[size_t(i)] = 0.3f * float(std::sin(2 * M_PI * 440 * (blocks * 1024 + i) / 48000.0));
            w->appendAudio(PcmView::monoFloat(tone.data(), 1024), blocks * 1024 / 48000.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(FfmpegMovieWriterTest, AMovieStillPlaysWhenTheProgramIsKilledMidTake)
{
    if (const QString child = qEnvironmentVariable(kKilledTakeEnv); !child.isEmpty())
        writeUntilKilled(child);

    // This test again, in a process of its own that writes a take of one-second fragments,
    // killed while a fragment is being filled.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.mov"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKilledTakeEnv), path);
    // The child's own test folders, which it has no chance to remove, go with this test's.
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return QFile::exists(path) || child.state() != QProcess::Running; }, 60000));
    // Killed once three whole fragments are on disk, however fast the encoder runs on this machine.
    const auto wholeFragments = [&] {
        const qint64 size = QFileInfo(path).size();
        int n = 0;
        for (const auto& b : MovieProbe::topLevelBoxes(path))
            n += b.type == "mdat" && b.offset + b.size <= size;
        return n;
    };
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return wholeFragments() >= 3 || child.state() != QProcess::Running; }, 60000));
    const bool running = child.state() == QProcess::Running;
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_TRUE(running) << "the writing program ended by itself (exit " << child.exitCode() << ")";

    // No trailer: the file ends with what the program wrote before it died, every finished
    // fragment (pictures and sound of one second each) and perhaps a part of the next.
    const auto boxes = MovieProbe::topLevelBoxes(path);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    const qint64 size = QFileInfo(path).size();
    qint64 wholeEnd = 0;
    int fragments = 0;
    for (const auto& b : boxes) {
        EXPECT_NE(b.type, "mfra");
        if (b.type == "mdat" && b.offset + b.size <= size) {
            wholeEnd = b.offset + b.size;
            ++fragments;
        }
    }
    EXPECT_GE(fragments, 3) << "the fragments made before the kill are on disk";

    EXPECT_EQ(MovieProbe::stream(path, "video").value("codec_tag_string").toString(), "hvc1");
    EXPECT_EQ(MovieProbe::stream(path, "audio").value("codec_name").toString(), "aac");
    // The file plays as it was left; up to its last whole fragment without a single complaint.
    const auto times = MovieProbe::pictureTimes(path);
    ASSERT_GE(times.size(), size_t(25 * fragments));
    EXPECT_NEAR(times.front(), 0.0, 1e-3);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]) << "picture " << i;
    const QString whole = dir.filePath(QStringLiteral("whole.mov"));
    ASSERT_TRUE(MovieProbe::copyCut(path, whole, wholeEnd));
    EXPECT_EQ(MovieProbe::decodeErrors(whole).toStdString(), "");
    EXPECT_EQ(MovieProbe::pictureTimes(whole).size(), size_t(25 * fragments));
    const auto sound = MovieProbe::decodeAudio(whole);
    EXPECT_GT(sound.size(), size_t(48000 * fragments - 4800));
    EXPECT_GT(rms(sound, 0, 48000 * fragments - 4800), 0.15) << "the tone";
}

TEST(FfmpegMovieWriterTest, SoundLandsAtItsTimeAcrossTheLeadingSilenceGapsOverlapsAndJitter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.mov"));
    auto w = make(smallMovie(path));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->startWriting());
    cv::Mat frame(kH, kW, CV_8UC4, cv::Scalar(40, 40, 40, 255));
    for (int f = 0; f < 50; ++f)
        appendWhenReady(*w, frame.clone(), f / 25.0);

    // First stretch: mono float at 48 kHz from 0.5 s to 1.0 s, stamped with a few ms of jitter.
    std::vector<float> block(1024);
    int64_t sample = 24000;
    for (int b = 0; sample + 1024 <= 48000; ++b, sample += 1024) {
        for (int i = 0; i < 1024; ++i)
            block[size_t(i)] = 0.4f * float(std::sin(2 * M_PI * 500 * double(sample + i) / 48000.0));
        const double jitter = ((b * 7) % 5 - 2) * 0.0015;
        appendAudioWhenReady(*w, PcmView::monoFloat(block.data(), 1024), double(sample) / 48000.0 + jitter);
    }
    // A silent block stamped 40 ms before the end of what was laid: its overlapping start is cut.
    std::fill(block.begin(), block.end(), 0.0f);
    appendAudioWhenReady(*w, PcmView::monoFloat(block.data(), 1024), double(sample) / 48000.0 - 0.040);
    // Then nothing until 1.5 s; from there stereo 16-bit at 44.1 kHz.
    std::vector<int16_t> stereo(2 * 882);
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 882; ++i) {
            const double t = (b * 882 + i) / 44100.0;
            stereo[size_t(2 * i)] = stereo[size_t(2 * i + 1)] = int16_t(12000 * std::sin(2 * M_PI * 500 * t));
        }
        PcmView v;
        v.sampleType = PcmView::SampleType::Int16;
        v.sampleRate = 44100;
        v.channels = 2;
        v.frameLength = 882;
        v.data = stereo.data();
        appendAudioWhenReady(*w, v, 1.5 + b * 0.02);
    }
    ASSERT_TRUE(finish(*w));
    ASSERT_EQ(w->status(), MovieWriter::Status::completed);

    const auto s = MovieProbe::decodeAudio(path);
    ASSERT_GT(s.size(), size_t(48000 * 1.8));
    const long first = onset(s, 0);
    EXPECT_NEAR(first / 48000.0, 0.5, 0.006) << "leading silence";
    // The tone runs unbroken through the jittered stamps: no silence was put into it.
    for (long at = first + 480; at + 480 < 47000; at += 240)
        EXPECT_GT(rms(s, at, at + 240), 0.15) << "dropout at " << at / 48000.0 << " s";
    // After it, silence until the second stretch, which starts at 1.5 s and not later: the
    // overlap was cut and the gap filled.
    EXPECT_LT(rms(s, 48000 + 2400, 72000 - 2400), 0.01);
    EXPECT_NEAR(onset(s, 48000 + 2400) / 48000.0, 1.5, 0.006) << "second stretch";
}

TEST(FfmpegMovieWriterTest, RefusesWhatWouldSpoilTheTakeAndGoesOnWriting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refusals.mov"));
    auto w = make(smallMovie(path));
    ASSERT_TRUE(w);
    const cv::Mat frame(kH, kW, CV_8UC4, cv::Scalar(0, 128, 0, 255));
    EXPECT_FALSE(w->appendVideo(frame, 0)) << "before startWriting";
    ASSERT_TRUE(w->startWriting());

    struct Case {
        const char* what;
        cv::Mat frame;
        double t;
        bool accepted;
    };
    const Case cases[] = {
        {"first frame", frame.clone(), 0.0, true},
        {"next frame", frame.clone(), 0.04, true},
        {"same time again", frame.clone(), 0.04, false},
        {"earlier than the last", frame.clone(), 0.02, false},
        {"other size", cv::Mat(kH / 2, kW / 2, CV_8UC4, cv::Scalar::all(0)), 0.08, false},
        {"three channels", cv::Mat(kH, kW, CV_8UC3, cv::Scalar::all(0)), 0.08, false},
        {"not a number", frame.clone(), std::nan(""), false},
        {"later again", frame.clone(), 0.08, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w->appendVideo(c.frame, c.t), c.accepted) << c.what;
    EXPECT_EQ(w->status(), MovieWriter::Status::writing);

    PcmView unknown;
    unknown.sampleType = PcmView::SampleType::Other;
    unknown.sampleRate = 48000;
    unknown.channels = 1;
    EXPECT_FALSE(w->appendAudio(unknown, 0));

    ASSERT_TRUE(finish(*w));
    EXPECT_EQ(w->status(), MovieWriter::Status::completed);
    EXPECT_EQ(MovieProbe::pictureTimes(path).size(), 3u);
    EXPECT_FALSE(w->appendVideo(frame, 1.0)) << "after finishing";
}

TEST(FfmpegMovieWriterTest, CreationFailsWithAReasonAndNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("mine.mov"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    struct Case {
        const char* what;
        MovieSettings settings;
        const char* messageStart;
    };
    MovieSettings odd = smallMovie(dir.filePath(QStringLiteral("odd.mov")));
    odd.width = 321;
    const Case cases[] = {
        {"existing file", smallMovie(existing), "Plik filmu już istnieje: mine.mov"},
        {"missing folder", smallMovie(dir.filePath(QStringLiteral("no/such/folder/take.mov"))),
         "Nie mogę utworzyć pliku filmu take.mov: "},
        {"odd width", odd, "Nie mogę zapisać filmu w rozmiarze 321x180"},
    };
    for (const Case& c : cases) {
        MovieWriterError error;
        EXPECT_FALSE(MovieWriter::create(c.settings, &error)) << c.what;
        EXPECT_TRUE(error.message.startsWith(QString::fromUtf8(c.messageStart)))
            << c.what << ": " << error.message.toStdString();
        EXPECT_FALSE(error.detail.isEmpty()) << c.what;
    }
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the user's own file");
    EXPECT_FALSE(QFile::exists(odd.path));
}

TEST(FfmpegMovieWriterTest, CancellingRemovesTheFileWhetherOrNotWritingBegan)
{
    QTemporaryDir dir;
    for (bool begin : {false, true}) {
        const QString path = dir.filePath(begin ? QStringLiteral("begun.mov") : QStringLiteral("unbegun.mov"));
        auto w = make(smallMovie(path));
        ASSERT_TRUE(w);
        if (begin) {
            ASSERT_TRUE(w->startWriting());
            for (int f = 0; f < 10; ++f)
                appendWhenReady(*w, cv::Mat(kH, kW, CV_8UC4, cv::Scalar::all(f * 20)), f / 25.0);
        }
        w->cancelWriting();
        EXPECT_EQ(w->status(), MovieWriter::Status::cancelled);
        EXPECT_FALSE(QFile::exists(path)) << (begin ? "begun" : "unbegun");
    }
}

TEST(FfmpegMovieWriterTest, AWriterDroppedMidTakeKeepsItsTakeAndOneNeverStartedLeavesNoFile)
{
    QTemporaryDir dir;
    const QString unstarted = dir.filePath(QStringLiteral("unstarted.mov"));
    make(smallMovie(unstarted));
    EXPECT_FALSE(QFile::exists(unstarted));

    const QString dropped = dir.filePath(QStringLiteral("dropped.mov"));
    {
        auto w = make(smallMovie(dropped));
        ASSERT_TRUE(w && w->startWriting());
        for (int f = 0; f < 40; ++f)
            appendWhenReady(*w, cv::Mat(kH, kW, CV_8UC4, cv::Scalar::all(f * 5)), f / 25.0);
    }
    EXPECT_EQ(MovieProbe::decodeErrors(dropped).toStdString(), "");
    EXPECT_EQ(MovieProbe::pictureTimes(dropped).size(), 40u);
}

TEST(FfmpegMovieWriterTest, PoolFramesComeBackOnceEncoded)
{
    QTemporaryDir dir;
    auto w = make(smallMovie(dir.filePath(QStringLiteral("pool.mov"))));
    ASSERT_TRUE(w && w->startWriting());
    // Held by the caller, every pool frame is in use and the pool runs dry.
    std::vector<cv::Mat> held;
    for (cv::Mat m = w->makeFrame(); !m.empty(); m = w->makeFrame())
        held.push_back(m);
    EXPECT_EQ(int(held.size()), FfmpegMovieWriter::kPoolFrames);
    for (const cv::Mat& m : held)
        EXPECT_EQ(m.size(), cv::Size(kW, kH));
    // Appended and encoded, they return.
    for (size_t i = 0; i < held.size(); ++i)
        appendWhenReady(*w, held[i], double(i) / 25.0);
    held.clear();
    ASSERT_TRUE(finish(*w));
    EXPECT_FALSE(w->makeFrame().empty());
}

} // namespace
