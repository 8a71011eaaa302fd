#include "App/Composition.h"

#include "Audio/PulseAudioBackend.h"
#include "Base/SerialQueue.h"
#include "Capture/CameraBackend.h"
#include "Discovery/AvahiServicePublisher.h"
#include "Discovery/AvahiSession.h"
#include "Following/SpeechSync.h"
#include "Network/LinuxNetworkMonitor.h"
#include "Phone/Przekaznik.h"
#include "Phone/WebPrompter.h"
#include "Recorder/CameraRecorder.h"
#include "Script/ScriptStore.h"
#include "Script/TranscriptCollector.h"
#include "Speech/SphinxAnalyzer.h"
#include "Speech/SphinxRecognizer.h"

Composition::Composition(Clock& clock)
    : clock_(clock)
{
    store_ = std::make_unique<ScriptStore>();
    audio_ = std::make_shared<PulseAudioBackend>();
    legacyRecognizer_ = std::make_unique<SphinxRecognizer>();
    analyzer_ = std::make_unique<SphinxAnalyzer>();
    collector_ = std::make_unique<TranscriptCollector>(clock_);
    engine_ = std::make_unique<SpeechSync>(
        SpeechSync::Backends{legacyRecognizer_.get(), analyzer_.get(), audio_.get(), &clock_});
    // TEKSTOR_CAMERA=synthetic (or the setting "cameraBackend") picks the synthetic camera.
    cameras_ = CameraBackend::make(CameraBackend::choice());
    captureQueue_ = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
    recorder_ = std::make_unique<CameraRecorder>(
        CameraRecorder::Backends{cameras_, audio_.get(), captureQueue_, &clock_, {}});
    // The phone output, with the internet relay client it owns (off until a relay host is set).
    WebPrompter::Backends web;
    web.clock = &clock_;
    web.publisher = std::make_shared<AvahiServicePublisher>(std::make_shared<AvahiSession>(clock_));
    web.network = std::make_shared<LinuxNetworkMonitor>();
    Przekaznik::Backends relay;
    relay.clock = &clock_;
    web.relay = new Przekaznik(std::move(relay));
    web_ = std::make_unique<WebPrompter>(std::move(web));
}

Composition::~Composition() { tearDown(); }

ContentServices Composition::services() const
{
    ContentServices s;
    s.store = store_.get();
    s.collector = collector_.get();
    s.engine = engine_.get();
    s.audio = audio_.get();
    s.recorder = recorder_.get();
    s.linkServices = [recorder = recorder_.get(), engine = engine_.get()](TranscriptCollector& collector) {
        recorder->setTranscript(&collector);
        recorder->setSpeechEngine(engine);
    };
    s.web = web_.get();
    return s;
}

void Composition::tearDown()
{
    web_.reset();
    recorder_.reset();
    captureQueue_.reset();
    cameras_.reset();
    engine_.reset();
    collector_.reset();
    analyzer_.reset();
    legacyRecognizer_.reset();
    audio_.reset();
    store_.reset();
}
