// The wizard over the program's real services through its adapters: the engine and the recorder
// on a PulseAudio server of the test's own with the synthetic camera, and the phone output on its
// real ports inside a private network namespace.
#include "Setup/SetupAdapters.h"

#include "Audio/PulseAudioBackend.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Capture/SyntheticCamera.h"
#include "Following/SpeechSync.h"
#include "Phone/WebPrompter.h"
#include "Platform/PulseTestServer.h"
#include "PrivateNetwork.h"
#include "Recorder/CameraRecorder.h"
#include "Setup/SetupWizardModel.h"
#include "Setup/SetupWizardView.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QSysInfo>
#include <QTcpSocket>

#include <algorithm>

namespace {
// Installs settings of the test's own and empties the log, which logCount reads. Declare it first
// in a test: it is then destroyed last, and the services lose the shared settings only once they
// are gone.
struct SettingsScope {
    Settings settings;
    SettingsScope()
    {
        Settings::setShared(&settings);
        SyncLog::reset();
    }
    ~SettingsScope() { Settings::setShared(nullptr); }
};

// Counts log lines by how they begin, which lets a test tell one start of a service from two.
int logCount(const QString& prefix)
{
    int n = 0;
    for (const QString& line : logMessages())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}
} // namespace

TEST(SetupRealServices, MicrophoneAndCameraStepsOnAPulseServerAndTheSyntheticCamera)
{
    SettingsScope scope;
    PulseTestServer server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    // Makes the virtual microphone the default source, so the meter hears it before any microphone
    // is chosen.
    ASSERT_TRUE(server.pactl({"set-default-source", "vmic"}));

    // From here on each object holds on to earlier ones: the engine and the recorder use the audio
    // backend, the adapters wrap those two, and the model uses the adapters. The order of
    // declaration keeps each alive until its users are gone.
    PulseAudioBackend audio;
    SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, &audio, &Clock::system()});
    CameraRecorder::Backends rb;
    rb.cameras = std::make_shared<SyntheticCameraBackend>();
    rb.audio = &audio;
    CameraRecorder recorder(rb);
    EngineSetupAudio audioPort(engine, &audio);
    RecorderSetupCamera cameraPort(recorder);
    // The two ports this test doesn't need are left null.
    SetupWizardModel model(SetupWizardModel::Ports{&audioPort, &cameraPort, nullptr, nullptr}, [] {});

    model.onAppear();
    const QList<MicDevice> devices = model.devices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const MicDevice& d) { return d.uid == "vmic" && d.name == "VirtualMic"; }))
        << devices.size();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logCount(QStringLiteral("MONITOR started")) == 1; }, 10000));
    // The camera list arrives some time after the wizard appears, so it is polled for and not read
    // once.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const auto cams = model.cameras();
            return cams.size() == 1 && cams.first().name == QStringLiteral("Kamera testowa");
        },
        20000));
    // Nothing was chosen on this fresh installation when the wizard came on screen: the camera
    // the listing chose is started all the same.
    EXPECT_EQ(recorder.selectedCameraID(), QStringLiteral("synthetic"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return logCount(QStringLiteral("REC format ")) >= 1; }, 20000))
        << logMessages().join(QLatin1Char('\n')).toStdString();

    // The meter follows a tone played into the virtual microphone.
    double peak = 0;
    // The connection lives as long as this object. It is declared after peak and so goes first,
    // which means the lambda can't write to a peak that no longer exists.
    QObject guard;
    // The level falls again once the tone ends, so the highest value is kept for the check.
    QObject::connect(&model, &SetupWizardModel::levelChanged, &guard,
                     [&] { peak = std::max(peak, model.inputLevel()); });
    const QString wav = TestSupport::home() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(PulseTestServer::writeToneWav(wav, 1.5, 0.5));
    QProcess player;
    server.play(wav, player);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return peak > 0.8; }, 15000)) << peak;
    // Waits for the player to end, so that it isn't still running when its QProcess is destroyed.
    ASSERT_TRUE(player.waitForFinished(30000));

    // A second showing while the input is metered starts no second monitor.
    model.onDisappear();
    model.onAppear();
    // The condition never holds, so this is a plain 300 ms wait in which a second monitor would
    // have time to reach the log. Without it the counts below could pass too early.
    TestSupport::waitUntil([] { return false; }, 300);
    EXPECT_EQ(logCount(QStringLiteral("MONITOR started")), 1);
    EXPECT_EQ(logCount(QStringLiteral("AUDIO started")), 1);

    // The choice has to reach both the engine, which uses it now, and the stored settings.
    model.chooseMicrophone(QStringLiteral("vmic"));
    EXPECT_EQ(engine.selectedDeviceUID(), QStringLiteral("vmic"));
    EXPECT_EQ(scope.settings.stringValue(QStringLiteral("micUID")), QStringLiteral("vmic"));
    model.chooseCamera(QStringLiteral("synthetic"));
    EXPECT_EQ(recorder.selectedCameraID(), QStringLiteral("synthetic"));
    model.onDisappear();
}

TEST(SetupRealServices, PhoneTargetServesThePageOnItsPortAndTheBoxShowsTheAddress)
{
    // Comes before anything opens a port, since the page is served on the fixed port 9124.
    TEKSTOR_IN_PRIVATE_NETWORK();
    SettingsScope scope;
    WebPrompter web{WebPrompter::Backends{}};
    WebSetupPhone phonePort(web);
    SetupWizardView view(new SetupWizardModel(SetupWizardModel::Ports{nullptr, nullptr, nullptr, &phonePort}, [] {}));
    view.resize(760, 620);
    view.show();
    SetupWizardModel& model = view.model();

    // Choosing the phone also switches the stored webEnabled on. The address turns up later, once
    // the server is listening, so it is waited for.
    model.chooseTarget(PrompterTarget::phone);
    EXPECT_EQ(scope.settings.boolValue(QStringLiteral("webEnabled")), true);
    // The address shown uses the machine's host name, as a phone couldn't reach this computer
    // through localhost.
    const QString url = QStringLiteral("http://%1:9124").arg(QSysInfo::machineHostName());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.phoneURL() == url; }, 10000))
        << model.phoneURL().value_or(QStringLiteral("-")).toStdString() << " "
        << model.phoneError().value_or(QStringLiteral("-")).toStdString();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("phoneAddress"))->text(), url);

    QTcpSocket socket;
    // Connects over loopback, so the check doesn't depend on the host name resolving inside the
    // private network.
    socket.connectToHost(QStringLiteral("127.0.0.1"), 9124);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray answer;
    // The answer may come in pieces, so they are gathered until the blank line that ends the
    // headers. A timeout isn't checked here; the status check below then fails on what little
    // arrived.
    TestSupport::waitUntil(
        [&] {
            socket.waitForReadyRead(50);
            answer += socket.readAll();
            return answer.contains("\r\n\r\n");
        },
        10000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    socket.close();

    // Going back to the strip undoes both effects: the address disappears, again after a wait, and
    // webEnabled is stored as false.
    model.chooseTarget(PrompterTarget::strip);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !model.phoneURL(); }, 10000));
    EXPECT_EQ(scope.settings.boolValue(QStringLiteral("webEnabled")), false);
}
