// The desk's hardware and reading-mode rows: what the pickers offer and write, the locks while a
// take records or the prompter runs, the tune switch's colour, the total reading time, and that
// showing the rows writes nothing back.
#include "DeskFixture.h"

#include "Base/SettingsKeys.h"
#include "Picture/FrameRateOptions.h"
#include "Prompter/DeskSlider.h"
#include "Prompter/LevelMeter.h"
#include "Shell/Look.h"

#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

namespace {
using Camera = TakeRecorder::Camera;
} // namespace

// --- Hardware row ---------------------------------------------------------------------------------

TEST_F(DeskFixture, CameraPickerOffersTheListedCamerasOrOnlyBrakKamerWhichSelectsNone)
{
    // The title shown is the entry whose value equals the selection, or the placeholder "Kamera"
    // when none does. With no cameras the single entry stands for no selection, so an unset choice
    // matches it and shows "brak kamer", while a remembered "gone" matches nothing. With cameras
    // listed, no entry stands for an unset choice, so the placeholder appears again.
    const struct {
        const char* name;
        QList<Camera> cameras;
        std::optional<QString> selected;
        QStringList titles;
        QString shown;
    } cases[] = {
        {"no camera", {}, QStringLiteral("gone"), {QStringLiteral("brak kamer")}, QStringLiteral("Kamera")},
        {"no camera, none chosen", {}, std::nullopt, {QStringLiteral("brak kamer")}, QStringLiteral("brak kamer")},
        {"listed, none chosen",
         {{QStringLiteral("a"), QStringLiteral("Kamera USB")}, {QStringLiteral("b"), QStringLiteral("Wbudowana")}},
         std::nullopt,
         {QStringLiteral("Kamera USB"), QStringLiteral("Wbudowana")},
         QStringLiteral("Kamera")},
        {"listed, chosen",
         {{QStringLiteral("a"), QStringLiteral("Kamera USB")}, {QStringLiteral("b"), QStringLiteral("Wbudowana")}},
         QStringLiteral("b"),
         {QStringLiteral("Kamera USB"), QStringLiteral("Wbudowana")},
         QStringLiteral("Wbudowana")},
        {"chosen, no longer listed",
         {{QStringLiteral("a"), QStringLiteral("Kamera USB")}},
         QStringLiteral("b"),
         {QStringLiteral("Kamera USB")},
         QStringLiteral("Kamera")},
    };
    up();
    // Looked up once and kept for all cases, so the same widget has to refill itself as the
    // recorder changes.
    auto* picker = dropdown<QString>(QStringLiteral("cameraPicker"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.setCameras(c.cameras);
        recorder.setSelectedCameraID(c.selected);
        EXPECT_EQ(titles(picker), c.titles);
        EXPECT_EQ(picker->currentTitle(), c.shown);
    }

    recorder.setCameras({});
    recorder.setSelectedCameraID(QStringLiteral("a"));
    // The only entry carries an empty optional, so picking it clears the remembered "a" instead of
    // storing some text as a camera ID.
    picker->onSelect(picker->options().first().value);
    EXPECT_EQ(recorder.selectedCameraID(), std::nullopt);

    QTest::mouseClick(find<QToolButton>(QStringLiteral("rescanCameras")), Qt::LeftButton);
    EXPECT_EQ(recorder.cameraRefreshes, 2) << "once on showing the screen, once for the button";
}

TEST_F(DeskFixture, FrameRatePickerOffersTheMeasuredRatesAndExplainsWhereTheListComesFrom)
{
    recorder.setAvailableFrameRates({24, 25, 30});
    // A rate left from another camera: it is not in the measured list, so no entry matches and the
    // title stays empty.
    recorder.setFrameRate(60);
    recorder.setMeasuredFPS(29.97);
    up();
    auto* rates = dropdown<int>(QStringLiteral("frameRatePicker"));
    EXPECT_EQ(titles(rates), (QStringList{QStringLiteral("24 kl/s"), QStringLiteral("25 kl/s"), QStringLiteral("30 kl/s")}));
    EXPECT_EQ(rates->currentTitle(), QString()) << "a stored 60 is not offered";
    EXPECT_EQ(rates->toolTip(), FrameRateOptions::explain(29.97, {24, 25, 30})
                                    + QStringLiteral(" Lista bierze się z pomiaru sygnału, nie z deklaracji sterownika."));
    // The comparison above uses the same helper as the tooltip and would pass whatever that helper
    // says. This literal pins the wording and the rounding of 29.97 to 30.
    EXPECT_TRUE(rates->toolTip().startsWith(QStringLiteral("Kamera przysyła 30 kl/s")));

    // Calls the picker's handler directly, as a choice in its list would, and then checks both the
    // recorder and the title that follows from it.
    rates->onSelect(25);
    EXPECT_EQ(recorder.frameRate(), 25);
    EXPECT_EQ(rates->currentTitle(), QStringLiteral("25 kl/s"));

    dropdown<AspectRatio>(QStringLiteral("formatPicker"))->onSelect(AspectRatio::vertical);
    EXPECT_EQ(recorder.aspectRatio(), AspectRatio::vertical);
    auto* filter = dropdown<FilterKind>(QStringLiteral("filterPicker"));
    EXPECT_EQ(titles(filter), (QStringList{QStringLiteral("Bez filtra"), QStringLiteral("Winieta"),
                                           QStringLiteral("Positive Film (GR)"), QStringLiteral("Sepia")}));
    filter->onSelect(FilterKind::sepia);
    EXPECT_EQ(recorder.filter(), FilterKind::sepia);
}

// The table covers three behaviours: camera and microphone are disabled and their groups dimmed,
// format and frame rate are disabled at full opacity, and the filter stays usable. Disabling is
// checked on the control and dimming on the group around it, since the two do not go together in
// every row.
TEST_F(DeskFixture, WhileRecordingCameraAndMicAreDimmedFormatAndRateLockedTheRestLive)
{
    const struct {
        const char* group;
        const char* control;
        // Opacity of the group while locked; an unlocked group is expected at 1.0 whatever this
        // says.
        double opacity;
        // Null for the frame rate, because its idle tooltip is composed from the measured rates
        // and is checked in the test above.
        const char* tip;
        const char* recordingTip; // null: enabled and unchanged while recording
    } rows[] = {
        {"cameraGroup", "cameraPicker", 0.4, "Kamera podglądu i nagrywania",
         "Podczas nagrania nie zmienisz kamery, zatrzymaj REC"},
        {"micGroup", "micPicker", 0.4, "Mikrofon nasłuchu i nagrywania",
         "Podczas nagrania nie zmienisz mikrofonu, zatrzymaj REC"},
        {"formatGroup", "formatPicker", 1.0, "Format nagrania: 1:1 i 9:16 centrują kadr na nosie mówcy",
         "Podczas nagrania nie zmienisz formatu, zatrzymaj REC"},
        {"frameRateGroup", "frameRatePicker", 1.0, nullptr, "Podczas nagrania nie zmienisz klatkażu, zatrzymaj REC"},
        {"filterGroup", "filterPicker", 1.0, "Filtr obrazu wypalany w nagranie", nullptr},
    };
    up();
    // The second idle pass proves that stopping the take restores the enabled state, the opacity
    // and the tooltips.
    for (bool recording : {false, true, false}) {
        recorder.setRecording(recording);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.control) + (recording ? " recording" : " idle"));
            QWidget* group = find(QString::fromLatin1(r.group));
            QWidget* control = find(QString::fromLatin1(r.control));
            // A row without a recording tooltip is never locked, so the filter takes the idle
            // checks in all three passes.
            const bool locked = recording && r.recordingTip;
            EXPECT_EQ(control->isEnabled(), !locked);
            EXPECT_DOUBLE_EQ(opacity(group), locked ? r.opacity : 1.0);
            if (locked)
                EXPECT_EQ(control->toolTip(), QString::fromUtf8(r.recordingTip));
            else if (r.tip)
                EXPECT_EQ(control->toolTip(), QString::fromUtf8(r.tip));
        }
        // Rescanning is locked together with the camera choice. The tune switch and the level
        // meter stay live, the meter undimmed although the microphone group beside it is not.
        EXPECT_EQ(find(QStringLiteral("rescanCameras"))->isEnabled(), !recording);
        EXPECT_TRUE(find(QStringLiteral("tuneSwitch"))->isEnabled());
        EXPECT_TRUE(find(QStringLiteral("levelMeter"))->isEnabled());
        EXPECT_DOUBLE_EQ(opacity(find(QStringLiteral("levelMeter"))), 1.0);
    }
}

TEST_F(DeskFixture, LevelMeterFollowsTheMicrophoneWhileRecording)
{
    up();
    recorder.setRecording(true);
    auto* meter = find<LevelMeter>(QStringLiteral("levelMeter"));
    // A constant half of full scale, well above the level of 0.1 waited for.
    std::vector<float> loud(1024, 0.5f);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // Pushes a new block on every try and lets the event loop run, since a single block need
        // not have reached the meter by the time it is read.
        audio.push(PcmView::monoFloat(loud.data(), 1024));
        QCoreApplication::processEvents();
        return meter->level() > 0.1;
    }));
    // The meter has to show the engine's value unchanged, with no scaling or smoothing of its own.
    EXPECT_EQ(meter->level(), engine->inputLevel());
}

TEST_F(DeskFixture, TuneSwitchTurnsOrangeWhenThePictureIsChangedAndOpensThePanel)
{
    ImageTune brighter;
    brighter.exposure = 0.1;
    ImageTune cooler;
    cooler.wbB = 1.05;
    // Either the tune or the edge fade is enough to colour the switch. A fade of 0.001 still
    // counts as none and 0.002 as a change, so the limit lies between them. The last row makes
    // sure that white balance alone is noticed.
    const struct {
        const char* name;
        ImageTune tune;
        double strength;
        bool orange;
    } cases[] = {
        {"neutral", ImageTune{}, 0, false},
        {"fade at 0.001", ImageTune{}, 0.001, false},
        {"fade at 0.002", ImageTune{}, 0.002, true},
        {"exposure", brighter, 0, true},
        {"white balance only", cooler, 0, true},
    };
    up();
    auto* tuneSwitch = find<QToolButton>(QStringLiteral("tuneSwitch"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.setTune(c.tune);
        // Each case sets both the tune and the fade, so nothing carries over from the case before.
        EdgeFade fade;
        fade.strength = c.strength;
        recorder.setEdgeFade(fade);
        EXPECT_EQ(tuneSwitch->property("tint").value<QColor>(), c.orange ? QColor(255, 159, 10) : Look::gold());
    }

    // The panel is open at this point, so the first click closes it and the second opens it again.
    EXPECT_TRUE(tuneSwitch->isChecked());
    QTest::mouseClick(tuneSwitch, Qt::LeftButton);
    EXPECT_FALSE(view->showTunePanel());
    EXPECT_FALSE(view->tunePanel()->isVisible());
    QTest::mouseClick(tuneSwitch, Qt::LeftButton);
    EXPECT_TRUE(view->tunePanel()->isVisible());
}

TEST_F(DeskFixture, WithoutARecorderTheCameraPickerOffersOnlyBrakKamerAndThePictureControlsAreDisabled)
{
    PrompterServices s = services();
    // Only the recorder is taken out of a copy of the fixture's services, so what is disabled
    // below is disabled for want of a recorder.
    s.recorder = nullptr;
    up(s);
    auto* camera = dropdown<QString>(QStringLiteral("cameraPicker"));
    EXPECT_EQ(titles(camera), QStringList{QStringLiteral("brak kamer")});
    // Everything that would write to the recorder, including the folder button and the tune
    // panel's actions.
    for (const char* name : {"cameraPicker", "rescanCameras", "formatPicker", "frameRatePicker", "filterPicker",
                             "folderButton", "autoTune", "lightCalibration", "resetTune"})
        EXPECT_FALSE(find(QString::fromLatin1(name))->isEnabled()) << name;
    // The tune panel's rows are found by the prefix of their object names, so a new row named the
    // same way is covered without being listed here.
    for (QWidget* row : view->tunePanel()->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^tuneRow:"))))
        EXPECT_FALSE(row->isEnabled()) << row->objectName().toStdString();
    // The microphone and the tune switch do not depend on the recorder: the microphone can still
    // be chosen and the panel opened, though its rows are disabled.
    EXPECT_TRUE(find(QStringLiteral("micPicker"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("tuneSwitch"))->isEnabled());
}

// --- Reading-mode row -----------------------------------------------------------------------------

TEST(TeleprompterViewRows, CzasCalosciIsTheLengthAtTheTempoInMinutesAndSeconds)
{
    // The time is length divided by tempo: 100 / 130 of a minute is about 46.15 seconds and shows
    // 0:46. A tempo below 1 counts as 1, so 0.5, 0 and -5 all give 1:00 for a length of 1 and
    // nothing is divided by zero. Minutes run past an hour without folding, as in 100:00.
    const struct {
        double length;
        double tempo;
        const char* text;
    } cases[] = {
        {390, 130, "3:00"}, {100, 130, "0:46"}, {0, 130, "0:00"}, {1, 0.5, "1:00"},
        {1, 0, "1:00"},     {1, -5, "1:00"},    {130.5, 130, "1:00"}, {6000, 60, "100:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeleprompterView::czasCalosci(c.length, c.tempo), QString::fromLatin1(c.text))
            << c.length << " at " << c.tempo;
}

TEST(TeleprompterViewRows, LivePaceShowsFromOneWordAMinuteWhileRunningOrangeFrom171)
{
    const QColor dim = Look::withAlpha(Qt::white, 0.6);
    const QColor orange(255, 159, 10);
    // No colour means that no pace is shown at all. 170 is still dim and 171 already orange; a
    // pace of 0 hides the text even while running, and a stopped prompter hides it at 200.
    const struct {
        bool running;
        int wpm;
        std::optional<QColor> colour;
    } cases[] = {{true, 170, dim}, {true, 171, orange}, {true, 240, orange}, {true, 1, dim},
                 {true, 0, std::nullopt}, {false, 200, std::nullopt}};
    for (const auto& c : cases) {
        const auto pace = TeleprompterView::livePace(c.running, c.wpm);
        // An assertion and not an expectation, because the lines below dereference c.colour
        // whenever a pace is returned.
        ASSERT_EQ(pace.has_value(), c.colour.has_value()) << c.running << " " << c.wpm;
        if (pace) {
            EXPECT_EQ(pace->colour, *c.colour) << c.wpm;
            EXPECT_EQ(pace->text, QString::number(c.wpm) + QStringLiteral(" słów/min"));
        }
    }
}

TEST_F(DeskFixture, TempoModeShowsTheTempoAndTotalTimeVoiceModeTheLeadStepper)
{
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    // Chosen with a fraction to tell the two uses apart: the label cuts it down to 129, while the
    // total time is reckoned with the full 129.9.
    settings.setDouble(QStringLiteral("stalaPredkosc"), 129.9);
    up();
    auto* tempoText = find<QLabel>(QStringLiteral("tempoText"));
    EXPECT_TRUE(find(QStringLiteral("tempoGroup"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("leadGroup"))->isVisible());
    EXPECT_EQ(tempoText->text(), QStringLiteral("129 słów/min, całość ") + view->czasCalosci());
    // The length is the last entry of the engine's czasy, so the time on the row and the engine's
    // tempo clock rest on the same figures.
    EXPECT_EQ(view->czasCalosci(),
              TeleprompterView::czasCalosci(engine->tempo().czasy.last(), 129.9));

    auto* mode = dropdown<QString>(QStringLiteral("modePicker"));
    EXPECT_EQ(mode->currentTitle(), QStringLiteral("Stałe tempo"));
    // Choosing the voice mode hides the tempo group and shows the lead stepper at once, without
    // the view being refreshed by hand.
    mode->onSelect(QStringLiteral("glos"));
    EXPECT_FALSE(find(QStringLiteral("tempoGroup"))->isVisible());
    auto* lead = find<QSpinBox>(QStringLiteral("leadStepper"));
    EXPECT_TRUE(lead->isVisible());
    // The lead is shown with its sign, so 2 reads +2.
    EXPECT_EQ(lead->text(), QStringLiteral("+2"));

    // The stepper stops at both ends.
    for (int i = 0; i < 8; ++i)
        lead->stepUp();
    // Starting at 2, three steps reach 5 and the other five change nothing; the eight steps down
    // then stop at 0 in the same way.
    EXPECT_EQ(SettingsKeys::leadWords.read(), 5);
    for (int i = 0; i < 8; ++i)
        lead->stepDown();
    EXPECT_EQ(SettingsKeys::leadWords.read(), 0);

    // Any other stored mode shows the placeholder and the stepper.
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("szybko"));
    // The setting is written directly here, so the title must follow the stored value and not only
    // the picker's own choices.
    EXPECT_EQ(mode->currentTitle(), QStringLiteral("Przewijanie"));
    EXPECT_TRUE(lead->isVisible());
}

// The order is observed through the log: the engine writes one "TRYB przewijania" line when told
// of a mode, so the number of such lines at the moment the setting changes tells whether it has
// already heard. The list holds "tempo" twice in a row to cover choosing the mode already in use.
TEST_F(DeskFixture, ChoosingAScrollModeStoresItBeforeTellingTheEngineEvenTheSameMode)
{
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("glos"));
    up();
    auto* mode = dropdown<QString>(QStringLiteral("modePicker"));
    for (const QString& choice : {QStringLiteral("tempo"), QStringLiteral("tempo"), QStringLiteral("glos")}) {
        SCOPED_TRACE(choice.toStdString());
        // Earlier rounds leave their lines in the log, so each round compares with its own
        // starting count.
        const int before = int(logMessages().filter(QStringLiteral("TRYB przewijania: ")).size());
        // Stays at -1 if the setting never announces a change. As the count is never negative, the
        // check below then fails, so the repeated "tempo" must be announced too.
        int loggedAtStore = -1;
        auto watch = QObject::connect(&settings, &Settings::changed, [&](const QString& key) {
            if (key == QStringLiteral("trybPrzewijania"))
                loggedAtStore = int(logMessages().filter(QStringLiteral("TRYB przewijania: ")).size());
        });
        mode->onSelect(choice);
        // The lambda refers to variables of this round, so the connection must not outlive it.
        QObject::disconnect(watch);
        EXPECT_EQ(loggedAtStore, before) << "stored before the engine hears of it";
        // Exactly one more line: the engine is told once per choice, even when the mode is the
        // same.
        EXPECT_EQ(int(logMessages().filter(QStringLiteral("TRYB przewijania: ")).size()), before + 1);
        EXPECT_EQ(SettingsKeys::trybPrzewijania.read(), choice);
    }
}

TEST_F(DeskFixture, ScrollModeIsLockedDuringTheCountdownAndDimmedWhileRunning)
{
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    up();
    auto* mode = find(QStringLiteral("modePicker"));
    QWidget* group = find(QStringLiteral("modeGroup"));
    // The tooltip for the unlocked picker. It stays during the countdown and gives way to the
    // request to stop only once the prompter runs.
    const QString descriptive = QStringLiteral("Za głosem: tekst idzie za Twoją mową. Stałe tempo: tekst płynie sam, "
                                               "bez rozpoznawania mowy, w każdym języku");
    EXPECT_TRUE(mode->isEnabled());

    // Starts the countdown and not the prompter itself, so the lock is seen first in its undimmed
    // form.
    view->startTapped(false);
    ASSERT_TRUE(view->countdown());
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(group), 1.0);
    EXPECT_EQ(mode->toolTip(), descriptive);

    // The countdown takes three steps of the fake clock; the extra 0.01 carries it past the end of
    // the last one.
    clock.advance(3 * TeleprompterView::kCountdownStep + 0.01);
    ASSERT_TRUE(engine->isRunning());
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(group), 0.4);
    EXPECT_EQ(mode->toolTip(), QStringLiteral("Zatrzymaj prompter, żeby zmienić sposób przewijania"));
    EXPECT_TRUE(find(QStringLiteral("tempoSlider"))->isEnabled()) << "the tempo changes while reading";
    EXPECT_FALSE(find(QStringLiteral("livePace"))->isVisible()) << "the tempo clock publishes a pace of 0";

    // The same call stops a running prompter, after which the lock and the dimming must both go.
    view->startTapped(false);
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(group), 1.0);
}

TEST_F(DeskFixture, ShowingTheRowsAndPanelsWritesNothingBackMovingWritesWithinTheRange)
{
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("tempo"));
    // Stored values may lie outside what a control can show: the font slider ends at 0.12 and the
    // stepper at 5. The controls then display their nearest value, and that display must not be
    // saved as if the user had chosen it.
    settings.setDouble(QStringLiteral("fontScale"), 0.5);
    settings.setDouble(QStringLiteral("textWidthFrac"), 1.5);
    settings.setDouble(QStringLiteral("stalaPredkosc"), 300);
    settings.setInt(QStringLiteral("leadWords"), 9);
    QStringList written;
    // Connected before the screen is shown, but the list is emptied later, so it reports on the
    // refresh alone. Writes made while showing would be caught by the stored values checked
    // afterwards.
    QObject::connect(&settings, &Settings::changed, [&](const QString& key) { written << key; });
    up();
    settings.setString(QStringLiteral("trybPrzewijania"), QStringLiteral("glos")); // the stepper shown too
    // Drops the mode change made just above, which is the test's own write.
    written.clear();
    view->refresh();
    EXPECT_EQ(written, QStringList{});
    EXPECT_EQ(settings.doubleValue(QStringLiteral("fontScale")), 0.5);
    EXPECT_EQ(settings.doubleValue(QStringLiteral("textWidthFrac")), 1.5);
    EXPECT_EQ(settings.doubleValue(QStringLiteral("stalaPredkosc")), 300);
    EXPECT_EQ(settings.intValue(QStringLiteral("leadWords")), 9);

    // Moves by the user are saved, limited to the slider's range: 1 becomes 0.12 for the font and
    // 0.1 becomes 0.2 for the width, while 0.05 and 0.6 are stored as they are.
    const struct {
        const char* slider;
        const char* key;
        double to;
        double stored;
    } moves[] = {
        {"fontSlider", "fontScale", 0.05, 0.05},   {"fontSlider", "fontScale", 1, 0.12},
        {"widthSlider", "textWidthFrac", 0.1, 0.2}, {"widthSlider", "textWidthFrac", 0.6, 0.6},
    };
    for (const auto& m : moves) {
        find<DeskSlider>(QString::fromLatin1(m.slider))->moveTo(m.to);
        // The fallback of -1 matches no expected value, so a missing setting fails the check.
        EXPECT_NEAR(settings.doubleValue(QString::fromLatin1(m.key)).value_or(-1), m.stored, 1e-9) << m.slider << m.to;
    }
}
