/*
 * Sets up the application, then shows the main window and runs the event loop.
 */
#include "Look.h"
#include "MainWindow.h"
#include "SyncLog.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tekstor"));
    QApplication::setApplicationVersion(QStringLiteral(TEKSTOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tekstor"));
    Look::installFontSubstitution();

    MainWindow window;
    window.show();
    const int rc = app.exec();
    // Comes after the loop, to cover what was logged during it.
    SyncLog::flush();
    return rc;
}
