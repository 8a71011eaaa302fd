#include "Recorder/TakeRecorder.h"

namespace {
QPointer<TakeRecorder>& currentRecorder()
{
    static QPointer<TakeRecorder> recorder;
    return recorder;
}
} // namespace

TakeRecorder::~TakeRecorder() = default;

TakeRecorder* TakeRecorder::current() { return currentRecorder().data(); }

void TakeRecorder::registerAsCurrent() { currentRecorder() = this; }
