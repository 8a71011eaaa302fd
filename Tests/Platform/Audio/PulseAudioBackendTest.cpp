// The PulseAudio backend against a real, private server started by each test.
#include "Audio/PulseAudioBackend.h"
#include "Platform/PulseTestServer.h"
#include "PlatformExceptionGuard.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <cmath>

namespace {
// Gives each test its own server and backend. The backend is constructed before SetUp starts the
// server, so it must not depend on a server being there at construction. Being declared last, it
// is also destroyed first, while the server object still exists.
class PulseAudioBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
    }

    std::optional<AudioDeviceInfo> byUid(const QString& uid)
    {
        // A failed listing and an unknown uid both come back as nullopt, so tests that care about
        // the difference call devices themselves.
        const auto all = backend.devices();
        if (!all)
            return std::nullopt;
        for (const AudioDeviceInfo& d : *all)
            if (d.uid == uid)
                return d;
        return std::nullopt;
    }

    PulseTestServer server;
    PulseAudioBackend backend;
};

// RMS of the first channel of one interleaved float block.
double rmsOf(const PcmView& b)
{
    // Assumes Float32 samples. Frames are interleaved, so stepping by the channel count stays on
    // channel 0: with two channels it reads samples 0, 2, 4 and so on. An empty block gives 0
    // instead of dividing by zero.
    const float* p = static_cast<const float*>(b.data);
    double sum = 0;
    for (qint64 i = 0; i < b.frameLength; ++i)
        sum += double(p[i * b.channels]) * p[i * b.channels];
    return b.frameLength ? std::sqrt(sum / double(b.frameLength)) : 0;
}
} // namespace

TEST_F(PulseAudioBackendTest, ListsSourcesWithNamesAndRatesButNoMonitors)
{
    // Adds a source whose rate differs from the 48000 Hz of vmic, so a backend that reported one
    // fixed rate would fail.
    ASSERT_TRUE(server.pactl({"load-module", "module-sine-source", "source_name=sine16k", "rate=16000",
                              "source_properties=device.description=Sinus"}));
    const auto all = backend.devices();
    ASSERT_TRUE(all.has_value());
    for (const AudioDeviceInfo& d : *all)
        EXPECT_FALSE(d.uid->endsWith(".monitor")) << d.uid->toStdString();

    const auto mic = byUid("vmic");
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(mic->name, QString("VirtualMic"));
    EXPECT_EQ(mic->inputChannels, 2);
    EXPECT_EQ(backend.nominalSampleRate(mic->id), 48000.0);
    EXPECT_EQ(backend.deviceName(mic->id), QString("VirtualMic"));
    EXPECT_EQ(backend.deviceUid(mic->id), QString("vmic"));

    const auto sine = byUid("sine16k");
    ASSERT_TRUE(sine.has_value());
    EXPECT_EQ(sine->name, QString("Sinus"));
    EXPECT_EQ(backend.nominalSampleRate(sine->id), 16000.0);
    // The server gives no way to raise a source's rate.
    EXPECT_EQ(backend.isSampleRateSettable(sine->id), false);
    // A fixed rate is offered as a single range that ends at the source's own 16000 Hz.
    const auto rates = backend.availableSampleRates(sine->id);
    ASSERT_TRUE(rates.has_value());
    ASSERT_EQ(rates->size(), 1u);
    EXPECT_EQ(rates->front().maximum, 16000.0);
    // Any status other than 0 means refusal, and the rate read afterwards must be unchanged.
    EXPECT_NE(backend.setNominalSampleRate(sine->id, 48000), 0);
    EXPECT_EQ(backend.nominalSampleRate(sine->id), 16000.0);

    EXPECT_FALSE(backend.deviceName(987654).has_value());
}

TEST_F(PulseAudioBackendTest, DefaultSourceFollowsTheServer)
{
    ASSERT_TRUE(server.pactl({"set-default-source", "vmic"}));
    const auto mic = byUid("vmic");
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(backend.defaultInputDevice(), mic->id);

    // A monitor can be the server's default; it is reported, though never listed.
    ASSERT_TRUE(server.pactl({"set-default-source", "vsink.monitor"}));
    const auto def = backend.defaultInputDevice();
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(backend.deviceUid(*def), QString("vsink.monitor"));
    EXPECT_FALSE(byUid("vsink.monitor").has_value());
}

TEST_F(PulseAudioBackendTest, TapHearsAToneAndThenSilence)
{
    const auto mic = byUid("vmic");
    ASSERT_TRUE(mic.has_value());
    auto engine = backend.makeEngine();
    ASSERT_TRUE(engine->setCurrentDevice(mic->id));
    const AudioFormat fmt = engine->inputFormat();
    EXPECT_EQ(fmt, (AudioFormat{48000, 2}));

    // The tap writes these on the audio thread while the test thread polls them, hence the
    // atomics. Separate load and store steps are enough for the maxima because there is just one
    // writer.
    std::atomic<int> buffers{0};
    std::atomic<qint64> largest{0};
    std::atomic<bool> wrongFormat{false};
    std::atomic<double> lastRms{0};
    // On a busy machine the blocks can come in bursts while this thread is not scheduled, so the
    // tone is looked for in the loudest block heard, not only in the last one.
    std::atomic<double> loudestRms{0};
    engine->installTap(fmt, 1024, [&](const PcmView& b) {
        if (b.channels != 2 || b.sampleRate != 48000 || b.sampleType != PcmView::SampleType::Float32)
            wrongFormat = true;
        largest = std::max<qint64>(largest, b.frameLength);
        const double rms = rmsOf(b);
        lastRms = rms;
        if (rms > loudestRms)
            loudestRms = rms; // the tap is only ever called on the audio thread
        ++buffers;
    });
    QString error;
    ASSERT_TRUE(engine->start(&error)) << error.toStdString();
    EXPECT_TRUE(engine->isRunning());
    // More than ten blocks must arrive before anything is played, which shows that silence is
    // delivered as blocks too. The two checks after it set the baseline: the loudest block is
    // still near zero, so a later value above 0.3 has to come from the tone.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return buffers > 10; }, 15000));
    EXPECT_LT(lastRms.load(), 0.001);
    EXPECT_LT(loudestRms.load(), 0.001);

    const QString wav = TestSupport::home() + "/tone.wav";
    ASSERT_TRUE(PulseTestServer::writeToneWav(wav, 1.5, 0.5));
    QProcess player;
    server.play(wav, player);
    // A 0.5 sine has an RMS of about 0.35.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return loudestRms > 0.3; }, 15000)) << loudestRms;
    ASSERT_TRUE(player.waitForFinished(30000));
    // The last block, not the loudest, shows the return to silence, because the loudest value
    // never falls.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return lastRms < 0.001; }, 15000)) << lastRms;

    EXPECT_FALSE(wrongFormat.load());
    // The requested 1024 frames are an upper limit on a block, not an exact size.
    EXPECT_LE(largest.load(), 1024);

    // Once stop returns the tap is never called again.
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    const int after = buffers;
    // At 48000 Hz 1024 frames last about 21 ms, so 150 ms leaves room for about seven full blocks
    // if the tap were still live.
    QThread::msleep(150);
    EXPECT_EQ(buffers.load(), after);
}

TEST_F(PulseAudioBackendTest, RefusesAFormatItCannotRecord)
{
    auto engine = backend.makeEngine();
    // A zero rate or zero channels is reported by throwing, unlike an unknown device, which only
    // makes setCurrentDevice return false.
    EXPECT_THROW(engine->installTap(AudioFormat{0, 1}, 1024, [](const PcmView&) {}), PlatformException);
    EXPECT_THROW(engine->installTap(AudioFormat{48000, 0}, 1024, [](const PcmView&) {}), PlatformException);
    EXPECT_FALSE(engine->setCurrentDevice(987654));
}

TEST(PulseAudioBackendNoServer, FailsQuicklyWithAReason)
{
    // The client library reads its server address from this variable, so a value left in the
    // environment could lead the backend to a server.
    qunsetenv("PULSE_SERVER");
    QElapsedTimer t;
    t.start();
    PulseAudioBackend backend;
    EXPECT_FALSE(backend.devices().has_value());
    EXPECT_FALSE(backend.defaultInputDevice().has_value());
    auto engine = backend.makeEngine();
    // With no server the format is the default one, and installing a tap still works; the failure
    // surfaces only in start, together with a reason.
    EXPECT_EQ(engine->inputFormat(), AudioFormat{});
    engine->installTap(AudioFormat{48000, 1}, 1024, [](const PcmView&) {});
    QString error;
    EXPECT_FALSE(engine->start(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(engine->isRunning());
    // One limit of two seconds covers all the calls above together.
    EXPECT_LT(t.elapsed(), 2000);
}
