// The replay of a recording through the engine, on both back-ends: a generated WAV read in
// 4,800-frame blocks at twice real time on the virtual clock, its log, its end, its failures,
// and that nothing but the file reaches its recogniser and no command in it fires.
#include "WavFile.h"
#include "Wersum/EngineFixture.h"

#include "Media/FakeMedia.h"
#include "Speech/FakeSpeechAnalyzer.h"

#include <QFile>

namespace {
// Replays generated recordings through the engine of the base fixture, with the recogniser, the
// analyzer and the microphone faked. A test picks the back-end through the forceLegacy setting,
// starts the replay and moves virtual time with run(), then plays the recogniser's part by
// delivering results by hand. The older back-end ends after its last result, an error or a
// timeout, so those tests must supply one of them; with the analyzer the replay ends after the
// tail.
class SpeechSyncReplay : public EngineFixture {
public:
    QString makeWav(double seconds = 10, int rate = 48000)
    {
        // The same path is written on each call, so a replay has to be over before the next file
        // is made. The space in the name shows up in the log lines that tests compare.
        const QString path = TestSupport::home() + QStringLiteral("/take 1.wav");
        // An EXPECT and not an ASSERT, because ASSERT can be used only in functions that return
        // void.
        EXPECT_TRUE(WavFile::write(path, rate, 1, int64_t(seconds * rate),
                                   [rate](int64_t i, int) { return WavFile::sine(i, rate, 220, 0.3); }));
        return path;
    }

    // Moves time in small steps so every pause and the tail fall where they should.
    void run(double seconds)
    {
        // Adding 0.5 rounds to the nearest step; plain truncation could lose one when the division
        // lands just below a whole number.
        const int steps = int(seconds / 0.01 + 0.5);
        for (int i = 0; i < steps; ++i) {
            // Settling after each 10 ms lets work that comes due schedule its next pause before
            // time goes on. One big step could bunch the blocks together.
            clock.advance(0.01);
            settle();
        }
    }

    // Has to be set before startReplay(), but may be set after the engine was made.
    void useLegacy() { settings.setBool(QStringLiteral("forceLegacy"), true); }
};
} // namespace

TEST_F(SpeechSyncReplay, LegacyReadsTheFileInBlocksAtTwiceRealTime)
{
    useLegacy();
    // Written so that the test can later see that the replay emptied the log.
    SyncLog::log(QStringLiteral("an earlier line"));
    engine->startReplay(makeWav());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->status(), QStringLiteral("Replay (legacy)…"));
    auto task = recognizer.lastTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->request->contextualText, kScript);
    EXPECT_EQ(task->request->appendedCount(), 1) << "the first block goes at once";

    run(2.5);
    // The first block at 0 s and fifty more in 2.5 s. The file has 480,000 frames, which is 100
    // blocks, and takes 5 s to read.
    EXPECT_EQ(task->request->appendedCount(), 51); // a block every 0.05 s
    run(2.5);
    EXPECT_EQ(task->request->appendedCount(), 100); // all of the 10 s file
    EXPECT_TRUE(engine->isRunning()) << "the 2-s tail";
    task->partial(heard(8));
    settle();
    EXPECT_GT(engine->progress(), 0.1);
    // Together with the next step this brackets the end of the 2 s tail: after 1.9 s the replay
    // still runs, after 2.1 s the audio has been ended.
    run(1.9);
    EXPECT_TRUE(engine->isRunning());
    run(0.2);
    EXPECT_TRUE(task->request->audioEnded());
    EXPECT_FALSE(task->isCancelled()) << "the recogniser may still deliver its last result";
    EXPECT_TRUE(engine->isRunning()) << "the replay ends with the recogniser's last result";
    EXPECT_FALSE(log().contains(QStringLiteral("REPLAY-DONE")));
    // The last result is what ends the replay here, not the end of the audio.
    task->finalResult(heard(12));
    settle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->status(), QStringLiteral("Replay zakończony"));
    EXPECT_FALSE(engine->replayInProgress());

    const QString l = log();
    EXPECT_TRUE(l.startsWith(QStringLiteral("[")));
    EXPECT_FALSE(l.contains(QStringLiteral("an earlier line"))) << "the log is emptied";
    const QStringList lines = l.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("REPLAY start take 1.wav"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().contains(QString::asprintf("REPLAY-DONE progress=%.3f", engine->progress())))
        << lines.last().toStdString();
}

TEST_F(SpeechSyncReplay, AnOlderRecogniserThatNeverAnswersEndsTheReplayAfterThirtySeconds)
{
    for (bool withError : {false, true}) {
        SCOPED_TRACE(withError ? "ends with an error" : "never answers");
        useLegacy();
        engine->startReplay(makeWav(1));
        auto task = recognizer.lastTask();
        // One second of sound is ten blocks, read in 0.5 s, followed by 2 s of tail.
        run(2.5); // the file and its tail
        ASSERT_TRUE(task->request->audioEnded());
        ASSERT_TRUE(engine->isRunning());
        if (withError) {
            task->error(QStringLiteral("No speech detected"));
            settle();
        } else {
            // Just short of the thirty-second limit the replay still waits; the next 0.2 s pass
            // it.
            run(29.9);
            EXPECT_TRUE(engine->isRunning());
            run(0.2);
        }
        EXPECT_FALSE(engine->isRunning());
        EXPECT_TRUE(log().contains(QStringLiteral("REPLAY-DONE progress=0.000")));
        // After an early error the thirty-second timer must be gone as well, or it could fire into
        // a later replay.
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}

TEST_F(SpeechSyncReplay, ModernFeedsTheAnalyzerAndEndsAfterItsLastWords)
{
    engine->startReplay(makeWav(1.0));
    EXPECT_EQ(engine->status(), QStringLiteral("Replay: take 1.wav"));
    // Unlike the older back-end, this one starts in queued work, so it runs only after settle().
    EXPECT_FALSE(engine->isRunning()) << "the analyzer is prepared first";
    settle();
    ASSERT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->usingModern());
    EXPECT_EQ(engine->status(), QStringLiteral("Replay (SpeechAnalyzer)…"));
    EXPECT_TRUE(recognizer.tasks.empty());
    auto session = analyzer.lastSession();
    ASSERT_TRUE(session);
    run(0.5);
    // 48 kHz blocks, converted to the analyzer's 16 kHz by the FFmpeg converter.
    EXPECT_EQ(session->fedBuffers, 10);
    session->finalResult(heard(10));
    settle();
    // Kept here to show that ending the input does not move the position: the closing log line
    // must give the same number.
    const double progress = engine->progress();
    EXPECT_GT(progress, 0.2);
    EXPECT_FALSE(session->finished);
    run(2.1);
    EXPECT_TRUE(session->finished) << "the input was ended";
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->usingModern());
    EXPECT_EQ(engine->status(), QStringLiteral("Replay zakończony"));
    EXPECT_TRUE(log().contains(QString::asprintf("REPLAY-DONE progress=%.3f", progress)));
}

TEST_F(SpeechSyncReplay, CommandsInTheRecordingFireNothing)
{
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        settings.setBool(QStringLiteral("forceLegacy"), legacy);
        commands.clear();
        // The prompter screen that the replay shows wants commands.
        engine->setCommandListening(true);
        settle();
        // Counted after the command stream has opened its own task, so that one is not mistaken
        // for a task of the replay.
        const size_t tasksBefore = recognizer.tasks.size();
        engine->startReplay(makeWav(1.0));
        settle();
        ASSERT_TRUE(engine->isRunning());
        // The commands stand between two passages of the script, so the position has to follow the
        // words around them while the commands are ignored.
        const QString spoken
            = heard(5) + QStringLiteral(" tekstor nagrywaj tekstor stop ") + kScript.split(' ').mid(5, 5).join(' ');
        if (legacy) {
            auto task = recognizer.lastTask();
            task->partial(spoken);
            settle();
            // The reading takes 0.5 s and the tail 2 s; the remaining 0.1 s is margin.
            run(2.6);
            // The last result, after the file's end: still the replay's, still no command.
            task->finalResult(spoken + QStringLiteral(" tekstor dalej"));
            settle();
            EXPECT_FALSE(engine->isRunning());
        } else {
            analyzer.lastSession()->volatileResult(spoken);
            settle();
            run(2.6);
            EXPECT_FALSE(engine->isRunning());
        }
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(log().contains(QStringLiteral("GLOS komenda")));
        EXPECT_GT(engine->progress(), 0.1) << "the position follows the words";
        // No command stream listened beside the replay; it listens again now.
        EXPECT_TRUE(engine->hasCommandTask());
        // The older back-end uses one task for the replay and one for the command stream that
        // reopens. With the analyzer only the command stream needs a new task from this
        // recogniser.
        EXPECT_EQ(recognizer.tasks.size(), tasksBefore + (legacy ? 2u : 1u));
        // Turned off so that the command below can be heard only by the live session.
        engine->setCommandListening(false);

        // A live session afterwards acts on commands again.
        engine->start();
        settle();
        ASSERT_TRUE(engine->isRunning());
        if (legacy)
            recognizer.lastTask()->partial(QStringLiteral("tekstor nagrywaj"));
        else
            analyzer.lastSession()->volatileResult(QStringLiteral("tekstor nagrywaj"));
        settle();
        EXPECT_EQ(commands, (std::vector<VoiceCommand>{VoiceCommand::zacznijNagrywanie}));
        engine->stop();
        settle();
    }
}

TEST_F(SpeechSyncReplay, TheMicrophoneStaysAwayFromTheReplaysRecogniser)
{
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        settings.setBool(QStringLiteral("forceLegacy"), legacy);
        engine->startMonitor();
        settle();
        ASSERT_EQ(audio.runningEngines(), 1);
        engine->startReplay(makeWav(1.0));
        // Checked before settle(), so the microphone is stopped within startReplay() itself.
        EXPECT_EQ(audio.runningEngines(), 0) << "the replay stops the microphone";
        settle();
        ASSERT_TRUE(engine->isRunning());
        // Whatever brings the tap back (the flow guard rebuilds it after 3 s without audio).
        engine->setExternalFeed(true);
        engine->setExternalFeed(false);
        // Turning the external feed on and off returns the engine to its own tap, which gives a
        // live microphone in the middle of the replay. Without it the checks below would pass for
        // lack of any sound.
        ASSERT_EQ(audio.runningEngines(), 1);
        if (legacy) {
            auto request = recognizer.lastTask()->request;
            const int before = request->appendedCount();
            // The result of 1 shows that a tap did take the buffer, so the unchanged count means
            // that the engine kept it from the request.
            EXPECT_EQ(pushMic(), 1);
            pushMic();
            EXPECT_EQ(request->appendedCount(), before);
            run(0.1);
            EXPECT_EQ(request->appendedCount(), before + 2) << "the file's blocks go on";
            run(3);
            // The older recogniser has to answer before the replay can end; the analyzer branch
            // needs no such step.
            recognizer.lastTask()->finalResult(QString());
        } else {
            auto session = analyzer.lastSession();
            const int before = session->fedBuffers;
            pushMic();
            pushMic();
            EXPECT_EQ(session->fedBuffers, before);
            run(0.1);
            EXPECT_EQ(session->fedBuffers, before + 2);
        }
        run(3);
        ASSERT_FALSE(engine->isRunning());
        // The tap is up again, so it is stopped to let the next round start from a silent engine.
        engine->stopMonitor();
    }
}

TEST_F(SpeechSyncReplay, NeitherTheFlowGuardNorTheWatchdogActsDuringAReplay)
{
    useLegacy();
    engine->startMonitor();
    settle();
    ASSERT_EQ(audio.runningEngines(), 1);
    const int enginesBefore = audio.enginesMade;
    // Twenty seconds of sound take 10 s to read, so the replay is still reading after the 9.5 s
    // that this test runs.
    engine->startReplay(makeWav(20));
    ASSERT_TRUE(engine->isRunning());
    auto task = recognizer.lastTask();
    // No microphone audio for 9 s: the guard would rebuild the tap after 3 s.
    run(9);
    EXPECT_EQ(audio.enginesMade, enginesBefore);
    // The microphone was stopped by the replay and has stayed stopped, so the guard did not
    // rebuild it.
    EXPECT_EQ(audio.runningEngines(), 0);
    // Loud sound on a microphone with no result for 9 s: the watchdog would restart recognition.
    engine->setExternalFeed(true);
    engine->setExternalFeed(false);
    static std::vector<float> loud(1024, 0.9f);
    const PcmView v = PcmView::monoFloat(loud.data(), 1024);
    for (int i = 0; i < 5; ++i)
        audio.push(v);
    settle();
    run(0.5);
    // The same task object is still the last one, which rules out a restart that the log might not
    // show.
    EXPECT_EQ(recognizer.lastTask(), task);
    EXPECT_FALSE(task->isCancelled());
    const QString l = log();
    EXPECT_FALSE(l.contains(QStringLiteral("FLOW-GUARD"))) << l.toStdString();
    EXPECT_FALSE(l.contains(QStringLiteral("WATCHDOG"))) << l.toStdString();
    engine->stop();
}

TEST_F(SpeechSyncReplay, AStopHalfWayStillEndsTheReplay)
{
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        settings.setBool(QStringLiteral("forceLegacy"), legacy);
        engine->startReplay(makeWav(10));
        settle();
        ASSERT_TRUE(engine->isRunning());
        // Reading the file would take 5 s, so the stop comes while blocks are still being fed.
        run(1);
        if (legacy)
            recognizer.lastTask()->partial(heard(4));
        else
            analyzer.lastSession()->volatileResult(heard(4));
        settle();
        // Taken before the stop, because the closing line has to report the position reached and
        // not a reset one.
        const double progress = engine->progress();
        engine->stop();
        settle();
        EXPECT_FALSE(engine->isRunning());
        EXPECT_EQ(engine->status(), QStringLiteral("Replay zakończony"));
        const QString l = log();
        EXPECT_TRUE(l.contains(QStringLiteral("STOP")));
        EXPECT_TRUE(l.contains(QString::asprintf("REPLAY-DONE progress=%.3f", progress))) << l.toStdString();
        EXPECT_FALSE(engine->replayInProgress());
        EXPECT_EQ(clock.pendingCount(), 0) << "no pause or tail is left waiting";
    }
}

TEST_F(SpeechSyncReplay, StartsNothingWhileASessionRuns)
{
    useLegacy();
    engine->start();
    settle();
    ASSERT_TRUE(engine->isRunning());
    const QString before = log();
    engine->startReplay(makeWav(1));
    settle();
    // An untouched log shows that the call gave up before emptying it, so the running session
    // keeps its earlier lines.
    EXPECT_EQ(log(), before);
    EXPECT_EQ(engine->status(), QStringLiteral("Słucham (legacy, on-device pl-PL)"));
    EXPECT_EQ(recognizer.tasks.size(), 1u);
    EXPECT_FALSE(engine->replayInProgress());
}

TEST_F(SpeechSyncReplay, ReportsWhatKeepsItFromRunning)
{
    // An empty file field means a generated one-second recording. The readsFile field is true
    // where the replay is expected to run in spite of the obstacle, which here is the fallback to
    // the older recogniser.
    struct Case {
        const char* name;
        std::function<void(SpeechSyncReplay&)> arrange;
        QString file;
        QString status;
        std::vector<const char*> lines;
        bool readsFile;
    } cases[] = {
        {"file missing",
         [](SpeechSyncReplay& t) { t.useLegacy(); },
         QStringLiteral("/nowhere/gone.m4a"),
         QStringLiteral("Replay zakończony"),
         // The path and the reader's reason, so the log says which file and why.
         {"REPLAY start gone.m4a", "REPLAY cannot open file /nowhere/gone.m4a: not a file",
          "REPLAY-DONE progress=0.000"},
         false},
        {"older recogniser unavailable",
         [](SpeechSyncReplay& t) {
             t.useLegacy();
             t.recognizer.available = false;
         },
         {},
         QStringLiteral("Rozpoznawanie pl-PL niedostępne."),
         {"REPLAY start take 1.wav"},
         false},
        {"analyzer fails to start",
         [](SpeechSyncReplay& t) { t.analyzer.sessionStartError = QStringLiteral("zajęty"); },
         {},
         QStringLiteral("Replay błąd: zajęty"),
         {"REPLAY-FAIL zajęty"},
         false},
        {"model cannot be had",
         [](SpeechSyncReplay& t) {
             // With no model installed the analyzer has to ask for one, and that request fails.
             t.analyzer.installed.clear();
             t.analyzer.installationRequestError = QStringLiteral("brak sieci");
         },
         {},
         QStringLiteral("Replay błąd: brak sieci"),
         {"REPLAY-FAIL brak sieci"},
         false},
        {"Polish unsupported by the analyzer",
         [](SpeechSyncReplay& t) { t.analyzer.supported.clear(); },
         {},
         QStringLiteral("Replay (legacy)…"),
         {"REPLAY modern unsupported -> legacy"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.remove(QStringLiteral("forceLegacy"));
        // The fakes are reset by assignment, so their addresses stay the same and pointers to them
        // remain good. A fresh engine follows, so nothing from the previous case is carried over.
        recognizer = FakeSpeechRecognizer{};
        analyzer = FakeSpeechAnalyzer{};
        makeEngine();
        // Runs after the reset above, which would otherwise wipe out the arranged obstacle, and
        // before the replay starts.
        c.arrange(*this);
        engine->startReplay(c.file.isEmpty() ? makeWav(1) : c.file);
        settle();
        EXPECT_EQ(engine->status(), c.status);
        EXPECT_EQ(engine->isRunning(), c.readsFile);
        const QString l = log();
        for (const char* line : c.lines)
            EXPECT_TRUE(l.contains(QString::fromUtf8(line))) << line << "\n" << l.toStdString();
        if (!c.readsFile) {
            EXPECT_FALSE(engine->replayInProgress());
            EXPECT_FALSE(engine->usingModern());
        }
        // Long enough for the 0.5 s of reading and the 2 s tail, and for a failed replay to show
        // that nothing starts late.
        run(3);
        if (c.readsFile && !engine->usingModern())
            recognizer.lastTask()->finalResult(QString());
        settle();
        EXPECT_FALSE(engine->isRunning());
    }
}

TEST_F(SpeechSyncReplay, AStopWhileTheAnalyzerIsPreparedIsHonoured)
{
    analyzer.installed.clear();
    // An installation that stays open until complete() is called, which holds the replay in its
    // preparing stage.
    analyzer.installation = std::make_shared<FakeAssetInstallation>();
    engine->setCommandListening(true);
    settle();
    engine->startReplay(makeWav(1));
    settle();
    EXPECT_FALSE(engine->isRunning());
    // The command stream is already silenced while the analyzer is being prepared, not just once
    // the reading starts.
    EXPECT_FALSE(engine->hasCommandTask());
    engine->stop();
    // The installation finishes after the stop. The late completion must not open a session, which
    // the empty session list below confirms.
    analyzer.installation->complete();
    settle();
    run(3);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(analyzer.sessions.empty());
    // The replay had not begun to read, so it ends with the plain stop status and without a
    // REPLAY-DONE line.
    EXPECT_EQ(engine->status(), QStringLiteral("Zatrzymano"));
    EXPECT_FALSE(log().contains(QStringLiteral("REPLAY-DONE")));
    EXPECT_TRUE(engine->hasCommandTask()) << "the command stream listens again";
}

TEST_F(SpeechSyncReplay, ReadsOnItsOwnThreadWithTheRealClock)
{
    // The engine's own reading thread and the system clock: a short file ends by itself.
    settings.setBool(QStringLiteral("forceLegacy"), true);
    SpeechSync::Backends b{&recognizer, nullptr, &audio, nullptr};
    FakeAudioFileReader::Script script;
    script.frames = 4800 * 3;
    // The script is captured by value, so the factory does not depend on the local variable when
    // the engine calls it.
    b.fileReaders = [script] { return std::make_unique<FakeAudioFileReader>(script); };
    auto own = std::make_unique<SpeechSync>(b);
    own->setScript(kScript);
    own->startReplay(QStringLiteral("/virtual/take.wav"));
    ASSERT_TRUE(own->isRunning());
    // Keeps the request itself, so its count can be read without going through the recogniser
    // again.
    auto request = recognizer.lastTask()->request;
    // Three blocks are due within about 0.1 s of real time; the 3 s limit leaves room for a busy
    // machine.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return request->appendedCount() == 3; }, 3000));
    // Destroying the engine mid-tail stops its reading thread cleanly.
    own.reset();
    SUCCEED();
}
