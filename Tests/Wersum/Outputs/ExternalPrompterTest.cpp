// The external prompter on the offscreen platform's displays, plugged and unplugged while it runs.
#include "Outputs/ExternalPrompter.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Prompter/PrompterCanvas.h"
#include "Wersum/Outputs/OffscreenScreens.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

namespace {
using OffscreenScreens::Screen;

// The three rectangles stand side by side without overlapping: x runs 0 to 1439, 1440 to 3999, and
// from 4000 on. A window's geometry therefore tells which display it is on.
const Screen kLaptop{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)};
const Screen kMonitor{QStringLiteral("HDMI-1"), QRect(1440, 0, 2560, 1440)};
// With no stored choice the tests expect this display to be picked, while the two above do not
// qualify.
const Screen kPrompter{QStringLiteral("Elgato Prompter"), QRect(4000, 0, 1920, 1080)};
const QString kText = QStringLiteral("Dzień dobry, witam państwa w programie.");

// Of the bright pixels of `a`, the share that are bright in `b` too.
double inkOverlap(const QImage& a, const QImage& b)
{
    // The measure is one-sided: pixels bright only in `b` do not lower it. With 200 bright pixels
    // in `a`, 170 of them bright in `b`, the result is 0.85. Both images need the same size,
    // because `b` is read at the coordinates of `a`.
    int ink = 0;
    int shared = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (qGray(a.pixel(x, y)) > 160) {
                ++ink;
                shared += qGray(b.pixel(x, y)) > 160 ? 1 : 0;
            }
        }
    }
    // A picture with no bright pixel gives 0 instead of a division by zero. The cast comes before
    // the division, which would otherwise drop the fraction.
    return ink ? double(shared) / ink : 0;
}

// Member order matters: `engine` takes the address of `clock`, so the clock is declared first and
// outlives it. The prompter itself is made only by make(), so a test can prepare settings before
// it starts.
struct ExternalFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    SpeechSync engine{SpeechSync::Backends{nullptr, nullptr, nullptr, &clock}};
    std::unique_ptr<ExternalPrompter> external;
    qsizetype logStart = 0;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. Without the platform function,
        // layout() would call through a null pointer.
        ASSERT_TRUE(OffscreenScreens::available());
        Settings::setShared(&settings);
        // The log already holds messages from before this test, so extLog() skips them by
        // position.
        logStart = logMessages().size();
    }
    void TearDown() override
    {
        // The prompter goes first, while the shared settings are still set. Left to the fixture's
        // destructor, it would be destroyed after the pointer had been cleared.
        external.reset();
        Settings::setShared(nullptr);
    }

    void make(const QList<Screen>& screens)
    {
        // The displays are in place and their events delivered before the prompter is constructed,
        // so it starts with this layout and sees no stray screen events from building it.
        OffscreenScreens::layout(screens);
        external = std::make_unique<ExternalPrompter>(clock);
    }
    void show()
    {
        // The engine and text are handed over first, since materialize() takes no arguments and
        // presents what is pending.
        external->setPending(&engine, kText);
        external->materialize();
    }

    // The external window as the rest of the program finds it: by its identifier.
    static QList<QWidget*> windows()
    {
        // Hidden top-level widgets are listed too, so an empty result means that the window is
        // gone, not merely invisible.
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("tekstor.external"))
                out << w;
        }
        return out;
    }
    static QWidget* window()
    {
        // Null stands for no window and also for more than one, so a non-null check in a test also
        // rules out a duplicate.
        const QList<QWidget*> all = windows();
        return all.size() == 1 ? all.front() : nullptr;
    }
    // What this test logged about the external screen.
    QStringList extLog() const
    {
        // The pattern is anchored to the start of a message and has no multiline option, so "EXT "
        // after a line break inside a message does not count.
        return logMessages().mid(logStart).filter(QRegularExpression(QStringLiteral("^EXT ")));
    }
    static PrompterCanvas* canvas() { return window() ? window()->findChild<PrompterCanvas*>() : nullptr; }
};
} // namespace

TEST_F(ExternalFixture, ShowsFullScreenOnTheChosenDisplayAndLogsOnce)
{
    make({kLaptop, kMonitor, kPrompter});
    EXPECT_EQ(external->screens(), (QStringList{QStringLiteral("eDP-1"), QStringLiteral("HDMI-1"), kPrompter.name}));
    EXPECT_EQ(external->screenName(), kPrompter.name);
    EXPECT_TRUE(windows().isEmpty()) << "creating the service shows nothing";

    // The spy is attached after construction, so the count of 1 below belongs to show() alone.
    QSignalSpy shown(external.get(), &ExternalOutput::isShownChanged);
    show();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isFullScreen());
    // The position is compared as well as the size: the window must start at x 4000, not just
    // measure 1920 by 1080.
    EXPECT_EQ(w->geometry(), kPrompter.geometry);
    EXPECT_EQ(w->screen()->name(), kPrompter.name);
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(external->isShown());
    EXPECT_EQ(shown.count(), 1);
    ASSERT_NE(canvas(), nullptr);
    EXPECT_EQ(canvas()->text(), kText);
    EXPECT_EQ(canvas()->renderer().options().readingLineFrac, 0.5);
    EXPECT_FALSE(canvas()->renderer().options().mirrored);

    // Asked again (the root view routes on every change): the same window, no new line.
    external->setPending(&engine, QStringLiteral("Inny tekst"));
    external->materialize();
    EXPECT_EQ(window(), w);
    EXPECT_EQ(canvas()->text(), QStringLiteral("Inny tekst"));
    EXPECT_EQ(extLog(), QStringList{QStringLiteral("EXT shown on 'Elgato Prompter' 1920x1080")});

    // Black behind white text, from edge to edge.
    const QImage image = w->grab().toImage();
    // Two opposite corners are sampled, each two pixels in from the edges.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), QColor(Qt::black));
    int white = 0;
    // Every second pixel in both directions is enough: a 1920 by 1080 image gives 960 * 540 =
    // 518400 samples, of which more than 100 must be nearly white.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            white += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(white, 100);
}

TEST_F(ExternalFixture, NothingQualifiesLogsAndWaitsForADisplay)
{
    make({kLaptop, kMonitor});
    EXPECT_EQ(external->screenName(), std::nullopt);
    // No window can open, but the text stays pending, which the second half of the test depends
    // on.
    show();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(external->isShown());
    EXPECT_EQ(extLog(), QStringList{QStringLiteral("EXT screen not found")});

    // Nothing calls show() again: the prompter has to react to the new display by itself once
    // settle() delivers the events.
    OffscreenScreens::plug(kPrompter);
    OffscreenScreens::settle();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->geometry(), kPrompter.geometry);
    EXPECT_EQ(external->screenName(), kPrompter.name);
    EXPECT_TRUE(external->isShown());
}

// The display in use goes away during a take and comes back: the window closes at once (it must
// not land on the remaining display over the main window) and returns with the same text, with
// no call from the root view. Each event is re-checked once, also when the display in use was the
// primary one (removed and primary-changed together).
class Unplugging : public ExternalFixture, public ::testing::WithParamInterface<bool> { };

TEST_P(Unplugging, ClosesTheWindowAndReplugBringsTheTextBack)
{
    // The first display of a layout is the primary one, so the parameter only decides the order of
    // the two.
    const bool prompterIsPrimary = GetParam();
    make(prompterIsPrimary ? QList<Screen>{kPrompter, kLaptop} : QList<Screen>{kLaptop, kPrompter});
    show();
    ASSERT_NE(window(), nullptr);
    // Attached after the first show, so the single signal expected below is the one for closing.
    QSignalSpy shown(external.get(), &ExternalOutput::isShownChanged);

    OffscreenScreens::unplug(kPrompter.name);
    // Checked before settle(), so the hiding must happen during the unplug call itself. The window
    // object may still exist at this point, and having none passes too.
    for (QWidget* w : windows())
        EXPECT_FALSE(w->isVisible()) << "taken down before the window system moves it onto " << w->screen()->name().toStdString();
    OffscreenScreens::settle();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(external->isShown());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(external->screenName(), std::nullopt);
    EXPECT_EQ(external->screens(), QStringList{QStringLiteral("eDP-1")});
    // The whole list is compared, so a second check of the same event would show up as a repeated
    // line.
    EXPECT_EQ(extLog(), (QStringList{QStringLiteral("EXT shown on 'Elgato Prompter' 1920x1080"),
                                     QStringLiteral("EXT screen unplugged"), QStringLiteral("EXT screen not found")}));

    // A display plugged in comes last in the order, so in the primary case the prompter display
    // returns as a secondary one.
    OffscreenScreens::plug(kPrompter);
    OffscreenScreens::settle();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->geometry(), kPrompter.geometry);
    EXPECT_EQ(canvas()->text(), kText);
    EXPECT_TRUE(external->isShown());
    // One line from the first show and one from the return.
    EXPECT_EQ(extLog().count(QStringLiteral("EXT shown on 'Elgato Prompter' 1920x1080")), 2);
}

// Bool() runs the test with false and then true, and the lambda replaces the numeric suffixes with
// readable ones.
INSTANTIATE_TEST_SUITE_P(Layouts, Unplugging, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PrompterPrimary" : "LaptopPrimary"; });

TEST_F(ExternalFixture, ChangedChoiceMovesTheWindowOrClosesIt)
{
    make({kLaptop, kMonitor, kPrompter});
    show();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);

    // There is no settle() before the checks: the choice is stored and the window moved within the
    // call.
    external->setSelectedScreen(QStringLiteral("HDMI-1"));
    EXPECT_EQ(SettingsKeys::extScreenName.read(), QStringLiteral("HDMI-1"));
    EXPECT_EQ(window(), w) << "moved, not made anew";
    EXPECT_EQ(w->geometry(), kMonitor.geometry);
    EXPECT_EQ(w->screen()->name(), QStringLiteral("HDMI-1"));
    EXPECT_EQ(external->screenName(), QStringLiteral("HDMI-1"));
    // Still only the line from the first show, so a move between displays logs nothing.
    EXPECT_EQ(extLog().size(), 1);

    // A resolution change of the display in use: the window follows.
    OffscreenScreens::reshape(QStringLiteral("HDMI-1"), QRect(1440, 0, 1920, 1080));
    OffscreenScreens::settle();
    EXPECT_EQ(window(), w);
    EXPECT_EQ(w->geometry(), QRect(1440, 0, 1920, 1080));

    // No connected display has this name, so the effect is that of an unplugged one. mid(1) below
    // skips the first "shown" line, which also proves that the move and the resize added none.
    external->setSelectedScreen(QStringLiteral("Monitor 27"));
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(external->isShown());
    EXPECT_EQ(extLog().mid(1), (QStringList{QStringLiteral("EXT screen unplugged"), QStringLiteral("EXT screen not found")}));

    // The phone app: no display, whatever is connected.
    external->setSelectedScreen(QStringLiteral("@apka-ios"));
    EXPECT_EQ(external->findScreen(), std::nullopt);
    EXPECT_EQ(external->screenName(), std::nullopt);
    EXPECT_TRUE(windows().isEmpty());

    // Back to the automatic choice while the text is still held: shown again.
    external->setSelectedScreen(QString());
    // No show() was called since the start: the change of choice alone presents the held text
    // again.
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->geometry(), kPrompter.geometry);
}

TEST_F(ExternalFixture, MirrorSwitchRedrawsTheShownTextOnly)
{
    make({kLaptop, kPrompter});
    // Nothing presented: only stored.
    external->setMirrored(true);
    EXPECT_TRUE(SettingsKeys::extMirror.read());
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_TRUE(extLog().isEmpty());

    // Switched back so that the picture taken next is the unmirrored reference.
    external->setMirrored(false);
    show();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    // Taken before the switch, as the same window is redrawn in place afterwards.
    const QImage plain = w->grab().toImage();
    external->setMirrored(true);
    EXPECT_EQ(window(), w);
    EXPECT_TRUE(canvas()->renderer().options().mirrored);
    // The same text, flipped left to right (glyph edges may differ by a pixel).
    const QImage flipped = w->grab().toImage();
    // The reference is flipped horizontally only. The threshold of 0.8 leaves room for differing
    // glyph edges.
    EXPECT_GT(inkOverlap(flipped, plain.mirrored(true, false)), 0.8);
    // Guards the check above: a picture that had not changed at all would score 1.0 here.
    EXPECT_LT(inkOverlap(flipped, plain), 0.5);
    EXPECT_EQ(extLog().size(), 1);
}

TEST_F(ExternalFixture, HideAlwaysPublishesAndForgetsTheText)
{
    make({kLaptop});
    QSignalSpy shown(external.get(), &ExternalOutput::isShownChanged);
    // Nothing has been shown yet, and the signal is still expected once.
    external->requestHide();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(external->isShown());

    // Waiting for a display, then hidden: a display plugged in afterwards shows nothing.
    show();
    external->requestHide();
    OffscreenScreens::plug(kPrompter);
    OffscreenScreens::settle();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(external->isShown());
    // The display is found although nothing is shown on it: screenName() and isShown() answer
    // separate questions.
    EXPECT_EQ(external->screenName(), kPrompter.name);

    // Shown, then hidden: the window goes.
    show();
    ASSERT_NE(window(), nullptr);
    external->requestHide();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(external->isShown());
}

TEST_F(ExternalFixture, StoredChoiceIsReadAtStartAndWrittenOnEveryAssignment)
{
    // Both values are stored before make(), since the prompter reads them when it is constructed.
    SettingsKeys::extScreenName.write(QStringLiteral("HDMI-1"));
    SettingsKeys::extMirror.write(true);
    // Attached after the two writes above, so it counts only what the prompter writes.
    QSignalSpy writes(&settings, &Settings::changed);
    make({kLaptop, kMonitor, kPrompter});
    EXPECT_EQ(external->selectedScreen(), QStringLiteral("HDMI-1"));
    EXPECT_TRUE(external->mirrored());
    EXPECT_EQ(external->screenName(), QStringLiteral("HDMI-1"));
    EXPECT_EQ(writes.count(), 0) << "nothing is written at start-up";

    // The same values again still count as assignments.
    external->setSelectedScreen(QStringLiteral("HDMI-1"));
    external->setMirrored(true);
    // Fatal on a mismatch, because at(0) and at(1) below need both entries to exist.
    ASSERT_EQ(writes.count(), 2);
    EXPECT_EQ(writes.at(0).at(0).toString(), QStringLiteral("extScreenName"));
    EXPECT_EQ(writes.at(1).at(0).toString(), QStringLiteral("extMirror"));
}

TEST_F(ExternalFixture, DisplayNamesReachTheLogWithoutControlCharacters)
{
    // The name holds a line break followed by text shaped like a log entry, then an escape
    // character, so written raw it would split the line.
    const QString raw = QStringLiteral("Prompter\n[12:00:00.000] EXT fake\x1b[31m");
    make({kLaptop, Screen{raw, QRect(1440, 0, 1280, 720)}});
    EXPECT_EQ(external->screenName(), raw) << "the name itself stays as the monitor gives it";
    show();
    const QStringList lines = extLog();
    ASSERT_EQ(lines.size(), 1);
    // The expected line uses the same sanitizing function, so this checks that the name passes
    // through it. The next check looks for the escape character independently.
    EXPECT_EQ(lines.front(), QStringLiteral("EXT shown on '%1' 1280x720").arg(SyncLog::sanitized(raw)));
    EXPECT_FALSE(lines.front().contains(QChar(0x1b)));
}
