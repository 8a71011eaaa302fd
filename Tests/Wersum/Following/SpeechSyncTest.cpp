#include "Wersum/EngineFixture.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Script/TranscriptCollector.h"
#include "Script/VoiceCommandSpotter.h"
#include "TestSupport.h"

#include "Audio/FakeAudioBackend.h"
#include "Speech/FakeSpeechRecognizer.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

namespace {

// The older recogniser's sessions: the engine has no analyzer.
class SpeechSyncTest : public EngineFixture {
public:
    SpeechSyncTest() { withAnalyzer = false; }

    // Starts a voice session and returns its task.
    std::shared_ptr<FakeRecognitionTask> startVoice()
    {
        engine->start();
        settle();
        EXPECT_TRUE(engine->isRunning());
        return recognizer.lastTask();
    }
};

} // namespace

TEST_F(SpeechSyncTest, StartOpensOneRequestAndStopEndsIt)
{
    auto task = startVoice();
    ASSERT_TRUE(task);
    EXPECT_EQ(engine->status(), "Słucham (legacy, on-device pl-PL)");
    EXPECT_TRUE(task->request->requiresOnDeviceRecognition);
    EXPECT_TRUE(task->request->shouldReportPartialResults);
    EXPECT_EQ(task->request->taskHint, RecognitionTaskHint::Dictation);
    EXPECT_EQ(task->request->contextualText, kScript) << "the script is handed to the recogniser";
    EXPECT_TRUE(task->request->contextualStrings.contains("Tekstor stop")) << "and the commands to be heard";
    EXPECT_EQ(task->request->contextualStrings, VoiceCommandSpotter::phrases()) << "all the spotter acts on";
    EXPECT_EQ(audio.runningEngines(), 1);

    engine->start(); // running: nothing at all
    settle();
    EXPECT_EQ(recognizer.tasks.size(), 1u);

    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->status(), "Zatrzymano");
    EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(task->request->audioEnded());
    EXPECT_FALSE(engine->hasSessionRequest());
    EXPECT_EQ(audio.runningEngines(), 1) << "stopping a session keeps the microphone metering";
    const QString l = log();
    EXPECT_TRUE(l.contains("=== START requested ==="));
    EXPECT_TRUE(l.contains("AUTH speech=3"));
    EXPECT_TRUE(l.contains("AUTH mic=true"));
    EXPECT_TRUE(l.contains("LEGACY started firstStart=true"));
    EXPECT_EQ(l.count("STOP"), 1);
    engine->stop(); // idle: nothing, no log line
    EXPECT_EQ(log().count("STOP"), 1);
}

// A final result restarts at once when the last restart is at least 1.5 s old; otherwise one
// deferred restart follows 2 s later.
TEST_F(SpeechSyncTest, RestartCadence)
{
    auto t1 = startVoice();
    clock.advance(3);
    t1->finalResult(heard(3));
    settle();
    ASSERT_EQ(recognizer.tasks.size(), 2u);
    auto t2 = recognizer.lastTask();
    EXPECT_TRUE(t1->isCancelled());
    EXPECT_TRUE(t1->request->audioEnded());
    EXPECT_FALSE(log().contains("odłożony"));
    EXPECT_TRUE(log().contains("LEGACY final, restart"));
    EXPECT_TRUE(log().contains("LEGACY started firstStart=false"));

    clock.advance(1);
    t2->finalResult(heard(4));
    settle();
    EXPECT_EQ(recognizer.tasks.size(), 2u);
    EXPECT_FALSE(engine->hasSessionRequest());
    EXPECT_EQ(log().count("LEGACY restart odłożony o 2 s (za częste)"), 1);
    clock.advance(1.99);
    EXPECT_EQ(recognizer.tasks.size(), 2u);
    clock.advance(0.01);
    ASSERT_EQ(recognizer.tasks.size(), 3u);
    EXPECT_TRUE(engine->hasSessionRequest());
    EXPECT_TRUE(engine->isRunning());

    // A final result together with an error restarts twice: the second ends the request the
    // first opened and, within 1.5 s, defers the next one.
    clock.advance(5);
    recognizer.lastTask()->finalWithError(heard(5), "Retry");
    settle();
    EXPECT_EQ(recognizer.tasks.size(), 4u);
    EXPECT_TRUE(recognizer.lastTask()->isCancelled());
    EXPECT_EQ(log().count("LEGACY restart odłożony o 2 s (za częste)"), 2);
    clock.advance(2);
    EXPECT_EQ(recognizer.tasks.size(), 5u);
    EXPECT_EQ(recognizer.liveTasks(), 1);

    // Stopped while a restart waits: the wait opens nothing.
    clock.advance(5);
    recognizer.lastTask()->finalResult(heard(6));
    settle();
    clock.advance(0.5);
    recognizer.lastTask()->error("No speech detected");
    settle();
    engine->stop();
    clock.advance(3);
    EXPECT_EQ(recognizer.liveTasks(), 0);
    EXPECT_FALSE(engine->hasSessionRequest());
}

TEST_F(SpeechSyncTest, ErrorAfterStopIsLoggedWithoutRestart)
{
    auto t = startVoice();
    QPointer<SpeechSync> e(engine.get());
    // Delivered by the recogniser thread just before the stop took effect.
    t->error("Connection lost");
    engine->stop();
    settle();
    EXPECT_TRUE(log().contains("LEGACY error Connection lost"));
    EXPECT_EQ(recognizer.tasks.size(), 1u);
    EXPECT_FALSE(engine->isRunning());
}

// Every result publishes the share read, the position `leadWords` tokens ahead of the matched
// word, and the last 80 characters heard.
TEST_F(SpeechSyncTest, ConsumePublishesProgressAndLeadPosition)
{
    struct Case {
        const char* name;
        std::optional<QJsonValue> lead;
        int expectedLead;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 2},
        {"text", QJsonValue("3"), 2},
        {"zero", QJsonValue(0), 0},
        {"five", QJsonValue(5), 5},
        {"past the end", QJsonValue(1000), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        if (c.lead)
            settings.setValue("leadWords", *c.lead);
        else
            settings.remove("leadWords");
        QSignalSpy charSpy(engine.get(), &SpeechSync::charIndexChanged);
        auto t = startVoice();
        t->partial(heard(8));
        settle();
        const ScriptMatcher& m = engine->matcher();
        ASSERT_GT(m.cursor, 0);
        const int target = std::min(m.cursor + c.expectedLead, int(m.tokens().size()) - 1);
        EXPECT_EQ(engine->charIndex(), m.startChar().at(target));
        EXPECT_DOUBLE_EQ(engine->progress(), m.progressFraction());
        EXPECT_GT(engine->progress(), 0);
        EXPECT_EQ(engine->lastHeard(), heard(8));
        EXPECT_GE(charSpy.count(), 1);
        engine->stop();
    }
}

TEST_F(SpeechSyncTest, LastHeardKeepsTheLastEightyCharacters)
{
    auto t = startVoice();
    const QString text = kScript + QStringLiteral(" zażółć gęślą jaźń");
    t->partial(text);
    settle();
    EXPECT_EQ(engine->lastHeard().size(), 80); // no surrogate pairs in this text
    EXPECT_TRUE(text.endsWith(engine->lastHeard()));
}

// The pace counts script tokens per minute over the last 30 s, once the samples span 5 s.
TEST_F(SpeechSyncTest, PaceOverTheLastThirtySeconds)
{
    auto t = startVoice();
    t->partial(heard(4));
    settle();
    const int c0 = engine->matcher().cursor;
    EXPECT_EQ(engine->wpm(), 0);
    clock.advance(3);
    t->partial(heard(8));
    settle();
    EXPECT_EQ(engine->wpm(), 0) << "samples span less than 5 s";
    clock.advance(3);
    t->partial(heard(14));
    settle();
    const int c2 = engine->matcher().cursor;
    ASSERT_GT(c2, c0);
    EXPECT_EQ(engine->wpm(), int((c2 - c0) / 6.0 * 60.0));
    const int before = engine->wpm();
    // Samples older than 30 s fall out; a single fresh sample keeps the last pace.
    clock.advance(40);
    t->partial(heard(15));
    settle();
    EXPECT_EQ(engine->wpm(), before);
    // A rewind makes the pace negative: it shows 0.
    clock.advance(6);
    engine->resetPosition();
    t->partial(kScript.split(' ').mid(0, 3).join(' ') + " xx");
    settle();
    clock.advance(0.1);
    EXPECT_EQ(engine->matcher().cursor < c2, true);
    t->partial(kScript.split(' ').mid(0, 2).join(' ') + " yy zz");
    settle();
    EXPECT_EQ(engine->wpm(), 0);
}

// Speech and microphone are always granted on Linux; the engine still asks, as the platform's
// flow has it, so a backend that refuses gets the statuses the user reads.
TEST_F(SpeechSyncTest, FailureStatuses)
{
    struct Case {
        const char* name;
        std::function<void(SpeechSyncTest&)> arrange;
        const char* status;
        const char* logLine;
    };
    const Case cases[] = {
        {"speech refused", [](SpeechSyncTest& t) { t.recognizer.authorization = SpeechAuthorization::Denied; },
         "Brak zgody na rozpoznawanie mowy (Ustawienia > Prywatność).", "AUTH speech=1"},
        {"microphone refused", [](SpeechSyncTest& t) { t.audio.permission = false; },
         "Brak zgody na mikrofon (Ustawienia > Prywatność).", "AUTH mic=false"},
        {"recogniser unavailable", [](SpeechSyncTest& t) { t.recognizer.available = false; },
         "Rozpoznawanie pl-PL niedostępne na tym komputerze.", "AUTH mic=true"},
        {"no recogniser", [](SpeechSyncTest& t) { t.makeEngine(false); },
         "Rozpoznawanie pl-PL niedostępne na tym komputerze.", "AUTH mic=true"},
        {"microphone not ready",
         [](SpeechSyncTest& t) {
             t.audio.nodeFormat = AudioFormat{0, 0};
         },
         "Mikrofon nie jest gotowy, spróbuj ponownie.", "AUDIO skip: format nie gotowy (0.0Hz/0ch)"},
        {"audio start fails", [](SpeechSyncTest& t) { t.audio.startError = "device busy"; },
         "Nie udało się uruchomić audio: device busy", "AUDIO-START-FAIL device busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = FakeSpeechRecognizer{};
        audio.permission = true;
        audio.nodeFormat = AudioFormat{48000, 1};
        audio.startError.clear();
        makeEngine();
        SyncLog::reset();
        c.arrange(*this);
        engine->start();
        settle();
        EXPECT_FALSE(engine->isRunning());
        EXPECT_EQ(engine->status(), QString::fromUtf8(c.status));
        EXPECT_TRUE(log().contains(QString::fromUtf8(c.logLine))) << log().toStdString();
        EXPECT_TRUE(recognizer.tasks.empty());
    }
}

// Tempo mode starts the clock and asks for nothing; the tick publishes only token changes.
TEST_F(SpeechSyncTest, TempoModeRunsTheClockAndAsksForNothing)
{
    settings.setString("trybPrzewijania", "tempo");
    settings.setDouble("stalaPredkosc", 120);
    recognizer.answerAtOnce = false;
    QSignalSpy charSpy(engine.get(), &SpeechSync::charIndexChanged);
    engine->start();
    EXPECT_TRUE(recognizer.pendingAnswers.empty()) << "no permission asked";
    EXPECT_TRUE(recognizer.tasks.empty());
    EXPECT_EQ(audio.enginesMade, 0);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->tempoBiegnie());
    EXPECT_EQ(engine->status(), "Stałe tempo");
    EXPECT_EQ(engine->wpm(), 0);
    EXPECT_TRUE(log().contains("=== START requested ==="));
    EXPECT_TRUE(log().contains("TEMPO start 120 słów/min od tokenu 0"));

    // 120 words a minute: two average words a second.
    clock.advance(2.05);
    const ScriptMatcher& m = engine->matcher();
    EXPECT_EQ(m.cursor, engine->tempo().token(engine->tempo().pozycja(clock.now())));
    EXPECT_GE(m.cursor, 3);
    EXPECT_EQ(engine->charIndex(), m.currentCharOffset()) << "no lead words in tempo mode";
    EXPECT_EQ(charSpy.count(), m.cursor) << "one publication per token change";

    engine->stop();
    EXPECT_FALSE(engine->tempoBiegnie());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->status(), "Zatrzymano");
    const int stoppedAt = m.cursor;
    clock.advance(5);
    EXPECT_EQ(m.cursor, stoppedAt) << "the tick stops with the clock";
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(SpeechSyncTest, ManualMovesAndScriptLoading)
{
    settings.setInt("leadWords", 1);
    engine->matcher().nudge(5);
    engine->poRecznymRuchu();
    EXPECT_EQ(engine->charIndex(), engine->matcher().startChar().at(6));
    EXPECT_EQ(engine->tempo().pozycja(clock.now()), engine->tempo().czasy.at(5));
    settings.setString("trybPrzewijania", "tempo");
    SyncLog::reset();
    engine->zmienionoTryb();
    EXPECT_EQ(engine->charIndex(), engine->matcher().startChar().at(5));
    EXPECT_TRUE(log().contains("TRYB przewijania: stałe tempo"));

    engine->upewnijSkrypt(kScript); // the same text: the position stays
    EXPECT_EQ(engine->matcher().cursor, 5);
    engine->upewnijSkrypt(QString()); // empty: nothing
    EXPECT_EQ(engine->matcher().cursor, 5);
    engine->resetPosition();
    EXPECT_EQ(engine->charIndex(), 0);
    EXPECT_TRUE(log().contains("RESET cursor=0"));

    settings.remove("trybPrzewijania");
    engine->matcher().nudge(3);
    startVoice();
    SyncLog::reset();
    engine->zmienionoTryb();             // running: nothing, no log line
    engine->upewnijSkrypt("Inny tekst"); // running: nothing
    EXPECT_EQ(engine->matcher().sourceText(), kScript);
    EXPECT_FALSE(log().contains("TRYB"));
    engine->stop();
    engine->upewnijSkrypt("Inny tekst");
    EXPECT_EQ(engine->matcher().sourceText(), "Inny tekst");
    EXPECT_EQ(engine->matcher().cursor, 0);
    EXPECT_EQ(engine->charIndex(), 0);
}

// Commands in the session's own results fire once per run; a new run starts a fresh spotter.
TEST_F(SpeechSyncTest, SessionResultsFireCommandsOncePerRun)
{
    QList<VoiceCommand> fired;
    engine->onCommand = [&](VoiceCommand c) { fired << c; };
    auto t1 = startVoice();
    t1->partial("Tekstor zacznij");
    t1->partial("Tekstor zacznij nagrywanie");
    settle();
    EXPECT_EQ(fired, QList<VoiceCommand>{VoiceCommand::zacznijNagrywanie});
    EXPECT_TRUE(log().contains("GLOS komenda zacznijNagrywanie"));
    clock.advance(3);
    t1->finalResult("Tekstor zacznij nagrywanie");
    settle();
    recognizer.lastTask()->partial("Tekstor stop");
    settle();
    EXPECT_EQ(fired, (QList<VoiceCommand>{VoiceCommand::zacznijNagrywanie, VoiceCommand::zakonczNagrywanie}));
}

// Mend: results of a replaced task that were already on their way are dropped once a newer
// task exists, so an old run's command never fires again.
TEST_F(SpeechSyncTest, ResultsOfAReplacedTaskAreDropped)
{
    QList<VoiceCommand> fired;
    engine->onCommand = [&](VoiceCommand c) { fired << c; };
    auto t1 = startVoice();
    clock.advance(3);
    t1->finalResult(heard(3));
    t1->partial("Tekstor przewiń do początku"); // sent before the recogniser saw the cancel
    settle();
    ASSERT_EQ(recognizer.tasks.size(), 2u);
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_NE(engine->lastHeard(), "Tekstor przewiń do początku");

    // After a stop with no newer task, a late result still counts.
    auto t2 = recognizer.lastTask();
    t2->partial(heard(6));
    engine->stop();
    settle();
    EXPECT_EQ(engine->lastHeard(), heard(6));
}

// Mend: a start abandoned by a newer start or a stop leaves no recognition task running.
TEST_F(SpeechSyncTest, StaleStartsAreAbandoned)
{
    recognizer.answerAtOnce = false;
    engine->start();
    engine->start();
    EXPECT_EQ(recognizer.pendingAnswers.size(), 2u);
    recognizer.answerPending();
    settle();
    EXPECT_EQ(recognizer.tasks.size(), 1u);
    EXPECT_EQ(recognizer.liveTasks(), 1);
    EXPECT_TRUE(engine->isRunning());
    engine->stop();

    engine->start();
    EXPECT_EQ(engine->status(), "Proszę o uprawnienia…");
    engine->stop();
    EXPECT_EQ(engine->status(), "Zatrzymano");
    recognizer.answerPending();
    settle();
    EXPECT_EQ(recognizer.tasks.size(), 1u);
    EXPECT_EQ(recognizer.liveTasks(), 0);
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(SpeechSyncTest, WordsGoToTheTranscriptCollector)
{
    TranscriptCollector collector(clock);
    engine->setTranscript(&collector);
    auto t1 = startVoice();
    clock.advance(3);
    const QString words = heard(3);
    t1->partial(words, FakeRecognitionTask::segmentsFor(words));
    settle();
    ASSERT_EQ(collector.current().size(), 3);
    EXPECT_EQ(collector.current().at(1).text, kScript.split(' ').at(1));
    EXPECT_DOUBLE_EQ(collector.current().at(1).date, 0.4); // stream began at the session start
    t1->finalResult(words, FakeRecognitionTask::segmentsFor(words));
    settle();
    EXPECT_EQ(collector.history().size(), 3) << "the ended run moves into the history";
    EXPECT_TRUE(collector.current().isEmpty());
}

// The command stream listens while commands are wanted and no voice session runs.
TEST_F(SpeechSyncTest, CommandStreamLifecycle)
{
    QList<VoiceCommand> fired;
    engine->onCommand = [&](VoiceCommand c) { fired << c; };
    engine->setCommandListening(true);
    settle();
    EXPECT_TRUE(log().contains("GLOS nasłuch komend włączony"));
    EXPECT_EQ(audio.runningEngines(), 1) << "listening brings the microphone up";
    ASSERT_TRUE(engine->hasCommandTask());
    EXPECT_TRUE(engine->hasCommandRequest());
    auto c1 = recognizer.lastTask();
    EXPECT_TRUE(c1->request->contextualText.isEmpty()) << "the stream listens for commands only";
    EXPECT_TRUE(c1->request->contextualStrings.contains("Tekstor przewiń do początku"));

    // Audio reaches the command stream's request.
    std::vector<float> block(1024, 0.01f);
    audio.push(PcmView::monoFloat(block.data(), 1024));
    EXPECT_EQ(c1->request->appendedCount(), 1);

    c1->partial("Tekstor");
    c1->partial("Tekstor dalej");
    settle();
    EXPECT_EQ(fired, QList<VoiceCommand>{VoiceCommand::kolejnySkrypt});

    // A final result closes the stream; it reopens 1 s later with a fresh spotter.
    c1->finalResult("Tekstor dalej");
    settle();
    EXPECT_TRUE(log().contains("GLOS słyszałem: Tekstor dalej"));
    EXPECT_FALSE(engine->hasCommandTask());
    clock.advance(0.99);
    EXPECT_FALSE(engine->hasCommandTask());
    clock.advance(0.01);
    ASSERT_TRUE(engine->hasCommandTask());
    recognizer.lastTask()->partial("Tekstor dalej");
    settle();
    EXPECT_EQ(fired.size(), 2);

    // An error closes and reopens it the same way.
    recognizer.lastTask()->error("No speech detected");
    settle();
    EXPECT_FALSE(engine->hasCommandTask());
    clock.advance(1);
    EXPECT_TRUE(engine->hasCommandTask());

    // A voice session closes it and spots commands itself; stopping reopens it.
    auto cmdBefore = recognizer.lastTask();
    auto session = startVoice();
    EXPECT_TRUE(cmdBefore->isCancelled());
    EXPECT_FALSE(engine->hasCommandTask());
    EXPECT_FALSE(engine->hasCommandRequest());
    clock.advance(5);
    EXPECT_FALSE(engine->hasCommandTask()) << "no reopening during a voice session";
    engine->stop();
    EXPECT_TRUE(engine->hasCommandTask());

    // In tempo mode the stream stays open.
    settings.setString("trybPrzewijania", "tempo");
    engine->start();
    EXPECT_TRUE(engine->hasCommandTask());
    engine->stop();
    EXPECT_TRUE(engine->hasCommandTask());

    engine->setCommandListening(false);
    EXPECT_FALSE(engine->hasCommandTask());
    EXPECT_FALSE(engine->hasCommandRequest());
    EXPECT_TRUE(log().contains("GLOS nasłuch komend wyłączony"));
    clock.advance(5);
    EXPECT_FALSE(engine->hasCommandTask());
}

TEST_F(SpeechSyncTest, CommandStreamNeedsPermissionAndARecogniser)
{
    const struct {
        const char* name;
        SpeechAuthorization auth;
        bool available;
    } cases[] = {{"not authorised", SpeechAuthorization::NotDetermined, true},
                 {"unavailable", SpeechAuthorization::Authorized, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = FakeSpeechRecognizer{};
        recognizer.authorization = c.auth;
        recognizer.available = c.available;
        makeEngine();
        engine->setCommandListening(true);
        settle();
        EXPECT_FALSE(engine->hasCommandTask());
        EXPECT_TRUE(recognizer.tasks.empty());
    }
}

// Mend: a stream result already on its way when the stream closed fires nothing.
TEST_F(SpeechSyncTest, ClosedCommandStreamResultsAreDropped)
{
    QList<VoiceCommand> fired;
    engine->onCommand = [&](VoiceCommand c) { fired << c; };
    engine->setCommandListening(true);
    settle();
    auto c1 = recognizer.lastTask();
    c1->partial("Tekstor stop");
    engine->start(); // closes the stream before its result reaches the main thread
    settle();
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(engine->isRunning());
}

// The real recogniser: English speech synthesised from an English script, fed through the
// engine's audio entry, moves the reading position past 80 % of the script.
TEST(SpeechSyncRecognition, SynthesisedSpeechMovesThePositionThroughTheScript)
{
    if (!SynthSpeech::toolsPresent())
        GTEST_SKIP() << "flite and sox are needed";
    Settings settings;
    Settings::setShared(&settings);
    settings.setString("sphinxPronunciation", "dictionary");
    const QString script = QStringLiteral(
        "Good evening. Tonight we talk about the weather in the mountains, and why the rivers are so cold "
        "in spring. The snow melts slowly, and the water runs down into the valley.");
    QTemporaryDir dir;
    const std::vector<float> speech = SynthSpeech::speak(script, dir.path());
    ASSERT_FALSE(speech.empty());

    SphinxRecognizer recognizer;
    FakeAudioBackend audio;
    audio.addDevice(1, "mic-1", "Mikrofon");
    SpeechSync engine(SpeechSync::Backends{&recognizer, nullptr, &audio, &Clock::system()});
    engine.setScript(script);
    QStringList heard;
    QObject::connect(&engine, &SpeechSync::lastHeardChanged, [&] { heard << engine.lastHeard(); });
    engine.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return engine.isRunning(); }, 60000)) << engine.status().toStdString();

    // The microphone's blocks, as the tap hands them over.
    std::thread mic([&] { audio.pushSamples(speech); });
    const int total = engine.matcher().totalChars();
    const bool reached = TestSupport::waitUntil([&] { return engine.charIndex() > total * 0.8; }, 120000);
    mic.join();
    EXPECT_TRUE(reached) << "charIndex " << engine.charIndex() << " of " << total
                         << ", heard: " << engine.lastHeard().toStdString();
    ASSERT_GE(heard.size(), 3);
    EXPECT_LT(heard.first().size(), heard.last().size()) << "partial results grow";
    engine.stop();
    Settings::setShared(nullptr);
}
