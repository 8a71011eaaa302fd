/*
 * Runs the prompter screen through whole takes on virtual time and checks what it asks of the
 * speech engine, the recorder and the outputs. A key, a click or a spoken command goes in at the
 * view; the results are read from the engine's state, the fakes' counters and call lists, and the
 * log. Settings are shared by the view, the engine and the tests, so a test can change one and
 * watch it arrive. A test prepares the fakes first and then calls up(), which shows the window and
 * calls appear(); disappear() is the matching end. The view works with plain pointers to the
 * engine and the fakes, so it is taken down before them.
 */
#include "Prompter/TeleprompterView.h"

#include "Audio/FakeAudioBackend.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Prompter/PreviewPane.h"
#include "Prompter/PrompterCanvas.h"
#include "Prompter/RecButton.h"
#include "Prompter/WarningStrip.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// Whether the engine was last told to listen for spoken commands, as its log says.
bool commandsWanted()
{
    const QStringList log = logMessages();
    // Read from the newest line back, so the latest request decides; with no such line the answer
    // is no.
    for (auto it = log.crbegin(); it != log.crend(); ++it) {
        if (it->startsWith(QStringLiteral("GLOS nasłuch komend ")))
            return *it == QStringLiteral("GLOS nasłuch komend włączony");
    }
    return false;
}

const QString kScript
    = QStringLiteral("Dzisiaj opowiem wam o górach, o rzekach płynących doliną i o ludziach, którzy mieszkają wysoko "
                     "pod niebem. Zimą śnieg zasypuje drogi, latem turyści wędrują szlakami aż do schroniska.");

// The prompter screen on fakes and virtual time, in constant-tempo mode (an engine start then
// needs no recogniser). Two microphones: "usb-mic", and "default-mic", the system's default.
struct PrompterFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    FakeAudioBackend audio;
    std::unique_ptr<SpeechSync> engine;
    FakeTakeRecorder recorder{false};
    FakeExternalOutput external;
    FakeStripOutput strip;
    FakePhoneOutput web;
    FakeLightCalibration calibration;
    std::unique_ptr<TeleprompterView> view;
    // These two count the calls of the functions given to the view: the first for going back to
    // the script list, the second for asking for the next script.
    int edits = 0;
    int nextScripts = 0;

    void SetUp() override
    {
        // Has to come before the engine and the view are made, since the settings are reached
        // through this shared pointer and not handed to either of them.
        Settings::setShared(&settings);
        settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
        audio.addDevice(1, QStringLiteral("usb-mic"), QStringLiteral("Mikrofon USB"));
        audio.addDevice(2, QStringLiteral("default-mic"), QStringLiteral("Wbudowany"));
        // The second device is the default on purpose: a test that expects "default-mic" would
        // fail if the first in the list were taken.
        audio.defaultDevice = 2;
        engine = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, &audio, &clock});
        engine->setScript(kScript);
    }
    void TearDown() override
    {
        // The view points to the engine, and the engine to the audio and the clock, so they go in
        // this order. The shared settings are withdrawn last, when neither of them can ask for
        // them any more.
        view.reset();
        engine.reset();
        Settings::setShared(nullptr);
    }

    // Gives a new value each time, so a test can set a member to null before up() without changing
    // what other calls get. The engine has to exist by then, as its pointer is copied here.
    PrompterServices services()
    {
        PrompterServices s;
        s.engine = engine.get();
        s.recorder = &recorder;
        s.external = &external;
        s.strip = &strip;
        s.web = &web;
        s.calibration = &calibration;
        s.clock = &clock;
        s.audio = &audio;
        return s;
    }

    // Builds the screen and puts it up in an active window, as the root view does.
    void up(std::optional<PrompterServices> s = std::nullopt)
    {
        view = std::make_unique<TeleprompterView>(
            s.value_or(services()), kScript, [this] { ++edits; }, [this] { ++nextScripts; });
        view->resize(1000, 700);
        view->show();
        view->activateWindow();
        // Keys go to the widget with the focus, and that is only dependable once the window is
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // Showing the window does not do this work: refreshing devices and cameras and installing
        // the command callback belong to appear(), just as hiding is kept apart from disappear().
        view->appear();
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A real key press goes to the focused widget first, so the helper does the same; sending
        // it straight to the view would hide a button that swallows Space.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    int logged(const QString& line) const { return int(logMessages().count(line)); }
};
} // namespace

// --- Start and stop ---------------------------------------------------------------------------

TEST_F(PrompterFixture, SpaceTwiceStartsOneTakeCountsThreeTwoOneAndStartsTheEngineOnceAfterTwoPointFourSeconds)
{
    // The countdown steps every 0.8 s: 3 at once, 2 at 0.8, 1 at 1.6, and the engine starts at
    // 2.4. The take begins with the key press and not at the end of the count. Its microphone is
    // the engine's chosen one, or the default input when none is chosen.
    const struct {
        const char* name;
        std::optional<QString> engineChoice;
        QString takeMic;
    } cases[] = {
        {"the engine's microphone", QStringLiteral("usb-mic"), QStringLiteral("usb-mic")},
        {"no choice: the sensible default", std::nullopt, QStringLiteral("default-mic")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->selectDevice(c.engineChoice);
        recorder.starts = 0;
        up();
        const int startsBefore = logged(QStringLiteral("=== START requested ==="));
        const double t0 = clock.now();

        key(Qt::Key_Space);
        EXPECT_EQ(recorder.starts, 1);
        EXPECT_EQ(recorder.startMic, c.takeMic);
        EXPECT_TRUE(recorder.autoStarted);
        EXPECT_EQ(engine->countdown(), 3);
        EXPECT_FALSE(view->startButton()->isEnabled());
        clock.advance(0.3);
        // A second Space must neither begin another take nor start the count again. The later
        // steps are still measured from the first press.
        key(Qt::Key_Space); // falls in the countdown
        EXPECT_EQ(recorder.starts, 1);
        EXPECT_EQ(engine->countdown(), 3);

        // Moves to exactly 0.8 s after the first press, here another 0.5 s, so a countdown
        // restarted by the second Space would still say 3 and fail.
        clock.advance(t0 + 0.8 - clock.now());
        EXPECT_EQ(engine->countdown(), 2);
        clock.advance(0.8);
        EXPECT_EQ(engine->countdown(), 1);
        // Stops at 2.39 s, just short of the end, and the next 0.01 s has to bring the start.
        clock.advance(0.79);
        EXPECT_FALSE(engine->isRunning());
        clock.advance(0.01);
        EXPECT_FALSE(engine->countdown().has_value());
        EXPECT_TRUE(engine->isRunning());
        EXPECT_EQ(logged(QStringLiteral("=== START requested ===")), startsBefore + 1);
        EXPECT_TRUE(view->startButton()->isEnabled());
        EXPECT_EQ(view->startButton()->text(), QStringLiteral("Stop"));

        // Space again stops the prompter and the take it started.
        key(Qt::Key_Space);
        EXPECT_FALSE(engine->isRunning());
        EXPECT_EQ(recorder.calls.last(), QStringLiteral("stop"));
        view.reset();
    }
    const QStringList log = logMessages();
    const qsizetype three = log.indexOf(QStringLiteral("PROMPTER odliczanie 3"));
    ASSERT_GE(three, 0);
    // The two lines must follow directly after the first, so nothing else is logged between the
    // steps.
    EXPECT_EQ(log.mid(three + 1, 2), (QStringList{"PROMPTER odliczanie 2", "PROMPTER odliczanie 1"}));
}

// Both commands cancel a running countdown in the same way; they differ only in the request for
// the next script, checked after the loop.
TEST_F(PrompterFixture, StopCommandsInTheCountdownClearItStopTheAutomaticTakeAndNeverStartTheEngine)
{
    up();
    for (VoiceCommand command : {VoiceCommand::zakonczNagrywanie, VoiceCommand::kolejnySkrypt}) {
        SCOPED_TRACE(rawValue(command).toStdString());
        recorder.startsStarting = true; // the camera is still coming up when the stop arrives
        // The recorder serves both passes and keeps its count, so the checks are relative to this
        // value.
        const int stops = recorder.stops;
        view->startTapped(false);
        clock.advance(1.0);
        ASSERT_EQ(engine->countdown(), 2);
        // Through the engine's callback, as a spoken command arrives.
        engine->onCommand(command);
        EXPECT_FALSE(engine->countdown().has_value());
        EXPECT_FALSE(view->countdown().has_value());
        EXPECT_EQ(recorder.stops, stops + 1); // at once, not when the wait would have ended
        // Goes to 4.0 s, well past the 2.4 s at which the cancelled countdown would have started
        // the engine, so a wait left alive would show.
        clock.advance(3.0);
        EXPECT_FALSE(engine->isRunning());
        EXPECT_EQ(recorder.stops, stops + 1);
        EXPECT_EQ(logMessages().last(), QStringLiteral("PROMPTER odliczanie przerwane"));
    }
    EXPECT_EQ(nextScripts, 1); // only the next-script command asks for the next script
}

// The autoStarted flag says whose take it is. The prompter's own stop ends only a take that the
// prompter began; the spoken stop does not look at the flag.
TEST_F(PrompterFixture, ATakeStartedWithTheRecordButtonOutlivesTheSpaceStartAndStop)
{
    // Makes the fake go straight to recording, without the stage of still starting.
    recorder.startsRecording = true;
    up();
    QTest::mouseClick(view->recButton(), Qt::LeftButton);
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_FALSE(recorder.autoStarted);

    key(Qt::Key_Space);
    clock.advance(2.4);
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(recorder.starts, 1); // no second take while one records
    key(Qt::Key_Space);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(recorder.isRecording());

    // The spoken stop ends everything, the button's take included.
    view->obsluzKomende(VoiceCommand::zakonczNagrywanie);
    EXPECT_FALSE(recorder.isRecording());
}

// The camera takes about a second to come up; a take in that second is already the user's take.
TEST_F(PrompterFixture, ARecordButtonTakeStillStartingIsNotClaimedByThePrompter)
{
    // Keeps the fake at the starting stage for the whole test, so isRecording() is false
    // throughout. A check of that alone would let the prompter begin a second take or mark this
    // one as its own.
    recorder.startsStarting = true;
    up();
    QTest::mouseClick(view->recButton(), Qt::LeftButton);
    ASSERT_TRUE(recorder.isStarting());

    key(Qt::Key_Space);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_FALSE(recorder.autoStarted);
    clock.advance(2.4);
    ASSERT_TRUE(engine->isRunning());
    // The spoken start, too, has to see the take that is coming up: neither the number of starts
    // nor the owner may change.
    view->obsluzKomende(VoiceCommand::zacznijNagrywanie);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_FALSE(recorder.autoStarted);
    key(Qt::Key_Space);
    EXPECT_FALSE(engine->isRunning());
    // Stopping the prompter leaves the button's take alone, even though it has not begun recording
    // yet.
    EXPECT_EQ(recorder.stops, 0);
    EXPECT_TRUE(recorder.isStarting());
}

// The opposite of Space: these two end any take, the user's own and one still starting included,
// because nobody is going on with it.
TEST_F(PrompterFixture, StoppingEverythingAndLeavingAlsoStopATakeStillStarting)
{
    const struct {
        const char* name;
        std::function<void(TeleprompterView&)> stop;
    } cases[] = {
        {"the spoken stop", [](TeleprompterView& v) { v.obsluzKomende(VoiceCommand::zakonczNagrywanie); }},
        {"leaving the screen", [](TeleprompterView& v) { v.disappear(); }},
    };
    recorder.startsStarting = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        up();
        QTest::mouseClick(view->recButton(), Qt::LeftButton);
        ASSERT_TRUE(recorder.isStarting());
        const int stops = recorder.stops;
        c.stop(*view);
        EXPECT_EQ(recorder.stops, stops + 1); // else it would begin recording with nobody at the screen
        view.reset();
    }
}

// The setting governs only takes that come along with a prompter start. The spoken command asks
// for a recording in so many words, so it begins one regardless, and that take counts as the
// prompter's.
TEST_F(PrompterFixture, WithAutomaticRecordingOffSpaceStartsNoTakeButTheSpokenStartDoes)
{
    recorder.setAutoRecord(false);
    up();
    key(Qt::Key_Space);
    EXPECT_EQ(engine->countdown(), 3);
    EXPECT_EQ(recorder.starts, 0);
    // Clears the first countdown, so the spoken start below begins its own at 3.
    view->zatrzymajWszystko();

    view->obsluzKomende(VoiceCommand::zacznijNagrywanie);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_TRUE(recorder.autoStarted);
    EXPECT_EQ(engine->countdown(), 3);
    clock.advance(2.4);
    EXPECT_TRUE(engine->isRunning());

    // While the prompter runs, the spoken start only adds a take, and only when none records.
    recorder.startsRecording = true;
    // Ends the first take from outside while the engine goes on running; that is the state in
    // which a spoken start has something to add.
    recorder.stop();
    view->obsluzKomende(VoiceCommand::zacznijNagrywanie);
    EXPECT_EQ(recorder.starts, 2);
    EXPECT_TRUE(recorder.autoStarted);
    view->obsluzKomende(VoiceCommand::zacznijNagrywanie);
    EXPECT_EQ(recorder.starts, 2);
    EXPECT_TRUE(engine->isRunning());
}

// Each sequence has to drop its own waits when cancelled. The old one would end at 2.4 s, inside
// the countdown of the new one, and would then start the engine early or stop a take that is not
// its own.
TEST_F(PrompterFixture, ACancelledSequenceNeverTouchesTheNextOne)
{
    int engineStarts = 0;
    // Adds one only when the change is to running; a stop adds nothing.
    QObject::connect(engine.get(), &SpeechSync::isRunningChanged, [&] { engineStarts += engine->isRunning(); });
    up();
    view->startTapped(false); // its last wait would end at 2.4 s
    clock.advance(1.0);
    view->zatrzymajWszystko();
    EXPECT_EQ(recorder.stops, 1);
    clock.advance(0.1);
    view->startTapped(false); // a new take and a new countdown, ending at 3.5 s
    EXPECT_EQ(recorder.starts, 2);

    // The new sequence began at 1.1 s, so it is 1.4 s old here and shows 2, its step from 0.8 to
    // 1.6 s.
    clock.advance(1.4); // 2.5 s: past the old sequence's end
    EXPECT_EQ(engine->countdown(), 2);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(recorder.stops, 1);
    // At 3.49 s it is just short of its end at 3.5 s. The next step goes slightly past it, so
    // rounding in the added times does not matter.
    clock.advance(0.99);
    EXPECT_FALSE(engine->isRunning());
    clock.advance(0.02);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(engineStarts, 1);
}

// The text goes back to the start in both cases, from token 5 to 0; the mark is an extra that
// makes sense only inside a take.
TEST_F(PrompterFixture, VoiceRewindMarksTheTakeOnlyWhileRecording)
{
    up();
    engine->matcher().ustawNaTokenie(5);
    view->obsluzKomende(VoiceCommand::przewinDoPoczatku);
    EXPECT_EQ(engine->matcher().cursor, 0);
    EXPECT_EQ(recorder.marks, 0);
    recorder.setRecording(true);
    view->obsluzKomende(VoiceCommand::przewinDoPoczatku);
    EXPECT_EQ(recorder.marks, 1);
}

// --- Appearance and leaving ---------------------------------------------------------------------

TEST_F(PrompterFixture, PuttingTheScreenUpWakesTheServicesAndInstallsTheCommands)
{
    const struct {
        bool voiceCommands, previewOn;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voiceCommands);
        settings.setBool(QStringLiteral("voiceCommands"), c.voiceCommands);
        recorder.setPreviewOn(c.previewOn);
        recorder.calls.clear();
        external.calls.clear();
        const int refreshes = recorder.cameraRefreshes;
        // Emptied first, so that finding both microphones afterwards proves that appear() asked
        // the audio backend again.
        engine->setDevices({});
        up();
        EXPECT_EQ(engine->devices().size(), 2);
        EXPECT_EQ(recorder.cameraRefreshes, refreshes + 1);
        EXPECT_EQ(external.calls, QStringList{QStringLiteral("refresh")});
        EXPECT_EQ(recorder.calls.contains(QStringLiteral("startPreview")), c.previewOn);
        // The callback is installed whatever the setting says. Only the request to listen follows
        // voiceCommands, so it can be switched on later while the screen is up.
        EXPECT_TRUE(bool(engine->onCommand));
        EXPECT_EQ(commandsWanted(), c.voiceCommands);
        view->disappear();
    }
}

// The take is stopped before the camera session is released, since the session is let go only when
// idle. The callback is removed as well, so that no later command reaches a screen that has been
// left.
TEST_F(PrompterFixture, LeavingStopsListeningAndTheTakeAndLetsTheCameraGo)
{
    up();
    recorder.setRecording(true);
    ASSERT_TRUE(commandsWanted());
    recorder.calls.clear();

    // Minimising or hiding the window is not leaving.
    view->hide();
    EXPECT_TRUE(commandsWanted());
    EXPECT_TRUE(recorder.isRecording());

    view->disappear();
    EXPECT_FALSE(commandsWanted());
    EXPECT_FALSE(bool(engine->onCommand));
    EXPECT_EQ(recorder.calls, (QStringList{"stop", "stopSessionIfIdle"}));
    const QStringList log = logMessages();
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{"GLOS nasłuch komend wyłączony", "PROMPTER ekran schowany"}));
}

TEST_F(PrompterFixture, LeavingMidCountdownStopsItsTakeAtOnceAndTheEngineNeverStarts)
{
    recorder.startsStarting = true;
    up();
    view->startTapped(false);
    clock.advance(0.5);
    view->disappear();
    EXPECT_FALSE(engine->countdown().has_value());
    EXPECT_EQ(recorder.stops, 1);
    // Far more than the 1.9 s the countdown had left. Neither the engine nor a second stop of the
    // take may come out of the cancelled wait.
    clock.advance(5);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(recorder.stops, 1);
}

// Covers changes made while the screen is up, as opposed to values read when it appears. After
// disappear() the same changes must have no effect, or a screen that was left would open the
// camera or the microphone again.
TEST_F(PrompterFixture, SettingsChangedWhileUpReachTheEngineTheRecorderAndTheLog)
{
    up();
    // Started directly, without the countdown, so that the new speed has to reach a scroll that is
    // already moving.
    engine->start();
    ASSERT_TRUE(engine->tempoBiegnie());
    settings.setDouble(QStringLiteral("stalaPredkosc"), 180);
    EXPECT_DOUBLE_EQ(engine->tempo().slowaNaMinute, 180);

    settings.setBool(QStringLiteral("ukryjWUdostepnianiu"), true);
    EXPECT_EQ(logMessages().last(), QStringLiteral("UKRYCIE w udostępnianiu: true"));

    settings.setBool(QStringLiteral("voiceCommands"), false);
    EXPECT_FALSE(commandsWanted());

    // Emptied so that only the two clicks are listed: off asks for the session to stop if idle, on
    // starts the preview.
    recorder.calls.clear();
    view->previewSwitch()->click(); // off
    EXPECT_FALSE(recorder.previewOn());
    view->previewSwitch()->click(); // on
    EXPECT_EQ(recorder.calls, (QStringList{"stopSessionIfIdle", "startPreview"}));

    // Taken down, the screen no longer follows them.
    view->disappear();
    recorder.calls.clear();
    recorder.setPreviewOn(false);
    settings.setBool(QStringLiteral("voiceCommands"), true);
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_FALSE(commandsWanted());
}

TEST_F(PrompterFixture, KeepOnTopFloatsTheProgramsWindowsButNotTheOutputWindows)
{
    up();
    // This window is visible, so its object name is what keeps it out of the change.
    QWidget stripWindow;
    stripWindow.setObjectName(QStringLiteral("tekstor.strip"));
    stripWindow.show();
    // Not shown at any time. Because a changed window has to be shown again, touching this one
    // could put up a window the user had not opened.
    QWidget hiddenWindow;
    view->onTopSwitch()->click();
    ASSERT_TRUE(settings.boolValue(QStringLiteral("alwaysOnTop")).value_or(false));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view->isVisible()); // changing the flag hid it; it is shown again
    EXPECT_FALSE(stripWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hiddenWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    view->onTopSwitch()->click();
    EXPECT_FALSE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view->isVisible());
}

// --- Keys -----------------------------------------------------------------------------------------

TEST_F(PrompterFixture, ShortcutsChangeTheirSettings)
{
    up();
    // Font steps multiply by 1.12 within limits: 0.05 becomes 0.056, while 0.11 would become
    // 0.1232 and is held at 0.12, and a step down from 0.021 is held at 0.02. They work in both
    // scrolling modes. The speed keys act only in tempo mode, so in voice mode 218 stays as it is.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* settingKey;
        QJsonValue before;
        QString mode;
        QJsonValue after;
    } cases[] = {
        {"Ctrl+= stops at the top", Qt::Key_Equal, Qt::ControlModifier, "fontScale", 0.11, "tempo", 0.12},
        {"Ctrl++ as Ctrl+=", Qt::Key_Plus, Qt::ControlModifier, "fontScale", 0.05, "tempo", 0.05 * 1.12},
        {"Ctrl+- stops at the bottom", Qt::Key_Minus, Qt::ControlModifier, "fontScale", 0.021, "glos", 0.02},
        {"Ctrl+Up in tempo", Qt::Key_Up, Qt::ControlModifier, "stalaPredkosc", 218, "tempo", 220},
        {"Ctrl+Up in voice mode", Qt::Key_Up, Qt::ControlModifier, "stalaPredkosc", 218, "glos", 218},
        {"Ctrl+Down in tempo", Qt::Key_Down, Qt::ControlModifier, "stalaPredkosc", 130, "tempo", 125},
        {"m mirrors", Qt::Key_M, Qt::NoModifier, "mirrorMode", false, "tempo", true},
        {"m again", Qt::Key_M, Qt::NoModifier, "mirrorMode", true, "tempo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString k = QString::fromLatin1(c.settingKey);
        settings.setString(QStringLiteral("trybPrzewijania"), c.mode);
        // Each case sets its own starting value, so none depends on what the one before left.
        settings.setValue(k, c.before);
        key(c.key, c.modifiers);
        // Numbers are compared with a small tolerance because of the multiplication, and a missing
        // setting counts as -1 and fails. The switches are compared exactly.
        if (c.after.isDouble())
            EXPECT_NEAR(settings.doubleValue(k).value_or(-1), c.after.toDouble(), 1e-12);
        else
            EXPECT_EQ(settings.jsonValue(k), c.after);
    }
    // The mirror setting reaches the screen's own canvas.
    key(Qt::Key_M);
    // The last case left mirrorMode false, so this press turns it on, and both the canvas and the
    // switch have to follow.
    EXPECT_TRUE(view->canvas()->renderer().options().mirrored);
    EXPECT_TRUE(view->mirrorSwitch()->isChecked());

    // Nothing is recording here, yet the key passes its mark on to the recorder, unlike the spoken
    // rewind, which checks first.
    key(Qt::Key_D);
    EXPECT_EQ(recorder.marks, 1);
}

TEST_F(PrompterFixture, SpaceStartsAndStopsEvenWithADeskButtonFocused)
{
    up();
    // Without a focus policy a click or Tab does not give a button the focus, so Space stays with
    // the screen. The second half covers focus set from code, which the policy does not prevent.
    for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
    view->rewindButton()->setFocus(); // however it got there
    ASSERT_EQ(QApplication::focusWidget(), view->rewindButton());
    // Token 3 serves as a probe: had Space pressed the focused rewind button, the cursor would be
    // back at 0.
    engine->matcher().ustawNaTokenie(3);

    key(Qt::Key_Space);
    EXPECT_EQ(engine->countdown(), 3);
    EXPECT_EQ(engine->matcher().cursor, 3); // the focused button was not pressed
    clock.advance(2.4);
    EXPECT_TRUE(engine->isRunning());
    key(Qt::Key_Space);
    EXPECT_FALSE(engine->isRunning());
}

// --- Layout and the desk ------------------------------------------------------------------------

TEST_F(PrompterFixture, TheTextColumnGivesWayToThePreviewWhileTheTextGoesElsewhere)
{
    up();
    // The text counts as being elsewhere when a prompter screen is detected, even with extEnabled
    // off, when the strip is shown, or when the app is the target and at least one is connected. A
    // connected app with another target changes nothing.
    const struct {
        const char* name;
        std::optional<QString> detected;
        bool extEnabled, stripShown;
        QString target;
        QStringList apps;
        bool alone;
    } cases[] = {
        {"nothing elsewhere", std::nullopt, true, false, "", {}, false},
        {"a prompter screen detected, its output off", QStringLiteral("Elgato Prompter"), false, false, "", {}, true},
        {"the strip shown", std::nullopt, true, true, "", {}, true},
        {"the phone app chosen, none connected", std::nullopt, true, false, "@apka-ios", {}, false},
        {"the phone app chosen and connected", std::nullopt, true, false, "@apka-ios", {"iPad"}, true},
        {"an app connected, another target", std::nullopt, true, false, "Monitor 2", {"iPad"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setBool(QStringLiteral("extEnabled"), c.extEnabled);
        external.setScreenName(c.detected);
        strip.setShown(c.stripShown);
        external.setSelectedScreen(c.target);
        web.apps = c.apps;
        // The list of apps is a plain field, so the change has to be announced by hand; the other
        // fakes are changed through their setters.
        Q_EMIT web.appClientsChanged();
        EXPECT_EQ(view->previewAlone(), c.alone);
        // The two layouts exclude each other: either the text column with the inset preview, or
        // the large preview pane by itself.
        EXPECT_EQ(view->textColumn()->isVisible(), !c.alone);
        EXPECT_EQ(view->insetPreview()->isVisible(), !c.alone);
        EXPECT_EQ(view->previewPane()->isVisible(), c.alone);
    }
}

// Has the same rule for the app as with an output, but read from extScreenName. Emptying the
// setting while the screen is up has to bring the text column back at once.
TEST_F(PrompterFixture, WithoutAnExternalOutputTheTargetComesFromTheStoredChoice)
{
    PrompterServices s = services();
    s.external = nullptr;
    settings.setString(QStringLiteral("extScreenName"), QStringLiteral("@apka-ios"));
    web.apps = QStringList{QStringLiteral("iPhone Ani")};
    up(s);
    EXPECT_TRUE(view->previewAlone());
    EXPECT_EQ(view->promptTargetName(), QStringLiteral("apka na iPhone Ani"));
    settings.setString(QStringLiteral("extScreenName"), QString());
    EXPECT_FALSE(view->previewAlone());
    EXPECT_EQ(view->statusStrip()->shownTexts().first(), QStringLiteral("Prompter na: brak ekranu"));
    EXPECT_EQ(view->statusStrip()->dotColor(), QColor(255, 69, 58));
}

// A width of 1000 gives 380 for the text and the remaining 620 for the inset preview; 900 gives
// 342 and 558. The font is based on half of the whole width, 500 and 450, and so does not depend
// on how wide the column is.
TEST_F(PrompterFixture, TheTextColumnTakesThirtyEightPercentAndTheFontFollowsHalfOfTheArea)
{
    up();
    for (const auto& [width, column] : {std::pair{1000, 380}, std::pair{900, 342}}) {
        view->resize(width, 700);
        EXPECT_EQ(view->textColumn()->width(), column) << width;
        EXPECT_EQ(view->insetPreview()->width(), width - column) << width;
        EXPECT_EQ(view->canvas()->renderer().options().fontBasis, 0.5 * width);
    }
}

TEST_F(PrompterFixture, StatusStripNamesTheTargetAndShowsWhatIsGoingOn)
{
    up();
    const QColor green(48, 209, 88), red(255, 69, 58);
    // The name and the dot are decided separately. The name goes by the target: the first
    // connected app or a waiting text for the app, else the external screen, else the strip, else
    // none. The dot is green as soon as the text shows anywhere, so a waiting app and a green dot
    // can stand together while the external window is up.
    const struct {
        const char* name;
        QString target;
        QStringList apps;
        bool externalShown;
        std::optional<QString> screen;
        bool stripShown;
        QString text;
        QColor dot;
    } cases[] = {
        {"phone app, none connected",
         "@apka-ios",
         {},
         false,
         std::nullopt,
         false,
         "apka iPhone (czekam na połączenie)",
         red},
        {"phone app, two connected",
         "@apka-ios",
         {"iPad", "iPhone"},
         false,
         std::nullopt,
         false,
         "apka na iPad",
         green},
        {"phone app while the external window shows",
         "@apka-ios",
         {},
         true,
         QStringLiteral("Monitor 2"),
         false,
         "apka iPhone (czekam na połączenie)",
         green},
        {"external screen and strip", "", {}, true, QStringLiteral("Monitor 2"), true, "Monitor 2", green},
        {"external window without a name, strip shown", "", {}, true, std::nullopt, true, "pasek pod kamerą", green},
        {"external window without a name", "", {}, true, std::nullopt, false, "brak ekranu", green},
        {"nothing shown", "", {}, false, std::nullopt, false, "brak ekranu", red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        external.setSelectedScreen(c.target);
        web.apps = c.apps;
        Q_EMIT web.appClientsChanged();
        external.setScreenName(c.screen);
        external.setShown(c.externalShown);
        strip.setShown(c.stripShown);
        EXPECT_EQ(view->statusStrip()->shownTexts().first(), QStringLiteral("Prompter na: ") + c.text);
        EXPECT_EQ(view->statusStrip()->dotColor(), c.dot);
    }
}

TEST_F(PrompterFixture, StatusStripShowsTheTakesClockInsteadOfTheRecordersStatus)
{
    up();
    const QString target = QStringLiteral("Prompter na: brak ekranu");
    // Stands before each part but the first, so a part that is missing takes its separator with
    // it.
    const QString sep = QStringLiteral("•");
    const QString status = engine->status();
    // Nothing else to show: no separator either.
    EXPECT_EQ(view->statusStrip()->shownTexts(), (QStringList{target, sep, status}));

    recorder.setStatus(QStringLiteral("Zapisano podejście 3"));
    EXPECT_EQ(view->statusStrip()->shownTexts(), (QStringList{target, sep, status, sep, "Zapisano podejście 3"}));

    recorder.setRecording(true);
    // 65 seconds have to read 1:05, with the seconds filled to two digits. The clock takes the
    // place of the recorder's last status, which is kept and returns when the take ends.
    recorder.setRecordingSeconds(65);
    // The tags are there on purpose: they must appear as typed and not turn the word bold.
    calibration.setStatus(QStringLiteral("Lampa <b>lewa</b>: 40%"));
    EXPECT_EQ(view->statusStrip()->shownTexts(),
              (QStringList{target, sep, status, sep, "● REC 1:05", sep, "Lampa <b>lewa</b>: 40%"}));

    recorder.setRecording(false);
    calibration.setStatus(QString());
    EXPECT_EQ(view->statusStrip()->shownTexts(), (QStringList{target, sep, status, sep, "Zapisano podejście 3"}));
    // Texts from outside stay plain text.
    for (QLabel* l : view->statusStrip()->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST_F(PrompterFixture, ALongWarningWrapsAndItsCloseButtonClearsIt)
{
    up();
    EXPECT_FALSE(view->warningStrip()->isVisible());
    // Repeated four times so that it cannot fit on one line at this window width.
    const QString warning = QStringLiteral("Nie widzę żadnej kamery. Podłącz ją do USB i kliknij Szukaj ponownie pod "
                                           "listą kamer. ")
                                .repeated(4);
    recorder.setWarning(warning);
    ASSERT_TRUE(view->warningStrip()->isVisible());
    // Lets the layout give the label its final size; before that the height measured below would
    // mean nothing.
    QApplication::processEvents();
    QLabel* label = view->warningStrip()->label();
    EXPECT_EQ(label->text(), warning);
    EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing()); // all of it, on several lines
    EXPECT_EQ(view->warningStrip()->accessibleName(), QStringLiteral("Ostrzeżenie: ") + warning);

    QTest::mouseClick(view->warningStrip()->closeButton(), Qt::LeftButton);
    // Closing clears the warning in the recorder itself and does not merely hide the strip, so the
    // same text does not come back at the next update.
    EXPECT_FALSE(recorder.warning().has_value());
    EXPECT_FALSE(view->warningStrip()->isVisible());
}

// The list of scripts is closed off while a take records, and Start while the count runs. During
// the count the button still says Start, and it changes to Stop only when the engine is running.
TEST_F(PrompterFixture, ScriptsAreLockedDuringATakeAndStartDuringTheCountdown)
{
    up();
    QPushButton* scripts = view->scriptsButton();
    EXPECT_TRUE(scripts->isEnabled());
    EXPECT_EQ(scripts->toolTip(), QStringLiteral("Wróć do listy skryptów"));
    recorder.setRecording(true);
    EXPECT_FALSE(scripts->isEnabled());
    EXPECT_EQ(scripts->toolTip(), QStringLiteral("Podczas nagrania nie wychodzimy do skryptów, zatrzymaj REC"));
    recorder.setRecording(false);
    EXPECT_TRUE(scripts->isEnabled());
    QTest::mouseClick(scripts, Qt::LeftButton);
    EXPECT_EQ(edits, 1);

    QPushButton* start = view->startButton();
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(engine->countdown(), 3);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    clock.advance(2.4);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Stop"));
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
}

TEST_F(PrompterFixture, BothPanelsOpenStandSettingsAboveTuneAndEachSwitchClosesOnlyItsOwn)
{
    up();
    // An empty panel takes no room, open or not.
    view->setupSwitch()->click();
    // The flag and what is seen are separate: the panel counts as open but stays hidden as long as
    // it has nothing in it.
    EXPECT_TRUE(view->showSetupPanel());
    EXPECT_FALSE(view->setupPanel()->isVisible());
    view->setupSwitch()->click();
    // Gives both panels some content, without which neither would show when opened.
    for (QWidget* panel : {view->setupPanel(), view->tunePanel()})
        panel->layout()->addWidget(new QLabel(QStringLiteral("zawartość"), panel));

    view->setupSwitch()->click();
    view->setShowTunePanel(true);
    // The positions compared below are valid only after the layout has run.
    QApplication::processEvents();
    ASSERT_TRUE(view->setupPanel()->isVisible());
    ASSERT_TRUE(view->tunePanel()->isVisible());
    EXPECT_LE(view->setupPanel()->geometry().bottom(), view->tunePanel()->geometry().top());
    EXPECT_GE(view->setupPanel()->geometry().top(), view->statusStrip()->geometry().bottom());

    view->setupSwitch()->click();
    EXPECT_FALSE(view->setupPanel()->isVisible());
    EXPECT_TRUE(view->tunePanel()->isVisible());
}

// The button's microphone has to be the one an automatic take would get: the engine's choice, else
// the default input. It follows a new choice while the screen is up, without being built again.
TEST_F(PrompterFixture, TheRecordButtonGetsTheTakesMicrophone)
{
    engine->selectDevice(QStringLiteral("usb-mic"));
    up();
    EXPECT_EQ(view->recButton()->micUID(), QStringLiteral("usb-mic"));
    engine->selectDevice(std::nullopt);
    EXPECT_EQ(view->recButton()->micUID(), QStringLiteral("default-mic"));
    view.reset();
    // No input device at all: no microphone identifier.
    FakeAudioBackend silent;
    PrompterServices s = services();
    s.audio = &silent;
    up(s);
    EXPECT_FALSE(view->recButton()->micUID().has_value());
}

// Each service may be absent. The countdown then lives in the view alone, so it is read from
// there, and commands that have no engine or recorder to act on must pass without effect.
TEST_F(PrompterFixture, WithoutServicesTheScreenStillCountsDownAndLeaves)
{
    PrompterServices bare;
    // The clock is the one service given, so that the count can be moved by hand instead of
    // waiting in real time.
    bare.clock = &clock;
    up(bare);
    view->startTapped(false);
    EXPECT_EQ(view->countdown(), 3);
    view->obsluzKomende(VoiceCommand::zacznijNagrywanie);
    view->obsluzKomende(VoiceCommand::przewinDoPoczatku);
    clock.advance(2.4);
    EXPECT_FALSE(view->countdown().has_value());
    // With no recorder behind them, the preview switch and the record button are disabled instead
    // of accepting clicks that lead nowhere.
    EXPECT_FALSE(view->previewSwitch()->isEnabled());
    EXPECT_FALSE(view->recButton()->isEnabled());
    EXPECT_EQ(view->statusStrip()->shownTexts().first(), QStringLiteral("Prompter na: brak ekranu"));
    view->disappear();
}
