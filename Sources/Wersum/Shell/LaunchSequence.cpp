/*
 * Chains the start-up work as nested callbacks: each step publishes its progress and status first
 * and does its work one clock wait later. The host does the real work and reports each permission
 * answer back, which lets the chain go on. A separate timer runs beside the chain, and the
 * launching flag decides which of the two lifts the curtain; the later one finds the flag cleared.
 * After a timeout the chain is not dropped but continues when the pending answer arrives.
 */
#include "Shell/LaunchSequence.h"

#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Shell/Look.h"

LaunchSequence::LaunchSequence(Clock& clock, Host& host, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , host_(host)
{
}

void LaunchSequence::run()
{
    SyncLog::log(QStringLiteral("LAUNCH Tekstor v") + appVersion());
    // Not cancelled when the sequence ends: it simply finds the curtain already down.
    clock_.after(kFailsafe, this, [this] { failsafe(); });

    step(0.15, QStringLiteral("Otwieram notes ze skryptami"), [this] {
        host_.linkServices();
        step(0.3, QStringLiteral("Proszę o zgody (mikrofon, mowa, kamera)"), [this] { askPermissions(); });
    });
}

void LaunchSequence::askPermissions()
{
    // One after another, each awaited; the answers change nothing here.
    host_.requestPermission(Permission::Microphone, [this] {
        host_.requestPermission(Permission::Speech, [this] {
            host_.requestPermission(Permission::Camera, [this] {
                // The six steps wait 0.15 s each and the last pause is 0.25 s, so the curtain
                // lifts about 1.15 s after the start plus the time the answers take.
                step(0.4, QStringLiteral("Sprawdzam mikrofony"), [this] {
                    host_.listMicrophonesAndStartMonitor();
                    step(0.65, QStringLiteral("Budzę kamerę"), [this] {
                        host_.refreshCameras();
                        step(0.85, QStringLiteral("Szukam ekranu promptera"), [this] {
                            host_.refreshScreenDetection();
                            step(1.0, QStringLiteral("Kurtyna w górę"), [this] {
                                clock_.after(kFinalWait, this, [this] {
                                    liftCurtain();
                                    host_.maybeShowWhatsNew();
                                    host_.handleReplayArgIfNeeded();
                                    host_.handleRecTestIfNeeded();
                                    host_.importIncomingScripts();
                                });
                            });
                        });
                    });
                });
            });
        });
    });
}

void LaunchSequence::step(double progress, const QString& text, std::function<void()> next)
{
    progress_ = progress;
    status_ = text;
    Q_EMIT progressChanged(progress_, status_);
    clock_.after(kStepWait, this, std::move(next));
}

void LaunchSequence::liftCurtain()
{
    if (!launching_)
        return;
    launching_ = false;
    Q_EMIT curtainLifted();
}

void LaunchSequence::failsafe()
{
    if (!launching_)
        return;
    SyncLog::log(QStringLiteral("LAUNCH failsafe: wymuszam start po 8 s"));
    liftCurtain();
    // The chain makes this call again if it later reaches its end, so the host can get it twice in
    // one launch.
    host_.handleReplayArgIfNeeded();
}
