#pragma once
// Where the prompter text goes while a script is presented or a take is recording: the external
// screen when it is switched on and found, otherwise the strip under the camera when that is
// switched on. The phone output is not routed here: it runs whenever its own setting is on.
#include <QString>

class ExternalOutput;
class SpeechSync;
class StripOutput;

namespace OutputRouter {
struct State {
    bool presenting = false;
    bool recording = false;
    bool extEnabled = true;   // "extEnabled"
    bool stripEnabled = true; // "stripEnabled"
};

// Reads "extEnabled" and "stripEnabled" (both default true) from the shared settings.
State stateFromSettings(bool presenting, bool recording);

// Either output may be missing (not built into this program); a missing external output finds no screen.
void updateExternal(const State& state, SpeechSync* engine, const QString& text, ExternalOutput* external,
                    StripOutput* strip);
} // namespace OutputRouter
