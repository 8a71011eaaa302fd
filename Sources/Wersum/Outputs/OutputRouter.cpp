/*
 * Picks the output that shows the text from the state it is handed and tells the other to hide; it
 * remembers nothing between calls, so a changed flag, setting or text takes effect at the next
 * call.
 */
#include "Outputs/OutputRouter.h"

#include "Base/SettingsKeys.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/StripOutput.h"

namespace OutputRouter {

State stateFromSettings(bool presenting, bool recording)
{
    State s;
    s.presenting = presenting;
    s.recording = recording;
    s.extEnabled = SettingsKeys::extEnabled.read();
    s.stripEnabled = SettingsKeys::stripEnabled.read();
    return s;
}

void updateExternal(const State& state, SpeechSync* engine, const QString& text, ExternalOutput* external,
                    StripOutput* strip)
{
    auto hideStrip = [strip] {
        if (strip && strip->isShown())
            strip->hide();
    };

    const bool active = state.presenting || state.recording;
    if (!active) {
        if (external)
            external->requestHide();
        hideStrip();
        return;
    }
    if (state.extEnabled && external && external->findScreen()) {
        // The external screen, when used, always wins over the strip.
        external->setPending(engine, text);
        external->materialize();
        hideStrip();
        return;
    }
    // Also reached when the external output is enabled but its screen is not found: the hide
    // request goes out before the strip takes over.
    if (external)
        external->requestHide();
    if (state.stripEnabled && strip)
        strip->show(engine, text);
    else
        hideStrip();
}
} // namespace OutputRouter
