// The image-tune panel: its value texts, the band width's mapping onto the edge fade, the sliders
// writing one field of the recorder's values, "Domyślne", and its two measuring buttons wired to
// the automatic tune and the light calibration.
#include "DeskFixture.h"

#include "Lights/AutoZKadru.h"
#include "Prompter/DeskSlider.h"

#include <QLabel>
#include <QPushButton>

namespace {
// The pointers stay null when no row carries the asked label, so a test can tell a missing row
// from a disabled one.
struct TuneRowParts {
    QWidget* row = nullptr;
    DeskSlider* slider = nullptr;
    QLabel* value = nullptr;
};
} // namespace

struct TunePanelFixture : DeskFixture {
    // Finds the row by its visible label through the object name tuneRow: plus label, then looks
    // for the slider and the value text only inside that row, because these two names repeat in
    // every row. The panel has to be built with up() first.
    TuneRowParts row(const QString& label)
    {
        TuneRowParts r;
        r.row = find(QStringLiteral("tuneRow:") + label);
        if (r.row) {
            r.slider = r.row->findChild<DeskSlider*>(QStringLiteral("tuneSlider"));
            r.value = r.row->findChild<QLabel*>(QStringLiteral("tuneValue"));
        }
        return r;
    }
    // Looks the row up afresh on each call and reads its value label directly, so the label must
    // name an existing row.
    QString text(const QString& label) { return row(label).value->text(); }
    QPushButton* button(const char* name) { return find<QPushButton>(QString::fromLatin1(name)); }
};

// Pins rounding and thresholds of the value texts. The band is shown as half of what the solid
// part leaves: (1 - 0.667) / 2 = 0.1665, hence 17%. A strength up to and including 0.001 reads as
// "brak", and just above it the percentage starts at 0%.
TEST_F(TunePanelFixture, ValueTextsFollowTheirFormats)
{
    up();
    // The recorder is not reset between cases, so their order matters: "sync default" has to come
    // before the case that changes the delay, and the contrast case has to be the last one that
    // sets a tune, because the check after the loop reads it back.
    const struct {
        const char* name;
        std::function<void()> set;
        const char* label;
        const char* text;
    } cases[] = {
        {"strength 0", [&] { recorder.setEdgeFade({0, 0.667, 0.3}); }, "Gaszenie boków", "brak"},
        {"default band", [] {}, "Szerokość pasa", "17%"},
        {"strength 0.001", [&] { recorder.setEdgeFade({0.001, 0.667, 0.3}); }, "Gaszenie boków", "brak"},
        {"strength 0.0011", [&] { recorder.setEdgeFade({0.0011, 0.667, 0.3}); }, "Gaszenie boków", "0%"},
        {"strength 0.455", [&] { recorder.setEdgeFade({0.455, 0.667, 0.3}); }, "Gaszenie boków", "45%"},
        {"warmth", [&] { ImageTune t; t.warmth = -35; recorder.setTune(t); }, "Ciepło", "-35.00"},
        {"exposure", [&] { ImageTune t; t.exposure = 0.456; recorder.setTune(t); }, "Ekspozycja", "0.46"},
        {"stored beyond the range", [&] { ImageTune t; t.contrast = 2; recorder.setTune(t); }, "Kontrast", "2.00"},
        {"sync default", [] {}, "Synchro A/V", "140 ms"},
        {"sync fraction dropped", [&] { recorder.setAvSyncMs(99.9); }, "Synchro A/V", "99 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is already up, so the new text has to follow from the recorder's change alone,
        // and it is read without waiting.
        c.set();
        EXPECT_EQ(text(QString::fromUtf8(c.label)), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(recorder.tune().contrast, 2) << "shown at the slider's end, stored as it was";
}

TEST_F(TunePanelFixture, BandWidthIsDisabledWithoutAFadeAndSetsSolidKeepingStrengthAndRamp)
{
    up();
    // These pointers are kept across the fade changes below, so the row must be updated in place
    // and not rebuilt.
    TuneRowParts band = row(QStringLiteral("Szerokość pasa"));
    EXPECT_FALSE(band.row->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(band.row), 0.4);

    // The ramp of 0.25 differs from the default 0.3, so a slider that wrote a default ramp back
    // would be noticed.
    recorder.setEdgeFade({0.6, 0.667, 0.25});
    EXPECT_TRUE(band.row->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(band.row), 1.0);
    // The slider holds the width of one side band, and the solid part is what two of them leave: 1
    // - 2 * 0.1 = 0.8. Only this value is computed, so it is compared with a tolerance while
    // strength and ramp must match exactly.
    band.slider->moveTo(0.1);
    EXPECT_NEAR(recorder.edgeFade().solid, 0.8, 1e-9);
    EXPECT_EQ(recorder.edgeFade().strength, 0.6);
    EXPECT_EQ(recorder.edgeFade().ramp, 0.25);
    EXPECT_EQ(band.value->text(), QStringLiteral("10%"));

    // The opposite direction: moving the strength must leave the solid part at the 0.8 set by the
    // band slider.
    row(QStringLiteral("Gaszenie boków")).slider->moveTo(0.3);
    EXPECT_NEAR(recorder.edgeFade().strength, 0.3, 1e-9);
    EXPECT_NEAR(recorder.edgeFade().solid, 0.8, 1e-9);
}

TEST_F(TunePanelFixture, EachImageSliderWritesItsOwnFieldOfTheWholeTune)
{
    ImageTune start;
    start.exposure = 0.2;
    // No slider in the table writes wbR, so it shows whether a slider replaces the whole tune or
    // changes one field of it.
    start.wbR = 1.1;
    recorder.setTune(start);
    up();
    const struct {
        const char* label;
        // A pointer to member lets one loop body check a different field for each slider.
        double ImageTune::*field;
        double to;
        // Differs from the requested position only where the slider's range ends: shadows asked
        // for 0.9 are stored as 0.7.
        double stored;
    } cases[] = {
        {"Ekspozycja", &ImageTune::exposure, -0.5, -0.5}, {"Kontrast", &ImageTune::contrast, 1.1, 1.1},
        {"Cienie", &ImageTune::shadows, 0.9, 0.7},        {"Czerń", &ImageTune::black, -0.1, -0.1},
        {"Nasycenie", &ImageTune::saturation, 1.3, 1.3},  {"Ostrość", &ImageTune::sharpness, 0.5, 0.5},
        {"Ciepło", &ImageTune::warmth, -35, -35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken anew for each slider, since the changes of the earlier cases stay in the tune.
        ImageTune expected = recorder.tune();
        expected.*c.field = c.stored;
        row(QString::fromUtf8(c.label)).slider->moveTo(c.to);
        ImageTune got = recorder.tune();
        EXPECT_NEAR(got.*c.field, c.stored, 1e-9);
        // The moved field was compared with a tolerance above; putting the exact number in its
        // place lets the equality below judge the remaining fields without failing on rounding.
        got.*c.field = c.stored;
        EXPECT_EQ(got, expected) << "the other fields kept";
    }
    EXPECT_EQ(recorder.tune().wbR, 1.1);

    // The sound delay moves in steps of 10 ms.
    row(QStringLiteral("Synchro A/V")).slider->moveTo(173);
    // 173 lies between two steps and lands on the nearer one, 170.
    EXPECT_EQ(recorder.avSyncMs(), 170);
    EXPECT_EQ(text(QStringLiteral("Synchro A/V")), QStringLiteral("170 ms"));
}

// Only the tune and a fade strength above 0.001 count as being off neutral. Another band, ramp or
// sound delay alone leaves the button disabled.
TEST_F(TunePanelFixture, DomyslneIsEnabledOnlyOffNeutralAndResetsTuneAndFadeButNotSyncOrText)
{
    ImageTune brighter;
    brighter.exposure = 0.3;
    const struct {
        const char* name;
        ImageTune tune;
        EdgeFade fade;
        double sync;
        bool enabled;
    } cases[] = {
        {"neutral", ImageTune{}, {0, 0.667, 0.3}, 140, false},
        {"neutral, other band and delay", ImageTune{}, {0, 0.4, 0.1}, 220, false},
        {"fade 0.001", ImageTune{}, {0.001, 0.667, 0.3}, 140, false},
        {"fade 0.002", ImageTune{}, {0.002, 0.667, 0.3}, 140, true},
        {"tune", brighter, {0, 0.667, 0.3}, 140, true},
    };
    up();
    // Each case sets all three values, so none depends on what the previous one left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.setTune(c.tune);
        recorder.setEdgeFade(c.fade);
        recorder.setAvSyncMs(c.sync);
        EXPECT_EQ(button("resetTune")->isEnabled(), c.enabled);
    }

    view->autoOpis = QStringLiteral("Ekspozycja +0.3");
    // The brighter tune of the last case is still set, so the click has both a tune and a fade to
    // undo. The band and ramp are off their defaults too, and must return to 0.667 and 0.3 along
    // with the strength.
    recorder.setEdgeFade({0.5, 0.4, 0.1});
    QTest::mouseClick(button("resetTune"), Qt::LeftButton);
    EXPECT_EQ(recorder.tune(), ImageTune::neutral);
    EXPECT_EQ(recorder.edgeFade(), (EdgeFade{0, 0.667, 0.3}));
    EXPECT_EQ(recorder.avSyncMs(), 140);
    EXPECT_EQ(view->autoOpis, QStringLiteral("Ekspozycja +0.3"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("autoOpis"))->text(), QStringLiteral("Ekspozycja +0.3"));
    EXPECT_EQ(logMessages().last(), QStringLiteral("TUNE reset do neutralnych"));
    EXPECT_FALSE(button("resetTune")->isEnabled());
}

TEST_F(TunePanelFixture, AutoZKadruMeasuresTheRawFramesIntoTheTuneAndShowsTheDescription)
{
    AutoZKadru measurement(clock, {}); // no face finder: the middle of every frame is measured
    PrompterServices s = services();
    // The lambda refers to the local measurement, which is why that is created before the view is
    // built with these services.
    s.autoPomiar = [&](TakeRecorder& r, QObject* context, std::function<void(const QString&)> opis) {
        measurement.run(r, context, std::move(opis));
    };
    up(s);
    QPushButton* autoButton = button("autoTune");
    EXPECT_FALSE(autoButton->isEnabled()) << "no preview picture";
    QImage frame(320, 240, QImage::Format_ARGB32);
    frame.fill(QColor(40, 40, 40)); // underexposed
    recorder.setPreviewImage(frame);
    ASSERT_TRUE(autoButton->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("autoOpis"))->isVisible());

    const struct {
        const char* name;
        int frames; // of five requests answered with a picture, the rest time out
        bool measured;
    } cases[] = {{"four of five", 4, true}, {"none", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from neutral gives both outcomes a meaning: a measured tune must come from this
        // click, and a failed measurement must leave the tune untouched.
        recorder.setTune(ImageTune::neutral);
        QTest::mouseClick(autoButton, Qt::LeftButton);
        // One round per requested frame: wait for the request, answer it, then move the test clock
        // by the spacing between frames so that the next one can fall due. In the first case
        // rounds 0 to 3 get the picture and round 4 an empty image, which gives the klatek=4 in
        // the log.
        for (int i = 0; i < AutoZKadru::kKlatki; ++i) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.rawFrameRequests.empty(); }, 5000));
            recorder.answerRawFrame(i < c.frames ? frame : QImage());
            clock.advance(AutoZKadru::kOdstep);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->autoOpis.isEmpty(); }, 10000));
        auto* text = find<QLabel>(QStringLiteral("autoOpis"));
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->text(), view->autoOpis);
        if (c.measured) {
            EXPECT_FALSE(recorder.tune().isNeutral());
            EXPECT_TRUE(logMessages().last().startsWith(QStringLiteral("TUNE auto: ") + view->autoOpis));
            EXPECT_TRUE(logMessages().last().endsWith(QStringLiteral(" klatek=4"))) << logMessages().last().toStdString();
        } else {
            EXPECT_EQ(view->autoOpis, QStringLiteral("Kamera nie podała klatki do pomiaru"));
            EXPECT_TRUE(recorder.tune().isNeutral());
        }
        // The wait above ends on any non-empty description, so the old one is removed to make the
        // next case wait for its own.
        view->autoOpis.clear();
    }

    s.autoPomiar = nullptr;
    view.reset();
    up(s);
    // With a picture present again, the absent measurement is the one reason left for the button
    // to be disabled.
    recorder.setPreviewImage(frame);
    EXPECT_FALSE(button("autoTune")->isEnabled()) << "no measurement in this build";
}

TEST_F(TunePanelFixture, KalibracjaSwiatlaRunsTheCalibratorAndWaitsForItsRun)
{
    up();
    QPushButton* calibrate = button("lightCalibration");
    ASSERT_TRUE(calibrate->isEnabled());
    QTest::mouseClick(calibrate, Qt::LeftButton);
    EXPECT_EQ(calibration.runs, 1);
    EXPECT_EQ(calibration.lastRecorder, &recorder);
    EXPECT_EQ(calibration.lastLights, &lights);

    calibration.setRunning(true);
    // The button follows the calibrator's running state, so a second run cannot be started from
    // here until the first ends.
    EXPECT_FALSE(calibrate->isEnabled());
    calibration.setStatus(QStringLiteral("Kalibracja: lampa <b>Lewa</b> 40%"));
    // The status is handed on unchanged, its bold tags included.
    EXPECT_EQ(view->statusContent().calibrationStatus, QStringLiteral("Kalibracja: lampa <b>Lewa</b> 40%"));
    calibration.setRunning(false);
    EXPECT_TRUE(calibrate->isEnabled());

    // Round 0 takes away the calibrator and round 1 the lights, each from a fresh full set of
    // services, so either one missing is enough to disable the button.
    for (int missing = 0; missing < 2; ++missing) {
        PrompterServices s = services();
        if (missing == 0)
            s.calibration = nullptr;
        else
            s.keyLights = nullptr;
        view.reset();
        up(s);
        EXPECT_FALSE(button("lightCalibration")->isEnabled()) << missing;
    }
}
