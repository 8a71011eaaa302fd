// The engine's audio side on a scripted sound system and virtual time: the level monitor and its
// retries, the tap's format and device, the level, the flow guard and the watchdog.
#include "Following/SpeechSync.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include "Audio/FakeAudioBackend.h"
#include "Speech/FakeSpeechRecognizer.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {
// Runs the engine on fakes and a clock that moves only when a test advances it. A test arranges
// the fakes and settings, calls make(), acts, and then calls settle() so that queued work is done
// before it looks at the engine, the fake sound system or the log. Timed behaviour is checked by
// pairing clock.advance() with settle().
class SpeechSyncAudioTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Settings::setShared(&settings);
        SyncLog::reset();
        audio.addDevice(1, "usb", "USB Mic");
        audio.addDevice(2, "usb2", "Drugi mikrofon");
        audio.nodeFormat = AudioFormat{48000, 1};
    }
    void TearDown() override
    {
        // The engine goes first, while the shared settings and the fakes it points to still exist.
        sync.reset();
        Settings::setShared(nullptr);
    }

    SpeechSync& make()
    {
        // When an engine already exists, the new one is built before the old one is destroyed by
        // the assignment. Tests that need the old one gone beforehand call sync.reset()
        // themselves.
        sync = std::make_unique<SpeechSync>(SpeechSync::Backends{&recognizer, nullptr, &audio, &clock});
        sync->setScript(QStringLiteral("Raz dwa trzy cztery pięć sześć siedem osiem"));
        return *sync;
    }

    static void settle()
    {
        // One handled event may queue another, so several passes are made. Virtual time does not
        // move here.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QStringList logLines()
    {
        SyncLog::flush();
        QStringList out;
        // Cuts the leading "[...] " stamp so lines can be compared whole: "[x] STOP" becomes
        // "STOP". Lines are expected to carry the stamp; without one, the first character would be
        // cut off.
        for (const QString& l :
             QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split('\n', Qt::SkipEmptyParts))
            out << l.mid(l.indexOf("] ") + 2);
        return out;
    }
    // Matches whole lines, so it suits fixed texts; lines with changing numbers are counted by
    // prefix with countStarting.
    int count(const QString& line) { return int(logLines().count(line)); }
    int countStarting(const QString& prefix)
    {
        int n = 0;
        for (const QString& l : logLines())
            n += l.startsWith(prefix);
        return n;
    }

    // One mono float buffer of 1,024 frames: a square wave of this amplitude.
    int push(float amplitude)
    {
        // The RMS of a square wave equals its amplitude, which makes levels easy to predict: 1.0
        // is 0 dBFS and 0.01 is -40 dBFS.
        std::vector<float> s(1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = (i % 2) ? -amplitude : amplitude;
        return audio.push(PcmView::monoFloat(s.data(), qint64(s.size())));
    }

    // Brings metering up and checks it came.
    void monitorUp()
    {
        // Needs make() first. A failed ASSERT in here leaves only this helper, not the test that
        // called it.
        sync->startMonitor();
        settle();
        ASSERT_EQ(audio.runningEngines(), 1);
    }

    Settings settings;
    VirtualClock clock;
    FakeAudioBackend audio;
    FakeSpeechRecognizer recognizer;
    // Holds pointers to the fakes and the clock above, so it is declared after them and would be
    // destroyed before them.
    std::unique_ptr<SpeechSync> sync;
};
} // namespace

TEST_F(SpeechSyncAudioTest, CreatingTheEngineStartsNoAudio)
{
    settings.setString("micUID", "usb2");
    make();
    settle();
    // Building the engine reads the stored device and lists the inputs, but opening the microphone
    // waits for a later call.
    EXPECT_EQ(audio.enginesMade, 0);
    EXPECT_EQ(sync->selectedDeviceUID(), QString("usb2"));
    EXPECT_EQ(sync->devices().size(), 2);
    EXPECT_EQ(sync->inputLevel(), 0);
}

TEST_F(SpeechSyncAudioTest, MonitorRetriesAFailingStartFiveTimesTwoSecondsApart)
{
    audio.startError = "urządzenie zajęte";
    make().startMonitor();
    settle();
    EXPECT_EQ(audio.startAttempts, 1);
    EXPECT_EQ(sync->status(), QString("Nie udało się uruchomić audio: urządzenie zajęte"));
    // With n attempts made, 1.9 s brings nothing and the remaining 0.1 s brings attempt n + 1.
    // After the fifth round that is 6 attempts: the first one and five retries.
    for (int retry = 1; retry <= 5; ++retry) {
        clock.advance(1.9);
        settle();
        EXPECT_EQ(audio.startAttempts, retry) << "retry " << retry << " came early";
        clock.advance(0.1);
        settle();
        EXPECT_EQ(audio.startAttempts, retry + 1) << "retry " << retry;
    }
    // Room for fifteen more two-second periods, so a sixth retry would show up here.
    clock.advance(30);
    settle();
    EXPECT_EQ(audio.startAttempts, 6);
    EXPECT_EQ(count("AUDIO-START-FAIL urządzenie zajęte"), 6);
    EXPECT_EQ(count("MONITOR perm=true"), 6);

    // Spent retries: a later start still tries once, and schedules nothing.
    sync->startMonitor();
    settle();
    clock.advance(30);
    settle();
    EXPECT_EQ(audio.startAttempts, 7);

    // A success starts the count again.
    audio.startError.clear();
    sync->startMonitor();
    settle();
    EXPECT_EQ(count("MONITOR started (wspólny silnik)"), 1);
    EXPECT_EQ(audio.runningEngines(), 1);
}

TEST_F(SpeechSyncAudioTest, MonitorStartsOnceWhileStartingOrRunning)
{
    make().startMonitor();
    // Called before settle(), so the first start has not finished yet and must not be doubled.
    sync->startMonitor(); // still starting
    settle();
    EXPECT_EQ(audio.enginesMade, 1);
    sync->startMonitor(); // running
    settle();
    EXPECT_EQ(audio.enginesMade, 1);
    EXPECT_EQ(count("MONITOR perm=true"), 1);
    EXPECT_TRUE(logLines().contains("AUDIO started fmt=48000.0Hz dev=default backend=legacy"));
}

TEST_F(SpeechSyncAudioTest, RefusedPermissionStartsNothingAndRetriesNothing)
{
    audio.permission = false;
    make().startMonitor();
    settle();
    // Far longer than the five retries of a failing start would need, so a refusal is shown to be
    // final.
    clock.advance(30);
    settle();
    EXPECT_EQ(audio.enginesMade, 0);
    EXPECT_EQ(count("MONITOR perm=false"), 1);
    EXPECT_EQ(sync->status(), QString("Gotowy"));
}

TEST_F(SpeechSyncAudioTest, TapFormatFollowsTheDeviceRate)
{
    // The node field is the format the sound system offers, the tap field is the one the engine is
    // expected to ask for, and deviceRate is the nominal rate of the device.
    struct Case {
        const char* what;
        double deviceRate;
        AudioFormat node;
        AudioFormat tap;
        std::optional<double> lowQuality;
        QStringList lines; // expected among the log lines
    };
    // When the rates differ clearly, the tap takes the device's rate but keeps the node's
    // channels: a 44,100 Hz stereo node on a 48,000 Hz device gives 48,000 Hz stereo. A gap of 1
    // Hz is tolerated. The low-quality report comes at 16,000 Hz but not at 44,100 Hz.
    const Case cases[] = {
        {"node below the device",
         48000,
         {44100, 2},
         {48000, 2},
         std::nullopt,
         {"AUDIO węzeł 44100.0Hz != urządzenie 48000.0Hz -> tap na nominał"}},
        {"one hertz apart keeps the node", 48000, {47999, 1}, {47999, 1}, std::nullopt, {}},
        {"a 16 kHz device", 16000, {16000, 1}, {16000, 1}, 16000, {"AUDIO NISKA JAKOŚĆ: wejście na 16000 Hz"}},
        {"44.1 kHz is good enough", 44100, {44100, 1}, {44100, 1}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SyncLog::reset();
        audio.deviceList->clear();
        audio.addDevice(1, "usb", "USB Mic", 1, c.deviceRate);
        audio.nodeFormat = c.node;
        // Cleared so that the format of the previous case can't pass for this one's.
        audio.lastTapFormat.reset();
        make();
        // Selecting a device brings the input up without a call to startMonitor().
        sync->selectDevice(QString("usb"));
        settle();
        ASSERT_TRUE(audio.lastTapFormat.has_value()) << c.what;
        EXPECT_EQ(*audio.lastTapFormat, c.tap) << c.what;
        EXPECT_EQ(audio.lastTapFrames, 1024) << c.what;
        EXPECT_EQ(sync->lowQualityInputRate(), c.lowQuality) << c.what;
        for (const QString& l : c.lines)
            EXPECT_TRUE(logLines().contains(l)) << c.what << ": " << l.toStdString();
        // The mismatch line must appear exactly when the tap's rate differs from the node's, which
        // is once in the first case and not at all in the others.
        EXPECT_EQ(countStarting("AUDIO węzeł"), c.node.sampleRate == c.tap.sampleRate ? 0 : 1) << c.what;
    }
}

TEST_F(SpeechSyncAudioTest, TapStartFailuresShowInTheStatus)
{
    // The format is not ready.
    audio.nodeFormat = AudioFormat{0, 0};
    audio.deviceList->clear();
    make().startMonitor();
    settle();
    EXPECT_EQ(sync->status(), QString("Mikrofon nie jest gotowy, spróbuj ponownie."));
    EXPECT_EQ(count("AUDIO skip: format nie gotowy (0.0Hz/0ch)"), 1);
    // An unready format ends the start before a tap is even asked for.
    EXPECT_FALSE(audio.lastTapFormat.has_value());

    // The tap cannot be installed.
    sync.reset();
    audio.nodeFormat = AudioFormat{48000, 1};
    audio.installThrows = true;
    make().startMonitor();
    settle();
    EXPECT_EQ(sync->status(), QString("Nie udało się uruchomić audio: tap format refused"));
    EXPECT_EQ(count("AUDIO-START-FAIL tap format refused"), 1);
    // Installing the tap comes before starting the engine, so a refused tap leaves the start
    // attempts at zero although the failure is logged in the same words.
    EXPECT_EQ(audio.startAttempts, 0);
}

TEST_F(SpeechSyncAudioTest, TheSensibleDefaultIsBoundAndACaptureCardDefaultIsLogged)
{
    audio.deviceList->clear();
    audio.addDevice(4, "camlink", "Cam Link 4K");
    audio.addDevice(5, "usb", "USB Mic");
    audio.defaultDevice = 4;
    make().startMonitor();
    settle();
    // The system default is device 4, a capture card, so the engine binds device 5 explicitly.
    EXPECT_EQ(audio.bound, std::vector<quint32>{5});
    EXPECT_EQ(count("AUDIO domyślny to grabber (Cam Link 4K) -> biorę: USB Mic"), 1);

    // A chosen device that is gone leaves the system's default input.
    sync.reset();
    audio.bound.clear();
    // No listed device has this UID, so nothing is bound and the input still comes up.
    settings.setString("micUID", "zniknal");
    make().startMonitor();
    settle();
    EXPECT_TRUE(audio.bound.empty());
    EXPECT_EQ(audio.runningEngines(), 1);
}

TEST_F(SpeechSyncAudioTest, LevelRisesAtOnceFallsByAQuarterAndIsLoggedEvery90th)
{
    make();
    monitorUp();
    EXPECT_EQ(push(1.0f), 1);
    settle();
    EXPECT_DOUBLE_EQ(sync->inputLevel(), 1.0);
    // A silent buffer leaves three quarters of the shown level: 1.0 becomes 0.75, then 0.75 * 0.75
    // = 0.5625.
    for (double expected : {0.75, 0.5625}) {
        push(0);
        settle();
        EXPECT_NEAR(sync->inputLevel(), expected, 1e-9);
    }
    // Three buffers have gone in already; these 87 make it 90, which brings the first LEVEL line.
    // Another 90 below bring the second.
    for (int i = 3; i < 90; ++i)
        push(0);
    settle();
    EXPECT_EQ(countStarting("LEVEL "), 1);
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.filter(QRegularExpression("^LEVEL 0\\.\\d{3} monitoring=1 running=0$")).size() == 1)
        << lines.join('\n').toStdString();
    for (int i = 0; i < 90; ++i)
        push(0);
    settle();
    EXPECT_EQ(countStarting("LEVEL "), 2);
}

TEST_F(SpeechSyncAudioTest, StopMonitorSilencesUnlessASessionRuns)
{
    make();
    monitorUp();
    push(1.0f);
    settle();
    sync->stopMonitor();
    // Checked without settle(): the level is cleared and the engine stopped within the call
    // itself.
    EXPECT_EQ(sync->inputLevel(), 0);
    EXPECT_EQ(audio.runningEngines(), 0);

    monitorUp();
    sync->start();
    settle();
    ASSERT_TRUE(sync->isRunning());
    // A running session needs the microphone too, so this call must not stop it.
    sync->stopMonitor();
    EXPECT_EQ(audio.runningEngines(), 1);
    // Stopping the session keeps the microphone metering.
    sync->stop();
    EXPECT_EQ(audio.runningEngines(), 1);
}

TEST_F(SpeechSyncAudioTest, SelectingADeviceRebindsAndStoresIt)
{
    make();
    monitorUp();
    push(1.0f);
    settle();
    sync->selectDevice(QString("usb2"));
    // The old device's level is dropped at once, before the queued work has run.
    EXPECT_EQ(sync->inputLevel(), 0);
    settle();
    EXPECT_EQ(settings.stringValue("micUID"), QString("usb2"));
    EXPECT_EQ(audio.bound.back(), 2u);
    EXPECT_EQ(audio.runningEngines(), 1);
    EXPECT_EQ(count("DEVICE select uid=usb2"), 1);

    sync->selectDevice(std::nullopt);
    settle();
    // Choosing the default removes the key instead of storing a special value, so a later engine
    // finds no chosen device.
    EXPECT_FALSE(settings.contains("micUID"));
    EXPECT_EQ(count("DEVICE select uid=default"), 1);
}

TEST_F(SpeechSyncAudioTest, SelectingADeviceDuringASessionRestartsIt)
{
    make();
    monitorUp();
    sync->start();
    settle();
    ASSERT_TRUE(sync->isRunning());
    // Remembered so that a larger number afterwards proves that recognition was opened anew and
    // not just kept.
    const size_t tasks = recognizer.tasks.size();
    sync->selectDevice(QString("usb2"));
    settle();
    EXPECT_TRUE(sync->isRunning());
    EXPECT_EQ(count("STOP"), 1);
    EXPECT_GT(recognizer.tasks.size(), tasks);
    EXPECT_EQ(audio.bound.back(), 2u);
    EXPECT_EQ(audio.runningEngines(), 1);
    // The new session hears the new device.
    push(0.5f);
    EXPECT_GT(recognizer.lastTask()->request->appendedCount(), 0);
}

TEST_F(SpeechSyncAudioTest, FlowGuardRebuildsASilentTapAtMostOncePerFourSeconds)
{
    make();
    monitorUp();
    // Buffers keep coming: nothing happens.
    for (int i = 0; i < 10; ++i) {
        clock.advance(1.0);
        push(0.1f);
        settle();
    }
    EXPECT_EQ(audio.enginesMade, 1);
    // They stop: the first tick after more than 3 s rebuilds the tap on a fresh engine.
    clock.advance(4.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"), 1);
    EXPECT_EQ(audio.enginesMade, 2);
    EXPECT_EQ(audio.runningEngines(), 1);
    // This reaches 18 s, exactly 4 s after the rebuild, which is still too soon for another. The
    // tick at 20 s is the first one allowed to rebuild again.
    clock.advance(4.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"), 1);
    clock.advance(2.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"), 2);

    // Neither metering nor a session: the guard leaves the input alone.
    sync->stopMonitor();
    clock.advance(20.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"), 2);
}

TEST_F(SpeechSyncAudioTest, CameraFeedSilencesTheTapAndTheGuardBringsItBack)
{
    make();
    monitorUp();
    sync->setExternalFeed(true);
    EXPECT_EQ(audio.runningEngines(), 0);
    EXPECT_EQ(count("AUDIO źródło: sesja kamery (tap silnika śpi)"), 1);
    // A monitor start now succeeds without a tap.
    sync->stopMonitor();
    sync->startMonitor();
    settle();
    // While the camera feeds the engine, starting the monitor makes no second audio engine, yet it
    // is logged as started.
    EXPECT_EQ(audio.enginesMade, 1);
    EXPECT_EQ(count("MONITOR started (wspólny silnik)"), 2);

    // The camera's buffers meter as the tap's did.
    std::vector<float> loud(1024, 1.0f);
    clock.advance(1.0);
    // The camera's sound enters through feed() and not through the fake sound system, which has no
    // running tap now.
    sync->feed(PcmView::monoFloat(loud.data(), 1024));
    settle();
    EXPECT_EQ(sync->inputLevel(), 1.0);

    // The camera goes quiet at 1 s: the ticks at 2 and 4 s see gaps of 1 and 3 s; the one at
    // 6 s returns to the own tap.
    clock.advance(3.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: sesja nie karmi od 3 s -> wracam na tap silnika"), 0);
    // At 4 s the gap was exactly 3 s, which is not yet more than the limit; at 6 s it is 5 s.
    clock.advance(2.0);
    settle();
    EXPECT_EQ(count("FLOW-GUARD: sesja nie karmi od 3 s -> wracam na tap silnika"), 1);
    EXPECT_EQ(count("AUDIO źródło: własny tap silnika"), 1);
    EXPECT_EQ(audio.runningEngines(), 1);
    EXPECT_EQ(audio.enginesMade, 2);
}

TEST_F(SpeechSyncAudioTest, WatchdogRestartsTheRecogniserWhenVoiceBringsNoText)
{
    make();
    monitorUp();
    sync->start();
    settle();
    ASSERT_TRUE(sync->isRunning());
    const size_t tasks = recognizer.tasks.size();
    const QString line = "WATCHDOG: głos jest, wyników brak >8s -> restart rozpoznawania";

    clock.advance(8.0); // not more than 8 s
    push(1.0f);
    settle();
    EXPECT_EQ(count(line), 0);
    clock.advance(0.5);
    push(0.01f); // -40 dBFS, level 0.33: no voice
    settle();
    EXPECT_EQ(count(line), 0);
    // At 8.5 s without text a loud buffer arrives and the watchdog acts. Time alone did not
    // trigger it, and neither did the quiet buffer just before.
    push(1.0f);
    settle();
    EXPECT_EQ(count(line), 1);
    EXPECT_GT(recognizer.tasks.size(), tasks);
    // The 8 s are counted from the restart, so 7 s more bring no second one, although the session
    // is 15.5 s old.
    clock.advance(7.0);
    push(1.0f);
    settle();
    EXPECT_EQ(count(line), 1);
}

TEST_F(SpeechSyncAudioTest, WatchdogSleepsInConstantTempo)
{
    settings.setString("trybPrzewijania", "tempo");
    make();
    monitorUp();
    sync->start();
    settle();
    // Makes sure the session really runs in this mode; otherwise the missing line below would
    // prove nothing.
    ASSERT_TRUE(sync->tempoBiegnie());
    clock.advance(20.0);
    push(1.0f);
    settle();
    EXPECT_EQ(count("WATCHDOG: głos jest, wyników brak >8s -> restart rozpoznawania"), 0);
}

TEST_F(SpeechSyncAudioTest, BuffersReachTheOpenRequests)
{
    make();
    monitorUp();
    sync->start();
    settle();
    ASSERT_TRUE(recognizer.lastTask());
    // The count is compared with its earlier value because the request may already hold buffers.
    // No settle() is needed: the buffers are appended during push().
    const int before = recognizer.lastTask()->request->appendedCount();
    push(0.5f);
    push(0.5f);
    EXPECT_EQ(recognizer.lastTask()->request->appendedCount(), before + 2);
}
