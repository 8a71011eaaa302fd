// The engine's audio side on a real PulseAudio server started by the test: the virtual
// microphone is listed and chosen, its level follows a tone and silence, and speech played into
// it moves the reading position through the real recogniser.
#include "Following/SpeechSync.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include "Audio/PulseAudioBackend.h"
#include "Platform/PulseTestServer.h"
#include "Speech/FakeSpeechRecognizer.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"

#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

namespace {
// Gives a test its own sound server with "vmic" as the default source, plus fresh shared settings
// and an emptied log. The engine runs here on real threads and the system clock, so the tests poll
// the log or the level with a time limit instead of stepping time. A failed ASSERT in SetUp keeps
// the test body from running without a server.
class SpeechSyncAudioPulseTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Settings::setShared(&settings);
        SyncLog::reset();
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
        ASSERT_TRUE(server.pactl({"set-default-source", "vmic"}));
    }
    // The shared pointer refers to a member of this fixture, so it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { Settings::setShared(nullptr); }

    bool logged(const QString& line)
    {
        // Flushed first so that lines logged just before the call are in the file when it is read.
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url())).contains(line);
    }

    Settings settings;
    PulseTestServer server;
};

// The highest level the engine showed since this was made. Level updates queued up on a busy
// machine are all handled in one go, so a tone can rise and fall between two looks at the level.
struct PeakLevel {
    // The guard is the connection's context object: when this struct goes, the connection goes
    // with it, and the lambda can't write through a dead this pointer.
    explicit PeakLevel(SpeechSync& sync)
    {
        QObject::connect(&sync, &SpeechSync::inputLevelChanged, &guard,
                         [this, &sync] { value = std::max(value, sync.inputLevel()); });
    }
    QObject guard;
    double value = 0;
};
} // namespace

TEST_F(SpeechSyncAudioPulseTest, LevelRisesWithAToneAndFallsWithSilence)
{
    PulseAudioBackend audio;
    FakeSpeechRecognizer recognizer;
    SpeechSync sync(SpeechSync::Backends{&recognizer, nullptr, &audio, &Clock::system()});
    const QList<MicDevice> devices = sync.devices();
    ASSERT_TRUE(std::any_of(devices.begin(), devices.end(), [](const MicDevice& d) {
        return d.uid == "vmic" && d.name == "VirtualMic";
    })) << devices.size();

    sync.startMonitor();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("MONITOR started (wspólny silnik)"); }, 5000))
        << sync.status().toStdString();
    EXPECT_TRUE(logged("AUDIO started fmt=48000.0Hz dev=default backend=legacy"));
    EXPECT_FALSE(sync.lowQualityInputRate().has_value());
    // A condition that is never true turns the wait into a fixed pause of 300 ms.
    TestSupport::waitUntil([] { return false; }, 300); // a moment of silence
    EXPECT_LT(sync.inputLevel(), 0.05);

    const QString wav = TestSupport::home() + "/tone.wav";
    ASSERT_TRUE(PulseTestServer::writeToneWav(wav, 1.5, 0.5));
    // Connected before the player starts, so a rise at the very beginning of the tone is not
    // missed.
    const PeakLevel peak(sync);
    QProcess player;
    server.play(wav, player);
    // A 0.5 sine: -9 dBFS, level 0.85.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return peak.value > 0.8; }, 15000)) << peak.value;
    // The level can settle near zero only after the tone has ended, so the player is waited for
    // before the fall is checked.
    ASSERT_TRUE(player.waitForFinished(30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sync.inputLevel() < 0.05; }, 15000)) << sync.inputLevel();
}

TEST_F(SpeechSyncAudioPulseTest, ALowRateSourceIsReportedAndLeftAsItIs)
{
    ASSERT_TRUE(server.pactl({"load-module", "module-sine-source", "source_name=sine16k", "rate=16000",
                              "source_properties=device.description=Sinus"}));
    // Stored before the engine is made, because the engine takes its chosen device from this
    // setting.
    settings.setString("micUID", "sine16k");
    PulseAudioBackend audio;
    SpeechSync sync(SpeechSync::Backends{nullptr, nullptr, &audio, &Clock::system()});
    sync.startMonitor();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("MONITOR started (wspólny silnik)"); }, 5000))
        << sync.status().toStdString();
    // The 16 kHz of the source is reported as low quality, yet the tap keeps that rate, as the
    // "fmt=16000.0Hz" line below confirms.
    EXPECT_EQ(sync.lowQualityInputRate(), 16000.0);
    EXPECT_TRUE(logged("AUDIO NISKA JAKOŚĆ: wejście na 16000 Hz"));
    EXPECT_TRUE(logged("AUDIO started fmt=16000.0Hz dev=sine16k backend=legacy"));
    // The sine source is loud.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sync.inputLevel() > 0.5; }, 5000)) << sync.inputLevel();
}

TEST_F(SpeechSyncAudioPulseTest, TheFlowGuardRebuildsTheTapAfterTheServerComesBack)
{
    PulseAudioBackend audio;
    SpeechSync sync(SpeechSync::Backends{nullptr, nullptr, &audio, &Clock::system()});
    sync.startMonitor();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged("MONITOR started (wspólny silnik)"); }, 5000))
        << sync.status().toStdString();

    // The server goes away and a new one takes its place: no buffers come any more.
    server.stop();
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    // The replacement server knows nothing of the earlier choice, so the default source is set
    // again.
    ASSERT_TRUE(server.pactl({"set-default-source", "vmic"}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return logged("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"); }, 15000));

    // The rebuilt tap hears the new server.
    const QString wav = TestSupport::home() + "/tone.wav";
    ASSERT_TRUE(PulseTestServer::writeToneWav(wav, 3.0, 0.5));
    const PeakLevel peak(sync);
    QProcess player;
    server.play(wav, player);
    // The log line above shows only that a restart was ordered; hearing the tone shows that the
    // new tap is really fed.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return peak.value > 0.8; }, 15000))
        << peak.value << " " << sync.status().toStdString();
    player.waitForFinished(10000);
}

TEST_F(SpeechSyncAudioPulseTest, SpeechThroughTheVirtualMicrophoneMovesThePosition)
{
    if (!SynthSpeech::toolsPresent())
        GTEST_SKIP() << "flite and sox are needed";
    settings.setString("sphinxPronunciation", "dictionary");
    const QString script = QStringLiteral(
        "Good evening. Tonight we talk about the weather in the mountains, and why the rivers are so cold "
        "in spring. The snow melts slowly, and the water runs down into the valley.");
    const QString folder = TestSupport::home() + "/speech";
    // Besides returning the samples, this leaves speech.wav in the folder, which is the file
    // played below.
    ASSERT_FALSE(SynthSpeech::speak(script, folder).empty());

    PulseAudioBackend audio;
    SphinxRecognizer recognizer;
    SpeechSync sync(SpeechSync::Backends{&recognizer, nullptr, &audio, &Clock::system()});
    sync.setScript(script);
    sync.selectDevice(QString("vmic"));
    sync.start();
    // Playing starts only once the session runs, otherwise the first words would be lost to it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sync.isRunning(); }, 60000)) << sync.status().toStdString();

    QProcess player;
    server.play(folder + "/speech.wav", player);
    const int total = sync.matcher().totalChars();
    // Half of the text is enough to pass, which leaves room for words the recogniser mishears. The
    // result is kept and checked after the player ends, so a failure message shows the final
    // position.
    const bool reached = TestSupport::waitUntil([&] { return sync.charIndex() > total / 2; }, 120000);
    player.waitForFinished(30000);
    EXPECT_TRUE(reached) << "charIndex " << sync.charIndex() << " of " << total
                         << ", heard: " << sync.lastHeard().toStdString();
    sync.stop();
}
