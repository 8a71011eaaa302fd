// A live session on the newer analyzer: its start and status texts, the text it gives the
// matcher, its fallbacks to the older recogniser, and the mended faults (a stop while the
// model is prepared, an analyzer left behind by a failed audio start).
#include "Wersum/EngineFixture.h"

#include "Script/TranscriptCollector.h"
#include "Script/VoiceCommandSpotter.h"
#include "Speech/FakeSpeechAnalyzer.h"

using SpeechSyncAnalyzer = EngineFixture;

TEST_F(SpeechSyncAnalyzer, RunsOnTheAnalyzerAndFollowsItsText)
{
    engine->start();
    settle();
    ASSERT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->usingModern());
    EXPECT_EQ(engine->status(), QStringLiteral("Słucham (SpeechAnalyzer, on-device pl-PL)"));
    // No task on the older recogniser: the two must not listen side by side.
    EXPECT_TRUE(recognizer.tasks.empty());
    auto session = analyzer.lastSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->options.contextualText, kScript);
    EXPECT_FALSE(session->options.contextualStrings.isEmpty()) << "the spoken commands are to be heard too";
    EXPECT_EQ(session->options.contextualStrings, VoiceCommandSpotter::phrases());

    // The microphone's blocks reach the analyzer (48 kHz float, converted to its 16 kHz).
    EXPECT_EQ(pushMic(), 1);
    pushMic();
    EXPECT_EQ(session->fedBuffers, 2);

    // The final result holds the first six words and the volatile one only the six after them, so
    // the engine has to join the two to arrive at heard(12).
    session->finalResult(heard(6));
    session->volatileResult(kScript.split(' ').mid(6, 6).join(' '));
    settle();
    // lastHeard() keeps just the last 80 characters of the joined text.
    EXPECT_EQ(engine->lastHeard(), heard(12).right(80));
    EXPECT_GT(engine->progress(), 0.2);
    // Twelve words were heard and the position must be past the tenth. The final result alone ends
    // at the sixth, so this also proves that volatile words move the position.
    EXPECT_GT(engine->charIndex(), heard(10).size());

    const QString l = log();
    EXPECT_TRUE(l.contains(QStringLiteral("MODERN analyzer started fmt=16000.0Hz")));
    EXPECT_TRUE(l.contains(QStringLiteral("backend=modern")));

    engine->stop();
    // There is no settle() after stop(): the state and the status must be right as soon as it
    // returns.
    EXPECT_FALSE(engine->usingModern());
    EXPECT_EQ(engine->status(), QStringLiteral("Zatrzymano"));
    EXPECT_TRUE(session->finished);
    // A block that arrives after the stop must not reach the finished session, so the count stays
    // at 2.
    pushMic();
    EXPECT_EQ(session->fedBuffers, 2);
}

TEST_F(SpeechSyncAnalyzer, FallsBackToTheOlderRecognizer)
{
    // Each case breaks the newer path at a different point. sessionMade tells how far it got: only
    // the analyzer that fails to start had a session made, the others gave up before that.
    struct Case {
        const char* name;
        std::function<void(FakeSpeechAnalyzer&, Settings&)> arrange;
        std::vector<const char*> lines;
        bool sessionMade;
    } cases[] = {
        {"Polish unsupported",
         [](FakeSpeechAnalyzer& a, Settings&) { a.supported = {QStringLiteral("en-US")}; },
         {"MODERN locale pl-PL unsupported (supported: [\"en-US\"])", "MODERN unsupported -> legacy"},
         false},
        {"model request fails",
         [](FakeSpeechAnalyzer& a, Settings&) {
             // With no model installed the engine has to ask for one, and that request is what
             // fails.
             a.installed.clear();
             a.installationRequestError = QStringLiteral("brak sieci");
         },
         {"MODERN model download start", "MODERN-FAIL brak sieci -> legacy"},
         false},
        {"analyzer does not start",
         [](FakeSpeechAnalyzer& a, Settings&) { a.sessionStartError = QStringLiteral("zajęty"); },
         {"MODERN-FAIL zajęty -> legacy"},
         true},
        {"forceLegacy",
         [](FakeSpeechAnalyzer&, Settings& s) { s.setBool(QStringLiteral("forceLegacy"), true); },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, fake, setting, tasks and engine are all renewed for each case; otherwise a line or
        // a task left by the case before could satisfy the checks.
        SyncLog::reset();
        analyzer = FakeSpeechAnalyzer{};
        settings.remove(QStringLiteral("forceLegacy"));
        // Arranged before the engine is made and started, so the whole start sees the changed fake
        // and settings.
        c.arrange(analyzer, settings);
        recognizer.tasks.clear();
        makeEngine();
        engine->start();
        settle();
        EXPECT_TRUE(engine->isRunning());
        EXPECT_FALSE(engine->usingModern());
        EXPECT_EQ(engine->status(), QStringLiteral("Słucham (legacy, on-device pl-PL)"));
        EXPECT_EQ(recognizer.tasks.size(), 1u);
        EXPECT_EQ(!analyzer.sessions.empty(), c.sessionMade);
        const QString l = log();
        // forceLegacy lists no lines, so this loop checks nothing for it; the missing session and
        // the line below cover that case.
        for (const char* line : c.lines)
            EXPECT_TRUE(l.contains(QString::fromUtf8(line))) << line << "\n" << l.toStdString();
        EXPECT_TRUE(l.contains(QStringLiteral("LEGACY started firstStart=true")));
        engine->stop();
    }
}

TEST_F(SpeechSyncAnalyzer, ShowsTheDownloadAndHonoursAStopMeanwhile)
{
    analyzer.installed.clear();
    // The test keeps its own hold on the installation, so it can move the fraction and complete it
    // while the engine waits.
    analyzer.installation = std::make_shared<FakeAssetInstallation>();
    engine->start();
    settle();
    EXPECT_EQ(engine->status(), QStringLiteral("Pobieram model pl-PL: 0%"));
    analyzer.installation->fraction = 0.379;
    // The new fraction shows only once the clock has moved on, and 0.3 s is enough for that.
    clock.advance(0.3);
    settle();
    // The percentage is cut, not rounded: 0.379 gives 37, not 38.
    EXPECT_EQ(engine->status(), QStringLiteral("Pobieram model pl-PL: 37%"));
    EXPECT_FALSE(engine->isRunning());

    engine->stop();
    EXPECT_EQ(engine->status(), QStringLiteral("Zatrzymano"));
    analyzer.installation->fraction = 1.0;
    analyzer.installation->complete();
    settle();
    // One more second gives a progress check left over from the download the chance to run; it
    // must not replace the stopped status or start a session.
    clock.advance(1);
    settle();
    // The download finished after the stop: no session starts, nothing listens.
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->usingModern());
    EXPECT_TRUE(analyzer.sessions.empty());
    // The stop must not be taken for a failed download either, which would have started the older
    // recogniser.
    EXPECT_TRUE(recognizer.tasks.empty());
    EXPECT_EQ(engine->status(), QStringLiteral("Zatrzymano"));

    // The next start finds the model and runs.
    analyzer.installed = {QStringLiteral("pl-PL")};
    engine->start();
    settle();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->usingModern());
}

TEST_F(SpeechSyncAnalyzer, AFailedAudioStartLeavesNoAnalyzerRunning)
{
    // The analyzer's session is made before the audio starts, so when the audio fails there is
    // already a session to put away.
    audio.startError = QStringLiteral("urządzenie zajęte");
    engine->start();
    settle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->usingModern());
    EXPECT_EQ(engine->status(), QStringLiteral("Nie udało się uruchomić audio: urządzenie zajęte"));
    auto session = analyzer.lastSession();
    ASSERT_TRUE(session);
    // Both flags are needed: the session is ended and its remaining work is dropped as well.
    EXPECT_TRUE(session->finished);
    EXPECT_TRUE(session->cancelled);
}

TEST_F(SpeechSyncAnalyzer, EachSessionSpotsCommandsFromItsOwnStart)
{
    // Both rounds use the same engine and say the same words, so anything the first round left in
    // the command spotter would make the second look already handled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        engine->start();
        settle();
        ASSERT_TRUE(engine->usingModern());
        // A volatile result is enough to trigger a command; no final one follows here.
        analyzer.lastSession()->volatileResult(QStringLiteral("tekstor nagrywaj"));
        settle();
        // Exactly one more command per round: a missed one and one reported twice both fail.
        EXPECT_EQ(commands.size(), size_t(round + 1));
        engine->stop();
        settle();
    }
    EXPECT_EQ(commands, (std::vector<VoiceCommand>{VoiceCommand::zacznijNagrywanie, VoiceCommand::zacznijNagrywanie}));
}

// Every session's words reach the subtitles, however long the session before it talked.
TEST_F(SpeechSyncAnalyzer, EachSessionsWordsReachTheSubtitles)
{
    TranscriptCollector collector(clock);
    engine->setTranscript(&collector);
    // The longer text comes first on purpose. If the engine still counted the 8 words of the first
    // session, the 3 of the second would all look already delivered.
    const QString texts[] = {heard(8), heard(3)};
    qsizetype before = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        engine->start();
        settle();
        ASSERT_TRUE(engine->usingModern());
        analyzer.lastSession()->volatileResult(text);
        settle();
        // The history grows across sessions, so only the difference counts: 8 - 0 in the first
        // round, then 11 - 8 = 3.
        EXPECT_EQ(collector.history().size() - before, text.split(' ').size());
        before = collector.history().size();
        engine->stop();
        settle();
    }
}
