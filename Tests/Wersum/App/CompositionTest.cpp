#include "App/Composition.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Following/SpeechSync.h"
#include "Prompter/TeleprompterView.h"
#include "Script/ScriptStore.h"
#include "Shell/ContentView.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>


// The program's own services and prompter screen, in this process: the notebook's Prompter button
// and Ctrl+Return put up the screen the composition builds, its "Skrypty" leads back.
TEST(CompositionTest, TheNotebookPresentsThePrompterScreenItBuildsAndScriptsLeadsBack)
{
    Settings settings;
    Settings::setShared(&settings);
    settings.setBool(QStringLiteral("setupDone"), true);
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    // No strip window: the offscreen platform would make it the active window, and the notebook's
    // keys would go there. No command stream either: its recogniser would still be at work on the
    // decoder threads when the process ends.
    settings.setBool(QStringLiteral("stripEnabled"), false);
    settings.setBool(QStringLiteral("voiceCommands"), false);
    VirtualClock clock;
    {
        Composition composition(clock);
        const ContentServices services = composition.services();
        const QString body = QStringLiteral("Dzisiaj opowiem wam o górach i o ludziach, którzy mieszkają wysoko.");
        services.store->importScript(QStringLiteral("Góry"), body);
        ContentView view(clock, {QStringLiteral("tekstor")}, services);
        view.resize(1100, 720);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        clock.advance(1.2); // the launch sequence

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
            ASSERT_TRUE(TestSupport::waitUntil([&] { return view.presenting(); }));
            auto* screen = qobject_cast<TeleprompterView*>(view.mainLayer());
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->isUp());
            EXPECT_EQ(screen->text(), body);
            EXPECT_TRUE(bool(services.engine->onCommand));

            screen->startTapped(false);
            clock.advance(2.4);
            ASSERT_TRUE(services.engine->isRunning());
            QTest::mouseClick(screen->scriptsButton(), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !view.presenting(); }));
            EXPECT_EQ(view.mainLayer(), view.notebook());
            EXPECT_FALSE(services.engine->isRunning());
            EXPECT_FALSE(bool(services.engine->onCommand));
            const QStringList log = logMessages();
            const qsizetype stop = log.lastIndexOf(QStringLiteral("STOP"));
            EXPECT_GT(stop, log.lastIndexOf(QStringLiteral("TEMPO start 130 słów/min od tokenu 0")));
            EXPECT_GT(log.lastIndexOf(QStringLiteral("PROMPTER ekran schowany")), stop);
        }
    }
    Settings::setShared(nullptr);
}
