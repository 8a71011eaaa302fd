#pragma once
// The composition root: builds the program's long-lived services once, owns them, hands them to
// the root view, and takes them down again in one fixed order. Nothing else in the program makes
// or deletes a service; views receive them (services()) and own none.
//
// The order below is the order of building; tearDown() runs it backwards, so a service always
// goes before the ones it holds plain pointers to. A new service takes its place in this list,
// gets a member at the same place below, one line in the constructor and one in tearDown(), and
// is handed out through ContentServices.
//
//   1. store             ScriptStore: the notebook (loads its file)
//   2. audio             the sound system (PulseAudio); a shared pointer, because the camera
//                        recorder takes a reference of its own
//   3. legacyRecognizer  the older recogniser
//   4. analyzer          the newer analyzer
//   5. collector         TranscriptCollector: the take's subtitle words
//   6. engine            SpeechSync (audio, recognisers, clock)
//   7. cameras           the camera system (V4L2, or the synthetic camera)
//   8. captureQueue      the recorder's capture queue "pl.brevik.tekstor.capture"
//   9. recorder          CameraRecorder (cameras, audio, capture queue; linked to the engine and
//                        the collector at launch)
//  10. web               WebPrompter: the phone output and the relay client it owns (linked to
//                        the engine and the store at launch)
//   to come, in this order: the external screen and the strip beside the phone output, then the
//   key lights and their calibrator (recorder), the updater and its release notes.
#include "Shell/ContentView.h"

#include <memory>

class AudioBackend;
class CameraBackend;
class CameraRecorder;
class Clock;
class SerialQueue;
class ScriptStore;
class SpeechAnalyzer;
class SpeechRecognizer;
class WebPrompter;

class Composition {
public:
    // Builds every service on the main thread; none starts background work.
    explicit Composition(Clock& clock);
    // Runs tearDown() if nobody has. (Not copyable: it owns what it built.)
    ~Composition();

    // What the root view receives; valid until tearDown().
    ContentServices services() const;

    // Deletes the services in the reverse of their building order. Called by the orderly quit
    // once the views that use them are gone; a second call does nothing. The event loop may
    // still run (and may be needed by a service to finish).
    void tearDown();

private:
    Clock& clock_;
    std::unique_ptr<ScriptStore> store_;
    std::shared_ptr<AudioBackend> audio_;
    std::unique_ptr<SpeechRecognizer> legacyRecognizer_;
    std::unique_ptr<SpeechAnalyzer> analyzer_;
    std::unique_ptr<TranscriptCollector> collector_;
    std::unique_ptr<SpeechSync> engine_;
    // Shared with the recorder's own tasks (a camera listing on a pool thread).
    std::shared_ptr<CameraBackend> cameras_;
    std::shared_ptr<SerialQueue> captureQueue_;
    std::unique_ptr<CameraRecorder> recorder_;
    std::unique_ptr<WebPrompter> web_;
};
