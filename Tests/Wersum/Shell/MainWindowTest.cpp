/*
 * Drives the main window through its named menu actions, its static reopening function and its
 * close event, and reads the results from the log, the settings and the posted events. The shared
 * settings, the quit controller and the opener point at or capture locals of a test, so the test
 * that installs one also clears it before it ends.
 */
#include "Shell/MainWindow.h"

#include "App/QuitController.h"
#include "Base/AppEvents.h"
#include "Base/Settings.h"
#include "Shell/Look.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSignalSpy>

namespace {
// Finds the action by object name anywhere below the window and gives null when there is none. The
// loop in the first test asserts on that; the other callers use the result directly.
QAction* action(QWidget* window, const char* name) { return window->findChild<QAction*>(QString::fromUtf8(name)); }
} // namespace

TEST(MainWindow, IdentifierTitleAndMenuCommands)
{
    MainWindow w;
    EXPECT_EQ(w.objectName(), QStringLiteral("glowne"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tekstor v") + appVersion());
    const struct {
        const char* name;
        const char* title;
    } commands[] = {
        {"menuShowWindow", "Pokaż okno Tekstora"},
        {"menuSetup", "Konfiguracja pierwszego startu…"},
        {"menuWhatsNew", "Co nowego…"},
        {"menuUpdates", "Sprawdź aktualizacje…"},
        {"menuDiagnostics", "Wyślij diagnostykę…"},
    };
    for (const auto& c : commands) {
        QAction* a = action(&w, c.name);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(action(&w, "menuShowWindow")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_TRUE(action(&w, "menuSetup")->shortcut().isEmpty());
    // No updater in this program yet: the command is there but does nothing it cannot do.
    EXPECT_FALSE(action(&w, "menuUpdates")->isEnabled());
    int checks = 0;
    // Supplying the check is what enables the command. It has to come before trigger(), which a
    // disabled action ignores.
    w.setUpdateCheck([&] { ++checks; });
    EXPECT_TRUE(action(&w, "menuUpdates")->isEnabled());
    action(&w, "menuUpdates")->trigger();
    EXPECT_EQ(checks, 1);
}

TEST(MainWindow, SetupAndWhatsNewCommands)
{
    Settings settings;
    Settings::setShared(&settings);
    // Starts from true, so that the false read after the command can only come from the command.
    settings.setBool(QStringLiteral("setupDone"), true);
    MainWindow w;
    w.show();
    // A spy records only signals sent after it is made, so it must exist before the commands are
    // triggered.
    QSignalSpy posted(&AppEvents::instance(), &AppEvents::posted);

    action(&w, "menuSetup")->trigger();
    EXPECT_EQ(settings.boolValue(QStringLiteral("setupDone")), false);
    action(&w, "menuWhatsNew")->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return posted.count() == 1; }));
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("TekstorShowWhatsNew"));
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("SETUP menu: prośba o kreator"),
                           QStringLiteral("OKNO glowne wysuniete na wierzch")}));
    Settings::setShared(nullptr);
}

TEST(MainWindow, FindSkipsTheOutputWindows)
{
    QWidget external;
    external.setObjectName(QStringLiteral("tekstor.external"));
    external.show();
    QWidget strip;
    strip.setObjectName(QStringLiteral("tekstor.strip"));
    strip.show();
    // Both windows are visible top-level widgets, so being open is not enough to be taken for the
    // main window.
    EXPECT_EQ(MainWindow::znajdzOknoGlowne(), nullptr);

    // Without an opener, pokaz() has no way to make a window and only logs that.
    MainWindow::otworz = nullptr;
    MainWindow::pokaz();
    EXPECT_EQ(logMessages().last(), QStringLiteral("OKNO glowne: brak sceny do odtworzenia"));

    // Declared outside the opener so that the window outlives the call and can still be compared
    // with the one found.
    std::unique_ptr<MainWindow> made;
    MainWindow::otworz = [&] {
        made = std::make_unique<MainWindow>();
        made->show();
    };
    MainWindow::pokaz();
    EXPECT_EQ(logMessages().last(), QStringLiteral("OKNO glowne odtworzone po zamknieciu"));
    EXPECT_EQ(MainWindow::znajdzOknoGlowne(), made.get());
    MainWindow::otworz = nullptr;
}

TEST(MainWindow, ClosingGoesThroughTheOrderlyQuit)
{
    int terminations = 0;
    // Ending the process is replaced by a counter, so the quit can run to its end inside the test.
    QuitController quit([&] { ++terminations; });
    QuitController::setShared(&quit);
    FakeTakeRecorder recorder;
    recorder.recording = true;
    MainWindow w;
    w.show();

    // The first close is refused and stops the take instead. finishTake() then runs the callback
    // waiting for the end of the take, which brings the count to 1, and only after that is a close
    // accepted.
    EXPECT_FALSE(w.close()); // the take still has to be closed
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(recorder.stops, 1);
    recorder.finishTake();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(w.close()); // the process is on its way out now
    QuitController::setShared(nullptr);
}
