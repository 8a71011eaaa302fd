// The newer analyzer's session wrapper on the scripted analyzer: the running text from
// volatile and final results, the model check and download with its progress poll, buffer
// conversion (capacities, one converter per incoming format) and what happens after stop.
#include "Following/ModernTranscriber.h"
#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Media/FakeMedia.h"
#include "Speech/FakeSpeechAnalyzer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Flushes before reading, so that lines still held back by the log are in the file when a test
// searches it.
QString logText()
{
    SyncLog::flush();
    return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
}

// What a prepare callback delivered. `called` is kept apart because an unsupported locale reports
// not ready with no error, which would otherwise look the same as a callback that never ran.
struct Outcome {
    bool called = false;
    bool ready = false;
    std::optional<QString> error;
};

// A converter factory that counts what it makes and hands out fakes.
struct Converters {
    int made = 0;
    // While set, the factory returns null. A refused request neither raises `made` nor changes
    // `last`.
    bool refuse = false;
    // Not owned: the converter belongs to whoever called the factory, so this is good only while
    // that caller keeps it. Each newly made converter overwrites it.
    FakeAudioConverter* last = nullptr;
    // The returned function captures `this`, so this object must stay in place and outlive every
    // use of the factory.
    AudioConverter::Factory factory()
    {
        return [this](AudioStreamFormat from, AudioStreamFormat to) -> std::unique_ptr<AudioConverter> {
            if (refuse)
                return nullptr;
            ++made;
            auto c = std::make_unique<FakeAudioConverter>(from, to);
            last = c.get();
            return c;
        };
    }
};

// A block of silence; the storage lives as long as the test.
PcmView floatBuffer(double rate, int channels, int frames)
{
    // One zero-filled block shared by all views, which only point into it. Frames times channels
    // must stay within its 1,048,576 floats; the largest buffer used here, 4800 stereo frames,
    // takes 9600.
    static std::vector<float> storage(1 << 20);
    PcmView v;
    v.sampleType = PcmView::SampleType::Float32;
    v.sampleRate = rate;
    v.channels = channels;
    v.interleaved = true;
    v.frameLength = frames;
    v.data = storage.data();
    return v;
}

// A transcriber already taken through prepare and start. The analyzer, clock and converters are
// declared before it because members are destroyed in reverse order, so they outlast the reference
// held here.
struct Started {
    FakeSpeechAnalyzer analyzer;
    VirtualClock clock;
    Converters converters;
    std::shared_ptr<ModernTranscriber> transcriber;
    std::vector<QString> texts;

    // The default matches a 16 kHz mono float buffer, which therefore needs no conversion. Passing
    // nullopt gives an analyzer that names no format.
    explicit Started(std::optional<AudioStreamFormat> format = AudioStreamFormat::floatInterleaved(16000, 1))
    {
        analyzer.format = format;
        transcriber = ModernTranscriber::make(analyzer, clock, converters.factory());
        // Set before start so that no result can arrive unrecorded. The lambda holds `this`, so a
        // Started must not be copied or moved.
        transcriber->onText = [this](const QString& t) { texts.push_back(t); };
        Outcome prepared;
        // The result is checked on the next line, so prepare has to finish within the call. It
        // does when no download is needed.
        transcriber->prepare({}, [&](bool ready, std::optional<QString> error) { prepared = {true, ready, error}; });
        EXPECT_TRUE(prepared.called && prepared.ready);
        // Preset to a text so that an empty value afterwards proves two things: the callback ran,
        // and it brought no error.
        std::optional<QString> startError = QStringLiteral("not called");
        transcriber->start([&](std::optional<QString> e) { startError = e; });
        EXPECT_FALSE(startError.has_value());
    }
    // Dereferences without a check, so a session must already exist.
    FakeAnalyzerSession& session() { return *analyzer.lastSession(); }
};
} // namespace

TEST(ModernTranscriber, VolatileAndFinalResultsMakeOneRunningText)
{
    Started s;
    ASSERT_TRUE(s.analyzer.lastSession());
    EXPECT_EQ(s.session().locale, QStringLiteral("pl-PL"));
    EXPECT_TRUE(s.session().options.reportVolatileResults);
    // Each result reports the whole text, not just the new part. A volatile result is provisional:
    // the final "ala ma" replaces "ala" instead of following it, then "kota" is joined on with a
    // space and is itself replaced by "kota.".
    s.session().volatileResult(QStringLiteral("ala"));
    s.session().finalResult(QStringLiteral("ala ma"));
    s.session().volatileResult(QStringLiteral("kota"));
    s.session().finalResult(QStringLiteral("kota."));
    EXPECT_EQ(s.texts,
              (std::vector<QString>{QStringLiteral("ala"), QStringLiteral("ala ma"), QStringLiteral("ala ma kota"),
                                    QStringLiteral("ala ma kota.")}));
    EXPECT_EQ(s.transcriber->finalized(), QStringLiteral("ala ma kota."));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("MODERN analyzer started fmt=16000.0Hz"))) << log.toStdString();
    // The model was installed: no download lines.
    EXPECT_FALSE(log.contains(QStringLiteral("MODERN model download")));

    // A failing result stream is logged and brings no more text.
    s.session().failStream(QStringLiteral("stream broke"));
    EXPECT_TRUE(logText().contains(QStringLiteral("MODERN results error: stream broke")));
}

TEST(ModernTranscriber, ANewInstanceStartsWithAnEmptyText)
{
    // Stays alive with its finished text while the second one runs, so any text shared between
    // instances would show up as a prefix to "nowe".
    Started first;
    first.session().finalResult(QStringLiteral("stare słowa"));
    Started second;
    second.session().volatileResult(QStringLiteral("nowe"));
    EXPECT_EQ(second.texts, (std::vector<QString>{QStringLiteral("nowe")}));
}

TEST(ModernTranscriber, OutputCapacityIsTheScaledLengthPlusSixteen)
{
    // The length is frames * analyzerRate / bufferRate, cut to a whole number before 16 is added:
    // 4800 * 16000 / 44100 is 1741.49, giving 1741 + 16 = 1757. A zero rate or zero frames gives
    // 0, without the extra 16.
    struct Case {
        double analyzerRate, bufferRate;
        int frames, capacity;
    } cases[] = {
        {16000, 48000, 1024, 357}, // 341 + 16
        {16000, 44100, 4800, 1757}, {48000, 16000, 1024, 3088}, {16000, 16000, 1, 17},
        {16000, 0, 1024, 0},        {16000, 48000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModernTranscriber::outputCapacity(c.analyzerRate, c.bufferRate, c.frames), c.capacity)
            << c.analyzerRate << " " << c.bufferRate << " " << c.frames;
}

TEST(ModernTranscriber, KeepsOneConverterPerIncomingFormat)
{
    Started s;
    // The analyzer's own format passes through untouched.
    s.transcriber->feed(floatBuffer(16000, 1, 1600));
    EXPECT_EQ(s.converters.made, 0);
    EXPECT_EQ(s.session().fedBuffers, 1);

    s.transcriber->feed(floatBuffer(48000, 1, 1024));
    s.transcriber->feed(floatBuffer(48000, 1, 1024));
    // The second 48 kHz buffer reuses the first one's converter, hence one made but two
    // conversions. The fed count is the untouched buffer plus these two.
    EXPECT_EQ(s.converters.made, 1);
    ASSERT_TRUE(s.converters.last);
    EXPECT_EQ(s.converters.last->conversions, 2);
    EXPECT_EQ(s.converters.last->lastCapacity, 357);
    EXPECT_EQ(s.session().fedBuffers, 3);

    // A third format replaces the converter.
    s.transcriber->feed(floatBuffer(44100, 2, 4800));
    EXPECT_EQ(s.converters.made, 2);
    // `last` now points to the new converter, so the checks from here on concern the 44.1 kHz
    // stereo one.
    EXPECT_EQ(s.converters.last->inputFormat(),
              (AudioStreamFormat{44100, 2, AudioStreamFormat::Sample::Float32, false}));
    EXPECT_EQ(s.converters.last->lastCapacity, 1757);
    EXPECT_EQ(s.session().fedBuffers, 4);
    EXPECT_EQ(s.transcriber->convertersMade(), 2);

    // A failed conversion drops that buffer only.
    s.converters.last->failNext = true;
    // The failure applies to one conversion. This buffer is lost and the count stays at 4, while
    // the next one goes through the same converter and makes it 5.
    s.transcriber->feed(floatBuffer(44100, 2, 4800));
    EXPECT_EQ(s.session().fedBuffers, 4);
    s.transcriber->feed(floatBuffer(44100, 2, 4800));
    EXPECT_EQ(s.session().fedBuffers, 5);
    // So does a buffer too short to give one output frame.
    s.transcriber->feed(floatBuffer(44100, 2, 1));
    // One frame at 44.1 kHz is about 0.36 of a frame at 16 kHz, so there is nothing to pass on.
    EXPECT_EQ(s.session().fedBuffers, 5);
}

TEST(ModernTranscriber, DropsBuffersItCannotConvertOrHasNoFormatFor)
{
    {
        Started s;
        s.converters.refuse = true;
        s.transcriber->feed(floatBuffer(48000, 1, 1024));
        s.transcriber->feed(floatBuffer(48000, 1, 1024));
        EXPECT_EQ(s.session().fedBuffers, 0);
        // A refusal is not remembered: the next buffer of the same format asks the factory again
        // and gets through.
        s.converters.refuse = false;
        s.transcriber->feed(floatBuffer(48000, 1, 1024));
        EXPECT_EQ(s.session().fedBuffers, 1);
    }
    {
        // Without a target format the start still succeeds, but even the 16 kHz mono buffer that
        // elsewhere passes untouched is dropped, and the factory is never asked.
        Started s(std::nullopt);
        EXPECT_TRUE(logText().contains(QStringLiteral("MODERN analyzer started fmt=0.0Hz")));
        s.transcriber->feed(floatBuffer(16000, 1, 1600));
        s.transcriber->feed(floatBuffer(48000, 1, 1024));
        EXPECT_EQ(s.session().fedBuffers, 0);
        EXPECT_EQ(s.converters.made, 0);
    }
}

TEST(ModernTranscriber, StopFinishesTheInputAndDropsEverythingAfter)
{
    Started s;
    s.transcriber->feed(floatBuffer(16000, 1, 1600));
    bool stopped = false;
    s.transcriber->stop([&] { stopped = true; });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(s.session().finished);
    EXPECT_FALSE(s.transcriber->acceptsAudio());
    // One buffer that would pass straight through and one that would need a converter, so both
    // routes are shown to be closed. The count stays at the 1 from before the stop.
    s.transcriber->feed(floatBuffer(16000, 1, 1600));
    s.transcriber->feed(floatBuffer(48000, 1, 1024));
    EXPECT_EQ(s.session().fedBuffers, 1);
    // A second stop is harmless.
    bool again = false;
    // The second call must still run its callback, or a caller waiting for it would hang.
    s.transcriber->stop([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST(ModernTranscriber, StartWithoutPrepareDoesNothing)
{
    FakeSpeechAnalyzer analyzer;
    VirtualClock clock;
    auto t = ModernTranscriber::make(analyzer, clock);
    bool done = false;
    // `done` turns true only if the callback runs without an error, so a start with nothing
    // prepared counts as a success although no session is made.
    t->start([&](std::optional<QString> e) { done = !e; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(analyzer.sessions.empty());
    // Nothing is checked afterwards; the call only has to return without a session to feed.
    t->feed(floatBuffer(16000, 1, 160));
}

TEST(ModernTranscriber, PreparesTheModelOrSaysWhyNot)
{
    struct Case {
        const char* name;
        // Locales match whatever their separator or letter case: "pl_PL" and "pl_pl" both count as
        // pl-PL in the second case.
        QStringList supported, installed;
        // Whether the analyzer hands out an installation to run. With none and no request error
        // there is nothing to download, and prepare reports ready at once, still logging both the
        // start and the done line.
        bool withInstallation;
        // Fails the request for an installation, before any download exists. `downloadError`
        // instead arrives when a running download completes.
        std::optional<QString> requestError;
        std::optional<QString> downloadError;
        bool ready;
        std::optional<QString> error;
        std::vector<const char*> logLines;
        std::vector<const char*> absentLines;
    } cases[] = {
        {"unsupported",
         {QStringLiteral("en-US"), QStringLiteral("de-DE")},
         {},
         false,
         {},
         {},
         false,
         {},
         {"MODERN locale pl-PL unsupported (supported: [\"en-US\", \"de-DE\"])"},
         {"MODERN model download"}},
        {"installed (other spelling)",
         {QStringLiteral("pl_PL")},
         {QStringLiteral("pl_pl")},
         false,
         {},
         {},
         true,
         {},
         {},
         {"MODERN model download"}},
        {"nothing to install",
         {QStringLiteral("pl-PL")},
         {},
         false,
         {},
         {},
         true,
         {},
         {"MODERN model download start", "MODERN model download done"},
         {}},
        {"request fails",
         {QStringLiteral("pl-PL")},
         {},
         false,
         QStringLiteral("no network"),
         {},
         false,
         QStringLiteral("no network"),
         {"MODERN model download start"},
         {"MODERN model download done"}},
        {"download fails",
         {QStringLiteral("pl-PL")},
         {},
         true,
         {},
         QStringLiteral("disk full"),
         false,
         QStringLiteral("disk full"),
         {"MODERN model download start"},
         {"MODERN model download done"}},
        {"download succeeds",
         {QStringLiteral("pl-PL")},
         {},
         true,
         {},
         {},
         true,
         {},
         {"MODERN model download start", "MODERN model download done"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty log, since the lines of an earlier case would break the checks
        // for absent ones.
        SyncLog::reset();
        FakeSpeechAnalyzer analyzer;
        analyzer.supported = c.supported;
        analyzer.installed = c.installed;
        analyzer.installationRequestError = c.requestError;
        if (c.withInstallation)
            analyzer.installation = std::make_shared<FakeAssetInstallation>();
        VirtualClock clock;
        auto t = ModernTranscriber::make(analyzer, clock);
        std::vector<double> progress;
        Outcome outcome;
        t->prepare([&](double f) { progress.push_back(f); },
                   [&](bool ready, std::optional<QString> e) {
                       outcome = {true, ready, e};
                   });
        if (c.withInstallation) {
            // With a download running, the outcome must wait until the installation completes.
            EXPECT_FALSE(outcome.called);
            // Reported at once, then every 0.3 s while the download runs.
            analyzer.installation->fraction = 0.1;
            clock.advance(0.3);
            analyzer.installation->fraction = 0.379;
            clock.advance(0.3);
            // 0.0 comes from prepare itself, 0.1 from the poll at 0.3 s and 0.379 from the one at
            // 0.6 s, passed on unrounded.
            EXPECT_EQ(progress, (std::vector<double>{0.0, 0.1, 0.379}));
            analyzer.installation->complete(c.downloadError);
            // Long enough for ten more polls. None comes, no timer is left on the clock, and even
            // a successful download adds no closing 1.0.
            clock.advance(3);
            EXPECT_EQ(progress.size(), 3u) << "the poll stops with the download";
            EXPECT_EQ(clock.pendingCount(), 0);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        ASSERT_TRUE(outcome.called);
        EXPECT_EQ(outcome.ready, c.ready);
        EXPECT_EQ(outcome.error, c.error);
        const QString log = logText();
        for (const char* line : c.logLines)
            EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
        for (const char* line : c.absentLines)
            EXPECT_FALSE(log.contains(QString::fromUtf8(line))) << line;
    }
}

TEST(ModernTranscriber, AnalyzerStartErrorIsPassedOn)
{
    FakeSpeechAnalyzer analyzer;
    analyzer.sessionStartError = QStringLiteral("analyzer busy");
    VirtualClock clock;
    auto t = ModernTranscriber::make(analyzer, clock);
    // The outcome is ignored, but the call is needed: without it start would report success and
    // never reach the session's error.
    t->prepare({}, [](bool, std::optional<QString>) {});
    std::optional<QString> error;
    t->start([&](std::optional<QString> e) { error = e; });
    EXPECT_EQ(error, QStringLiteral("analyzer busy"));
    // A failed start must leave the transcriber closed to audio, and the started line is logged
    // only when the session really began.
    EXPECT_FALSE(t->acceptsAudio());
    EXPECT_FALSE(logText().contains(QStringLiteral("MODERN analyzer started")));
}
