// The wizard on screen (offscreen platform) over scripted services: the footer and the Return key,
// the progress chips, and what each step shows and does when its rows, cards and buttons are used.
#include "Setup/SetupWizardView.h"

#include "Base/Settings.h"
#include "Prompter/LevelMeter.h"
#include "QrDecode.h"
#include "Setup/WizardPainter.h"
#include "Setup/WizardWidgets.h"
#include "SetupFakes.h"
#include "Shell/Look.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct SetupViewTest : ::testing::Test {
    Settings settings;
    SetupFakes fakes;
    int finishes = 0;
    // Declared last and so destroyed first, while the settings and the fakes under its model still
    // exist.
    std::unique_ptr<SetupWizardView> view;

    void SetUp() override
    {
        Settings::setShared(&settings);
        SyncLog::reset();
    }
    void TearDown() override
    {
        // Destroying a view that is on screen still calls the camera fake and may reach the
        // settings, so it goes before the shared pointer is cleared.
        view.reset();
        Settings::setShared(nullptr);
    }
    // Builds a new view at the first step and returns once it is the active window. Calling it
    // again replaces the view but keeps the journal and the settings.
    SetupWizardView& show()
    {
        // The fixture keeps no pointer to the model and reaches it through view->model().
        view = std::make_unique<SetupWizardView>(new SetupWizardModel(fakes.ports(), [this] { ++finishes; }));
        view->resize(760, 620);
        view->show();
        view->activateWindow();
        // Active and not merely exposed: Qt matches window shortcuts only in an active window, and
        // the Return test sends its keys to the window itself.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        // findChild matches the type as well as the object name, so a widget of another class
        // under the right name counts as missing too. The check is an EXPECT because googletest
        // allows ASSERT only in functions that return void.
        T* w = view->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(QString::fromUtf8(name)); }
    // Clicks forward `index` times from wherever the view is, so it is meant for a view still at
    // the first step. The ASSERT leaves only this helper, not the test that called it.
    void goToStep(int index)
    {
        for (int i = 0; i < index; ++i)
            QTest::mouseClick(button("wizardForward"), Qt::LeftButton);
        ASSERT_EQ(view->model().stepIndex(), index);
    }
    // The rows of a list in order, as the user sees them.
    QStringList visibleRowTitles(const QString& stepName) const
    {
        // Rows made while the step is on screen show on the next turn of the event loop.
        QCoreApplication::processEvents();
        QStringList titles;
        // isVisibleTo() looks at the widgets between the row and the view, so a row inside a
        // hidden list is left out even though the row itself was never hidden.
        for (ChoiceRow* row : child(stepName)->findChildren<ChoiceRow*>())
            if (row->isVisibleTo(view.get()))
                titles << row->title();
        return titles;
    }
    // Finds hidden rows as well, unlike visibleRowTitles(), and returns the first with the title.
    // A missing row fails the test and gives null.
    ChoiceRow* row(const QString& stepName, const QString& title) const
    {
        for (ChoiceRow* r : child(stepName)->findChildren<ChoiceRow*>())
            if (r->title() == title)
                return r;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    QString journalAfter(qsizetype from) const { return fakes.journal.mid(from).join(QLatin1Char(' ')); }
};

} // namespace

TEST_F(SetupViewTest, ReturnGoesOnToTheLastStepThenFinishesAndBackIsAbsentOnTheFirst)
{
    show();
    // Both buttons are fetched once and used to the end: they belong to the footer, and moving
    // between steps changes only their text and visibility.
    QPushButton* back = button("wizardBack");
    QPushButton* forward = button("wizardForward");
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(forward->text(), QStringLiteral("Dalej"));
    for (int step = 1; step <= 3; ++step) {
        // Sent to the window and not to the button, so Return has to work without the test giving
        // the button the focus.
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_EQ(view->model().stepIndex(), step);
        EXPECT_TRUE(back->isVisible()) << step;
        EXPECT_EQ(forward->text(), step == 3 ? QStringLiteral("Zaczynamy") : QStringLiteral("Dalej")) << step;
    }
    EXPECT_TRUE(child(QStringLiteral("wizardStepPrompter"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("wizardStepFormat"))->isVisible());
    EXPECT_EQ(finishes, 0);
    // Three presses led to index 3 without finishing; this fourth one finishes. The view stays at
    // the last step, so the back button below leads to index 2.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(settings.boolValue(QStringLiteral("setupDone")).value_or(false));

    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(view->model().stepIndex(), 2);
    EXPECT_TRUE(child(QStringLiteral("wizardStepFormat"))->isVisible());
}

TEST_F(SetupViewTest, SkippingFinishesFromEveryStep)
{
    for (int step = 0; step < 4; ++step) {
        finishes = 0;
        // A new view in each round starts at index 0 again, which is what goToStep() counts from.
        show();
        goToStep(step);
        QTest::mouseClick(button("wizardSkip"), Qt::LeftButton);
        EXPECT_EQ(finishes, 1) << step;
        // Skipping finishes where it stands, without walking through the remaining steps.
        EXPECT_EQ(view->model().stepIndex(), step);
        // Only the start of the line is compared: no camera was chosen in any round, and the rest
        // depends on the other services.
        EXPECT_TRUE(logMessages().last().startsWith(QStringLiteral("SETUP zakończony: kamera=-"))) << step;
    }
}

TEST_F(SetupViewTest, ChipsOnTheThirdStepShowTwoDoneStepsTheCurrentOneLargerAndTheLabel)
{
    show();
    goToStep(2);
    // The step is index 2. The steps before it carry a check mark in gold; the current dot is gold
    // too but larger, 9 points against 7. The step still to come has a faint white dot, and only
    // the current title is fully white.
    const struct {
        WizardSymbol symbol;
        QColor colour;
        double points;
        QColor title;
    } chips[] = {
        {WizardSymbol::CheckCircleFill, Look::gold(), 7, Look::withAlpha(Qt::white, 0.5)},
        {WizardSymbol::CheckCircleFill, Look::gold(), 7, Look::withAlpha(Qt::white, 0.5)},
        {WizardSymbol::CircleFill, Look::gold(), 9, Qt::white},
        {WizardSymbol::CircleFill, Look::withAlpha(Qt::white, 0.28), 7, Look::withAlpha(Qt::white, 0.5)},
    };
    for (int i = 0; i < 4; ++i) {
        auto* dot = child<SymbolLabel>(QStringLiteral("wizardChipDot%1").arg(i));
        auto* title = child<QLabel>(QStringLiteral("wizardChipTitle%1").arg(i));
        EXPECT_EQ(dot->symbol(), chips[i].symbol) << i;
        EXPECT_EQ(dot->colour(), chips[i].colour) << i;
        EXPECT_EQ(dot->pointSize(), chips[i].points) << i;
        // The title's colour is read from its palette, so it has to be set there; a colour given
        // by a style sheet would not show in this check.
        EXPECT_EQ(title->palette().color(QPalette::WindowText), chips[i].title) << i;
    }
    EXPECT_EQ(child(QStringLiteral("wizardChips"))->accessibleName(), QStringLiteral("Krok 3 z 4: Format"));
}

TEST_F(SetupViewTest, CameraStepShowsTheEmptyBoxUntilCamerasAreFoundThenTheirRowsAndPreview)
{
    show();
    // The empty box and the list exist side by side from the start and swap visibility, so these
    // pointers stay good after cameras arrive.
    QWidget* empty = child(QStringLiteral("cameraEmpty"));
    QWidget* list = child(QStringLiteral("cameraList"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(child<InfoBox>(QStringLiteral("cameraEmptyBox"))->text(),
              QStringLiteral("Nie widzę żadnej kamery. Podłącz kamerę do USB i kliknij poniżej."));
    // show() has already journalled the calls of coming on screen, so the comparison starts from
    // here.
    qsizetype before = fakes.journal.size();
    QTest::mouseClick(button("cameraEmptySearch"), Qt::LeftButton);
    EXPECT_EQ(journalAfter(before), QStringLiteral("refreshCameras"));

    // A name from outside is shown as it is, never as markup.
    fakes.camera.setCameras({{QStringLiteral("usb-1"), QStringLiteral("<b>Kamera USB</b>")},
                             {QStringLiteral("synthetic"), QStringLiteral("Kamera testowa")}});
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(visibleRowTitles(QStringLiteral("wizardStepCamera")),
              (QStringList{QStringLiteral("<b>Kamera USB</b>"), QStringLiteral("Kamera testowa")}));
    // A QLabel left at its default format guesses whether its text is markup and would draw this
    // name in bold without the tags. The format therefore has to be set on each label that shows
    // text; empty ones have nothing to interpret and are passed over.
    for (QLabel* label :
         row(QStringLiteral("wizardStepCamera"), QStringLiteral("<b>Kamera USB</b>"))->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(child<PreviewBox>(QStringLiteral("cameraPreview"))->height(), PreviewBox::kHeight);

    before = fakes.journal.size();
    ChoiceRow* second = row(QStringLiteral("wizardStepCamera"), QStringLiteral("Kamera testowa"));
    QTest::mouseClick(second, Qt::LeftButton);
    // Nothing was chosen when the wizard came on screen: the first choice also starts the preview.
    EXPECT_EQ(journalAfter(before), QStringLiteral("selectedCameraID:synthetic startPreview switchCameraInFlight"));
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(row(QStringLiteral("wizardStepCamera"), QStringLiteral("<b>Kamera USB</b>"))->isSelected());
    before = fakes.journal.size();
    QTest::mouseClick(button("cameraSearch"), Qt::LeftButton);
    EXPECT_EQ(journalAfter(before), QStringLiteral("refreshCameras"));
}

TEST(SetupPreviewBox, PictureIsShownWholeInsideTheBoxWithItsProportions)
{
    // The box measures 600 by 200. The picture is scaled by the smaller of the two side ratios and
    // centred. For 720 by 1280 that is 200 / 1280 = 0.15625, so it becomes 112.5 by 200 and starts
    // at (600 - 112.5) / 2 = 243.75. For 1600 by 400 the width decides: 0.375 gives 600 by 150,
    // with 25 left above and below.
    const QRectF box(0, 0, 600, PreviewBox::kHeight);
    const struct {
        QSize picture;
        QRectF expected;
    } cases[] = {
        {{720, 1280}, {243.75, 0, 112.5, 200}}, // taller than wide: bands left and right
        {{1920, 1080}, {122.2222, 0, 355.5556, 200}},
        {{1600, 400}, {0, 25, 600, 150}}, // wider than the box: bands above and below
    };
    for (const auto& c : cases) {
        const QRectF r = WizardPainter::pictureRect(QSizeF(c.picture), box);
        // The expected values are written to four decimals, such as 355.5556, so the tolerance has
        // to be wider than that rounding.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3) << c.picture.width();
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3) << c.picture.width();
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3) << c.picture.width();
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3) << c.picture.width();
    }

    // Drawn: a tall red picture leaves the dark ground beside it.
    QImage picture(90, 160, QImage::Format_ARGB32);
    // A QImage made from a size has undefined contents, so both images are filled before use.
    picture.fill(Qt::red);
    QImage canvas(600, PreviewBox::kHeight, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in its own scope, so painting has ended before the pixels are read.
        QPainter p(&canvas);
        WizardPainter::previewBox(p, box, picture);
    }
    // The 90 by 160 picture grows by 200 / 160 = 1.25 to 112.5 by 200 and covers x from 243.75 to
    // 356.25. So x = 300 lies in the picture and x = 100 in the band.
    EXPECT_EQ(canvas.pixelColor(300, 100), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(300, 3), QColor(Qt::red)) << "the picture reaches the top";
    const QColor band = canvas.pixelColor(100, 100);
    // Black at 55 % over the white canvas leaves about 255 * 0.45 = 115, below the limit of 140.
    // Equal red and green mean a grey, with nothing of the red picture in it.
    EXPECT_LT(band.red(), 140);
    EXPECT_EQ(band.red(), band.green()) << "black at 55 % over the ground, no picture";
}

TEST_F(SetupViewTest, MicrophoneStepListsTheDefaultRowFirstAndPassesTheChoiceOn)
{
    // Filled before show(), because coming on screen lists the devices and takes them from
    // `system`.
    fakes.audio.system = {SetupFakes::mic(1, "usb-mic", "Mikrofon USB"), SetupFakes::mic(2, "built-in", "Wbudowany")};
    fakes.audio.sensibleDefault = QStringLiteral("built-in");
    show();
    goToStep(1);
    EXPECT_EQ(visibleRowTitles(QStringLiteral("wizardStepMic")),
              (QStringList{QStringLiteral("Domyślny systemowy"), QStringLiteral("Mikrofon USB"),
                           QStringLiteral("Wbudowany")}));
    // No device was ever selected, and that state is what the default row stands for; the sensible
    // default does not mark its own row.
    EXPECT_TRUE(row(QStringLiteral("wizardStepMic"), QStringLiteral("Domyślny systemowy"))->isSelected());
    EXPECT_TRUE(child(QStringLiteral("micLevelRow"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("micWarning"))->isVisible());

    const struct {
        const char* row;
        const char* journal;
    } picks[] = {
        {"Mikrofon USB", "selectDevice:usb-mic switchMic:usb-mic"},
        {"Mikrofon USB", "selectDevice:usb-mic switchMic:usb-mic"}, // the marked row again: all again
        {"Domyślny systemowy", "selectDevice:none switchMic:built-in"},
    };
    for (const auto& p : picks) {
        const qsizetype before = fakes.journal.size();
        // Looked up by title in each round, so the pick does not depend on a row kept from
        // earlier.
        ChoiceRow* picked = row(QStringLiteral("wizardStepMic"), QString::fromUtf8(p.row));
        QTest::mouseClick(picked, Qt::LeftButton);
        EXPECT_EQ(journalAfter(before), QString::fromUtf8(p.journal)) << p.row;
        // Read through the pointer from before the click, so a change of the selection must only
        // re-mark the rows and not build them anew.
        EXPECT_TRUE(picked->isSelected()) << p.row;
    }

    // The level and the low rate come as signals while the step is showing; no click or new
    // listing is needed for the meter and the warning to follow.
    fakes.audio.setLevel(0.5);
    EXPECT_DOUBLE_EQ(child<LevelMeter>(QStringLiteral("micLevel"))->level(), 0.5);
    EXPECT_EQ(child<LevelMeter>(QStringLiteral("micLevel"))->segments(), 14);
    fakes.audio.setLowRate(16000);
    EXPECT_TRUE(child(QStringLiteral("micWarning"))->isVisible());
    EXPECT_TRUE(child<InfoBox>(QStringLiteral("micWarning"))->warns());
    EXPECT_TRUE(child<InfoBox>(QStringLiteral("micWarning"))->text().contains(QStringLiteral("(16 kHz)")));

    // Unplugged: the empty box, whose button lists again and starts nothing.
    fakes.audio.system.clear();
    // Changing `system` alone shows nothing yet: the list still holds the old devices until the
    // click below lists again.
    qsizetype before = fakes.journal.size();
    QTest::mouseClick(button("micSearch"), Qt::LeftButton);
    EXPECT_EQ(journalAfter(before), QStringLiteral("relistDevices"));
    EXPECT_TRUE(child(QStringLiteral("micEmpty"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("micList"))->isVisible());
    fakes.audio.system = {SetupFakes::mic(3, "headset", "Zestaw słuchawkowy")};
    before = fakes.journal.size();
    QTest::mouseClick(button("micEmptySearch"), Qt::LeftButton);
    EXPECT_EQ(journalAfter(before), QStringLiteral("relistDevices"));
    // The default row is back in front of the new device, so it comes with a list that has at
    // least one entry.
    EXPECT_EQ(visibleRowTitles(QStringLiteral("wizardStepMic")),
              (QStringList{QStringLiteral("Domyślny systemowy"), QStringLiteral("Zestaw słuchawkowy")}));
}

TEST_F(SetupViewTest, FormatCardsStandWideVerticalSquareAndAPickSwitchesEveryTime)
{
    show();
    goToStep(2);
    const QList<FormatCard*> cards = child(QStringLiteral("wizardStepFormat"))->findChildren<FormatCard*>();
    ASSERT_EQ(cards.size(), 3);
    // The longer side of each shape is 92. For 16:9 the height is 92 * 9 / 16 = 51.75, the
    // vertical one swaps the two, and the square takes 92 both ways.
    const struct {
        const char* raw;
        QSizeF shape;
        const char* accessible;
    } expected[] = {
        {"wide", {92, 51.75}, "Format 16:9 (poziomo), YouTube, webinary, kursy"},
        {"vertical", {51.75, 92}, "Format 9:16 (pionowo), Instagram, TikTok, Shorts"},
        {"square", {92, 92}, "Format 1:1 (kwadrat), Kwadrat na feed"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->aspect().rawValue(), QString::fromUtf8(expected[i].raw));
        EXPECT_NEAR(cards[i]->shapeSize().width(), expected[i].shape.width(), 1e-9) << i;
        EXPECT_NEAR(cards[i]->shapeSize().height(), expected[i].shape.height(), 1e-9) << i;
        EXPECT_EQ(cards[i]->accessibleName(), QString::fromUtf8(expected[i].accessible));
        // The order of the child list says nothing about the place on screen, so x is compared as
        // well. The last card has no neighbour and is held against 100000, a bound far beyond the
        // window's width of 760.
        EXPECT_LT(cards[i]->x(), i + 1 < 3 ? cards[i + 1]->x() : 100000) << "left to right";
    }
    // Nothing has set a format in the fake, so this is the one AspectRatio starts with.
    EXPECT_TRUE(cards[0]->isSelected());
    // The second round clicks a card that is already selected, and both calls have to come again.
    for (int round = 0; round < 2; ++round) {
        const qsizetype before = fakes.journal.size();
        QTest::mouseClick(cards[1], Qt::LeftButton);
        EXPECT_EQ(journalAfter(before), QStringLiteral("aspectRatio:vertical switchAspectRatioInFlight")) << round;
        EXPECT_FALSE(cards[0]->isSelected());
        EXPECT_TRUE(cards[1]->isSelected());
    }
}

TEST_F(SetupViewTest, PrompterRowsWriteTheTargetAndTheBoxUnderThemFollowsIt)
{
    // Set before show(), because coming on screen runs the detection and the target is worked out
    // after it.
    fakes.screens.detected = QStringLiteral("Elgato Prompter");
    show();
    goToStep(3);
    EXPECT_EQ(visibleRowTitles(QStringLiteral("wizardStepPrompter")),
              (QStringList{QStringLiteral("Elgato Prompter lub inny ekran"), QStringLiteral("iPhone albo iPad"),
                           QStringLiteral("Pasek pod kamerką laptopa")}));
    // The settings' defaults with a screen found.
    EXPECT_TRUE(
        row(QStringLiteral("wizardStepPrompter"), QStringLiteral("Elgato Prompter lub inny ekran"))->isSelected());
    EXPECT_TRUE(child(QStringLiteral("targetExternalBox"))->isVisible());

    const struct {
        const char* row;
        const char* box;
        const char* phone;
    } picks[] = {
        {"Elgato Prompter lub inny ekran", "targetExternalBox", "phone.stop"},
        {"iPhone albo iPad", "phoneBox", "phone.start"},
        {"Pasek pod kamerką laptopa", "targetStripBox", "phone.stop"},
    };
    for (const auto& p : picks) {
        const qsizetype before = fakes.journal.size();
        ChoiceRow* picked = row(QStringLiteral("wizardStepPrompter"), QString::fromUtf8(p.row));
        QTest::mouseClick(picked, Qt::LeftButton);
        // The phone call is the only entry, also for the external row: no companion app choice is
        // stored here, so there is no screen choice to take back.
        EXPECT_EQ(journalAfter(before), QString::fromUtf8(p.phone)) << p.row;
        EXPECT_TRUE(picked->isSelected()) << p.row;
        // All three boxes are checked after each pick, so the matching one shows and the other two
        // are hidden. The names are compared with qstrcmp because == on two char pointers would
        // compare addresses.
        for (const char* box : {"targetExternalBox", "phoneBox", "targetStripBox"})
            EXPECT_EQ(child(QString::fromUtf8(box))->isVisible(), qstrcmp(box, p.box) == 0) << p.row << " " << box;
    }

    // The loop ended on the strip, so external is picked again before its box is read.
    QTest::mouseClick(row(QStringLiteral("wizardStepPrompter"), QStringLiteral("Elgato Prompter lub inny ekran")),
                      Qt::LeftButton);
    auto* external = child<InfoBox>(QStringLiteral("targetExternalBox"));
    EXPECT_EQ(external->text(), QStringLiteral("Widzę ekran: Elgato Prompter."));
    EXPECT_FALSE(external->warns());
    // The signal alone has to change the text and the warning, with no click in between.
    fakes.screens.setScreenName(std::nullopt);
    EXPECT_EQ(external->text(),
              QStringLiteral("Nie widzę teraz dodatkowego ekranu. Podłącz go, a Tekstor sam go wykryje."));
    EXPECT_TRUE(external->warns());
}

TEST_F(SetupViewTest, PhoneBoxShowsTheCodeAndAddressOrWhyThereIsNone)
{
    // Without the reader the test fails here instead of skipping, since the code could not be
    // checked by decoding it.
    ASSERT_TRUE(TestSupport::haveQrReader()) << "zbar-tools missing";
    show();
    goToStep(3);
    QTest::mouseClick(row(QStringLiteral("wizardStepPrompter"), QStringLiteral("iPhone albo iPad")), Qt::LeftButton);
    auto* info = child<InfoBox>(QStringLiteral("phoneInfo"));
    QLabel* qr = child<QLabel>(QStringLiteral("phoneQr"));
    QLabel* address = child<QLabel>(QStringLiteral("phoneAddress"));
    QLabel* connection = child<QLabel>(QStringLiteral("phoneConnection"));
    EXPECT_TRUE(info->isVisible());
    // The click started the phone output, but the fake reports neither an address nor an error
    // until publish(), so the box shows that it is waiting.
    EXPECT_EQ(info->text(), QStringLiteral("Uruchamiam prompter na telefon…"));
    EXPECT_FALSE(info->warns());
    EXPECT_FALSE(qr->isVisible());

    const QString url = QStringLiteral("http://192.168.1.20:9124");
    fakes.phone.publish(url, QStringLiteral("stary błąd"), 0); // the address decides first
    EXPECT_FALSE(info->isVisible());
    ASSERT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->size(), QSize(132, 132));
    QCoreApplication::processEvents(); // the box lays itself out again
    // The parent is 12 pixels larger than the code each way, which leaves a margin around it. The
    // picture decoded below is taken of the parent so that the margin is in it, as QR readers need
    // a quiet zone.
    EXPECT_EQ(qr->parentWidget()->size(), QSize(144, 144));
    EXPECT_EQ(QString::fromUtf8(TestSupport::decodeQr(qr->parentWidget()->grab().toImage())), url);
    EXPECT_EQ(qr->accessibleName(), QStringLiteral("Kod QR z adresem promptera: ") + url);
    EXPECT_EQ(address->text(), url);
    // The flags are a bit set, so only the one for selecting with the mouse is tested and others
    // may be on.
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(connection->text(), QStringLiteral("Czekam na połączenie z telefonu…"));
    fakes.phone.publish(url, std::nullopt, 2);
    EXPECT_EQ(connection->text(), QStringLiteral("Podłączone urządzenia: 2"));
    EXPECT_EQ(connection->palette().color(QPalette::WindowText), LevelMeter::colour(LevelMeter::Bar::green));

    // Without an address the error decides: the code goes away and the info box returns as a
    // warning. Above, with an address present, the old error was passed over.
    fakes.phone.publish(std::nullopt, QStringLiteral("Port 9124 jest zajęty przez inny program."), 0);
    EXPECT_FALSE(qr->isVisible());
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->text(), QStringLiteral("Port 9124 jest zajęty przez inny program."));
    EXPECT_TRUE(info->warns());
    EXPECT_EQ(info->symbol(), WizardSymbol::Warning);
}

TEST_F(SetupViewTest, ComingOnScreenAndLeavingItTellTheModel)
{
    show();
    EXPECT_EQ(fakes.journal.first(), QStringLiteral("relistDevices"));
    // One showing asks for the preview once, and the second showing below asks once more.
    EXPECT_EQ(fakes.journal.count(QStringLiteral("startPreview")), 1);
    view->hide();
    EXPECT_EQ(fakes.journal.last(), QStringLiteral("stopSessionIfIdle"));
    // Dropped while on screen, as the root view does: leaving still stops the capture.
    view->show();
    EXPECT_EQ(fakes.journal.count(QStringLiteral("startPreview")), 2);
    // Hiding has already added a stop, so the last one is counted against this number and not
    // against zero.
    const qsizetype stops = fakes.journal.count(QStringLiteral("stopSessionIfIdle"));
    // Once QWidget's own destructor runs, an override in the view is no longer called, so this
    // stop cannot be left to the view's hide handler alone.
    view.reset();
    EXPECT_EQ(fakes.journal.count(QStringLiteral("stopSessionIfIdle")), stops + 1);
}

namespace {
// Whether some pixel of the label's own drawing is within a few levels of `colour` (composited
// over the leather, for a colour with alpha).
bool drawsInColour(QLabel* label, const QColor& colour)
{
    // The label is drawn into an image of its own, and the alpha channel is dropped so that plain
    // colour values are compared.
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor ground = Look::leather();
    const double a = colour.alphaF();
    // Each channel is mixed as colour * a + ground * (1 - a). White at 0.62 becomes 0.62 plus 0.38
    // of the leather; an opaque colour has a = 1 and stays as it is.
    const QColor want
        = QColor::fromRgbF(colour.redF() * a + ground.redF() * (1 - a), colour.greenF() * a + ground.greenF() * (1 - a),
                           colour.blueF() * a + ground.blueF() * (1 - a));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The differences of the three channels are added up and have to stay below 24 in
            // total. One such pixel is enough, because the smoothed edges of the letters mix with
            // the ground and match neither colour.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue())
                < 24)
                return true;
        }
    return false;
}
} // namespace

// Texts inside the rows and cards (which are buttons) are drawn in their own colours, not in the
// style's dark button text.
TEST(SetupWidgets, TextsInRowsAndCardsKeepTheirColours)
{
    QWidget leather;
    QPalette pal = leather.palette();
    // The window is painted in the same leather that drawsInColour() mixes with; on another ground
    // the half-transparent whites would come out differently.
    pal.setColor(QPalette::Window, Look::leather());
    leather.setPalette(pal);
    leather.setAutoFillBackground(true);
    // The row and the card belong to the widget on the stack, which deletes them at the end of the
    // test.
    auto* row
        = new ChoiceRow(QStringLiteral("Kamera testowa"), QStringLiteral("Szczegół"), WizardSymbol::Video, &leather);
    auto* card
        = new FormatCard(AspectRatio::vertical, 9.0 / 16.0, QStringLiteral("Instagram, TikTok, Shorts"), &leather);
    // Selected, because the title is expected in gold below.
    card->setSelected(true);
    // There is no layout in this window, so both get their place by hand, before it is shown.
    row->setGeometry(0, 0, 400, 60);
    card->setGeometry(0, 80, 200, 200);
    leather.resize(420, 300);
    leather.show();
    // Exposed is enough here, as no keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&leather));
    // Finds a label by its exact text and gives null when there is none, which the ASSERT in the
    // loop turns into a failure before the label is drawn.
    const auto label = [](QWidget* parent, const char* text) -> QLabel* {
        for (QLabel* l : parent->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(text))
                return l;
        return nullptr;
    };
    const struct {
        QLabel* label;
        QColor colour;
    } cases[] = {
        {label(row, "Kamera testowa"), Qt::white},
        {label(row, "Szczegół"), Look::withAlpha(Qt::white, 0.62)},
        {label(card, "9:16 (pionowo)"), Look::gold()},
        {label(card, "Instagram, TikTok, Shorts"), Look::withAlpha(Qt::white, 0.62)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.label, nullptr);
        EXPECT_TRUE(drawsInColour(c.label, c.colour)) << c.label->text().toStdString();
    }
}
