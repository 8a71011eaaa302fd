/*
 * Provides the main window's frame: the menus, a leather placeholder until the real content is
 * set, and the way back to the window when it is hidden, minimised or gone. Menu commands mostly
 * hand over to other parts, through a setting, a posted event, a stored callback or the quit
 * controller. Closing the window and the quit command lead to the same quit request, so both wait
 * for the same approval.
 */
#include "Shell/MainWindow.h"

#include "App/Diagnostics.h"
#include "App/QuitController.h"
#include "Base/AppEvents.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Shell/ContentView.h"
#include "Shell/Look.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(kIdentifier);
    setWindowTitle(windowTitleText());
    resize(1100, 720);
    auto* placeholder = new QLabel(this);
    // Without this the label would not paint its Window colour, and the leather would not show.
    placeholder->setAutoFillBackground(true);
    QPalette pal = placeholder->palette();
    pal.setColor(QPalette::Window, Look::leather());
    placeholder->setPalette(pal);
    setCentralWidget(placeholder);
    // The menus must exist before any content is set, because setContent looks up their actions
    // and uses them without a null check.
    buildMenus();
}

QString MainWindow::windowTitleText() { return QStringLiteral("Tekstor v") + appVersion(); }

void MainWindow::setContent(QWidget* content)
{
    // QMainWindow takes ownership of the new widget and deletes the previous central one, here at
    // first the placeholder.
    setCentralWidget(content);
    // Commands whose service this program does not have yet are shown, but not offered.
    if (auto* root = qobject_cast<ContentView*>(content)) {
        // Found by object name, so this string must match the one given in buildMenus.
        findChild<QAction*>(QStringLiteral("menuSetup"))->setEnabled(root->hasSetupWizard());
        findChild<QAction*>(QStringLiteral("menuWhatsNew"))->setEnabled(root->hasReleaseNotes());
    }
}

void MainWindow::buildMenus()
{
    QMenu* app = menuBar()->addMenu(QStringLiteral("Tekstor"));
    QAction* setup = app->addAction(QStringLiteral("Konfiguracja pierwszego startu…"));
    setup->setObjectName(QStringLiteral("menuSetup"));
    connect(setup, &QAction::triggered, this, [] {
        SyncLog::log(QStringLiteral("SETUP menu: prośba o kreator"));
        // The command opens nothing itself; it only marks the setup as not done in the settings.
        SettingsKeys::setupDone.write(false);
    });
    QAction* whatsNew = app->addAction(QStringLiteral("Co nowego…"));
    whatsNew->setObjectName(QStringLiteral("menuWhatsNew"));
    // The window is brought up first, so that it is already on screen, or rebuilt, when the
    // request is posted.
    connect(whatsNew, &QAction::triggered, this, [] {
        pokaz();
        AppEvents::instance().post(AppEvents::kShowWhatsNew);
    });
    updateAction_ = app->addAction(QStringLiteral("Sprawdź aktualizacje…"));
    updateAction_->setObjectName(QStringLiteral("menuUpdates"));
    // Stays disabled until setUpdateCheck supplies a callback; passing an empty one disables it
    // again.
    updateAction_->setEnabled(false);
    connect(updateAction_, &QAction::triggered, this, [this] {
        if (updateCheck_)
            updateCheck_();
    });
    QAction* diag = app->addAction(QStringLiteral("Wyślij diagnostykę…"));
    diag->setObjectName(QStringLiteral("menuDiagnostics"));
    connect(diag, &QAction::triggered, this, [] { Diagnostics::send(); });
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Zakończ Tekstor"));
    quit->setObjectName(QStringLiteral("menuQuit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [] {
        if (QuitController* q = QuitController::shared())
            q->requestQuit();
    });

    QMenu* window = menuBar()->addMenu(QStringLiteral("Okno"));
    QAction* minimize = window->addAction(QStringLiteral("Minimalizuj"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, this, [this] { showMinimized(); });
    window->addSeparator();
    QAction* show = window->addAction(QStringLiteral("Pokaż okno Tekstora"));
    show->setObjectName(QStringLiteral("menuShowWindow"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(show, &QAction::triggered, this, [] { pokaz(); });
}

void MainWindow::setUpdateCheck(std::function<void()> check)
{
    updateCheck_ = std::move(check);
    updateAction_->setEnabled(bool(updateCheck_));
}

QWidget* MainWindow::znajdzOknoGlowne()
{
    // The first match wins. Hidden and minimised windows count too, since the list holds every
    // top-level widget; auxiliary windows are told apart by object name.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (pomocnicze.contains(w->objectName()))
            continue;
        // Dialogs, menus, tool windows and tooltips cannot become the main window.
        if (w->windowType() == Qt::Window)
            return w;
    }
    return nullptr;
}

void MainWindow::pokaz()
{
    if (QWidget* w = znajdzOknoGlowne()) {
        // A plain show() would leave a minimised window minimised.
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
        w->raise();
        w->activateWindow();
        SyncLog::log(QStringLiteral("OKNO glowne wysuniete na wierzch"));
        return;
    }
    // No window was found, so the opener callback, if one is set, has to create it again; without
    // one the call only leaves a log line.
    if (otworz) {
        otworz();
        SyncLog::log(QStringLiteral("OKNO glowne odtworzone po zamknieciu"));
        return;
    }
    SyncLog::log(QStringLiteral("OKNO glowne: brak sceny do odtworzenia"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QuitController* quit = QuitController::shared();
    // With no quit controller there is nobody to ask, so the window simply closes. Otherwise the
    // close is refused and turned into a quit request, and a close event that comes after approval
    // is accepted here.
    if (!quit || quit->isApproved()) {
        event->accept();
        return;
    }
    // The window stays until the quit is approved (a take may still be closing its file).
    event->ignore();
    quit->requestQuit();
}
