// The wizard's model on scripted services: the target the settings describe, the summary line of
// finishing, what coming on screen and leaving do, the step navigation, and the actions of the
// camera, microphone, format and prompter steps.
#include "Setup/SetupWizardModel.h"

#include "Base/Settings.h"
#include "SetupFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {
struct SetupModelTest : ::testing::Test {
    Settings settings;
    SetupFakes fakes;
    int finishes = 0;
    // What the setting held at the moment of the callback. Reading it after finish() has returned
    // could not tell which of the two came first.
    std::optional<bool> setupDoneAtFinish;
    // Declared last and so destroyed first, before the settings and the fakes it works on.
    std::unique_ptr<SetupWizardModel> model;

    void SetUp() override
    {
        // The fixture's own settings become the shared ones before any model is built, since the
        // model is given only the ports and the callback.
        Settings::setShared(&settings);
        SyncLog::reset();
    }
    void TearDown() override
    {
        // The model goes while the shared settings are still in place. The global pointer is
        // cleared next, so that it does not outlast the fixture's member.
        model.reset();
        Settings::setShared(nullptr);
    }
    // Replaces an earlier model, which is destroyed only once the new one has been built. The
    // journal and the settings carry over, so a test that calls this in a loop has to reset what
    // it compares or measure from an offset.
    SetupWizardModel& make(SetupWizardModel::Ports ports)
    {
        model = std::make_unique<SetupWizardModel>(ports, [this] {
            ++finishes;
            setupDoneAtFinish = settings.boolValue(QStringLiteral("setupDone"));
        });
        return *model;
    }
    SetupWizardModel& make() { return make(fakes.ports()); }
    void setOutputs(bool ext, bool web, bool strip)
    {
        settings.setBool(QStringLiteral("extEnabled"), ext);
        settings.setBool(QStringLiteral("webEnabled"), web);
        settings.setBool(QStringLiteral("stripEnabled"), strip);
    }
    // Joins the entries added since `from` with spaces: a journal of a, b, c with from = 1 gives
    // "b c". One comparison then checks the calls, their order and that nothing else was called.
    QString journalAfter(qsizetype from) const { return fakes.journal.mid(from).join(QLatin1Char(' ')); }
};
} // namespace

TEST(PrompterTarget, RawValuesAndParsing)
{
    // Each case has to survive the way to its raw value and back. The fixed spellings below are
    // checked apart from that, since a renamed raw value would still pass the round trip.
    for (PrompterTarget t : PrompterTarget::allCases())
        EXPECT_EQ(PrompterTarget::fromRawValue(t.rawValue()), t);
    EXPECT_EQ(PrompterTarget::allCases()[0].rawValue(), QStringLiteral("external"));
    EXPECT_EQ(PrompterTarget::allCases()[1].rawValue(), QStringLiteral("phone"));
    EXPECT_EQ(PrompterTarget::allCases()[2].rawValue(), QStringLiteral("strip"));
    // Parsing is exact: another letter case, a trailing space or a Polish word is refused instead
    // of being trimmed or mapped to some default.
    for (const char* other : {"Phone", "", "strip ", "zewnętrzny"})
        EXPECT_FALSE(PrompterTarget::fromRawValue(QString::fromUtf8(other))) << other;
}

TEST_F(SetupModelTest, CurrentTargetFollowsTheOutputSettings)
{
    // The rows amount to this rule: webEnabled wins over everything and gives phone. Otherwise
    // external needs extEnabled together with either a found screen or the strip switched off. The
    // rest is strip. So ext and strip together give external while a screen is found and strip
    // once it is gone, whereas ext alone stays external with no screen at all.
    const struct {
        bool ext, web, strip;
        std::optional<QString> screen;
        PrompterTarget expected;
    } cases[] = {
        {true, true, true, QStringLiteral("Elgato Prompter"), PrompterTarget::phone},
        {false, true, false, std::nullopt, PrompterTarget::phone},
        {true, false, true, QStringLiteral("Elgato Prompter"), PrompterTarget::external},
        {true, false, true, QString(), PrompterTarget::external}, // a found screen with no name still counts
        {true, false, true, std::nullopt, PrompterTarget::strip},
        {true, false, false, std::nullopt, PrompterTarget::external},
        {false, false, false, QStringLiteral("Elgato Prompter"), PrompterTarget::strip},
        {false, false, true, QStringLiteral("Elgato Prompter"), PrompterTarget::strip},
    };
    // One model serves all the rows, so currentTarget() has to answer from the present settings
    // and screen, not from values taken when it was built.
    make();
    for (const auto& c : cases) {
        setOutputs(c.ext, c.web, c.strip);
        fakes.screens.setScreenName(c.screen);
        EXPECT_EQ(model->currentTarget().rawValue(), PrompterTarget(c.expected).rawValue())
            << c.ext << c.web << c.strip << " screen " << c.screen.value_or(QStringLiteral("-")).toStdString();
    }
}

TEST_F(SetupModelTest, FinishWritesSetupDoneThenLogsTheSummaryThenCallsBack)
{
    // The microphone in the line falls back in two stages: the chosen uid, then the engine's
    // sensible default, then the word domyślny. In the second row nothing is chosen and the
    // default is built-in, so the line says mik=built-in. A camera has no such fallback and is
    // written as a dash.
    const struct {
        std::optional<QString> camera;
        std::optional<QString> mic;
        std::optional<QString> sensibleDefault;
        AspectRatio aspect;
        PrompterTarget target;
        const char* line;
    } cases[] = {
        {QStringLiteral("usb-cam"), QStringLiteral("usb-mic"), QStringLiteral("built-in"), AspectRatio::square,
         PrompterTarget::phone, "SETUP zakończony: kamera=usb-cam mik=usb-mic format=square cel=phone"},
        {std::nullopt, std::nullopt, QStringLiteral("built-in"), AspectRatio::vertical, PrompterTarget::strip,
         "SETUP zakończony: kamera=- mik=built-in format=vertical cel=strip"},
        {std::nullopt, std::nullopt, std::nullopt, AspectRatio::wide, PrompterTarget::external,
         "SETUP zakończony: kamera=- mik=domyślny format=wide cel=external"},
    };
    for (const auto& c : cases) {
        finishes = 0;
        // Removed in each round, so that the value seen in the callback can only come from this
        // finish() and not from the round before.
        settings.remove(QStringLiteral("setupDone"));
        fakes.camera.setSelected(c.camera);
        fakes.camera.setAspectRatio(c.aspect);
        fakes.audio.setSelected(c.mic);
        fakes.audio.sensibleDefault = c.sensibleDefault;
        make();
        model->chooseTarget(c.target);
        model->finish();
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(setupDoneAtFinish, true) << "setupDone is written before the callback";
        // chooseTarget() has logged a line of its own just before, so only the last message is the
        // summary.
        EXPECT_EQ(logMessages().last(), QString::fromUtf8(c.line));
    }
}

TEST_F(SetupModelTest, FinishingWithoutAnyServiceTakesTheFallbacks)
{
    // All four ports are null here, so each call has to pass without a service behind it. The
    // choices have nowhere to be kept: after choosing x, y and square the summary still shows a
    // dash, domyślny and wide.
    make(SetupWizardModel::Ports{});
    model->onAppear();
    model->onDisappear();
    model->chooseCamera(QStringLiteral("x"));
    model->chooseMicrophone(QStringLiteral("y"));
    model->chooseAspect(AspectRatio::square);
    model->finish();
    EXPECT_EQ(logMessages().last(), QStringLiteral("SETUP zakończony: kamera=- mik=domyślny format=wide cel=strip"));
    EXPECT_TRUE(model->cameras().isEmpty());
    EXPECT_TRUE(model->devices().isEmpty());
}

TEST_F(SetupModelTest, ComingOnScreenRunsItsStepsInOrderAndLeavingStopsTheCapture)
{
    fakes.audio.system = {SetupFakes::mic(1, "usb-mic", "Mikrofon USB")};
    fakes.screens.detected = QStringLiteral("Elgato Prompter");
    // With both external and strip on, the answer hangs on the screen alone: strip while none has
    // been detected, external afterwards. That makes the order of detection and target visible in
    // this test.
    setOutputs(true, false, true);
    make();
    EXPECT_EQ(model->target(), PrompterTarget::strip) << "before it comes on screen";
    model->onAppear();
    EXPECT_EQ(logMessages().last(), QStringLiteral("SETUP kreator pokazany"));
    // The whole journal is compared, not a tail of it, so building the model must not call any
    // service either.
    EXPECT_EQ(fakes.journal, (QStringList{"relistDevices", "startMonitor", "refreshCameras", "refreshDetection",
                                          "previewOn:true", "startPreview"}));
    EXPECT_EQ(model->devices().size(), 1);
    // The target sees the screen detection made just before.
    EXPECT_EQ(model->target(), PrompterTarget::external);

    const qsizetype before = fakes.journal.size();
    model->onDisappear();
    // Leaving makes this one call; the preview is not switched off with previewOn:false.
    EXPECT_EQ(journalAfter(before), QStringLiteral("stopSessionIfIdle"));
}

// A fresh installation has no camera chosen when the wizard comes on screen, and the recorder
// starts no preview without one: the camera its listing chooses is started when it arrives.
TEST_F(SetupModelTest, APreviewAskedForBeforeAnyCameraWasChosenStartsWithTheFirstChoice)
{
    // In the first row startPreview was asked for with no camera chosen, so it is asked for again
    // at the first choice that arrives. In the second, leaving the screen drops that waiting
    // request. In the third a camera was there from the start, nothing is waiting, and the
    // listing's choice adds no call.
    const struct {
        std::optional<QString> chosenBefore;
        bool leaveFirst;
        const char* after; // the calls once the listing chooses "usb-cam", then a row picks "other"
    } cases[] = {
        {std::nullopt, false, "startPreview selectedCameraID:other switchCameraInFlight"},
        {std::nullopt, true, "selectedCameraID:other switchCameraInFlight"},
        {QStringLiteral("usb-cam"), false, "selectedCameraID:other switchCameraInFlight"},
    };
    for (const auto& c : cases) {
        fakes.camera.setSelected(c.chosenBefore);
        make();
        model->onAppear();
        if (c.leaveFirst)
            model->onDisappear();
        // Taken after the optional leaving, so the calls of onAppear() and onDisappear() stay out
        // of the comparison.
        const qsizetype before = fakes.journal.size();
        // The fake journals nothing here, so a startPreview in the tail is the model's answer to
        // the signal.
        fakes.camera.publishSelected(QStringLiteral("usb-cam"));
        // A later choice only stores the camera and moves the capture: the waiting request is used
        // up by the first one.
        model->chooseCamera(QStringLiteral("other"));
        EXPECT_EQ(journalAfter(before), QString::fromUtf8(c.after))
            << c.chosenBefore.value_or(QStringLiteral("-")).toStdString() << " " << c.leaveFirst;
    }
}

TEST_F(SetupModelTest, StepsMoveByOneWithinTheFourAndTheLastGoesOnByFinishing)
{
    make();
    EXPECT_EQ(model->chipsLabel(), QStringLiteral("Krok 1 z 4: Kamera"));
    // Going back from the first step does nothing, so the index never drops below 0.
    model->back();
    EXPECT_EQ(model->stepIndex(), 0);
    model->forward();
    model->forward();
    EXPECT_EQ(model->stepIndex(), 2);
    // The label counts from one and the index from zero: index 2 is Krok 3 z 4.
    EXPECT_EQ(model->chipsLabel(), QStringLiteral("Krok 3 z 4: Format"));
    EXPECT_FALSE(model->isLastStep());
    // Arriving at the last step does not finish. Only the next forward() does, and it leaves the
    // index at 3, which is why back() afterwards leads to index 2.
    model->forward();
    EXPECT_TRUE(model->isLastStep());
    EXPECT_EQ(finishes, 0);
    model->forward();
    EXPECT_EQ(model->stepIndex(), 3);
    EXPECT_EQ(finishes, 1);
    model->back();
    EXPECT_EQ(model->chipsLabel(), QStringLiteral("Krok 3 z 4: Format"));
}

TEST_F(SetupModelTest, ChoosingACameraStoresItThenMovesTheCapture)
{
    // onAppear() is not called, so no preview request is waiting and no startPreview mixes with
    // the entries below.
    make();
    model->chooseCamera(QStringLiteral("usb-cam"));
    model->chooseCamera(QStringLiteral("usb-cam")); // the chosen one again: both steps again
    model->searchCameras();
    // The store has to come first: switchCameraInFlight() takes no argument, so the recorder can
    // learn the new camera only from the stored choice.
    EXPECT_EQ(fakes.journal,
              (QStringList{"selectedCameraID:usb-cam", "switchCameraInFlight", "selectedCameraID:usb-cam",
                           "switchCameraInFlight", "refreshCameras"}));
    EXPECT_EQ(model->selectedCameraID(), QStringLiteral("usb-cam"));
}

TEST_F(SetupModelTest, ChoosingAMicrophoneTellsTheEngineThenTheRecorderAConcreteInput)
{
    // The two services are told different things. The engine gets the row as it was picked, where
    // none stands for the default row. The recorder gets the sensible default in its place, so a
    // pick of the default row with built-in available gives selectDevice:none and then
    // switchMic:built-in. Without a sensible default the recorder gets none as well.
    const struct {
        std::optional<QString> row;
        std::optional<QString> sensibleDefault;
        const char* journal;
    } cases[] = {
        {QStringLiteral("usb-mic"), QStringLiteral("built-in"), "selectDevice:usb-mic switchMic:usb-mic"},
        {std::nullopt, QStringLiteral("built-in"), "selectDevice:none switchMic:built-in"},
        {std::nullopt, std::nullopt, "selectDevice:none switchMic:none"},
    };
    make();
    for (const auto& c : cases) {
        fakes.audio.sensibleDefault = c.sensibleDefault;
        const qsizetype before = fakes.journal.size();
        model->chooseMicrophone(c.row);
        EXPECT_EQ(journalAfter(before), QString::fromUtf8(c.journal));
    }
}

TEST_F(SetupModelTest, ListingTheMicrophonesAgainChangesNothingElseAndAVanishedChoiceMarksNoRow)
{
    fakes.audio.system = {SetupFakes::mic(1, "usb-mic", "Mikrofon USB"), SetupFakes::mic(2, "built-in", "Wbudowany")};
    fakes.audio.setSelected(QStringLiteral("usb-mic"));
    make();
    model->relistMicrophones();
    // Listing again neither selects a device nor switches the recorder, and it does not start the
    // monitor as coming on screen does.
    EXPECT_EQ(fakes.journal, QStringList{"relistDevices"});
    EXPECT_EQ(model->devices().size(), 2);
    EXPECT_TRUE(model->isMicrophoneMarked(QStringLiteral("usb-mic")));
    EXPECT_FALSE(model->isDefaultMicrophoneMarked());

    // The usb-mic is gone from the list but is still the stored choice. The marks compare with
    // that choice, so the default row is not marked in its place, nor is the device that remains.
    fakes.audio.system = {SetupFakes::mic(2, "built-in", "Wbudowany")};
    model->relistMicrophones();
    EXPECT_FALSE(model->isDefaultMicrophoneMarked());
    for (const MicDevice& d : model->devices())
        EXPECT_FALSE(model->isMicrophoneMarked(d.uid)) << d.uid.toStdString();

    // The default row stands for having no stored choice at all, so clearing the choice marks it.
    fakes.audio.setSelected(std::nullopt);
    EXPECT_TRUE(model->isDefaultMicrophoneMarked());
}

TEST_F(SetupModelTest, LowRateWarningNamesWholeKilohertz)
{
    // The number is cut down, not rounded: 999 Hz gives 0, where rounding would give 1, and 22050
    // gives 22. The model has no threshold of its own, so the warning shows for any rate the
    // engine reports.
    const struct {
        double rate;
        const char* number;
    } cases[] = {{16000, "16"}, {22050, "22"}, {24000, "24"}, {11025, "11"}, {999, "0"}, {8000.9, "8"}};
    make();
    EXPECT_FALSE(model->microphoneWarning());
    for (const auto& c : cases) {
        fakes.audio.setLowRate(c.rate);
        EXPECT_EQ(model->microphoneWarning(),
                  QStringLiteral("To wejście pracuje w trybie rozmów (") + QString::fromUtf8(c.number)
                      + QStringLiteral(" kHz), więc nagranie zabrzmi jak rozmowa telefoniczna. Przy słuchawkach "
                                       "Bluetooth pomaga schowanie ich do etui na chwilę. Do nagrań lepszy będzie "
                                       "mikrofon przewodowy albo wbudowany."))
            << c.rate;
    }
    // An absent rate is the only thing that takes the warning away.
    fakes.audio.setLowRate(std::nullopt);
    EXPECT_FALSE(model->microphoneWarning());
}

TEST_F(SetupModelTest, PickingAFormatSetsItAndSwitchesTheCaptureEveryTime)
{
    make();
    model->chooseAspect(AspectRatio::vertical);
    EXPECT_EQ(model->aspectRatio(), AspectRatio::vertical);
    EXPECT_EQ(fakes.journal, (QStringList{"aspectRatio:vertical", "switchAspectRatioInFlight"}));
    // The same format again is not skipped: both calls are repeated, and the journal grows from
    // two entries to four.
    model->chooseAspect(AspectRatio::vertical);
    EXPECT_EQ(fakes.journal.size(), 4);
    EXPECT_EQ(fakes.journal.last(), QStringLiteral("switchAspectRatioInFlight"));
}

TEST_F(SetupModelTest, ApplyingATargetWritesTheThreeOutputsAndStartsOrStopsThePhone)
{
    // External leaves the strip on as well. By the rule of currentTarget() the strip then takes
    // over whenever the screen is missing, while phone and strip switch the other outputs off.
    const struct {
        PrompterTarget target;
        bool ext, web, strip;
        const char* phone;
    } cases[] = {
        {PrompterTarget::external, true, false, true, "phone.stop"},
        {PrompterTarget::phone, false, true, false, "phone.start"},
        {PrompterTarget::strip, false, false, true, "phone.stop"},
    };
    make();
    for (const auto& c : cases) {
        // Opposite values first, so that every write shows.
        setOutputs(!c.ext, !c.web, !c.strip);
        const qsizetype before = fakes.journal.size();
        model->chooseTarget(c.target);
        const QString raw = PrompterTarget(c.target).rawValue();
        // target() is what was chosen, not what the settings work out to. No screen is found in
        // this test, so for external currentTarget() would answer strip.
        EXPECT_EQ(model->target(), c.target) << raw.toStdString();
        EXPECT_EQ(settings.boolValue(QStringLiteral("extEnabled")), c.ext) << raw.toStdString();
        EXPECT_EQ(settings.boolValue(QStringLiteral("webEnabled")), c.web) << raw.toStdString();
        EXPECT_EQ(settings.boolValue(QStringLiteral("stripEnabled")), c.strip) << raw.toStdString();
        EXPECT_EQ(journalAfter(before), QString::fromUtf8(c.phone));
        EXPECT_EQ(logMessages().last(), QStringLiteral("SETUP cel promptera: ") + raw);
    }
    // The same target again writes and calls again.
    QSignalSpy writes(&settings, &Settings::changed);
    model->chooseTarget(PrompterTarget::strip);
    // The loop ended on strip, so the three outputs already hold these values. Three signals show
    // that equal values are written again and announced.
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(fakes.journal.last(), QStringLiteral("phone.stop"));
}

TEST_F(SetupModelTest, TheExternalTargetTakesTheScreenChoiceBackFromTheCompanionApp)
{
    // Only the companion app's value is replaced, and only by the external target. Phone and strip
    // leave it alone, and a screen chosen by name survives the external target.
    const struct {
        const char* stored;
        PrompterTarget target;
        const char* after;
    } cases[] = {
        {"@apka-ios", PrompterTarget::external, ""},
        {"@apka-ios", PrompterTarget::phone, "@apka-ios"},
        {"@apka-ios", PrompterTarget::strip, "@apka-ios"},
        {"Elgato Prompter", PrompterTarget::external, "Elgato Prompter"},
        {"", PrompterTarget::external, ""},
    };
    make();
    for (const auto& c : cases) {
        // Set through the field and not through setSelectedScreen(), so planting the value leaves
        // no entry to be counted below.
        fakes.screens.selected = QString::fromUtf8(c.stored);
        fakes.journal.clear();
        model->chooseTarget(c.target);
        EXPECT_EQ(fakes.screens.selected, QString::fromUtf8(c.after)) << c.stored;
        // A write is expected only where the value really changes, so a choice that stays must not
        // be stored a second time.
        EXPECT_EQ(fakes.journal.filter(QStringLiteral("selectedScreen:")).size(),
                  QString::fromUtf8(c.stored) == QString::fromUtf8(c.after) ? 0 : 1)
            << c.stored;
    }
}
