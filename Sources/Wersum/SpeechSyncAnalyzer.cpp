// The newer analyzer back-end. Until its session runs here, a start falls back to the older
// recogniser, as it does whenever the analyzer cannot serve.
#include "SpeechSync.h"

#include "SyncLog.h"

void SpeechSync::beginModern()
{
    beginLegacy(true);
}

void SpeechSync::stopModern()
{
    {
        std::lock_guard lock(requestLock_);
        modernBox_.reset();
    }
    usingModern_ = false;
}
