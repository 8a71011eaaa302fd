/*
 * Builds the application's services, connects them and takes them down again. Many of them borrow
 * others through raw pointers, so the constructor makes the lender before the borrower and
 * tearDown() goes through the members in exactly the reverse order. services() and updateCheck()
 * hand out further borrowed pointers, which are valid only until tearDown(). The clock comes from
 * outside and has to outlive this object.
 */
#include "App/Composition.h"

#include "App/Diagnostics.h"
#include "App/QuitController.h"
#include "Archive/ZipUnpacker.h"
#include "Audio/PulseAudioBackend.h"
#include "Base/SerialQueue.h"
#include "Base/SyncLog.h"
#include "Capture/CameraBackend.h"
#include "Discovery/AvahiServiceDiscovery.h"
#include "Discovery/AvahiServicePublisher.h"
#include "Discovery/AvahiSession.h"
#include "Following/SpeechSync.h"
#include "Lights/AutoZKadru.h"
#include "Lights/LightCalibrator.h"
#include "Lights/NetworkKeyLights.h"
#include "Network/LinuxNetworkMonitor.h"
#include "Outputs/ExternalPrompter.h"
#include "Outputs/StripPrompter.h"
#include "Phone/Przekaznik.h"
#include "Phone/WebPrompter.h"
#include "Prompter/TeleprompterView.h"
#include "Recorder/CameraRecorder.h"
#include "Recorder/UlepszObraz.h"
#include "Releases/Changelog.h"
#include "Script/ScriptStore.h"
#include "Script/TranscriptCollector.h"
#include "Setup/SetupWizardView.h"
#include "Shell/Look.h"
#include "Shell/MainWindow.h"
#include "Signing/Ed25519SignatureCheck.h"
#include "Speech/SphinxAnalyzer.h"
#include "Speech/SphinxRecognizer.h"
#include "Update/BuiltInReleaseNotes.h"
#include "Update/HttpUpdateTransport.h"
#include "Update/MessageBoxAlerts.h"
#include "Update/UpdateKey.h"
#include "Update/Updater.h"
#include "Vision/FaceDetector.h"

#include <QCoreApplication>
#include <QProcess>
#include <mutex>

Composition::Composition(Clock& clock)
    : clock_(clock)
{
    store_ = std::make_unique<ScriptStore>();
    audio_ = std::make_shared<PulseAudioBackend>();
    legacyRecognizer_ = std::make_unique<SphinxRecognizer>();
    analyzer_ = std::make_unique<SphinxAnalyzer>();
    collector_ = std::make_unique<TranscriptCollector>(clock_);
    // The engine gets plain pointers to both recognisers, the audio backend and the clock, so
    // these are created above and released after it.
    engine_ = std::make_unique<SpeechSync>(
        SpeechSync::Backends{legacyRecognizer_.get(), analyzer_.get(), audio_.get(), &clock_});
    // TEKSTOR_CAMERA=synthetic (or the setting "cameraBackend") picks the synthetic camera.
    cameras_ = CameraBackend::make(CameraBackend::choice());
    captureQueue_ = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
    // The recorder shares ownership of the cameras and the capture queue but only borrows the
    // audio backend, which therefore has to outlive it.
    CameraRecorder::Backends recording{cameras_, audio_.get(), captureQueue_, &clock_, {}};
    // The narrow recording frames follow the face OpenCV's Haar cascade (opencv-data) finds.
    FaceDetectorFailure noFaces;
    recording.faces = FaceDetector::makeHaar(&noFaces);
    // A missing detector is logged and does not stop the start: the recorder is built with an
    // empty one.
    if (!recording.faces)
        SyncLog::log(QStringLiteral("REC wykrywanie twarzy niedostępne: ") + noFaces.detail);
    recorder_ = std::make_unique<CameraRecorder>(std::move(recording));
    // The phone output, with the internet relay client it owns (off until a relay host is set).
    WebPrompter::Backends web;
    web.clock = &clock_;
    // One session serves both the publisher here and the key light discovery below, so it must
    // exist before either.
    avahi_ = std::make_shared<AvahiSession>(clock_);
    web.publisher = std::make_shared<AvahiServicePublisher>(avahi_);
    web.network = std::make_shared<LinuxNetworkMonitor>();
    Przekaznik::Backends relay;
    relay.clock = &clock_;
    web.relay = new Przekaznik(std::move(relay));
    web_ = std::make_unique<WebPrompter>(std::move(web));
    // The canvases on the external screen and in the strip scroll by the engine's clock.
    external_ = std::make_unique<ExternalPrompter>(clock_);
    strip_ = std::make_unique<StripPrompter>(clock_);
    keyLights_ = std::make_unique<NetworkKeyLights>(
        NetworkKeyLights::Backends{&clock_, std::make_shared<AvahiServiceDiscovery>(avahi_), {}});
    // The calibration measures on the main thread: a detector of its own, not the recorder's.
    FaceDetectorFailure failure;
    // Held by a shared_ptr because the analyze function below has to be copyable and keeps the
    // detector alive for as long as it exists itself.
    std::shared_ptr<FaceDetector> faces = FaceDetector::makeHaar(&failure, {}, LightCalibrator::kFaceSearchLines);
    if (!faces)
        SyncLog::log(QStringLiteral("LIGHT no face search: ") + failure.detail);
    LightCalibrator::Backends lights;
    lights.clock = &clock_;
    // When loading failed, faces.get() is null and analyze() runs with a null detector.
    lights.analyze = [faces](const QImage& picture) { return LightCalibrator::analyze(picture, faces.get()); };
    calibrator_ = std::make_unique<LightCalibrator>(std::move(lights));
    // "Auto z kadru" keeps face detectors of its own (apart from the recorder's), loaded on the
    // first press.
    auto reported = std::make_shared<std::once_flag>();
    // The function given here makes a new detector on each call and may fail each time. The shared
    // flag limits the log to one line; it sits behind a pointer because a once_flag cannot be
    // copied.
    autoPomiar_ = std::make_unique<AutoZKadru>(clock_, AutoZKadru::twarzeZ([reported] {
        FaceDetectorFailure noFaces;
        std::unique_ptr<FaceDetector> detector = FaceDetector::makeHaar(&noFaces, {}, AutoZKadru::kSzukajLinii);
        if (!detector)
            std::call_once(*reported, [&] {
                SyncLog::log(QStringLiteral("TUNE wykrywanie twarzy niedostępne: ") + noFaces.detail);
            });
        return detector;
    }));
    // The window finder is passed as a function and not called here, so the main window need not
    // exist yet.
    releaseNotes_ = std::make_unique<BuiltInReleaseNotes>(Changelog::currentBuild(), &MainWindow::znajdzOknoGlowne);
    // The updater: the feed and archive over https, checked against the key this build trusts.
    Updater::Backends update;
    update.clock = &clock_;
    update.transport = std::make_unique<HttpUpdateTransport>(clock_);
    update.signature = Ed25519SignatureCheck::fromBase64(UpdateKey::builtIn());
    update.unpacker = std::make_unique<ZipUnpacker>();
    update.alerts = std::make_unique<MessageBoxAlerts>(&MainWindow::znajdzOknoGlowne);
    // Looks up the current recorder at the time of the question; when there is none, the answer is
    // that nothing is being recorded.
    update.recording = [] {
        TakeRecorder* recorder = TakeRecorder::current();
        return recorder && recorder->isRecording();
    };
    // A detached process lives on after this one ends, which a program started just before
    // quitting needs. False means it could not be started.
    update.launch = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // Goes through the shared quit controller, so an update ends the program by the same orderly
    // way as SIGTERM. Without a controller the request does nothing.
    update.quit = [] {
        if (QuitController* quit = QuitController::shared())
            quit->requestQuit();
    };
    Updater::Running running;
    running.build = Changelog::currentBuild();
    running.version = appVersion();
    running.supportAddress = Diagnostics::supportAddress();
    running.pid = QCoreApplication::applicationPid();
    running.places = InstallFolder::Places::ofThisProgram();
    // Both structures are moved, since the backends hold unique_ptrs; neither may be read after
    // this line.
    updater_ = std::make_unique<Updater>(std::move(update), std::move(running));
}

// An earlier explicit tearDown() does no harm, as resetting an empty pointer has no effect.
Composition::~Composition() { tearDown(); }

ContentServices Composition::services() const
{
    ContentServices s;
    s.store = store_.get();
    s.collector = collector_.get();
    s.engine = engine_.get();
    s.audio = audio_.get();
    s.recorder = recorder_.get();
    // The constructor gives the recorder neither a transcript nor a speech engine; calling this
    // sets both. The collector is an argument, so the caller chooses which one receives the words.
    s.linkServices = [recorder = recorder_.get(), engine = engine_.get()](TranscriptCollector& collector) {
        recorder->setTranscript(&collector);
        recorder->setSpeechEngine(engine);
    };
    s.web = web_.get();
    s.external = external_.get();
    s.strip = strip_.get();
    s.keyLights = keyLights_.get();
    s.calibrator = calibrator_.get();
    s.releaseNotes = releaseNotes_.get();
    // Captures the runner's plain pointer, so it must not be called once tearDown() has released
    // autoPomiar_.
    s.autoPomiar = [runner = autoPomiar_.get()](TakeRecorder& recorder, QObject* context,
                                                 std::function<void(const QString&)> opis) {
        runner->run(recorder, context, std::move(opis));
    };
    // The prompter screen drives and shows the services above.
    PrompterServices prompter;
    // These fields are copied out of s, so this block has to follow the assignments above; a
    // service set later would not reach the prompter screen.
    prompter.engine = s.engine;
    prompter.recorder = s.recorder;
    prompter.external = s.external;
    prompter.strip = s.strip;
    prompter.web = s.web;
    prompter.calibration = s.calibrator;
    prompter.keyLights = s.keyLights;
    prompter.clock = &clock_;
    prompter.audio = s.audio;
    prompter.autoPomiar = s.autoPomiar;
    prompter.ulepszObrazDostepne = &UlepszObraz::dostepne;
    // The factory receives the structure here, so every field has to be filled in before this
    // line.
    s.makePrompterScreen = TeleprompterView::factory(prompter);
    // The first-run wizard asks the engine, the recorder and both outputs.
    s.makeSetupWizard = SetupWizardView::factory(
        SetupWizardView::Services{engine_.get(), audio_.get(), recorder_.get(), external_.get(), web_.get()});
    return s;
}

// The returned function keeps a plain pointer to the updater and must not be called after
// tearDown().
std::function<void()> Composition::updateCheck() const
{
    return [updater = updater_.get()] { updater->checkInteractive(); };
}

// Borrowers go before lenders. Moving a line can leave a service with a dangling pointer while its
// destructor runs, so a new member belongs at the place that mirrors its creation.
void Composition::tearDown()
{
    updater_.reset();
    releaseNotes_.reset();
    autoPomiar_.reset();
    calibrator_.reset();
    keyLights_.reset();
    strip_.reset();
    external_.reset();
    web_.reset();
    // Released after keyLights_ and web_, whose discovery and publisher were built on this
    // session; this drops the reference held here.
    avahi_.reset();
    // Goes before the engine and the collector, because linkServices may have given the recorder
    // pointers to both.
    recorder_.reset();
    captureQueue_.reset();
    cameras_.reset();
    engine_.reset();
    collector_.reset();
    analyzer_.reset();
    legacyRecognizer_.reset();
    // Comes after the recorder and the engine, which both borrowed it.
    audio_.reset();
    store_.reset();
}
