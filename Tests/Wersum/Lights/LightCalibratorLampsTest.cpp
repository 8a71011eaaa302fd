// The calibration with the real lamp client and the real measurement against two fake lamps on
// loopback, whose brightness paints the preview: the left half lit mostly by one lamp, the right
// half by the other, no face.
#include "Lights/LightCalibrator.h"
#include "Lights/NetworkKeyLights.h"
#include "Recorder/CameraRecorder.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Capture/SyntheticCamera.h"
#include "Discovery/FakeServiceBrowser.h"
#include "FakeLamp.h"
#include "TestSupport.h"
#include "Vision/FaceDetector.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

struct Studio : ::testing::Test {
    // Lamp 0 lights the right half, lamp 1 the left one, each with some spill onto the other half.
    FakeLamp right, left;
    std::shared_ptr<FakeServiceBrowser> browser = std::make_shared<FakeServiceBrowser>();
    std::unique_ptr<NetworkKeyLights> lights;
    std::unique_ptr<FaceDetector> faces;
    Settings settings;
    FakeTakeRecorder recorder{false};
    std::unique_ptr<LightCalibrator> calibrator;

    void SetUp() override
    {
        NetworkKeyLights::Timing quick;
        quick.browse = 0.05;
        lights = std::make_unique<NetworkKeyLights>(NetworkKeyLights::Backends{&Clock::system(), browser, quick});
        browser->answers[QStringLiteral("Lampa prawa")] = ResolvedService{QStringLiteral("127.0.0.1"), right.port()};
        browser->answers[QStringLiteral("Lampa lewa")] = ResolvedService{QStringLiteral("127.0.0.1"), left.port()};

        FaceDetectorFailure failure;
        faces = FaceDetector::makeHaar(&failure, {}, LightCalibrator::kFaceSearchLines);
        ASSERT_TRUE(faces) << failure.detail.toStdString();
        LightCalibrator::Backends b;
        b.clock = &Clock::system();
        b.settings = &settings;
        b.analyze = [this](const QImage& picture) { return LightCalibrator::analyze(picture, faces.get()); };
        b.timing = {0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
        calibrator = std::make_unique<LightCalibrator>(std::move(b));

        right.state = {0, 20, 250};
        left.state = {0, 70, 250};
        right.onChange = left.onChange = [this] { paint(); };
        paint();
    }

    // What the camera sees: each half's grey from the lamps that reach it; a dark lamp adds nothing.
    void paint()
    {
        auto light = [](const FakeLamp& lamp) { return lamp.state.on ? lamp.state.brightness : 0; };
        const int l = std::clamp(20 + 2 * light(left) + light(right) * 2 / 5, 0, 255);
        const int r = std::clamp(20 + 2 * light(right) + light(left) * 2 / 5, 0, 255);
        QImage picture(640, 360, QImage::Format_ARGB32);
        picture.fill(QColor(l, l, l));
        for (int y = 0; y < picture.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)) + 320, 320, qRgb(r, r, r));
        recorder.setPreviewImage(picture);
    }

    bool calibrate() { return calibrate(recorder); }
    bool calibrate(TakeRecorder& camera)
    {
        calibrator->run(camera, *lights);
        // The browse started with the run and finds the two lamps at once.
        EXPECT_TRUE(browser->browsing());
        browser->report({FakeServiceBrowser::entry(QStringLiteral("Lampa prawa")),
                         FakeServiceBrowser::entry(QStringLiteral("Lampa lewa"))});
        return TestSupport::waitUntil([&] { return !calibrator->running(); }, 120000);
    }
};

TEST_F(Studio, TwoLampsConvergeToAnEvenPictureAndTheirSidesAreStored)
{
    ASSERT_TRUE(calibrate());
    EXPECT_TRUE(calibrator->status().startsWith(QStringLiteral("Światło skalibrowane. Lampa prawa: ")))
        << calibrator->status().toStdString();
    const QStringList log = logMessages();
    const int steps = int(log.filter(QStringLiteral("LIGHT iter")).size());
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 12);
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT probe: lampa 0 = prawa (zapamiętane)")))
        << log.join('\n').toStdString();
    EXPECT_EQ(SettingsKeys::keyLightSides.read(settings).value_or(QJsonValue()).toObject(),
              (QJsonObject{{QStringLiteral("Lampa prawa"), 1}, {QStringLiteral("Lampa lewa"), -1}}));

    const auto m = LightCalibrator::analyze(recorder.previewImage(), faces.get());
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->face);
    EXPECT_LE(std::abs(m->left - m->right), 0.02);
    EXPECT_NEAR((m->left + m->right) / 2, 0.45, 0.03);
    for (const FakeLamp* lamp : {&right, &left}) {
        EXPECT_EQ(lamp->state.on, 1);
        EXPECT_EQ(lamp->state.temperature, 179);
        EXPECT_TRUE(calibrator->status().contains(QStringLiteral("%1% @ 5586K").arg(lamp->state.brightness)));
    }
}

TEST_F(Studio, ALampThatAnswers500StopsTheRunAfterItsRefusalIsLogged)
{
    left.putStatus = 500;
    ASSERT_TRUE(calibrate());
    EXPECT_EQ(calibrator->status(), QStringLiteral("Lampy nie odpowiadają na komendy (1/2). Sprawdź sieć."));
    const QStringList log = logMessages();
    const qsizetype refused = log.indexOf(QStringLiteral("LIGHT set FAIL Lampa lewa @ 127.0.0.1"));
    const qsizetype abort = log.indexOf(QStringLiteral("LIGHT abort: potwierdzone 1/2"));
    ASSERT_GE(refused, 0) << log.join('\n').toStdString();
    EXPECT_EQ(abort, refused + 1);
    EXPECT_EQ(log.last(), QStringLiteral("LIGHT abort: potwierdzone 1/2"));
    EXPECT_EQ(right.state, (KeyLights::LightState{1, 20, 250})); // switched on and left so
}

TEST_F(Studio, WithTheSyntheticCameraTheRunStartsTheRecordersCapture)
{
    Settings::setShared(&settings);
    SettingsKeys::cameraID.write(QString::fromLatin1(SyntheticCameraBackend::kId), settings);
    CameraRecorder camera({std::make_shared<SyntheticCameraBackend>(), nullptr, nullptr, &Clock::system(), {}});
    ASSERT_TRUE(camera.previewImage().isNull());
    // The camera takes its time to start: the waits for its first picture are a second each.
    LightCalibrator::Backends b;
    b.clock = &Clock::system();
    b.settings = &settings;
    b.analyze = [this](const QImage& picture) { return LightCalibrator::analyze(picture, faces.get()); };
    b.timing = {1.0, 0.05, 0.05, 0.05, 0.05, 0.05};
    calibrator = std::make_unique<LightCalibrator>(std::move(b));
    QStringList statuses;
    QObject::connect(calibrator.get(), &LightCalibration::statusChanged, calibrator.get(),
                     [&] { statuses << calibrator->status(); });

    ASSERT_TRUE(calibrate(camera));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Czekam na obraz z kamery…"))) << statuses.join('|').toStdString();
    // The run started the capture of the chosen camera.
    EXPECT_FALSE(logMessages().filter(QStringLiteral("REC format ")).isEmpty())
        << logMessages().join('\n').toStdString();
    // Until the recorder's frame pipeline publishes its pictures the run ends for want of one;
    // once it does, the colour bars are measured in the centre (they show no face).
    if (camera.previewImage().isNull()) {
        EXPECT_EQ(calibrator->status(), QStringLiteral("Brak obrazu z kamery, nie mam czym mierzyć."));
    } else {
        EXPECT_TRUE(calibrator->status().startsWith(QStringLiteral("Światło skalibrowane. Lampa prawa: ")))
            << calibrator->status().toStdString();
        EXPECT_FALSE(logMessages().filter(QStringLiteral("LIGHT iter 1 centrum luma=")).isEmpty());
    }
    Settings::setShared(nullptr);
}

} // namespace
