#include "App/AppDelegate.h"
#include "App/CommandLine.h"
#include "App/Composition.h"
#include "App/InstanceChannel.h"
#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Shell/ContentView.h"
#include "Shell/Look.h"
#include "Shell/MainWindow.h"
#include "Update/AfterUpdate.h"
#include "Update/InstallFolder.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tekstor"));
    QApplication::setApplicationVersion(QStringLiteral(TEKSTOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tekstor"));
    // The main window's close goes through the orderly quit; output windows closing quit nothing.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList urls = CommandLine::urlArguments(QCoreApplication::arguments());
    // A copy an update started lets the one that started it quit first.
    const std::optional<qint64> updatedFrom = AfterUpdate::waitForPreviousCopy(QCoreApplication::arguments());
    // A running instance takes over before anything here touches the log it writes.
    switch (InstanceChannel::handOff(InstanceChannel::socketPath(), urls)) {
    case InstanceChannel::HandOff::Delivered:
        return 0;
    case InstanceChannel::HandOff::Failed:
        std::fprintf(stderr, "tekstor: a running Tekstor did not take the request\n");
        return 1;
    case InstanceChannel::HandOff::NoInstance:
        break;
    }

    Look::installFontSubstitution();
    AppDelegate delegate;
    delegate.willFinishLaunching();
    for (const QString& url : urls)
        delegate.obsluzURL(url);
    AfterUpdate::tidyUp(updatedFrom, InstallFolder::Places::ofThisProgram().running);

    // The services outlive every window; a window made again gets the same ones.
    Composition composition(Clock::system());
    auto makeWindow = [&composition] {
        auto* window = new MainWindow;
        window->setContent(new ContentView(Clock::system(), QCoreApplication::arguments(), composition.services()));
        window->setUpdateCheck(composition.updateCheck());
        window->show();
        return window;
    };
    MainWindow* window = makeWindow();
    MainWindow::otworz = [makeWindow] { makeWindow(); };
    delegate.didFinishLaunching();

    const int rc = app.exec();
    // The views go first, then the services they use, in the composition's order.
    MainWindow::otworz = nullptr;
    delete window;
    composition.tearDown();
    SyncLog::flush();
    return rc;
}
