#include "Shell/UkrycieOkien.h"

#include "Base/SettingsKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {
WindowSharing* backendOverride = nullptr;
bool installed = false;

WindowSharing& backend() { return backendOverride ? *backendOverride : WindowSharing::system(); }

// Stands in for the window update, occlusion and become-key notifications.
class Observer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Expose:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            if (watched->isWindowType())
                UkrycieOkien::ustaw(static_cast<QWindow*>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};
} // namespace

namespace UkrycieOkien {

WindowSharing::Type cel(const QString& windowIdentifier, bool ukryj)
{
    if (ukryj && windowIdentifier != kExternalIdentifier)
        return WindowSharing::Type::None;
    return WindowSharing::Type::ReadOnly;
}

QString identyfikator(QWindow* window)
{
    if (!window)
        return {};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window)
            return w->objectName();
    }
    return window->objectName();
}

void ustaw(QWindow* window)
{
    WindowSharing& b = backend();
    if (!window || !b.supported())
        return;
    const bool ukryj = SettingsKeys::ukryjWUdostepnianiu.read();
    // Only the external window is exempt, so the identifier matters only while hiding is on.
    const WindowSharing::Type target = cel(ukryj ? identyfikator(window) : QString(), ukryj);
    if (b.sharingType(window) != target)
        b.setSharingType(window, target);
}

void zastosuj()
{
    for (QWindow* w : QGuiApplication::allWindows())
        ustaw(w);
}

void uruchom()
{
    if (installed)
        return;
    installed = true;
    // Where the window system has no such control there is nothing to keep up to date, and the
    // observer would only sit in the way of every event of the program.
    if (!backend().supported())
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new Observer(app));
    zastosuj();
}

void przygotujPrzelacznik(QAbstractButton* przelacznik)
{
    if (!przelacznik || backend().supported())
        return;
    przelacznik->setEnabled(false);
    przelacznik->setToolTip(kNiedostepne);
}

void setBackend(WindowSharing* b) { backendOverride = b; }
} // namespace UkrycieOkien
