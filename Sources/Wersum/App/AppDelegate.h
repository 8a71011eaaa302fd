#pragma once
// The process's life cycle: empties the log before launch, takes URLs from the command line and
// from later launches, turns SIGTERM into the orderly quit and owns that quit.
#include <QObject>
#include <QString>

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
    // A later launch without URLs: the window comes forward.
    void reopen();

    bool uruchomiona() const { return uruchomiona_; }

private:
    bool uruchomiona_ = false;
    QuitController* quit_ = nullptr;
    SigtermSource* sigterm_ = nullptr;
    InstanceChannel* channel_ = nullptr;
};
