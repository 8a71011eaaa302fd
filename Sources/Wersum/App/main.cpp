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
#include <QIcon>
#include <QList>
#include <QPointer>

#include <cstdio>
#include <utility>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tekstor"));
    QApplication::setApplicationVersion(QStringLiteral(TEKSTOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tekstor"));
    // The installed theme icon when there is one, else the one built in.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tekstor"), QIcon(QStringLiteral(":/tekstor.svg"))));
    // The main window's close goes through the orderly quit; output windows closing quit nothing.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList urls = CommandLine::urlArguments(QCoreApplication::arguments());
    // A copy an update started lets the one that started it quit first.
    const std::optional<qint64> updatedFrom = AfterUpdate::waitForPreviousCopy(QCoreApplication::arguments());
    // A running instance takes over before anything here touches the log it writes.
    switch (InstanceChannel::handOff(InstanceChannel::socketPath(), urls)) {
    case InstanceChannel::HandOff::Delivered:
        return 0;
    case InstanceChannel::HandOff::NotSaved:
        std::fprintf(stderr,
                     "tekstor: the running Tekstor took the scripts but could not save its notebook; "
                     "its window says why\n");
        return 1;
    case InstanceChannel::HandOff::TooLarge:
        std::fprintf(stderr,
                     "tekstor: the scripts are too large to hand over (more than %lld MiB together) "
                     "and were not sent\n",
                     static_cast<long long>(InstanceChannel::kMaxMessageBytes >> 20));
        return 1;
    case InstanceChannel::HandOff::Failed:
        std::fprintf(stderr, "tekstor: a running Tekstor did not take the request\n");
        return 1;
    case InstanceChannel::HandOff::NoInstance:
        break;
    }

    Look::installFontSubstitution();
    AppDelegate delegate;
    delegate.willFinishLaunching();
    if (!urls.isEmpty())
        delegate.obsluzURLs(urls);
    AfterUpdate::tidyUp(updatedFrom, InstallFolder::Places::ofThisProgram().running);

    // The services outlive every window; a window made again gets the same ones.
    Composition composition(Clock::system());
    QList<QPointer<MainWindow>> windows;
    auto makeWindow = [&composition, &windows] {
        auto* window = new MainWindow;
        window->setContent(new ContentView(Clock::system(), QCoreApplication::arguments(), composition.services()));
        window->setUpdateCheck(composition.updateCheck());
        window->show();
        windows << window;
    };
    makeWindow();
    MainWindow::otworz = makeWindow;
    // The views go first, then the services they use, in the composition's order; the orderly
    // quit does this while the event loop still runs.
    auto tearDown = [&composition, &windows] {
        MainWindow::otworz = nullptr;
        for (const QPointer<MainWindow>& window : std::exchange(windows, {}))
            delete window.data();
        composition.tearDown();
    };
    delegate.setTeardown(tearDown);
    delegate.didFinishLaunching();

    const int rc = app.exec();
    tearDown(); // nothing left when the orderly quit ran
    SyncLog::flush();
    return rc;
}
