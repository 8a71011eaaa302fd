#pragma once
// An engine on the scripted recogniser, the scripted analyzer and the fake sound system, on a
// virtual clock; replays read on the test's own thread. Spotted commands land in `commands`.
#include "Following/SpeechSync.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include "Audio/FakeAudioBackend.h"
#include "Speech/FakeSpeechAnalyzer.h"
#include "Speech/FakeSpeechRecognizer.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class EngineFixture : public ::testing::Test {
public:
    static inline const QString kScript = QStringLiteral(
        "Dzisiaj opowiem wam o górach, o rzekach płynących doliną i o ludziach, którzy mieszkają "
        "wysoko pod niebem. Zimą śnieg zasypuje drogi, latem turyści wędrują szlakami aż do schroniska.");

    void SetUp() override
    {
        Settings::setShared(&settings);
        SyncLog::reset();
        audio.addDevice(1, "mic-1", "Mikrofon");
        makeEngine();
    }
    void TearDown() override
    {
        engine.reset();
        Settings::setShared(nullptr);
    }

    // The engine on the fakes, with the analyzer unless the suite has left it out.
    void makeEngine(bool withRecognizer = true)
    {
        engine.reset();
        SpeechSync::Backends b{withRecognizer ? &recognizer : nullptr, withAnalyzer ? &analyzer : nullptr, &audio,
                               &clock};
        b.replayThread = QThread::currentThread();
        engine = std::make_unique<SpeechSync>(b);
        engine->setScript(kScript);
        engine->onCommand = [this](VoiceCommand c) { commands.push_back(c); };
    }

    // Runs what callbacks have queued for the main thread.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QString log()
    {
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
    }

    // The first words of the script, as a recogniser would hear them.
    static QString heard(int words) { return kScript.split(' ').mid(0, words).join(' '); }

    // A block of silence from "the microphone".
    int pushMic(int frames = 1024)
    {
        static std::vector<float> zeros(48000);
        return audio.push(PcmView::monoFloat(zeros.data(), frames));
    }

    // A suite of the older recogniser alone clears this in its constructor.
    bool withAnalyzer = true;
    Settings settings;
    VirtualClock clock;
    FakeSpeechRecognizer recognizer;
    FakeSpeechAnalyzer analyzer;
    FakeAudioBackend audio;
    std::unique_ptr<SpeechSync> engine;
    std::vector<VoiceCommand> commands;
};
