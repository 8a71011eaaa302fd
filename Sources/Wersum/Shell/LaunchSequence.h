#pragma once
// The launch sequence behind the curtain: links the services, asks for the three permissions,
// wakes the microphones, the cameras and the screen detection, lifts the curtain, then runs the
// what's-new check, the two test modes and the import of scripts received by URL. A failsafe
// lifts the curtain after 8 s if the sequence is held up (typically by a permission dialog).
// Every wait is on the injected clock.
#include <QObject>
#include <QString>

#include <functional>

class Clock;

class LaunchSequence : public QObject {
    Q_OBJECT
public:
    enum class Permission { Microphone, Speech, Camera };

    // What the sequence asks of the root view, in the order it asks.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void linkServices() = 0;
        // Asks the system; `answered` runs once, whatever the answer.
        virtual void requestPermission(Permission which, std::function<void()> answered) = 0;
        virtual void listMicrophonesAndStartMonitor() = 0;
        virtual void refreshCameras() = 0;
        virtual void refreshScreenDetection() = 0;
        virtual void maybeShowWhatsNew() = 0;
        virtual void handleReplayArgIfNeeded() = 0;
        virtual void handleRecTestIfNeeded() = 0;
        virtual void importIncomingScripts() = 0;
    };

    static constexpr double kStepWait = 0.15;
    static constexpr double kFinalWait = 0.25;
    static constexpr double kFailsafe = 8.0;

    LaunchSequence(Clock& clock, Host& host, QObject* parent = nullptr);

    // Starts the sequence; returns at once.
    void run();

    bool launching() const { return launching_; }
    double progress() const { return progress_; }
    QString status() const { return status_; }

Q_SIGNALS:
    void progressChanged(double progress, const QString& status);
    void curtainLifted();

private:
    void step(double progress, const QString& text, std::function<void()> next);
    void askPermissions();
    void liftCurtain();
    void failsafe();

    Clock& clock_;
    Host& host_;
    bool launching_ = true;
    double progress_ = 0;
    QString status_ = QStringLiteral("Podnoszę kurtynę");
};
