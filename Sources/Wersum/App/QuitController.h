#pragma once
// The one way out of the process. Every quit (menu, SIGTERM, closing the main window, the record
// test) asks here; while a take is recording the answer waits until the recorder reports the
// movie file closed, so a quit never cuts a take off (nor one that is starting or finishing).
#include <QObject>

#include <functional>

class QuitController : public QObject {
    Q_OBJECT
public:
    enum class Reply { TerminateNow, TerminateLater };

    // `terminate` ends the process's event loop; it runs exactly once, when the quit is approved.
    explicit QuitController(std::function<void()> terminate, QObject* parent = nullptr);

    // The process-wide controller; null until the app has made one.
    static QuitController* shared();
    static void setShared(QuitController* controller);

    Reply requestQuit();

    // A quit is waiting for the recorder.
    bool isWaiting() const { return waiting_; }
    // The quit has been approved (the process is on its way out).
    bool isApproved() const { return approved_; }

    // The process's exit status once the quit is approved (0 unless a test mode says otherwise);
    // may change while a quit waits.
    int exitCode() const { return exitCode_; }
    void setExitCode(int code) { exitCode_ = code; }

Q_SIGNALS:
    void approved();

private:
    void approve();

    std::function<void()> terminate_;
    bool waiting_ = false;
    bool approved_ = false;
    int exitCode_ = 0;
};
