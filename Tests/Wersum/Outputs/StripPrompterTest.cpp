// The strip under the camera on the offscreen platform's displays: where it goes, what a second
// show or a hide does, how a dragged strip keeps its place, and what it looks like.
#include "Outputs/StripPrompter.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Outputs/ScreenRules.h"
#include "Outputs/StripView.h"
#include "Prompter/PrompterCanvas.h"
#include "Wersum/Outputs/OffscreenScreens.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {
using OffscreenScreens::Screen;

// The line counted in the log to tell how often the strip reported its first showing.
const QString kLine = QStringLiteral("STRIP pasek pod kamerą pokazany");

// Shared ground for the strip tests: own settings, a clock that moves just when told to, and an
// engine given that clock and no other backend. The strip is built later, by `make` or by the test
// itself, since the displays have to be laid out first.
struct StripFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    SpeechSync engine{SpeechSync::Backends{nullptr, nullptr, nullptr, &clock}};
    std::unique_ptr<StripPrompter> strip;
    // Where the log stood when the test began, so lines from earlier tests are not counted.
    qsizetype logStart = 0;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running on a platform whose displays can't
        // be rearranged.
        ASSERT_TRUE(OffscreenScreens::available());
        Settings::setShared(&settings);
        logStart = logMessages().size();
    }
    void TearDown() override
    {
        // The strip goes while the shared settings are still set, because its end can store a move
        // that was still waiting.
        strip.reset();
        Settings::setShared(nullptr);
    }
    void make(const QList<Screen>& screens)
    {
        OffscreenScreens::layout(screens);
        strip = std::make_unique<StripPrompter>(clock);
    }
    // Finds the strip windows by object name. Qt's list includes hidden windows, so a hidden strip
    // still counts and a destroyed one does not; the tests rely on this to tell reuse from a new
    // window.
    static QList<QWidget*> windows()
    {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("tekstor.strip"))
                out << w;
        }
        return out;
    }
    int shownLines() const { return int(logMessages().mid(logStart).count(kLine)); }

    // A press on the strip's background and a drag by `by`, the way the pointer does it.
    static void drag(QWidget* w, QPoint by)
    {
        const QPoint from(40, 20);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        // The move is built by hand so that it carries the held left button and a global position
        // taken before the window shifts. The whole offset comes in one event: a drag by (1500,
        // 400) takes the strip from (288, 0) to (1788, 400).
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), QPointF(w->mapToGlobal(from) + by), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
    }
};

// Displays to lay out, then the expected window frame in desktop coordinates and the name of the
// display it must be on.
struct PlaceCase {
    const char* name;
    QList<Screen> screens;
    QRect frame;
    QString screen;
};

// The frames follow from the display's origin: for the laptop at (2560, 200), 1440 wide, x is 2560
// + 288 = 2848 and y is 200. In the last row no display is built in, so the 1920 wide DP-1 gets
// the strip at x 500.
const PlaceCase kPlaces[] = {
    {"laptop 1440 wide", {{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}}, QRect(288, 0, 864, 210),
     QStringLiteral("eDP-1")},
    {"laptop 1728 wide: capped", {{QStringLiteral("eDP-1"), QRect(0, 0, 1728, 1117)}}, QRect(404, 0, 920, 210),
     QStringLiteral("eDP-1")},
    {"laptop 1920 wide: capped", {{QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1200)}}, QRect(500, 0, 920, 210),
     QStringLiteral("eDP-1")},
    {"built-in listed second",
     {{QStringLiteral("HDMI-1"), QRect(0, 0, 2560, 1440)}, {QStringLiteral("eDP-1"), QRect(2560, 200, 1440, 900)}},
     QRect(2848, 200, 864, 210), QStringLiteral("eDP-1")},
    {"built-in by its Polish name",
     {{QStringLiteral("HDMI-1"), QRect(0, 0, 2560, 1440)},
      {QStringLiteral("Ekran wbudowany"), QRect(2560, 0, 1728, 1117)}},
     QRect(2560 + 404, 0, 920, 210), QStringLiteral("Ekran wbudowany")},
    {"no built-in display: the primary one",
     {{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080)}, {QStringLiteral("HDMI-1"), QRect(1920, 0, 1440, 900)}},
     QRect(500, 0, 920, 210), QStringLiteral("DP-1")},
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
} // namespace

// The parameter comes in through WithParamInterface because the fixture already derives from Test;
// TestWithParam would add a second Test base.
class StripPlace : public StripFixture, public ::testing::WithParamInterface<PlaceCase> { };

TEST_P(StripPlace, TopCentreOfTheLaptopDisplay)
{
    const PlaceCase& c = GetParam();
    make(c.screens);
    strip->show(&engine, QStringLiteral("Tekst"));
    // Fatal, since front() on an empty list is undefined.
    ASSERT_EQ(windows().size(), 1);
    QWidget* w = windows().front();
    EXPECT_EQ(w->geometry(), c.frame);
    EXPECT_EQ(w->screen()->name(), c.screen);
    EXPECT_TRUE(w->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, StripPlace, ::testing::ValuesIn(kPlaces), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST_F(StripFixture, FirstShowMakesTheWindowLaterShowsOnlySwapTheText)
{
    make({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}});
    // Counts changes of state, not calls to show: the second show below must add nothing.
    QSignalSpy shown(strip.get(), &StripOutput::isShownChanged);
    strip->show(&engine, QStringLiteral("Pierwszy"));
    ASSERT_EQ(windows().size(), 1);
    QWidget* w = windows().front();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // With this flag and WA_ShowWithoutActivating the strip does not take the keyboard from the
    // window the user is working in.
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    PrompterCanvas* canvas = w->findChild<PrompterCanvas*>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->renderer().options().readingLineFrac, 0.3);
    EXPECT_FALSE(canvas->renderer().options().mirrored);

    strip->show(&engine, QStringLiteral("Drugi"));
    // Comparing the pointer as well as the count shows that the first window was kept, not
    // replaced by an equal one.
    EXPECT_EQ(windows(), QList<QWidget*>{w});
    EXPECT_EQ(w->findChild<PrompterCanvas*>()->text(), QStringLiteral("Drugi"));
    EXPECT_TRUE(strip->isShown());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(shownLines(), 1);
}

// Follows one window through show, move, hide and show. The place survives because the window
// itself does and its centre, near (1032, 405), is still on the display.
TEST_F(StripFixture, HideKeepsTheWindowAndShowBringsItBackInPlace)
{
    make({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}});
    // Hidden before any show: nothing happens.
    QSignalSpy shown(strip.get(), &StripOutput::isShownChanged);
    strip->hide();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(strip->isShown());

    strip->show(&engine, QStringLiteral("Tekst"));
    QWidget* w = windows().front();
    w->move(600, 300); // where the user left it
    strip->hide();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(strip->isShown());
    EXPECT_EQ(windows(), QList<QWidget*>{w}) << "kept for reuse";

    strip->show(&engine, QStringLiteral("Tekst"));
    EXPECT_EQ(windows(), QList<QWidget*>{w});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(600, 300));
    EXPECT_TRUE(strip->isShown());
    // Show, hide and show again make three changes; the hide before the first show made none.
    EXPECT_EQ(shown.count(), 3);
    // Bringing the strip back is not logged again; the line belongs to the first showing.
    EXPECT_EQ(shownLines(), 1);
}

// The drag leaves the strip at x 1788 with its centre near 2220, on the second display, which
// starts at 1440. Once that display is gone the centre is on none, so the next show computes the
// place anew on the laptop.
TEST_F(StripFixture, StripLeftOnAnUnpluggedDisplayComesBackUnderTheCamera)
{
    make({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}, {QStringLiteral("HDMI-1"), QRect(1440, 0, 1920, 1080)}});
    strip->show(&engine, QStringLiteral("Tekst"));
    QWidget* w = windows().front();
    drag(w, QPoint(1500, 400));
    // Lets the delayed save run, so the dragged frame is stored before the display goes.
    clock.advance(StripPrompter::kSaveDelay);
    strip->hide();

    OffscreenScreens::unplug(QStringLiteral("HDMI-1"));
    OffscreenScreens::settle();
    strip->show(&engine, QStringLiteral("Tekst"));
    EXPECT_EQ(windows(), QList<QWidget*>{w});
    EXPECT_EQ(w->geometry(), QRect(288, 0, 864, 210));
    EXPECT_EQ(w->screen()->name(), QStringLiteral("eDP-1"));
    EXPECT_EQ(shownLines(), 1);
    // Its own placement is no move: the display's place stays stored for when it is back.
    clock.advance(StripPrompter::kSaveDelay);
    EXPECT_EQ(ScreenRules::frameFromJson(*SettingsKeys::stripFrame.read()), QRect(1788, 400, 864, 210));
}

// A dragged strip comes back there after a relaunch, whether the move was stored after its rest
// or still waiting when the program ended.
class StripRelaunch : public StripFixture, public ::testing::WithParamInterface<bool> { };

// Both moments must end in the same place. With the rest, the delayed save writes the frame;
// without it, the clock does not move and the frame has to be written when the strip is destroyed.
TEST_P(StripRelaunch, DraggedStripComesBackThere)
{
    const bool restedBeforeQuit = GetParam();
    make({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}, {QStringLiteral("HDMI-1"), QRect(1440, 0, 1920, 1080)}});
    strip->show(&engine, QStringLiteral("Tekst"));
    QWidget* w = windows().front();
    ASSERT_EQ(w->geometry(), QRect(288, 0, 864, 210));
    // Storing the computed place would pin the strip there, and a later change of displays could
    // no longer move it.
    EXPECT_EQ(SettingsKeys::stripFrame.read(), std::nullopt) << "its own placement is not a move";

    drag(w, QPoint(1500, 400));
    EXPECT_EQ(w->geometry(), QRect(1788, 400, 864, 210));
    if (restedBeforeQuit) {
        clock.advance(StripPrompter::kSaveDelay);
        const std::optional<QJsonValue> stored = SettingsKeys::stripFrame.read();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->toObject(),
                  (QJsonObject{{QStringLiteral("x"), 1788}, {QStringLiteral("y"), 400}, {QStringLiteral("w"), 864},
                               {QStringLiteral("h"), 210}}));
    }

    // The settings outlive the strip, so the next StripPrompter reads what this one left, as after
    // a restart.
    strip.reset(); // the program ends
    EXPECT_TRUE(windows().isEmpty());
    strip = std::make_unique<StripPrompter>(clock);
    strip->show(&engine, QStringLiteral("Tekst"));
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows().front()->geometry(), QRect(1788, 400, 864, 210));
    EXPECT_EQ(windows().front()->screen()->name(), QStringLiteral("HDMI-1"));
}

// Bool() runs the test with false and then true; the names tell the two apart in the results.
INSTANTIATE_TEST_SUITE_P(Moments, StripRelaunch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StoredAfterRest" : "StoredAtQuit"; });

TEST_F(StripFixture, StoredFrameOffEveryDisplayOrBrokenGivesTheComputedPlace)
{
    // The first two are well-formed but have centres off the display, at x near 3932 and y near
    // -796. The third has a string for x and the fourth is no object. All four must end at the
    // computed place.
    const char* stored[] = {
        R"({"x": 3500, "y": 0, "w": 864, "h": 210})", // on a display since unplugged
        R"({"x": 288, "y": -900, "w": 864, "h": 210})",
        R"({"x": "288", "y": 0, "w": 864, "h": 210})",
        R"("tekstor.strip")",
    };
    // Lays out the displays without `make`, as each row needs a new strip built after its value is
    // stored.
    OffscreenScreens::layout({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}});
    for (const char* text : stored) {
        // Written straight under the key, so that values which are not frames can get in too.
        settings.setValue(SettingsKeys::stripFrame.key(),
                          QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0));
        // Destroyed at the end of each round along with its window, which is why exactly one
        // window is expected every time.
        StripPrompter fresh(clock);
        fresh.show(&engine, QStringLiteral("Tekst"));
        ASSERT_EQ(windows().size(), 1) << text;
        EXPECT_EQ(windows().front()->geometry(), QRect(288, 0, 864, 210)) << text;
    }
}

TEST_F(StripFixture, RoundedTranslucentPanelUnderTheText)
{
    make({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)}});
    strip->show(&engine, QStringLiteral("Dzień dobry"));
    QWidget* w = windows().front();
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; they have to be clear before the corners can be tested
    // for transparency.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the widget's own background, which
    // could fill the corners that must stay clear.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Without this the colours would be read multiplied by alpha, and the limits below are meant
    // for plain ones.
    image = image.convertToFormat(QImage::Format_ARGB32);

    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is cut round";
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    // A point 20 pixels in from the left and the bottom, clear of the rounded corner and the
    // border. Its expected alpha is 0.9 * 255 = 229.5, rounded to 230, with 3 to spare.
    const QRgb panel = image.pixel(20, image.height() - 20);
    EXPECT_NEAR(qAlpha(panel), 230, 3) << "black at 90 %";
    EXPECT_LT(qRed(panel), 10);
    // The faint border along the straight edge, inside the panel.
    const QRgb edge = image.pixel(image.width() / 2, image.height() - 1);
    EXPECT_GT(qRed(edge), qRed(panel));
    EXPECT_LT(qRed(edge), 80);
    // Counts bright, nearly opaque pixels. The black panel and the faint border fall below the
    // grey limit, so more than 50 of them means text was drawn, whatever the font or its exact
    // shapes.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(white, 50) << "the text";
}
