// The calibration run on scripted measurements, scripted lamps and virtual time.
#include "Lights/LightCalibrator.h"

#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "FakeKeyLights.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <deque>

namespace {

using LightState = KeyLights::LightState;
using Metrics = LightCalibrator::Metrics;

// The mean of the two halves stands in for the luma, so face(0.38, 0.42) gives 0.40. The face and
// centre variants with the same numbers are not interchangeable: the tests leave the lamps alone
// at 0.52 with a face and at 0.47 in the centre.
Metrics face(double left, double right, double clip = 0) { return {(left + right) / 2, clip, left, right, true}; }
Metrics centre(double left, double right, double clip = 0) { return {(left + right) / 2, clip, left, right, false}; }

// Drives one calibrator with fakes in place of camera, lamps, measurement and time. Nothing
// happens between calls unless the test advances `clock`, so exact times can be checked. `lights`
// takes `clock` in its initialiser and must stay declared after it; `calibrator` is declared after
// the clock, settings, lamps and recorder it works with, so it is destroyed before them.
struct Calibration : ::testing::Test {
    VirtualClock clock;
    Settings settings;
    FakeKeyLights lights{clock};
    FakeTakeRecorder recorder{false};
    // Measurements in order; once they run out, `scene` answers (none when it is not set).
    std::deque<std::optional<Metrics>> script;
    // Called anew for each measurement, so a scene can compute its answer from the lamps' present
    // states and close the loop between lamp and picture.
    std::function<std::optional<Metrics>()> scene;
    // Counts the scripted measurements and those of `scene` alike, including those that give no
    // result.
    int measurements = 0;
    std::unique_ptr<LightCalibrator> calibrator;
    QStringList statuses;

    void SetUp() override
    {
        LightCalibrator::Backends b;
        b.clock = &clock;
        b.settings = &settings;
        // The picture only has to exist; its pixels play no part. An empty entry in `script` is a
        // measurement that failed and uses up its turn, which differs from an exhausted script,
        // where `scene` takes over.
        b.analyze = [this](const QImage& picture) -> std::optional<Metrics> {
            EXPECT_FALSE(picture.isNull());
            ++measurements;
            if (!script.empty()) {
                const auto m = script.front();
                script.pop_front();
                return m;
            }
            return scene ? scene() : std::nullopt;
        };
        // When `fresh` calls this again, the assignment destroys the previous calibrator and with
        // it the connection below, so each status is recorded once.
        calibrator = std::make_unique<LightCalibrator>(std::move(b));
        QObject::connect(calibrator.get(), &LightCalibration::statusChanged, calibrator.get(),
                         [this] { statuses << calibrator->status(); });
        // The pixels are left uninitialised. A non-null picture is enough to spare the run the
        // start of the preview and the wait for the camera.
        recorder.setPreviewImage(QImage(32, 18, QImage::Format_ARGB32));
    }

    // A fresh start for the next case of a table: lamps, settings, log and calibrator.
    void fresh()
    {
        // The clock is not among the things put back: virtual time runs on from case to case, so
        // only the first case of a table can compare `clock.now()` with an absolute time. The lamp
        // list stays too, until `useLamps` replaces it.
        lights.calls.clear();
        lights.states.clear();
        lights.reads.clear();
        lights.refuses.clear();
        // Without this, sides stored by one case would let the next one skip its probe.
        settings.remove(SettingsKeys::keyLightSides.key());
        statuses.clear();
        script.clear();
        scene = nullptr;
        measurements = 0;
        recorder.calls.clear();
        SyncLog::reset();
        // Comes last: it builds the new calibrator on the emptied state and puts back a preview
        // picture, which a case without a camera must then take away again.
        SetUp();
    }

    void useLamps(const QStringList& names)
    {
        // Replaces the list. The order matters, as the first name becomes lamp 0, the one the
        // probe dims.
        lights.lamps.clear();
        for (const QString& n : names)
            lights.lamps << FakeKeyLights::lamp(n);
    }
    // The map goes from lamp name to side: -1 for left, 1 for right, 0 for a lamp that belongs to
    // neither.
    void storeSides(const QJsonObject& sides) { SettingsKeys::keyLightSides.write(sides, settings); }
    QJsonObject storedSides() const
    {
        return SettingsKeys::keyLightSides.read(settings).value_or(QJsonValue()).toObject();
    }

    // Returns while the run is still going; the rest happens as the clock advances.
    void start() { calibrator->run(recorder, lights); }
    // Moves virtual time until the run ends (bounded); true when it did.
    bool runToEnd(double limit = 120)
    {
        // Steps of 0.05 s mean the end is noticed up to one step late, which is why end times are
        // compared with a tolerance of 0.06. The limit is in virtual seconds and keeps a run that
        // never finishes from hanging the test.
        for (double t = 0; t < limit && calibrator->running(); t += 0.05)
            clock.advance(0.05);
        return !calibrator->running();
    }
    // The first set a lamp got after the colour stage began (temperature 179).
    QList<LightState> stepSets(const QString& name) const
    {
        // Collects every set at the colour temperature, in order: index 0 is the colour stage
        // itself, with the brightness unchanged, and the later entries come from the steps. This
        // separation needs lamps that start at another temperature, such as the 200 used here.
        QList<LightState> out;
        for (const LightState& s : lights.setsOf(name)) {
            if (s.temperature == LightCalibrator::kColourTemperature)
                out << s;
        }
        return out;
    }
};

// The browse lasts 3 s: the run is still going at 2.95 and over at 3.0. The recorder stays
// untouched, since the camera is needed only once lamps are found.
TEST_F(Calibration, WithoutLampsItEndsAfterTheBrowseAndASecondCallDoesNothing)
{
    start();
    EXPECT_TRUE(calibrator->running());
    EXPECT_EQ(calibrator->status(), QStringLiteral("Szukam lamp w sieci…"));
    start(); // while running: returns at once
    EXPECT_EQ(lights.count(QStringLiteral("discover")), 1);

    clock.advance(2.95);
    EXPECT_TRUE(calibrator->running());
    clock.advance(0.05);
    EXPECT_FALSE(calibrator->running());
    EXPECT_EQ(calibrator->status(),
              QStringLiteral("Nie widzę Key Lightów w sieci. Sprawdź Wi-Fi i zaporę sieciową."));
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("LIGHT calib start")});
    EXPECT_TRUE(recorder.calls.isEmpty());
}

// After the 3 s browse the run looks for a picture once a second, ten times. A picture arriving at
// 2.5 s is picked up by the look at 3 s, one at 9.95 s by the last look at 10 s.
TEST_F(Calibration, WithoutAPictureItStartsThePreviewAndWaitsTenTimes)
{
    struct Case {
        const char* what;
        double pictureAfter; // seconds after the discovery; negative: never
        bool measured;
    };
    // The case without a camera has to be first, because its end is checked against an absolute 13
    // s and the clock is not reset between cases.
    for (const Case c : {Case{"no camera", -1, false}, Case{"a picture after 2.5 s", 2.5, true},
                         Case{"a picture just before the last look", 9.95, true}}) {
        SCOPED_TRACE(c.what);
        fresh();
        useLamps({QStringLiteral("A")});
        recorder.setPreviewImage(QImage());
        start();
        clock.advance(3.0);
        // Comparing the whole list also shows that the preview was asked for just once.
        EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("startPreview")});
        EXPECT_EQ(calibrator->status(), QStringLiteral("Czekam na obraz z kamery…"));
        if (c.pictureAfter >= 0) {
            clock.advance(c.pictureAfter);
            recorder.setPreviewImage(QImage(32, 18, QImage::Format_ARGB32));
        } else {
            clock.advance(9.95);
            EXPECT_TRUE(calibrator->running());
            // The lamps are not even read before there is a picture, so a run that fails here
            // leaves them as they were.
            EXPECT_EQ(lights.count(QStringLiteral("get")), 0);
        }
        ASSERT_TRUE(runToEnd());
        // A read of a lamp serves as the sign that the run got past the wait for the picture.
        EXPECT_EQ(lights.count(QStringLiteral("get")) > 0, c.measured);
        if (!c.measured) {
            EXPECT_NEAR(clock.now(), 3.0 + 10.0, 0.06);
            EXPECT_EQ(calibrator->status(), QStringLiteral("Brak obrazu z kamery, nie mam czym mierzyć."));
        } else {
            // Neither `script` nor `scene` is set here, so every measurement comes back empty. The
            // run still ends with its normal result and not with an error.
            EXPECT_TRUE(calibrator->status().startsWith(QStringLiteral("Światło skalibrowane. ")));
        }
    }
}

TEST_F(Calibration, EveryLampIsSwitchedOnWithWhatItHadOr40And213)
{
    struct Case {
        const char* what;
        std::optional<LightState> read;
        LightState switchedOn;
    };
    // The brightness is brought into 0 to 100 and the temperature is kept: 250 becomes 100 and -5
    // becomes 0. The lower limit of 3 used by the probe and the steps does not apply to switching
    // on. Only a lamp that cannot be read gets 40 and 213.
    const Case cases[] = {
        {"cannot be read", std::nullopt, {1, 40, 213}},
        {"dark at 25 % and 250 mireds", LightState{0, 25, 250}, {1, 25, 250}},
        {"a brightness above 100", LightState{0, 250, 300}, {1, 100, 300}},
        {"a negative brightness", LightState{1, -5, 150}, {1, 0, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        useLamps({QStringLiteral("A")});
        lights.reads[QStringLiteral("A")] = c.read;
        start();
        ASSERT_TRUE(runToEnd());
        // Index 0 is the switching on; the colour stage follows it.
        ASSERT_FALSE(lights.setsOf(QStringLiteral("A")).isEmpty());
        EXPECT_EQ(lights.setsOf(QStringLiteral("A"))[0], c.switchedOn);
    }
}

// A confirms and B does not, hence 1/2. The run stops before the probe, so nothing is measured,
// and A is not put back to its earlier state.
TEST_F(Calibration, ALampThatRefusesEndsTheRunWithTheCount)
{
    useLamps({QStringLiteral("A"), QStringLiteral("B")});
    lights.refuses << QStringLiteral("B");
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(calibrator->status(), QStringLiteral("Lampy nie odpowiadają na komendy (1/2). Sprawdź sieć."));
    EXPECT_EQ(logMessages().last(), QStringLiteral("LIGHT abort: potwierdzone 1/2"));
    EXPECT_EQ(lights.setsOf(QStringLiteral("A")), QList<LightState>{LightState({1, 50, 200})}); // stays on
    EXPECT_EQ(measurements, 0);
}

TEST_F(Calibration, TwoNewLampsAreProbedStoredAndRememberedNextTime)
{
    // The names contradict the scene: the lamp called Left lights the right half. The stored sides
    // can therefore only come from the measurement.
    useLamps({QStringLiteral("Key Light Left"), QStringLiteral("Key Light Right")});
    // The first lamp lights the right half, the second the left one.
    scene = [this] {
        const double a = lights.states.value(QStringLiteral("Key Light Left")).brightness;
        const double b = lights.states.value(QStringLiteral("Key Light Right")).brightness;
        // With both lamps at 50 the halves read 0.1 + 0.004 * 50 = 0.30. Dimming the first lamp to
        // 20 takes the right half to 0.18 and leaves the left at 0.30, so that lamp is stored as 1
        // and the other as -1.
        return std::optional<Metrics>(centre(0.1 + 0.004 * b, 0.1 + 0.004 * a));
    };
    start();
    ASSERT_TRUE(runToEnd());

    // Switched on at 3 s, a pause of 1 s, dimmed by 30, 1.2 s, restored, 0.9 s, then the colour.
    QList<FakeKeyLights::Call> sets;
    // Taken from the common call list, which keeps the order across both lamps and the time of
    // each call; the reads and the browse are filtered out.
    for (const auto& c : lights.calls) {
        if (c.what == QLatin1String("set"))
            sets << c;
    }
    ASSERT_GE(sets.size(), 6);
    // Entries 0 and 1 switched the two lamps on, so the probe begins at index 2.
    EXPECT_EQ(sets[2].lamp, QStringLiteral("Key Light Left"));
    EXPECT_EQ(sets[2].state, (LightState{1, 20, 200}));
    EXPECT_DOUBLE_EQ(sets[2].at, 4.0);
    EXPECT_EQ(sets[3].state, (LightState{1, 50, 200}));
    EXPECT_DOUBLE_EQ(sets[3].at, 5.2);
    EXPECT_EQ(sets[4].state.temperature, 179);
    EXPECT_DOUBLE_EQ(sets[4].at, 6.1);

    EXPECT_EQ(storedSides(),
              (QJsonObject{{QStringLiteral("Key Light Left"), 1}, {QStringLiteral("Key Light Right"), -1}}));
    const QStringList log = logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT probe: lampa 0 = prawa (zapamiętane)")))
        << log.join('\n').toStdString();
    ASSERT_GE(statuses.size(), 4);
    EXPECT_EQ(statuses.mid(0, 3),
              (QStringList{QStringLiteral("Szukam lamp w sieci…"),
                           QStringLiteral("Sprawdzam, która lampa świeci z której strony…"),
                           QStringLiteral("Ustawiam barwę: 5600 K na obu lampach…")}));
    EXPECT_TRUE(statuses[3].startsWith(QStringLiteral("Kalibruję… krok 1/12, centrum L ")));

    // The next run knows the sides.
    lights.calls.clear();
    // The settings and the calibrator are kept on purpose: this run has to find the sides the
    // first one stored.
    statuses.clear();
    SyncLog::reset();
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("LIGHT strony z pamięci: Key Light Left=P Key Light Right=L")));
    EXPECT_FALSE(statuses.contains(QStringLiteral("Sprawdzam, która lampa świeci z której strony…")));
    // No dimming: the colour goes out with the brightness the lamp was switched on with.
    const QList<LightState> again = lights.setsOf(QStringLiteral("Key Light Left"));
    ASSERT_GE(again.size(), 2);
    // A probe would have put a dimmed value at index 1.
    EXPECT_EQ(again[1].brightness, again[0].brightness);
}

// Dimming goes to the larger of brightness - 30 and 3: 50 gives 20, while 20 would give -10 and
// stops at 3. A failed base measurement skips the dimming altogether; a failed second one still
// restores the lamp but stores nothing.
TEST_F(Calibration, TheProbeDimsLampZeroBy30ButNotBelow3AndStoresOnlyWhatItMeasured)
{
    struct Case {
        const char* what;
        int brightness;
        std::deque<std::optional<Metrics>> measured; // the base, then after dimming
        std::optional<int> dimmedTo;
        bool stored;
    };
    const Case cases[] = {
        {"from 50", 50, {centre(0.4, 0.4), centre(0.3, 0.4)}, 20, true},
        {"from 20", 20, {centre(0.4, 0.4), centre(0.3, 0.4)}, 3, true},
        {"no base measurement", 50, {std::nullopt}, std::nullopt, false},
        {"no measurement after dimming", 50, {centre(0.4, 0.4), std::nullopt}, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        useLamps({QStringLiteral("A"), QStringLiteral("B")});
        // The reading sets the brightness the lamp is switched on with, and so the value the probe
        // starts from and returns to.
        lights.reads[QStringLiteral("A")] = LightState{1, c.brightness, 200};
        // A lamp that is not on the network now. Its entry must survive, so new sides are merged
        // into the stored map and do not replace it.
        storeSides({{QStringLiteral("Inna"), 1}});
        script = c.measured;
        // Takes over after the probe. An even 0.45 in the centre needs no correction, so the steps
        // end without disturbing the sets checked below.
        scene = [] { return std::optional<Metrics>(centre(0.45, 0.45)); };
        start();
        ASSERT_TRUE(runToEnd());
        const QList<LightState> a = lights.setsOf(QStringLiteral("A"));
        ASSERT_GE(a.size(), 2);
        if (c.dimmedTo) {
            EXPECT_EQ(a[1], (LightState{1, *c.dimmedTo, 200}));
            EXPECT_EQ(a[2], (LightState{1, c.brightness, 200})); // restored
        } else {
            EXPECT_EQ(a[1].temperature, 179); // straight to the colour
        }
        // The left half fell from 0.4 to 0.3 and the right stayed at 0.4, so A is left and B,
        // which is never dimmed itself, gets the opposite side.
        if (c.stored)
            EXPECT_EQ(storedSides(),
                      (QJsonObject{{QStringLiteral("Inna"), 1}, {QStringLiteral("A"), -1}, {QStringLiteral("B"), 1}}));
        else
            EXPECT_EQ(storedSides(), (QJsonObject{{QStringLiteral("Inna"), 1}}));
    }
}

// One bad value discards the whole map: in the last two cases A has a valid -1, yet both lamps are
// probed again. The final 1 for B can only come from that probe, since none of the stored values
// held it.
TEST_F(Calibration, AStoredValueThatIsNotAMapOfWholeNumbersCountsAsNothing)
{
    for (const QJsonValue& stored : {QJsonValue(QStringLiteral("A=L")),
                                     QJsonValue(QJsonObject{{QStringLiteral("A"), -1}, {QStringLiteral("B"), 0.5}}),
                                     QJsonValue(QJsonObject{{QStringLiteral("A"), -1}, {QStringLiteral("B"), true}})}) {
        fresh();
        useLamps({QStringLiteral("A"), QStringLiteral("B")});
        SettingsKeys::keyLightSides.write(stored, settings);
        script = {centre(0.4, 0.4), centre(0.3, 0.4)};
        scene = [] { return std::optional<Metrics>(centre(0.45, 0.45)); };
        start();
        ASSERT_TRUE(runToEnd());
        // Probed afresh: lamp 0 darkened the left half.
        EXPECT_EQ(storedSides(), (QJsonObject{{QStringLiteral("A"), -1}, {QStringLiteral("B"), 1}}));
    }
}

// The mean of 0.40 is too dark, which raises both lamps by 10. The gap of 0.04 moves 2 more to the
// darker left and takes 2 from the right: 50 + 12 = 62 and 50 + 8 = 58.
TEST_F(Calibration, AFaceAt038And042RaisesTheLeftLampBy12AndTheRightBy8)
{
    useLamps({QStringLiteral("L"), QStringLiteral("R")});
    storeSides({{QStringLiteral("L"), -1}, {QStringLiteral("R"), 1}});
    script = {face(0.38, 0.42)};
    // Answers the second step and the final measurement. At an even 0.52 nothing is left to
    // correct, so the second step changes no lamp and ends the loop.
    scene = [] { return std::optional<Metrics>(face(0.52, 0.52)); };
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(stepSets(QStringLiteral("L")), (QList<LightState>{{1, 50, 179}, {1, 62, 179}}));
    EXPECT_EQ(stepSets(QStringLiteral("R")), (QList<LightState>{{1, 50, 179}, {1, 58, 179}}));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Kalibruję… krok 1/12, twarz L 38% / P 42%")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Kalibruję… krok 2/12, twarz L 52% / P 52%")));
    const QStringList log = logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT iter 1 twarz luma=0.400 clip=0.0000 L=0.380 R=0.420")))
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("LIGHT iter")).size(), 2);
    // The kelvins are derived from the temperature sent to the lamps: 1000000 / 179 = 5586.6,
    // shown without its fraction.
    EXPECT_EQ(calibrator->status(), QStringLiteral("Światło skalibrowane. L: 62% @ 5586K, R: 58% @ 5586K"));
    EXPECT_EQ(log.last(),
              QStringLiteral("LIGHT done L: 62% @ 5586K, R: 58% @ 5586K luma=0.520 clip=0.0000 L=0.520 R=0.520"));
}

TEST_F(Calibration, WithinTheDeadBandNothingChangesAndTheStepsEnd)
{
    useLamps({QStringLiteral("L"), QStringLiteral("R")});
    storeSides({{QStringLiteral("L"), -1}, {QStringLiteral("R"), 1}});
    // A mean of 0.47 and a gap of 0.01: both the exposure and the balance are close enough to be
    // left alone.
    scene = [] { return std::optional<Metrics>(centre(0.465, 0.475)); };
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(stepSets(QStringLiteral("L")).size(), 1); // the colour only
    // The step is logged even though it changes nothing, so the count is 1 and not 0.
    EXPECT_EQ(logMessages().filter(QStringLiteral("LIGHT iter")).size(), 1);
    EXPECT_EQ(calibrator->status(), QStringLiteral("Światło skalibrowane. L: 50% @ 5586K, R: 50% @ 5586K"));
}

// Clipping takes precedence over both other corrections: the left half is at 0.3 and darker than
// the right, yet its lamp is lowered like the other. Near the bottom 8 - 6 = 2 is held at 3.
TEST_F(Calibration, AClippedPictureLowersEveryLampBy6DownTo3ForTwelveSteps)
{
    useLamps({QStringLiteral("L"), QStringLiteral("R")});
    storeSides({{QStringLiteral("L"), -1}, {QStringLiteral("R"), 1}});
    lights.reads[QStringLiteral("R")] = LightState{1, 20, 200};
    // The answer ignores the lamps, so the clipping never goes away and only the limit of twelve
    // steps ends the loop.
    scene = [] { return std::optional<Metrics>(face(0.3, 0.6, 0.02)); };
    start();
    // The browse, the pause after switching on and the wait after the colour: the first step is
    // due at 5.2 s.
    const double firstStep = 3 + 1 + 1.2; // no probe: the sides are known
    ASSERT_TRUE(runToEnd());
    QList<int> left, right;
    for (const LightState& s : stepSets(QStringLiteral("L")))
        left << s.brightness;
    for (const LightState& s : stepSets(QStringLiteral("R")))
        right << s.brightness;
    // Thirteen values: the colour stage and twelve steps. A lamp already at 3 is still sent its
    // state at each step.
    EXPECT_EQ(left, (QList<int>{50, 44, 38, 32, 26, 20, 14, 8, 3, 3, 3, 3, 3}));
    EXPECT_EQ(right, (QList<int>{20, 14, 8, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(logMessages().filter(QStringLiteral("LIGHT iter")).size(), 12);
    // Each step takes 1 s, the last one included, so the run ends at 17.2 s.
    EXPECT_NEAR(clock.now(), firstStep + 12, 0.06);
    // The halves still differ, with the lamps at the bottom of their range.
    EXPECT_EQ(calibrator->status(),
              QStringLiteral("Światło skalibrowane. L: 3% @ 5586K, R: 3% @ 5586K Uwaga: lewa strona ciemniejsza o 30 "
                             "p.p. Lampa na limicie zakresu, dosuń ją bliżej twarzy."));
}

// Stored sides are used only for two lamps; with three the probe runs although all of them have an
// entry. Dimming A costs the left half 0.10 and the right 0.01, so A is left, B right and C stays
// at 0.
TEST_F(Calibration, AThirdLampFollowsTheExposureOnlyAndIsProbedEveryTime)
{
    useLamps({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    storeSides({{QStringLiteral("A"), -1}, {QStringLiteral("B"), 1}, {QStringLiteral("C"), 0}});
    // Probe: lamp 0 darkens the left; then one step at 0.38 / 0.42.
    script = {face(0.4, 0.4), face(0.3, 0.39), face(0.38, 0.42)};
    scene = [] { return std::optional<Metrics>(face(0.52, 0.52)); };
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Sprawdzam, która lampa świeci z której strony…")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Ustawiam barwę: 5600 K na obu lampach…")));
    EXPECT_EQ(stepSets(QStringLiteral("A")).value(1).brightness, 62);
    EXPECT_EQ(stepSets(QStringLiteral("B")).value(1).brightness, 58);
    // C has no side and gets the common 10 without the share of 2 for the balance, which puts it
    // between A's 62 and B's 58.
    EXPECT_EQ(stepSets(QStringLiteral("C")).value(1).brightness, 60);
    EXPECT_EQ(storedSides(),
              (QJsonObject{{QStringLiteral("A"), -1}, {QStringLiteral("B"), 1}, {QStringLiteral("C"), 0}}));

    // All three sides were written by the first run, and the second still probes. The script has
    // to supply the two probe measurements again.
    statuses.clear();
    script = {face(0.4, 0.4), face(0.3, 0.39)};
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Sprawdzam, która lampa świeci z której strony…")));
}

// The first measurement leaves the lamp alone, so it ends at the brightness it was read with; the
// second is the final one and decides the warnings. A gap of 0.06 warns and 0.01 does not. The
// sentence about the limit needs both a gap and a lamp at 3 or 100: the even picture at 100 gets
// none, nor does the lamp at 99.
TEST_F(Calibration, TheResultWarnsOfADarkerSideAndALampAtItsLimit)
{
    struct Case {
        const char* what;
        int brightness;
        std::optional<Metrics> final;
        const char* status;
        const char* done;
    };
    const Case cases[] = {
        {"left darker, a lamp at 100", 100, face(0.40, 0.46),
         "Światło skalibrowane. A: 100% @ 5586K Uwaga: lewa strona ciemniejsza o 6 p.p. Lampa na limicie zakresu, "
         "dosuń ją bliżej twarzy.",
         "LIGHT done A: 100% @ 5586K luma=0.430 clip=0.0000 L=0.400 R=0.460"},
        {"right darker, a lamp at 3", 3, face(0.46, 0.40),
         "Światło skalibrowane. A: 3% @ 5586K Uwaga: prawa strona ciemniejsza o 6 p.p. Lampa na limicie zakresu, "
         "dosuń ją bliżej twarzy.",
         nullptr},
        {"left darker, the lamp within its range", 99, face(0.40, 0.46),
         "Światło skalibrowane. A: 99% @ 5586K Uwaga: lewa strona ciemniejsza o 6 p.p.", nullptr},
        {"even", 100, face(0.45, 0.46), "Światło skalibrowane. A: 100% @ 5586K", nullptr},
        {"no final measurement", 100, std::nullopt, "Światło skalibrowane. A: 100% @ 5586K",
         "LIGHT done A: 100% @ 5586K luma=-1.000 clip=-1.0000 L=-1.000 R=-1.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        useLamps({QStringLiteral("A")});
        // This is also the final brightness, so the table can place the lamp exactly on a limit or
        // just inside it.
        lights.reads[QStringLiteral("A")] = LightState{1, c.brightness, 200};
        // One step within both dead bands, then the final measurement.
        script = {face(0.52, 0.52), c.final};
        start();
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(calibrator->status(), QString::fromUtf8(c.status));
        // Where no log line is given, only the status is compared. Without a final measurement the
        // log carries -1 for each value and the status has no warning.
        if (c.done)
            EXPECT_EQ(logMessages().last(), QString::fromUtf8(c.done));
    }
}

// The first step raises the lamp by 12, from 50 to 62. The second finds no measurement and ends
// the loop before its log line, so one step is counted. The final measurement is empty as well, as
// no scene is set, and the result appears without a warning.
TEST_F(Calibration, APictureThatGoesMissingEndsTheStepsWithTheResult)
{
    useLamps({QStringLiteral("A")});
    script = {face(0.3, 0.3), std::nullopt};
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(logMessages().filter(QStringLiteral("LIGHT iter")).size(), 1);
    EXPECT_EQ(calibrator->status(), QStringLiteral("Światło skalibrowane. A: 62% @ 5586K"));
}

} // namespace
