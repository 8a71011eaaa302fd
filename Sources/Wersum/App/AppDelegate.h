#pragma once
// The process's life cycle: empties the log before launch, takes URLs from the command line and
// from later launches, turns SIGTERM into the orderly quit and owns that quit.
#include "Script/ScriptInbox.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class InstanceChannel;
class QuitController;
class SigtermSource;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Before the window exists: empties the log and starts taking URLs from later launches.
    void willFinishLaunching();
    // Once the window is up: URLs raise the window from now on; window hiding and SIGTERM start.
    void didFinishLaunching();

    // A URL opened by the system or handed over by a later launch. It is queued for the notebook
    // at once; the window is raised only once launch has completed.
    void obsluzURL(const QString& text);
    // URLs that came together (one hand-off, the command line): queued as one batch, so the
    // notebook takes them with one save. `whenStored` runs once that save is done (or failed).
    void obsluzURLs(const QStringList& texts, std::function<void(const ScriptInbox::Stored&)> whenStored = {});
    // A later launch without URLs: the window comes forward.
    void reopen();

    // What the approved quit takes down before the event loop ends: the windows, then the
    // services. It runs from the event loop (never inside the menu action, window close or take
    // end that asked for the quit), and the work the services post while going is delivered
    // before the loop stops, so nothing is left to be destroyed with the application.
    void setTeardown(std::function<void()> teardown) { teardown_ = std::move(teardown); }

    bool uruchomiona() const { return uruchomiona_; }

private:
    void endOrderly();

    bool uruchomiona_ = false;
    std::function<void()> teardown_;
    QuitController* quit_ = nullptr;
    SigtermSource* sigterm_ = nullptr;
    InstanceChannel* channel_ = nullptr;
};
