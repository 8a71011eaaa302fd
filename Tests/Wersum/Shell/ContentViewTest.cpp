/*
 * Drives a ContentView through launch, script import, presenting, recording, replay and release
 * notes, with fakes for sound, recorder and text outputs and a clock that moves when a test
 * advances it. A test sets settings and fixture switches first, then builds the view with make()
 * or from basics(), and usually calls launch() before sending events. Events come in as settings
 * changes, store selections, URLs put into the shared inbox or posts to AppEvents. Results are
 * read from what the fakes noted, from the store's order and selection, and from log lines.
 * Settings, quit controller, inbox and AppEvents are shared instances, so the view has to be gone
 * before the objects behind them.
 */
#include "Shell/ContentView.h"

#include "App/QuitController.h"
#include "Audio/FakeAudioBackend.h"
#include "Base/AppEvents.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Following/SpeechSync.h"
#include "Script/ScriptInbox.h"
#include "Script/ScriptStore.h"
#include "Script/TranscriptCollector.h"
#include "Shell/LaunchView.h"
#include "Shell/PrompterScreen.h"
#include "Releases/Changelog.h"
#include "Update/BuiltInReleaseNotes.h"
#include "Update/ReleaseNotes.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <optional>

namespace {
// A prompter screen that notes what the root view tells it.
class NotedScreen : public PrompterScreen {
public:
    // The list is borrowed by reference and must outlive the screen; the fixture lends its
    // screenCalls.
    explicit NotedScreen(QStringList& calls)
        : calls_(calls)
    {
    }
    void appear() override { calls_ << QStringLiteral("appear"); }
    void disappear() override { calls_ << QStringLiteral("disappear"); }
    // The prefix lets one list keep the order of text changes among the other calls: moving on to
    // script B adds "text:tekst B".
    void setText(const QString& text) override { calls_ << QStringLiteral("text:") + text; }

private:
    QStringList& calls_;
};

// A root view on fakes and virtual time, with a notebook of three scripts "A", "B", "C". The
// fixture owns the services, as the composition root does in the app; the view goes first.
struct ContentFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    std::unique_ptr<FakeAudioBackend> audio = std::make_unique<FakeAudioBackend>();
    // Built after audio and clock because it gets raw pointers to both; members are destroyed in
    // reverse, so the engine goes before them. The first two backends are null, which is why
    // sessions here run in the tempo mode set by runEngine().
    std::unique_ptr<SpeechSync> engine
        = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, audio.get(), &clock});
    // Counts by substring, so a start is found whatever path follows the prefix.
    int replayStarts() const { return int(logMessages().filter(QStringLiteral("REPLAY start ")).size()); }
    std::unique_ptr<FakeTakeRecorder> recorder = std::make_unique<FakeTakeRecorder>();
    std::unique_ptr<FakeExternalOutput> external = std::make_unique<FakeExternalOutput>();
    std::unique_ptr<FakeStripOutput> strip = std::make_unique<FakeStripOutput>();
    std::unique_ptr<FakePhoneOutput> web = std::make_unique<FakePhoneOutput>();
    TranscriptCollector collector{clock};
    // One store for each call of basics(). Older stores stay alive because a new view is built
    // before assigning it destroys the previous one, which may still point at its own store. The
    // unique_ptr keeps a store's address fixed when the vector grows.
    std::vector<std::unique_ptr<ScriptStore>> stores;
    std::unique_ptr<ContentView> view;
    QStringList prompterTexts;
    int terminations = 0;
    // Counts quit requests instead of ending the test process.
    QuitController quit{[this] { ++terminations; }};
    // Set by the linkServices callback that make() installs; stays null for views built straight
    // from basics().
    TranscriptCollector* linkedCollector = nullptr;
    // The first two switches are read inside make(), so a test must set them before it.
    // withNotedScreen is read later, each time a screen is built.
    bool withPrompter = true;
    bool withWizard = false;
    bool withNotedScreen = false;
    // Declared after view, so it would be destroyed before it; the explicit view.reset() in
    // TearDown lets the view and its noted screens go while this list still exists.
    QStringList screenCalls;

    // Runs before any view exists, since the view works with the shared settings and quit
    // controller. Device 2 is made the default so that "no choice" has a known answer,
    // "default-mic", different from the first device in the list.
    void SetUp() override
    {
        audio->addDevice(1, QStringLiteral("usb-mic"), QStringLiteral("Mikrofon USB"));
        audio->addDevice(2, QStringLiteral("default-mic"), QStringLiteral("Wbudowany"));
        audio->defaultDevice = 2;
        Settings::setShared(&settings);
        QuitController::setShared(&quit);
        // The inbox is one for the whole process; draining it stops scripts left by an earlier
        // test from being imported into this one.
        ScriptInbox::shared().takePending();
    }
    // The order matters: the view goes while the shared pointers are still set. They are then
    // cleared so that nothing reaches this fixture's members after it is destroyed.
    void TearDown() override
    {
        view.reset();
        QuitController::setShared(nullptr);
        Settings::setShared(nullptr);
    }

    // The notebook and the collector, which every view is given.
    ContentServices basics(const QString& notebookFile)
    {
        stores.push_back(std::make_unique<ScriptStore>(TestSupport::home() + u'/' + notebookFile));
        ContentServices s;
        // A borrowed pointer; stores keeps the ownership.
        s.store = stores.back().get();
        s.collector = &collector;
        return s;
    }

    void make(const QStringList& extraArgs = {})
    {
        ContentServices s = basics(QStringLiteral("scripts.json"));
        // An import goes to the top of the list, so the scripts are added in reverse: C, then B
        // above it, then A. The notebook reads A, B, C and launch starts with A selected.
        s.store->importScript(QStringLiteral("C"), QStringLiteral("tekst C"));
        s.store->importScript(QStringLiteral("B"), QStringLiteral("tekst B"));
        s.store->importScript(QStringLiteral("A"), QStringLiteral("tekst A"));
        s.engine = engine.get();
        s.audio = audio.get();
        s.recorder = recorder.get();
        s.external = external.get();
        s.strip = strip.get();
        s.web = web.get();
        s.linkServices = [this](TranscriptCollector& c) { linkedCollector = &c; };
        if (withPrompter) {
            // The two callbacks are ignored because tests call onRun(), onEdit() and nextScript()
            // on the view directly. With withPrompter false the factory stays empty and the view
            // has no screen to put up.
            s.makePrompterScreen
                = [this](const QString& text, std::function<void()>, std::function<void()>) -> QWidget* {
                // Adds one entry for each screen built, so a list of exactly one text also shows
                // that the screen was not built twice.
                prompterTexts << text;
                if (withNotedScreen)
                    return new NotedScreen(screenCalls);
                return new QLabel(text);
            };
        }
        if (withWizard)
            s.makeSetupWizard = [](std::function<void()>) { return new QLabel(QStringLiteral("kreator")); };
        // The first string stands for the program name, as in argv; options such as "--replay"
        // come after it. The services are moved in, so s must not be read afterwards.
        view = std::make_unique<ContentView>(clock, QStringList{QStringLiteral("tekstor")} + extraArgs, std::move(s));
        view->resize(1000, 700);
    }

    // Shows the view and runs the launch sequence to its end.
    void launch()
    {
        view->show();
        // Long enough for the whole sequence: the curtain stands at 0.65 after 0.46 and has
        // reached 1.0 by 1.2. No real time passes.
        clock.advance(1.2);
    }

    QStringList titles() const
    {
        QStringList t;
        for (const ScriptDoc& d : view->store().scripts())
            t << d.title;
        return t;
    }

    // A session that needs no recogniser: the constant tempo.
    void runEngine()
    {
        // The mode has to be set before start(). The ASSERT below leaves this helper alone, so on
        // failure the calling test still goes on.
        settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
        engine->start();
        ASSERT_TRUE(engine->isRunning());
    }

    // Presenting may begin a few turns of the event loop after onRun(), so this waits for it
    // instead of checking at once.
    void present()
    {
        view->onRun();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view->presenting(); }));
    }
};
} // namespace

TEST_F(ContentFixture, LaunchLinksAndWakesTheServicesThenLiftsTheCurtain)
{
    // Switched on before the launch, so the launch itself starts the phone output; the next test
    // covers the switch being turned later.
    settings.setBool(QStringLiteral("webEnabled"), true);
    make();
    EXPECT_TRUE(view->launching());
    launch();
    EXPECT_FALSE(view->launching());
    EXPECT_EQ(linkedCollector, &view->collector());
    EXPECT_EQ(web->engine, engine.get());
    EXPECT_EQ(web->store, &view->store());
    EXPECT_EQ(web->scriptText, QStringLiteral("tekst A"));
    EXPECT_EQ(web->starts, 1);
    EXPECT_EQ(recorder->title, QStringLiteral("A"));
    // A fatal check, because at(0) below needs a device in the list.
    ASSERT_EQ(engine->devices().size(), 2); // listed from the sound system
    EXPECT_EQ(engine->devices().at(0).uid, QStringLiteral("usb-mic"));
    EXPECT_EQ(engine->transcript(), &view->collector());
    EXPECT_EQ(recorder->cameraRefreshes, 1);
    EXPECT_TRUE(external->calls.contains(QStringLiteral("refresh")));
    EXPECT_EQ(view->curtain().progress(), 1.0);
    EXPECT_EQ(view->mainLayer(), view->notebook());
}

// Linking and starting are separate steps. The phone output gets its engine and text at launch
// even when switched off, so turning the setting on later needs just a start, which comes at once
// without moving the clock.
TEST_F(ContentFixture, PhoneOutputLinkedButNotStartedWhenSwitchedOff)
{
    make();
    launch();
    EXPECT_EQ(web->engine, engine.get());
    EXPECT_EQ(web->scriptText, QStringLiteral("tekst A"));
    EXPECT_EQ(web->starts, 0);
    settings.setBool(QStringLiteral("webEnabled"), true);
    EXPECT_EQ(web->starts, 1);
    settings.setBool(QStringLiteral("webEnabled"), false);
    EXPECT_EQ(web->stops, 1);
}

// With separate arrivals each script is imported on top of the one before and selected: Pierwszy,
// then Drugi above it, then Trzeci at index 0. The last to arrive therefore ends up first and
// selected, unlike in a batch.
TEST_F(ContentFixture, ScriptsReceivedTogetherArriveInTheirOrderWithTheFirstSelected)
{
    make();
    launch();
    // Held in the inbox by taking them straight from the URLs, then announced once.
    for (const char* t : {"Pierwszy", "Drugi", "Trzeci"})
        ScriptInbox::shared().accept(
            QUrl(QStringLiteral("tekstor://script?title=%1&body=x").arg(QString::fromUtf8(t))));
    // Each accept announces itself and is imported at once; the order still holds.
    EXPECT_EQ(titles().mid(0, 3), (QStringList{"Trzeci", "Drugi", "Pierwszy"}));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("Trzeci"));
    EXPECT_EQ(recorder->title, QStringLiteral("Trzeci"));
}

// Three scripts waiting together are imported as one block that keeps its own order above the old
// list: A1, B1, C1, then A. The first of the block is selected.
TEST_F(ContentFixture, BatchImportPutsTheFirstReceivedOnTop)
{
    make();
    launch();
    // The null arguments are wildcards: every connection from AppEvents to this view is dropped,
    // so accept() fills the inbox and the import waits for the direct call below.
    QObject::disconnect(&AppEvents::instance(), nullptr, view.get(), nullptr); // hold the announcements back
    for (const char* t : {"A1", "B1", "C1"})
        ScriptInbox::shared().accept(
            QUrl(QStringLiteral("tekstor://skrypt?tytul=%1&tresc=x").arg(QString::fromUtf8(t))));
    view->importIncomingScripts();
    EXPECT_EQ(titles().mid(0, 4), (QStringList{"A1", "B1", "C1", "A"}));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("A1"));
    EXPECT_EQ(logMessages().last(), QStringLiteral("URL wczytano skryptów: 3"));
    // An empty inbox imports nothing and logs nothing.
    const int lines = int(logMessages().size());
    view->importIncomingScripts();
    EXPECT_EQ(logMessages().size(), lines);
}

TEST_F(ContentFixture, AHandOffOfThousandsIsOneBatchAndItsSenderHearsOnceItIsSaved)
{
    make();
    launch();
    // Attached after the launch, so the imports done by make() are not counted.
    QSignalSpy changed(&view->store(), &ScriptStore::scriptsChanged);
    QStringList urls;
    for (int i = 0; i < 3000; ++i)
        urls << QStringLiteral("tekstor://script?title=T%1&body=x").arg(i);
    // Empty until the sender is answered, which tells "no answer yet" from "answered, not saved".
    // The callback captures this local by reference, which works because the answer comes before
    // acceptAll() returns.
    std::optional<ScriptInbox::Stored> heard;
    ScriptInbox::shared().acceptAll(urls, [&](const ScriptInbox::Stored& s) { heard = s; });
    ASSERT_TRUE(heard.has_value()) << "the import runs on the announcement and answers at once";
    EXPECT_TRUE(heard->saved);
    EXPECT_EQ(changed.count(), 1) << "one change of the list (one save, one refresh) for the whole batch";
    EXPECT_EQ(titles().mid(0, 2), (QStringList{"T0", "T1"}));
    // T0 to T2999 fill indexes 0 to 2999, so the old scripts A, B, C begin at index 3000.
    EXPECT_EQ(titles().at(2999), QStringLiteral("T2999"));
    EXPECT_EQ(titles().mid(3000, 3), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("T0"));
    EXPECT_EQ(logMessages().filter(QStringLiteral("URL wczytano skryptów: ")),
              QStringList{"URL wczytano skryptów: 3000"});
}

// The arriving script still goes on top, so A moves down the list but stays selected. This keeps
// the text being read, or the title of the running take, from changing under the user.
TEST_F(ContentFixture, ScriptArrivingWhilePresentedOrRecordingKeepsTheSelection)
{
    make();
    launch();
    present();
    ScriptInbox::shared().accept(QUrl(QStringLiteral("tekstor://script?title=Nowy&body=n")));
    EXPECT_EQ(titles().first(), QStringLiteral("Nowy"));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("A")); // the prompter's script stays selected
    EXPECT_EQ(recorder->title, QStringLiteral("A"));

    // The prompter has to be left first, so that what follows is held by the recording alone.
    view->onEdit();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->presenting(); }));
    recorder->setRecording(true);
    ScriptInbox::shared().accept(QUrl(QStringLiteral("tekstor://script?title=Drugi&body=d")));
    EXPECT_EQ(titles().first(), QStringLiteral("Drugi"));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("A"));

    // Idle again: a new script is selected as usual.
    recorder->setRecording(false);
    ScriptInbox::shared().accept(QUrl(QStringLiteral("tekstor://script?title=Trzeci&body=t")));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("Trzeci"));
}

TEST_F(ContentFixture, PresentingRoutesTheTextAndLeavingTakesItDown)
{
    // With a screen named, the external output takes the text. In the record test none is named
    // and the strip gets it instead.
    external->screen = QStringLiteral("Elgato Prompter");
    make();
    launch();
    present();
    EXPECT_EQ(engine->matcher().sourceText(), QStringLiteral("tekst A"));
    EXPECT_EQ(prompterTexts, QStringList{QStringLiteral("tekst A")});
    EXPECT_NE(view->mainLayer(), view->notebook());
    EXPECT_TRUE(external->shown);
    // The output is handed the engine as well, so it follows the same session as the prompter.
    EXPECT_EQ(external->pendingEngine, engine.get());

    // External switched off while presenting: the strip takes over.
    settings.setBool(QStringLiteral("extEnabled"), false);
    EXPECT_FALSE(external->shown);
    EXPECT_TRUE(strip->shown);
    // The fallback ends here: with external and strip both off, neither shows the text, though the
    // script is still presented.
    settings.setBool(QStringLiteral("stripEnabled"), false);
    EXPECT_FALSE(strip->shown);

    // Started by hand, because presenting loads the text and this test needs a running session for
    // onEdit() to stop. The engine stops at once, while the prompter may leave a little later.
    runEngine();
    view->onEdit();
    EXPECT_FALSE(engine->isRunning());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->presenting(); }));
    EXPECT_EQ(view->mainLayer(), view->notebook());

    // A take alone makes the outputs active, and its end takes them down.
    settings.setBool(QStringLiteral("extEnabled"), true);
    recorder->setRecording(true);
    EXPECT_TRUE(external->shown);
    recorder->setRecording(false);
    EXPECT_FALSE(external->shown);
}

TEST_F(ContentFixture, WithoutAPrompterScreenTheNotebookStays)
{
    withPrompter = false;
    make();
    launch();
    view->onRun();
    // Nothing is expected to happen, so there is no state to wait for. Two rounds let a queued
    // step run, and also one that it queues in turn, before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->presenting());
    EXPECT_EQ(view->mainLayer(), view->notebook());
    // So a script from a URL is selected as usual.
    ScriptInbox::shared().accept(QUrl(QStringLiteral("tekstor://script?title=Nowy&body=n")));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("Nowy"));
}

TEST_F(ContentFixture, SelectionGoesToTheRecorderAndThePhones)
{
    make();
    launch();
    // Index 2 is C in the A, B, C notebook. The change of selection alone carries title and text
    // on; nothing is presented.
    view->store().setSelectedID(view->store().scripts().at(2).id);
    EXPECT_EQ(recorder->title, QStringLiteral("C"));
    EXPECT_EQ(web->scriptText, QStringLiteral("tekst C"));
}

// From C at index 2 the next script is index 0, A. Nothing is presented here, so the engine's text
// comes from nextScript() itself and not from onRun().
TEST_F(ContentFixture, NextScriptWrapsAroundAndLoadsEverywhere)
{
    make();
    launch();
    // After the last script comes the first.
    view->store().setSelectedID(view->store().scripts().last().id);
    view->nextScript();
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("A"));
    EXPECT_EQ(engine->matcher().sourceText(), QStringLiteral("tekst A"));
    EXPECT_EQ(web->scriptText, QStringLiteral("tekst A"));
    EXPECT_EQ(logMessages().last(), QStringLiteral("GLOS kolejny skrypt: A"));

    // With nothing selected, the next script is the first one.
    view->store().setSelectedID(std::nullopt);
    view->nextScript();
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("A"));
}

TEST_F(ContentFixture, MicrophoneChoiceReachesTheRecorder)
{
    make();
    launch();
    engine->selectDevice(QStringLiteral("usb-mic"));
    engine->selectDevice(std::nullopt); // the system default: the sensible default device goes to the recorder
    // Fatal, because the two indexed reads below need both entries.
    ASSERT_EQ(recorder->switchedMics.size(), 2u);
    EXPECT_EQ(recorder->switchedMics[0], QStringLiteral("usb-mic"));
    EXPECT_EQ(recorder->switchedMics[1], QStringLiteral("default-mic"));

    // The signals are emitted directly, as if a property had changed. The view must turn each into
    // its own request to the recorder, noted here in the order of emission.
    Q_EMIT recorder->selectedCameraIDChanged();
    Q_EMIT recorder->frameRateChanged();
    Q_EMIT recorder->aspectRatioChanged();
    EXPECT_EQ(recorder->inFlight, (QStringList{"camera", "frameRate", "aspect"}));
}

// Clearing setupDone acts within the settings change: the checks follow with no wait, unlike
// leaving through onEdit().
TEST_F(ContentFixture, SetupClearedFromTheMenuStopsTheEngineAndLeavesThePrompter)
{
    // Needed before the launch, since with a wizard available and setup not done the launch would
    // show the wizard in place of the notebook.
    settings.setBool(QStringLiteral("setupDone"), true);
    withWizard = true;
    make();
    launch();
    present();
    runEngine();
    settings.setBool(QStringLiteral("setupDone"), false);
    EXPECT_FALSE(view->presenting());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(logMessages().last(), QStringLiteral("SETUP kreator otwarty ponownie z menu"));
    EXPECT_NE(view->mainLayer(), view->notebook());
}

// One screen serves the whole presentation: the next script reaches it through setText() and no
// new screen is built. The first text goes in through the factory, which is why no "text:tekst A"
// is noted.
TEST_F(ContentFixture, ThePrompterScreenHearsWhenItIsPutUpTakenDownAndGivenTheNextScript)
{
    settings.setBool(QStringLiteral("setupDone"), true);
    withWizard = true;
    withNotedScreen = true;
    make();
    launch();
    present();
    EXPECT_EQ(screenCalls, QStringList{"appear"});
    // Minimising the window takes nothing down.
    view->showMinimized();
    // Were minimising treated as leaving, a "disappear" and a second "appear" would stand in the
    // list checked below.
    view->showNormal();
    view->nextScript();
    EXPECT_EQ(screenCalls, (QStringList{"appear", "text:tekst B"}));
    view->onEdit();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->presenting(); }));
    EXPECT_EQ(screenCalls.last(), QStringLiteral("disappear"));

    present();
    // Drops the "appear" of the second presentation, so the list below holds just what clearing
    // the setup causes.
    screenCalls.clear();
    settings.setBool(QStringLiteral("setupDone"), false); // the wizard takes the screen's place
    EXPECT_EQ(screenCalls, QStringList{"disappear"});
}

// The same steps as with a wizard, but its factory is empty. With nothing to put in the prompter's
// place, the view keeps both the presentation and the running session.
TEST_F(ContentFixture, WithoutAWizardClearingSetupChangesNothing)
{
    settings.setBool(QStringLiteral("setupDone"), true);
    make();
    launch();
    present();
    runEngine();
    settings.setBool(QStringLiteral("setupDone"), false);
    EXPECT_TRUE(view->presenting());
    EXPECT_TRUE(engine->isRunning());
}

// The launch itself presents A and starts the replay, so no call to present() is needed. A second
// request and the later failsafe must both find it handled, which keeps the count at 1.
TEST_F(ContentFixture, ReplayModePresentsTheSelectedScriptAndReplaysOnce)
{
    make({QStringLiteral("--replay"), QStringLiteral("nagranie.wav")});
    launch();
    EXPECT_TRUE(view->presenting());
    EXPECT_EQ(logMessages().filter(QStringLiteral("REPLAY start ")),
              QStringList{QStringLiteral("REPLAY start nagranie.wav")});
    EXPECT_EQ(engine->matcher().sourceText(), QStringLiteral("tekst A"));
    view->handleReplayArgIfNeeded();
    clock.advance(10); // the failsafe finds the replay handled
    EXPECT_EQ(replayStarts(), 1);
}

TEST_F(ContentFixture, ReplayWithoutPathDoesNothingThenOrLater)
{
    make({QStringLiteral("--replay")});
    launch();
    // Marked as handled although nothing was played, so a later attempt has nothing left to start.
    EXPECT_TRUE(view->replayHandled());
    EXPECT_FALSE(view->presenting());
    EXPECT_EQ(replayStarts(), 0);
}

TEST_F(ContentFixture, RecordTestRecordsThenQuitsThroughTheOrderlyQuit)
{
    recorder->startsRecording = true;
    make({QStringLiteral("--rectest"), QStringLiteral("2")});
    // Chosen before the launch, because the take starts during it and is given the microphone at
    // that moment.
    engine->selectDevice(QStringLiteral("usb-mic"));
    launch();
    EXPECT_EQ(recorder->title, QStringLiteral("rectest"));
    EXPECT_EQ(recorder->startMic, QStringLiteral("usb-mic"));
    // Recording: the take alone routes the text out (no script is presented).
    EXPECT_TRUE(strip->shown);
    // The take is running after launch() and has stopped once the clock has moved 2 more. The quit
    // comes in a later step and goes through the shared QuitController, where terminations counts
    // it.
    clock.advance(2);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(strip->shown);
    clock.advance(3);
    EXPECT_EQ(terminations, 1);
}

// The services hold no recorder, so no take can be made; the program must still quit within the
// launch time instead of waiting for one.
TEST_F(ContentFixture, RecordTestWithoutARecorderQuits)
{
    ContentServices s = basics(QStringLiteral("other.json"));
    // Destroys the fixture's fake too, so no recorder exists anywhere in this test.
    recorder.reset();
    view = std::make_unique<ContentView>(clock, QStringList{QStringLiteral("tekstor"), QStringLiteral("--rectest")},
                                         std::move(s));
    launch();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("RECTEST: brak rejestratora w tym programie, zamykam")));
}

TEST_F(ContentFixture, CurtainShowsTheSteps)
{
    make();
    EXPECT_EQ(LaunchView::progressText(0), QStringLiteral("Twój tekstor ładuje się… 0%"));
    view->show();
    // Stops the clock in the middle of the sequence: progress 0.65 reads as 65% beside the camera
    // step. The further second below takes it to 1.46, past the end.
    clock.advance(0.46);
    EXPECT_EQ(view->curtain().progress(), 0.65);
    auto* percent = view->curtain().findChild<QLabel*>(QStringLiteral("launchPercent"));
    auto* status = view->curtain().findChild<QLabel*>(QStringLiteral("launchStatus"));
    // Both labels are looked up by object name; a renamed one gives null and ends the test here
    // instead of crashing below.
    ASSERT_TRUE(percent && status);
    EXPECT_EQ(percent->text(), QStringLiteral("Twój tekstor ładuje się… 65%"));
    EXPECT_EQ(status->text(), QStringLiteral("Budzę kamerę"));
    clock.advance(1);
    EXPECT_EQ(percent->text(), QStringLiteral("Twój tekstor ładuje się… 100%"));
}

namespace {
// Notes each request as text and keeps the closing callback, so a test decides when the notes are
// closed and can look at the settings before and after.
class FakeReleaseNotes : public ReleaseNotes {
public:
    qint64 currentBuild() const override { return build; }
    // The request is noted before the check, so a refused one is still visible. An equal build is
    // not new: since 100 with newest note 100 returns false, and the callback is then dropped, so
    // nothing gets marked as seen.
    bool showNewSince(qint64 since, std::function<void()> d) override
    {
        shown << QStringLiteral("since:%1").arg(since);
        if (since >= newestNote)
            return false;
        dismissed = std::move(d);
        return true;
    }
    void showLatest(int count, std::function<void()> d) override
    {
        shown << QStringLiteral("latest:%1").arg(count);
        dismissed = std::move(d);
    }
    // Kept apart from newestNote because a build can come without a note of its own, as in the
    // case with build 100 and newest note 90.
    qint64 build = 100;
    qint64 newestNote = 100; // the newest release in the table
    QStringList shown;
    std::function<void()> dismissed;
};

// Adds release notes to the base fixture. The view borrows a raw pointer to them, and TearDown
// destroys the view before this member goes.
struct WhatsNewFixture : ContentFixture {
    std::shared_ptr<FakeReleaseNotes> notes = std::make_shared<FakeReleaseNotes>();
    // Gives the view no recorder, engine, outputs or wizard, so the notes logic is tested by
    // itself.
    void makeWithNotes()
    {
        ContentServices s = basics(QStringLiteral("notes.json"));
        s.releaseNotes = notes.get();
        view = std::make_unique<ContentView>(clock, QStringList{QStringLiteral("tekstor")}, std::move(s));
    }
};
} // namespace

// With no lastSeenBuild stored there is nothing to compare with, so the current build, 100, is
// stored without asking for notes.
TEST_F(WhatsNewFixture, FirstLaunchShowsNothingAndRemembersTheBuild)
{
    settings.setBool(QStringLiteral("setupDone"), true);
    makeWithNotes();
    launch();
    EXPECT_TRUE(notes->shown.isEmpty());
    EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 100);
}

TEST_F(WhatsNewFixture, AfterAnUpdateTheNewReleasesShowOnceAndClosingStoresTheBuild)
{
    settings.setBool(QStringLiteral("setupDone"), true);
    // 96 is below both the current build and the newest note, 100, so the notes have something to
    // show and the fake keeps the callback.
    settings.setInt(QStringLiteral("lastSeenBuild"), 96);
    makeWithNotes();
    launch();
    EXPECT_EQ(notes->shown, QStringList{QStringLiteral("since:96")});
    EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 96); // not seen until closed
    ASSERT_TRUE(notes->dismissed);
    notes->dismissed();
    EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 100);
    const QStringList log = logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("WHATSNEW pokazane (build 96 -> 100)")));
    EXPECT_EQ(log.last(), QStringLiteral("WHATSNEW zamknięte, build 100 widziany"));
}

TEST_F(WhatsNewFixture, CasesThatShowNothing)
{
    struct Case {
        bool setupDone;
        qint64 lastSeen;
        qint64 newestNote;
        // Whether the notes are asked, not whether anything is shown: in the third case the fake
        // is asked with 96, finds 96 >= 90 and refuses.
        bool asks;
        // In the third case 96 stays stored, since nothing was shown and so nothing was closed.
        qint64 storedAfter;
    };
    const Case cases[] = {
        {true, 100, 100, false, 100}, // already seen
        {true, 120, 100, false, 120}, // a newer build was seen (downgrade): nothing stored
        {true, 96, 90, true, 96},     // newer build, but no release note newer than 96
        {false, 96, 100, false, 100}, // setup not done: stored without showing
    };
    // Calls the check directly instead of launching. The view of the previous case lives until
    // makeWithNotes() replaces it, and shown is cleared after the settings are written, so a
    // reaction of that old view to them would not be counted.
    for (const Case& c : cases) {
        settings.setBool(QStringLiteral("setupDone"), c.setupDone);
        settings.setInt(QStringLiteral("lastSeenBuild"), c.lastSeen);
        notes->shown.clear();
        notes->newestNote = c.newestNote;
        makeWithNotes();
        view->maybeShowWhatsNew();
        EXPECT_EQ(!notes->shown.isEmpty(), c.asks) << c.lastSeen;
        EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), c.storedAfter) << c.lastSeen;
    }
}

// Works with no launch() and setupDone unset: the view listens for the command from its
// construction. Closing stores the build just as it does after an update.
TEST_F(WhatsNewFixture, MenuCommandShowsTheLatestFiveEvenBeforeSetup)
{
    makeWithNotes();
    AppEvents::instance().post(AppEvents::kShowWhatsNew);
    EXPECT_EQ(notes->shown, QStringList{QStringLiteral("latest:5")});
    EXPECT_EQ(logMessages().last(), QStringLiteral("WHATSNEW z menu"));
    notes->dismissed();
    EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 100);
}

TEST_F(ContentFixture, MenuCommandShowsTheFiveNewestReleasesAndClosingMarksThemSeen)
{
    // The view does not exist yet, so the notes get a function that looks it up when they need it.
    BuiltInReleaseNotes notes(Changelog::currentBuild(), [this] { return view.get(); });
    ContentServices s = basics(QStringLiteral("notes.json"));
    s.releaseNotes = &notes;
    view = std::make_unique<ContentView>(clock, QStringList{QStringLiteral("tekstor")}, std::move(s));
    view->show();
    AppEvents::instance().post(AppEvents::kShowWhatsNew);
    // Fatal, because the lines below use the sheet.
    ASSERT_TRUE(notes.sheet());
    EXPECT_EQ(notes.sheet()->findChildren<QLabel*>(QStringLiteral("whatsNewHeader")).size(), 5);
    EXPECT_EQ(logMessages().last(), QStringLiteral("WHATSNEW z menu"));
    QTest::keyClick(notes.sheet(), Qt::Key_Return);
    // The expected 96 is the value of Changelog::currentBuild(), so this number and the one in the
    // log line have to change together with it.
    EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 96);
    EXPECT_EQ(logMessages().last(), QStringLiteral("WHATSNEW zamknięte, build 96 widziany"));
    // notes is local and dies at the end of this test, before TearDown runs; the view points to it
    // and must go first.
    view.reset();
}

TEST_F(ContentFixture, WizardUntilSetupIsDoneAndScriptsArrivingMeanwhileAreImported)
{
    std::function<void()> finish;
    ContentServices s = basics(QStringLiteral("wizard.json"));
    // Taken now, because s is moved into the view below.
    ScriptStore* store = s.store;
    s.recorder = recorder.get();
    // Keeps the view's own finish callback so the test can end the wizard by hand. It writes to a
    // local by reference, and the view calls it again when setup is cleared at the end of the
    // test.
    s.makeSetupWizard = [&](std::function<void()> onFinish) {
        finish = std::move(onFinish);
        return new QLabel(QStringLiteral("kreator"));
    };
    view = std::make_unique<ContentView>(clock, QStringList{QStringLiteral("tekstor")}, std::move(s));
    launch();
    ASSERT_TRUE(finish);
    EXPECT_NE(view->mainLayer(), view->notebook());

    // Importing does not wait for the main content, so a link opened during setup is not lost. The
    // %20 arrives as a space in the title.
    ScriptInbox::shared().accept(QUrl(QStringLiteral("tekstor://script?title=Z%20kreatora&body=x")));
    EXPECT_EQ(view->selectedTitle(), QStringLiteral("Z kreatora"));
    // The notebook's change handlers wait for the main content.
    store->setSelectedID(store->scripts().last().id);
    EXPECT_EQ(recorder->title, QStringLiteral("Z kreatora"));

    // The label standing in for the wizard stores nothing, so the test sets the flag itself before
    // reporting the end.
    settings.setBool(QStringLiteral("setupDone"), true);
    finish();
    EXPECT_EQ(view->mainLayer(), view->notebook());

    // Cleared again from the menu: the wizard comes back.
    settings.setBool(QStringLiteral("setupDone"), false);
    EXPECT_NE(view->mainLayer(), view->notebook());
    EXPECT_EQ(logMessages().last(), QStringLiteral("SETUP kreator otwarty ponownie z menu"));
}
