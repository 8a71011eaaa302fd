/*
 * Delivers notices as a Qt signal on the thread of the application object, where the single
 * instance is moved when it is created.
 */
#include "Base/AppEvents.h"

#include <QCoreApplication>
#include <QThread>

AppEvents& AppEvents::instance()
{
    static AppEvents* events = [] {
        auto* e = new AppEvents();
        if (auto* app = QCoreApplication::instance())
            e->moveToThread(app->thread());
        return e;
    }();
    return *events;
}

void AppEvents::post(const QString& name)
{
    // On the owning thread, or with no application, the signal goes out before post returns;
    // otherwise it waits for that thread's event loop.
    if (!QCoreApplication::instance() || QThread::currentThread() == thread()) {
        Q_EMIT posted(name);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name] { Q_EMIT posted(name); }, Qt::QueuedConnection);
}
