#include "App/QuitController.h"

#include "Base/SyncLog.h"
#include "Recorder/TakeRecorder.h"

#include <QPointer>

namespace {
QPointer<QuitController>& sharedController()
{
    static QPointer<QuitController> controller;
    return controller;
}
} // namespace

QuitController::QuitController(std::function<void()> terminate, QObject* parent)
    : QObject(parent)
    , terminate_(std::move(terminate))
{
}

QuitController* QuitController::shared() { return sharedController().data(); }

void QuitController::setShared(QuitController* controller) { sharedController() = controller; }

QuitController::Reply QuitController::requestQuit()
{
    // A second request while one is pending or granted gives no second answer.
    if (approved_)
        return Reply::TerminateNow;
    if (waiting_)
        return Reply::TerminateLater;

    // A take that is starting or finishing holds the quit like a recording one: cut off, it would
    // lose the movie's end, its subtitles and its markers.
    TakeRecorder* recorder = TakeRecorder::current();
    if (!recorder || !(recorder->isRecording() || recorder->isStarting() || recorder->isFinishing())) {
        approve();
        return Reply::TerminateNow;
    }

    SyncLog::log(QStringLiteral("QUIT w trakcie REC: czekam na domknięcie pliku"));
    waiting_ = true;
    QPointer<QuitController> self(this);
    recorder->onTerminationReady = [self] {
        if (!self || !self->waiting_)
            return;
        SyncLog::log(QStringLiteral("QUIT plik domknięty, zamykam apkę"));
        self->approve();
    };
    recorder->stop();
    // A take that ends inside stop() has already given the answer.
    return approved_ ? Reply::TerminateNow : Reply::TerminateLater;
}

void QuitController::approve()
{
    if (approved_)
        return;
    waiting_ = false;
    approved_ = true;
    Q_EMIT approved();
    if (terminate_)
        terminate_();
}
