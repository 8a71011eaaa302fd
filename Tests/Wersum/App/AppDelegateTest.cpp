#include "App/AppDelegate.h"

#include "Script/ScriptInbox.h"
#include "Shell/MainWindow.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

TEST(AppDelegate, UrlIsQueuedAtOnceAndRaisesTheWindowOnlyAfterLaunch)
{
    ScriptInbox::shared().takePending();
    AppDelegate delegate;
    MainWindow window;
    window.show();

    delegate.obsluzURL(QStringLiteral("tekstor://script?title=Wczesny&body=a"));
    EXPECT_EQ(ScriptInbox::shared().pending().size(), 1);
    EXPECT_FALSE(logMessages().contains(QStringLiteral("OKNO glowne wysuniete na wierzch")));

    delegate.didFinishLaunching();
    delegate.obsluzURL(QStringLiteral("tekstor://script?title=P%C3%B3%C5%BAny&body=b"));
    ASSERT_EQ(ScriptInbox::shared().pending().size(), 2);
    EXPECT_EQ(ScriptInbox::shared().pending().at(1).title, QStringLiteral("Późny"));
    EXPECT_EQ(logMessages().last(), QStringLiteral("OKNO glowne wysuniete na wierzch"));
}

TEST(AppDelegate, TextThatIsNoUrlIsLoggedAndDropped)
{
    ScriptInbox::shared().takePending();
    AppDelegate delegate;
    for (const QString& text : {QString(), QStringLiteral("http://[::1"), QStringLiteral("tekstor://ex ample.pl/")}) {
        delegate.obsluzURL(text);
        EXPECT_EQ(logMessages().last(), QStringLiteral("URL zdarzenie bez adresu")) << text.toStdString();
    }
    EXPECT_TRUE(ScriptInbox::shared().pending().isEmpty());
}

TEST(AppDelegate, UrlTypedWithBlanksAndPolishLettersStillArrives)
{
    ScriptInbox::shared().takePending();
    AppDelegate delegate;
    delegate.obsluzURL(QStringLiteral("tekstor://script?title=Dzień dobry&body=Mówię wolno"));
    ASSERT_EQ(ScriptInbox::shared().pending().size(), 1);
    EXPECT_EQ(ScriptInbox::shared().pending().at(0).title, QStringLiteral("Dzień dobry"));
    EXPECT_EQ(ScriptInbox::shared().pending().at(0).body, QStringLiteral("Mówię wolno"));
}
