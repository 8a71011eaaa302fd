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
//  11. external          ExternalPrompter: the prompter window on an external screen (clock);
//                        starts watching the screens
//  12. strip             StripPrompter: the strip under the camera (clock)
//  13. keyLights         NetworkKeyLights (the Avahi session it shares with the phone output)
//  14. calibrator        LightCalibrator (its own face detector; given the recorder and the
//                        lights for each run)
//  15. autoPomiar        AutoZKadru: "Auto z kadru" of the tuning panel (clock; face detectors
//                        of its own, made on the first press)
//  16. releaseNotes      the built-in release notes and their what's-new sheet (the main window)
//  17. updater           Updater: the menu's update check (feed over https, signed archives,
//                        the install folder; asks the recorder and the orderly quit when it runs)
#include "Shell/ContentView.h"

#include <functional>
#include <memory>

class AudioBackend;
class AutoZKadru;
class AvahiSession;
class BuiltInReleaseNotes;
class CameraBackend;
class CameraRecorder;
class Clock;
class ExternalPrompter;
class KeyLights;
class LightCalibrator;
class SerialQueue;
class ScriptStore;
class SpeechAnalyzer;
class SpeechRecognizer;
class StripPrompter;
class Updater;
class WebPrompter;

class Composition {
public:
    // Builds every service on the main thread; none starts background work.
    explicit Composition(Clock& clock);
    // Runs tearDown() if nobody has. (Not copyable: it owns what it built.)
    ~Composition();

    // What the root view receives; valid until tearDown().
    ContentServices services() const;
    // What the menu's "Sprawdź aktualizacje…" runs (MainWindow::setUpdateCheck); valid until tearDown().
    std::function<void()> updateCheck() const;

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
    std::unique_ptr<ExternalPrompter> external_;
    std::unique_ptr<StripPrompter> strip_;
    std::unique_ptr<KeyLights> keyLights_;
    std::unique_ptr<LightCalibrator> calibrator_;
    // The one Avahi client, for the phone output's advertisement and the lamps' browse.
    std::shared_ptr<AvahiSession> avahi_;
    std::unique_ptr<AutoZKadru> autoPomiar_;
    std::unique_ptr<BuiltInReleaseNotes> releaseNotes_;
    std::unique_ptr<Updater> updater_;
};
