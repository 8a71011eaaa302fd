// The capture's microphone on a real PulseAudio server started by the test: a tone played into
// the virtual microphone reaches the engine through the capture while the engine's own tap
// sleeps, and a 16 kHz source is reported as low quality.
#include "Recorder/CameraRecorder.h"

#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "TestSupport.h"

#include "Audio/PulseAudioBackend.h"
#include "Capture/FakeCamera.h"
#include "Platform/PulseTestServer.h"

#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

namespace {
// Gives each test its own server, settings and fake camera, with real audio in between. The engine
// and the recorder are left to make(), so a test can first add sources to the server.
class CameraRecorderPulseTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Settings::setShared(&settings);
        // logged() searches the whole log, so lines of an earlier test must not be left in it.
        SyncLog::reset();
        QString why;
        // A fatal failure here skips the test body but still runs TearDown, which copes because
        // resetting an empty pointer does nothing.
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
        ASSERT_TRUE(server.pactl({"set-default-source", "vmic"}));
        cameras->addDevice(QStringLiteral("cam"), QStringLiteral("Kamera"));
        settings.setString("cameraID", QStringLiteral("cam"));
        audio = std::make_shared<PulseAudioBackend>();
    }
    void TearDown() override
    {
        // The recorder was given a raw pointer to the engine, so it goes first. Both go before the
        // shared settings are withdrawn.
        recorder.reset();
        engine.reset();
        Settings::setShared(nullptr);
    }

    void make()
    {
        // The engine and the recorder share one audio backend. The engine runs on the system
        // clock, so the tests wait in real time.
        engine = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, audio.get(), &Clock::system()});
        CameraRecorder::Backends b;
        b.cameras = cameras;
        b.audio = audio.get();
        b.captureQueue = std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture"));
        recorder = std::make_unique<CameraRecorder>(b);
        recorder->setSpeechEngine(engine.get());
    }

    // Flushes first so that pending lines reach the file, then matches from the closing bracket to
    // the line end. A message that merely begins with the given text does not count.
    bool logged(const QString& line)
    {
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url())).contains("] " + line + "\n");
    }

    Settings settings;
    // Members are destroyed in reverse order, so the audio backend declared below goes before the
    // server.
    PulseTestServer server;
    std::shared_ptr<FakeCameraBackend> cameras = std::make_shared<FakeCameraBackend>();
    std::shared_ptr<PulseAudioBackend> audio;
    std::unique_ptr<SpeechSync> engine;
    std::unique_ptr<CameraRecorder> recorder;
};
} // namespace

TEST_F(CameraRecorderPulseTest, TheCaptureMicrophoneFeedsTheEngineWhileItsOwnTapSleeps)
{
    make();
    engine->startMonitor();
    // The engine has to be listening by itself first, otherwise there would be no handover to the
    // capture to observe.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("MONITOR started (wspólny silnik)"); }, 5000));

    recorder->startPreview();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("AUDIO źródło: sesja kamery (tap silnika śpi)"); }, 10000));
    // Checked without a wait, so the microphone's name must be logged before the change of source.
    EXPECT_TRUE(logged("REC audio: VirtualMic"));
    EXPECT_EQ(recorder->micUID(), QStringLiteral("vmic")) << "the sensible default, as the engine has no choice";

    // Keeps the highest level seen, since the tone is short and the current level may have dropped
    // again when the condition is polled.
    double peak = 0;
    QObject::connect(engine.get(), &SpeechSync::inputLevelChanged,
                     [&] { peak = std::max(peak, engine->inputLevel()); });
    const QString wav = TestSupport::home() + "/tone.wav";
    ASSERT_TRUE(PulseTestServer::writeToneWav(wav, 1.5, 0.5));
    QProcess player;
    server.play(wav, player);
    // A 0.5 sine shows as a level of about 0.85, heard only through the capture.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return peak > 0.8; }, 15000)) << peak;
    // Destroying a QProcess that is still running kills it, so the player is left to finish.
    ASSERT_TRUE(player.waitForFinished(30000));

    // Ending the session takes the capture's sound away, and the engine must go back to its own
    // tap.
    recorder->stopSessionIfIdle();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return logged("AUDIO źródło: własny tap silnika"); }, 10000));
}

TEST_F(CameraRecorderPulseTest, ALowRateMicrophoneIsReportedWithItsWarning)
{
    // Loaded before the recorder exists and not made the default source, so the test has to choose
    // it by name.
    ASSERT_TRUE(server.pactl({"load-module", "module-sine-source", "source_name=sine16k", "rate=16000",
                              "source_properties=device.description=Sinus"}));
    make();
    // Chosen before the preview starts, so the session opens with this microphone and not with the
    // default vmic.
    recorder->switchMic(QStringLiteral("sine16k"));
    recorder->startPreview();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("REC audio: Sinus"); }, 10000));
    EXPECT_TRUE(logged("REC audio NISKA JAKOŚĆ: 16000 Hz"));
    // The warning gets a wait of its own, as it may appear later than the log lines.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return recorder->warning().has_value(); }, 5000));
    EXPECT_TRUE(recorder->warning()->startsWith(QStringLiteral("Mikrofon nagrywa w trybie rozmów (16 kHz). ")));
    // The sine source is loud, and reaches the engine through the capture.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return engine->inputLevel() > 0.5; }, 10000)) << engine->inputLevel();
}
