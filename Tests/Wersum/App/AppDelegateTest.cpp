#include "App/AppDelegate.h"

#include "Script/ScriptInbox.h"
#include "Shell/MainWindow.h"
#include "Wersum/ShellTestSupport.h"

#include "App/QuitController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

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

// What a service posts while it goes (a recogniser's last answer holding the last reference to
// its transcriber, whose destructor posts again) must be delivered while the loop runs: left in
// the queue, it would be destroyed with the application under the lock its destructor needs.
TEST(AppDelegate, TheApprovedQuitTakesTheServicesDownFromTheLoopAndDeliversWhatTheyPost)
{
    struct LastReference {
        std::function<void()> gone;
        ~LastReference() { gone(); }
    };
    AppDelegate delegate;
    bool tornDown = false;
    bool answerDelivered = false;
    bool deliveredInTheLoop = false;
    delegate.setTeardown([&] {
        tornDown = true;
        auto last = std::make_shared<LastReference>();
        last->gone = [&] {
            answerDelivered = true;
            deliveredInTheLoop = QThread::currentThread()->loopLevel() > 0;
            (new QObject)->deleteLater(); // what the transcriber's destructor does
        };
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [last] {}, Qt::QueuedConnection);
    });
    bool tornDownInsideTheRequest = true;
    QTimer::singleShot(0, [&] {
        // As from a menu action or a window's close: nothing goes while they still run.
        QuitController::shared()->requestQuit();
        tornDownInsideTheRequest = tornDown;
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(tornDownInsideTheRequest);
    EXPECT_TRUE(tornDown);
    EXPECT_TRUE(answerDelivered);
    EXPECT_TRUE(deliveredInTheLoop);
}
