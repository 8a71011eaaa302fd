/*
 * Runs the services a Composition builds behind real windows and drives them with clicks and keys,
 * as a user would. Each test puts its own Settings in the shared slot, builds the composition on a
 * virtual clock, and hands its services to a ContentView. Results are read from the widgets, the
 * engine, the log and the stored settings. The order matters: the switches are set before the
 * composition is built, the windows go before the composition, and the shared slot is emptied
 * last, while the Settings object still exists.
 */
#include "App/Composition.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Following/SpeechSync.h"
#include "Prompter/DeskSlider.h"
#include "Prompter/TeleprompterView.h"
#include "Script/ScriptStore.h"
#include "Setup/SetupWizardModel.h"
#include "Setup/SetupWizardView.h"
#include "Shell/ContentView.h"
#include "Shell/MainWindow.h"
#include "Update/WhatsNewSheet.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The program's own services and prompter screen, in this process: the notebook's Prompter button
// and Ctrl+Return put up the screen the composition builds, its "Skrypty" leads back.
TEST(CompositionTest, TheNotebookPresentsThePrompterScreenItBuildsAndScriptsLeadsBack)
{
    Settings settings;
    // The shared slot holds a pointer to this local object. The inner block below ends first, so
    // the view and the composition are gone before the slot is emptied at the end.
    Settings::setShared(&settings);
    settings.setBool(QStringLiteral("setupDone"), true);
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    // No strip window: the offscreen platform would make it the active window, and the notebook's
    // keys would go there. No command stream either: its recogniser would still be at work on the
    // decoder threads when the process ends.
    settings.setBool(QStringLiteral("stripEnabled"), false);
    settings.setBool(QStringLiteral("voiceCommands"), false);
    // Time in the services and the view moves only when the test calls advance(), so no step
    // depends on how fast the machine is.
    VirtualClock clock;
    {
        // Declared before the view, so it is destroyed after it: the view works with these
        // services until its own end.
        Composition composition(clock);
        const ContentServices services = composition.services();
        const QString body = QStringLiteral("Dzisiaj opowiem wam o górach i o ludziach, którzy mieszkają wysoko.");
        services.store->importScript(QStringLiteral("Góry"), body);
        ContentView view(clock, {QStringLiteral("tekstor")}, services);
        view.resize(1100, 720);
        view.show();
        view.activateWindow();
        // setFocus() on the editor further down gives it the keyboard only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        clock.advance(1.2); // the launch sequence

        // The two ways into the prompter, by mouse and by keyboard. Both run against the same
        // view, so the second round also shows that the screen can be put up again after it was
        // left.
        const std::function<void()> presenters[] = {
            [&] {
                QTest::mouseClick(view.notebook()->findChild<QPushButton*>(QStringLiteral("prompterButton")),
                                  Qt::LeftButton);
            },
            [&] {
                QWidget* editor = view.notebook()->findChild<QWidget*>(QStringLiteral("bodyEditor"));
                editor->setFocus();
                QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
            },
        };
        for (const auto& present : presenters) {
            present();
            // The switch to the prompter may need turns of the event loop, so the state is waited
            // for and not read straight after the click.
            ASSERT_TRUE(TestSupport::waitUntil([&] { return view.presenting(); }));
            auto* screen = qobject_cast<TeleprompterView*>(view.mainLayer());
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->isUp());
            EXPECT_EQ(screen->text(), body);
            // The command handler exists only while the prompter is up: set here, and empty again
            // after the way back.
            EXPECT_TRUE(bool(services.engine->onCommand));

            screen->startTapped(false);
            clock.advance(2.4);
            // The engine must really be running before the screen is left, or finding it stopped
            // afterwards would prove nothing.
            ASSERT_TRUE(services.engine->isRunning());
            QTest::mouseClick(screen->scriptsButton(), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !view.presenting(); }));
            EXPECT_EQ(view.mainLayer(), view.notebook());
            EXPECT_FALSE(services.engine->isRunning());
            EXPECT_FALSE(bool(services.engine->onCommand));
            const QStringList log = logMessages();
            // Later messages have higher indexes, and lastIndexOf takes the newest one, so the
            // second round isn't judged by the first round's lines. The stop has to come after the
            // start and before the screen is hidden; a missing STOP gives -1 and fails the first
            // check. 130 is the pace in use when the test sets none.
            const qsizetype stop = log.lastIndexOf(QStringLiteral("STOP"));
            EXPECT_GT(stop, log.lastIndexOf(QStringLiteral("TEMPO start 130 słów/min od tokenu 0")));
            EXPECT_GT(log.lastIndexOf(QStringLiteral("PROMPTER ekran schowany")), stop);
        }
    }
    Settings::setShared(nullptr);
}

// The desk's rows and panels on the program's own services: one move of each control reaches the
// settings file.
TEST(CompositionTest, MovingTheDeskControlsOnceStoresThemInTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    // Backed by a file, unlike the test above, because the end of this test reads that file
    // directly.
    Settings settings(file);
    Settings::setShared(&settings);
    settings.setBool(QStringLiteral("setupDone"), true);
    // The pace slider is moved in this mode; the test switches to the other one before it steps
    // the lead words.
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    settings.setBool(QStringLiteral("stripEnabled"), false);
    settings.setBool(QStringLiteral("voiceCommands"), false);
    settings.setBool(QStringLiteral("previewOn"), false);
    VirtualClock clock;
    {
        Composition composition(clock);
        const ContentServices services = composition.services();
        services.store->importScript(QStringLiteral("Góry"), QStringLiteral("Dzisiaj opowiem wam o górach."));
        ContentView view(clock, {QStringLiteral("tekstor")}, services);
        view.resize(1300, 900);
        view.show();
        clock.advance(1.2);
        QTest::mouseClick(view.notebook()->findChild<QPushButton*>(QStringLiteral("prompterButton")), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.presenting(); }));
        auto* screen = qobject_cast<TeleprompterView*>(view.mainLayer());
        ASSERT_NE(screen, nullptr);
        QTest::mouseClick(screen->setupSwitch(), Qt::LeftButton);
        QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("tuneSwitch")), Qt::LeftButton);
        // Both panels have to be open together: opening the second must not close the first, since
        // controls from the desk and from the panels are moved below.
        ASSERT_TRUE(screen->setupPanel()->isVisible());
        ASSERT_TRUE(screen->tunePanel()->isVisible());

        // Searches below a given parent, because the tuning rows share the slider name
        // "tuneSlider" and only the row's own name tells them apart.
        auto slider = [&](QWidget* parent, const QString& name) { return parent->findChild<DeskSlider*>(name); };
        // These three sliders take a value directly, so the file is checked for exactly 0.06, 0.7
        // and 150.
        slider(screen, QStringLiteral("fontSlider"))->moveTo(0.06);
        slider(screen, QStringLiteral("widthSlider"))->moveTo(0.7);
        slider(screen, QStringLiteral("tempoSlider"))->moveTo(150);
        // Changed through the settings while the screen is up, so the screen has to live with a
        // mode that changes under it.
        settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("glos"));
        // One step has to end at 3, the leadWords value checked below.
        screen->findChild<QSpinBox*>(QStringLiteral("leadStepper"))->stepUp();
        const QString rows[] = {QStringLiteral("tuneRow:Ekspozycja"), QStringLiteral("tuneRow:Gaszenie boków"),
                                QStringLiteral("tuneRow:Synchro A/V")};
        for (const QString& row : rows) {
            DeskSlider* s = slider(screen->findChild<QWidget*>(row), QStringLiteral("tuneSlider"));
            ASSERT_NE(s, nullptr) << row.toStdString();
            // One page step upwards, as a click on the slider's groove would do. Its size is the
            // slider's own affair, so the checks below only ask for values above 0, 0 and 140.
            s->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        screen->disappear();
    }
    // The Settings object is still alive here, so the values must have reached the file without
    // waiting for its destructor. The composition and the view are already gone.
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(stored.readAll()).object();
    EXPECT_NEAR(json.value(QStringLiteral("fontScale")).toDouble(), 0.06, 1e-9);
    EXPECT_NEAR(json.value(QStringLiteral("textWidthFrac")).toDouble(), 0.7, 1e-9);
    EXPECT_NEAR(json.value(QStringLiteral("stalaPredkosc")).toDouble(), 150, 1e-9);
    EXPECT_EQ(json.value(QStringLiteral("leadWords")).toInt(), 3);
    // The tuning values of the picture and of the side fade are nested in objects of their own,
    // while the A/V offset lies at the top level.
    EXPECT_GT(json.value(QStringLiteral("imageTune")).toObject().value(QStringLiteral("exposure")).toDouble(), 0);
    EXPECT_GT(json.value(QStringLiteral("edgeFade")).toObject().value(QStringLiteral("strength")).toDouble(), 0);
    EXPECT_GT(json.value(QStringLiteral("avSyncMs")).toDouble(), 140);
    Settings::setShared(nullptr);
}

// The settings panel offers the enhancement after a take only while its script, interpreter and
// video tool are all there, and the switch writes the setting.
TEST(CompositionTest, TheEnhancementSwitchIsOfferedOnlyWhenItsToolsAreThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("poprawa.py"));
    // An empty file is enough: the script only has to exist and is never run by this test.
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.close();
    struct Case {
        const char* name;
        QString script;
        QString tool;
        bool offered;
    };
    // /bin/sh stands in for the video tool, as it does for the interpreter below, being a program
    // that is there. The interpreter stays present in each case, so a refusal comes from the one
    // path that names a file nobody made.
    const Case cases[] = {
        {"all there", script, QStringLiteral("/bin/sh"), true},
        {"no script", dir.filePath(QStringLiteral("brak.py")), QStringLiteral("/bin/sh"), false},
        {"no video tool", script, dir.filePath(QStringLiteral("brak-ffmpeg")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A settings file per case, so the switch turned on in the first case isn't still stored
        // in the next.
        Settings settings(dir.filePath(QStringLiteral("settings-%1.json").arg(QString::fromUtf8(c.name))));
        Settings::setShared(&settings);
        settings.setBool(QStringLiteral("setupDone"), true);
        settings.setBool(QStringLiteral("stripEnabled"), false);
        settings.setBool(QStringLiteral("voiceCommands"), false);
        settings.setBool(QStringLiteral("previewOn"), false);
        // The three paths are stored before the composition is built and the panel opened, so the
        // offer is decided with them in place.
        settings.setString(QStringLiteral("ulepszSkrypt"), c.script);
        settings.setString(QStringLiteral("ulepszPython"), QStringLiteral("/bin/sh"));
        settings.setString(QStringLiteral("ulepszFfmpeg"), c.tool);
        VirtualClock clock;
        {
            Composition composition(clock);
            const ContentServices services = composition.services();
            services.store->importScript(QStringLiteral("Góry"), QStringLiteral("Dzisiaj opowiem wam o górach."));
            ContentView view(clock, {QStringLiteral("tekstor")}, services);
            view.resize(1300, 900);
            view.show();
            clock.advance(1.2);
            QTest::mouseClick(view.notebook()->findChild<QPushButton*>(QStringLiteral("prompterButton")),
                              Qt::LeftButton);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return view.presenting(); }));
            auto* screen = qobject_cast<TeleprompterView*>(view.mainLayer());
            ASSERT_NE(screen, nullptr);
            // The panel must be open first: a widget counts as visible only when its parents are
            // shown, so a closed panel would make the refused cases pass for the wrong reason.
            QTest::mouseClick(screen->setupSwitch(), Qt::LeftButton);
            auto* enhance = screen->findChild<QAbstractButton*>(QStringLiteral("enhanceSwitch"));
            // The switch exists even when it isn't offered; only its visibility differs between
            // the cases.
            ASSERT_NE(enhance, nullptr);
            EXPECT_EQ(enhance->isVisible(), c.offered);
            if (c.offered) {
                enhance->click();
                EXPECT_TRUE(enhance->isChecked());
                // Compared as an optional, so a setting that was never written fails just as false
                // would.
                EXPECT_EQ(settings.boolValue(QStringLiteral("ulepszObraz")), std::optional<bool>(true));
            }
            screen->disappear();
        }
        // Emptied inside the loop, because each round's Settings object ends with the round.
        Settings::setShared(nullptr);
    }
}

// With fresh settings the program's window opens on the first-run wizard; skipping it shows the
// notebook, and the menu command brings a new wizard back on its first step.
TEST(CompositionTest, FreshSettingsOpenOnTheWizardAndTheMenuBringsItBack)
{
    Settings settings;
    Settings::setShared(&settings);
    // setupDone is left unset on purpose here, since its absence is what brings up the wizard.
    settings.setBool(QStringLiteral("voiceCommands"), false);
    VirtualClock clock;
    {
        Composition composition(clock);
        // Comes after the composition, so the window is destroyed first, while the services still
        // exist.
        MainWindow window;
        auto* view = new ContentView(clock, {QStringLiteral("tekstor")}, composition.services());
        window.setContent(view);
        window.resize(1100, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        clock.advance(1.2); // the launch sequence

        QAction* menu = window.findChild<QAction*>(QStringLiteral("menuSetup"));
        ASSERT_NE(menu, nullptr);
        // The command is available even while the first wizard is still showing.
        EXPECT_TRUE(menu->isEnabled());
        auto* wizard = qobject_cast<SetupWizardView*>(view->mainLayer());
        ASSERT_NE(wizard, nullptr);
        EXPECT_TRUE(wizard->isVisible());
        // Moving one step on first makes the later check count: a wizard that came back where it
        // was left would show step 1, not 0.
        QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("wizardForward")), Qt::LeftButton);
        EXPECT_EQ(wizard->model().stepIndex(), 1);
        QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("wizardSkip")), Qt::LeftButton);
        EXPECT_EQ(view->mainLayer(), view->notebook());
        // Skipping counts as finishing the setup, so the setting is stored just the same.
        EXPECT_EQ(settings.boolValue(QStringLiteral("setupDone")), true);

        menu->trigger();
        auto* again = qobject_cast<SetupWizardView*>(view->mainLayer());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->model().stepIndex(), 0);
        const QStringList log = logMessages();
        // The newest line about a shown wizard has to come after this one, so the first wizard's
        // own line can't satisfy the last check.
        const qsizetype reopened = log.lastIndexOf(QStringLiteral("SETUP kreator otwarty ponownie z menu"));
        EXPECT_GT(reopened, log.indexOf(QRegularExpression(QStringLiteral("^SETUP zakończony: "))));
        EXPECT_GT(log.lastIndexOf(QStringLiteral("SETUP kreator pokazany")), reopened);
    }
    Settings::setShared(nullptr);
}

// The main window as the program makes it: both menu commands reach what the composition built,
// the built-in release notes and the updater with its real transport and alerts.
TEST(CompositionTest, TheMenuReachesTheReleaseNotesAndTheUpdater)
{
    Settings settings;
    Settings::setShared(&settings);
    settings.setBool(QStringLiteral("setupDone"), true);
    settings.setBool(QStringLiteral("stripEnabled"), false);
    settings.setBool(QStringLiteral("voiceCommands"), false);
    // Not https: refused before any connection is made.
    settings.setString(QStringLiteral("updateFeedURL"), QStringLiteral("http://127.0.0.1:9/tekstor/appcast.json"));
    VirtualClock clock;
    {
        Composition composition(clock);
        // Made on the heap so the test can delete it by hand at the end of the block, before the
        // composition goes.
        auto* window = new MainWindow;
        window->setContent(new ContentView(clock, {QStringLiteral("tekstor")}, composition.services()));
        // Gives the window the composition's own updater, which the menuUpdates command is
        // expected to reach.
        window->setUpdateCheck(composition.updateCheck());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        clock.advance(1.2); // the launch sequence
        auto action = [&](const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); };

        ASSERT_TRUE(action("menuWhatsNew")->isEnabled());
        action("menuWhatsNew")->trigger();
        WhatsNewSheet* sheet = nullptr;
        // The condition also keeps the pointer it finds, so the sheet doesn't have to be looked up
        // again after the wait.
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return (sheet = window->findChild<WhatsNewSheet*>()) != nullptr; }, 30000));
        // The number follows the built-in release notes, so a change to them can call for a new
        // one here.
        EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("whatsNewHeader")).size(), 5);
        QTest::keyClick(sheet, Qt::Key_Return);
        // By the time the sheet has taken Return, the build it showed is stored as seen.
        EXPECT_EQ(settings.intValue(QStringLiteral("lastSeenBuild")), 96);

        ASSERT_TRUE(action("menuUpdates")->isEnabled());
        // Twice: the first check's end frees the command for the next.
        for (int round = 0; round < 2; ++round) {
            action("menuUpdates")->trigger();
            QMessageBox* box = nullptr;
            // Only a visible box counts, so one already closed isn't mistaken for this round's
            // alert. The alert has to open without an exec() loop of its own, or the wait would
            // not get back to its condition while the box is up.
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] {
                    for (QMessageBox* b : window->findChildren<QMessageBox*>())
                        if (b->isVisible())
                            box = b;
                    return box != nullptr;
                },
                30000))
                << round;
            EXPECT_EQ(box->text(), QStringLiteral("Nie mogę sprawdzić aktualizacji"));
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            box->findChild<QPushButton*>(QStringLiteral("alertOk"))->click();
            // Carries out pending deleteLater() calls now, so objects released by this round are
            // gone before the next one searches the window for a box.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        delete window;
    }
    Settings::setShared(nullptr);
}
