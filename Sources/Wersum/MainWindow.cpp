/*
 * Builds the main window around one leather-coloured label that fills the centre, and composes the
 * window title from a fixed prefix and the application's version.
 */
#include "MainWindow.h"

#include "Look.h"

#include <QLabel>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(kIdentifier);
    setWindowTitle(windowTitleText());
    resize(1100, 720);
    auto* placeholder = new QLabel(this);
    placeholder->setAutoFillBackground(true);
    QPalette pal = placeholder->palette();
    pal.setColor(QPalette::Window, Look::leather());
    placeholder->setPalette(pal);
    setCentralWidget(placeholder);
}

QString MainWindow::windowTitleText()
{
    return QStringLiteral("Tekstor v") + appVersion();
}
