/*
 * Checks where the prompter text goes: to the external screen, to the strip or to neither. A table
 * of cases runs OutputRouter::updateExternal against fakes that record their calls, and further
 * tests cover null outputs and the state read from settings. The last test routes real outputs on
 * offscreen displays while the external switch flips. In these cases the external screen wins when
 * it is switched on and found, and the strip is the fallback. Tests that use settings install a
 * local object as the shared one and must clear that pointer before the object goes.
 */
#include "Outputs/OutputRouter.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Outputs/ExternalPrompter.h"
#include "Outputs/StripPrompter.h"
#include "Wersum/Outputs/OffscreenScreens.h"
#include "Wersum/ShellFakes.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {
// The expected end state of each output, spelled out so that the table rows read without counting
// more booleans.
enum class Ext { Hidden, Shown };
enum class Strip { Hidden, Shown };

// The rows below fill this struct by position, so reordering the fields would silently change the
// meaning of the booleans.
struct Case {
    const char* name;
    // These are the inputs, and the fields after them are the expected results. stripShownBefore
    // is the strip's state before routing, which decides whether a hide call is due.
    bool presenting, recording, extEnabled, screenFound, stripEnabled, stripShownBefore;
    Ext ext;
    Strip strip;
    bool stripShowCalled; // show() (re)fronts the strip with the text
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Example: "no screen found: the strip" is presenting, not recording, external on, no screen,
// strip on, strip not shown before. It expects the external output hidden, the strip shown and
// show() called.
const Case kCases[] = {
    {"idle hides everything", false, false, true, true, true, true, Ext::Hidden, Strip::Hidden, false},
    {"idle with nothing shown", false, false, true, true, true, false, Ext::Hidden, Strip::Hidden, false},
    {"presenting on the external screen", true, false, true, true, true, false, Ext::Shown, Strip::Hidden, false},
    {"external screen wins over a shown strip", true, false, true, true, true, true, Ext::Shown, Strip::Hidden, false},
    {"recording alone makes the outputs active", false, true, true, true, true, false, Ext::Shown, Strip::Hidden,
     false},
    {"no screen found: the strip", true, false, true, false, true, false, Ext::Hidden, Strip::Shown, true},
    {"external switched off: the strip", true, false, false, true, true, false, Ext::Hidden, Strip::Shown, true},
    {"recording, no screen: the strip", false, true, true, false, true, false, Ext::Hidden, Strip::Shown, true},
    {"strip switched off while shown", true, false, false, true, false, true, Ext::Hidden, Strip::Hidden, false},
    {"both off: nothing outside", true, false, false, false, false, false, Ext::Hidden, Strip::Hidden, false},
};
} // namespace

// The table cases run under the suite name "Table/OutputRouting", apart from the plain tests below
// that use the bare name.
class OutputRouting : public ::testing::TestWithParam<Case> { };

TEST_P(OutputRouting, RoutesTheText)
{
    const Case& c = GetParam();
    VirtualClock clock;
    SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
    FakeExternalOutput external;
    FakeStripOutput strip;
    // An empty optional is how the fake reports that no display was found.
    external.screen = c.screenFound ? std::optional<QString>(QStringLiteral("Elgato Prompter")) : std::nullopt;
    external.shown = true; // whatever was shown before
    strip.shown = c.stripShownBefore;

    // Only the switches and activity go into the state. Whether a screen exists and whether the
    // strip is shown come from the outputs themselves.
    OutputRouter::State s;
    s.presenting = c.presenting;
    s.recording = c.recording;
    s.extEnabled = c.extEnabled;
    s.stripEnabled = c.stripEnabled;
    OutputRouter::updateExternal(s, &engine, QStringLiteral("Dzień dobry"), &external, &strip);

    // The external fake starts as shown, so a case that expects it hidden passes only if the
    // router really hid it.
    EXPECT_EQ(external.shown, c.ext == Ext::Shown);
    EXPECT_EQ(strip.shown, c.strip == Strip::Shown);
    if (c.ext == Ext::Shown) {
        // The pending pair is set right before the window is materialised.
        EXPECT_EQ(external.calls, (QStringList{QStringLiteral("pending:Dzień dobry"), QStringLiteral("materialize")}));
        EXPECT_EQ(external.pendingEngine, &engine);
    } else {
        // Exactly one hide and nothing else, in the idle cases as well as when the strip takes
        // over.
        EXPECT_EQ(external.calls, QStringList{QStringLiteral("hide")});
    }
    // Checked in both directions: an unexpected show() fails just like a missing one.
    EXPECT_EQ(strip.calls.contains(QStringLiteral("show:Dzień dobry")), c.stripShowCalled);
    if (c.stripShowCalled)
        EXPECT_EQ(strip.engine, &engine);
    // The strip is hidden only when it is shown (its window is kept for reuse).
    EXPECT_EQ(strip.calls.contains(QStringLiteral("hide")), c.stripShownBefore && c.strip == Strip::Hidden);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRouting, ::testing::ValuesIn(kCases), [](const auto& info) {
    // GoogleTest allows only letters, digits and underscores here, so "no screen found: the strip"
    // becomes "no_screen_found__the_strip". Case names must stay distinct after this replacement.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(OutputRouting, MissingOutputsAreNoScreenAndNoStrip)
{
    // A null external output counts as no screen, so the text falls to the strip. The engine is
    // null as well, which the router has to tolerate.
    FakeStripOutput strip;
    OutputRouter::updateExternal(OutputRouter::State{true, false, true, true}, nullptr, QStringLiteral("x"), nullptr,
                                 &strip);
    EXPECT_TRUE(strip.shown);
    // The reverse: with a screen found, the external output is used and the null strip must not be
    // touched.
    FakeExternalOutput external;
    external.screen = QStringLiteral("Prompter");
    OutputRouter::updateExternal(OutputRouter::State{true, false, true, true}, nullptr, QStringLiteral("x"), &external,
                                 nullptr);
    EXPECT_TRUE(external.shown);
}

TEST(OutputRouting, SettingsDefaultToExternalAndStripOn)
{
    Settings settings;
    Settings::setShared(&settings);
    // Read before anything is stored, so these are the defaults.
    auto s = OutputRouter::stateFromSettings(true, false);
    EXPECT_TRUE(s.extEnabled);
    EXPECT_TRUE(s.stripEnabled);
    // A stored false is honoured, whereas the string in place of a boolean leaves the strip at its
    // default, on.
    settings.setBool(QStringLiteral("extEnabled"), false);
    settings.setString(QStringLiteral("stripEnabled"), QStringLiteral("no")); // wrong type reads as absent
    s = OutputRouter::stateFromSettings(true, false);
    EXPECT_FALSE(s.extEnabled);
    EXPECT_TRUE(s.stripEnabled);
    // The settings object is local to the test, so the shared pointer must not outlive it.
    Settings::setShared(nullptr);
}

// The real outputs on the offscreen platform's displays, routed the way the root view does on
// every change of the switches.
TEST(OutputRouting, RealOutputsSwapAsTheExternalSwitchFlips)
{
    // layout() calls the platform function without checking it, so the test has to stop here when
    // it is absent.
    ASSERT_TRUE(OffscreenScreens::available());
    OffscreenScreens::layout({{QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)},
                              {QStringLiteral("Elgato Prompter"), QRect(1440, 0, 1920, 1080)}});
    Settings settings;
    Settings::setShared(&settings);
    VirtualClock clock;
    SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
    {
        // The inner scope destroys both outputs while the engine, the clock and the shared
        // settings still exist.
        ExternalPrompter external(clock);
        StripPrompter strip(clock);
        // The switches are read afresh on each call, so every step below writes the setting first
        // and then routes.
        auto route = [&] {
            OutputRouter::updateExternal(OutputRouter::stateFromSettings(true, false), &engine,
                                         QStringLiteral("Dzień dobry"), &external, &strip);
        };

        // The strip first (the external screen switched off), then the external screen wins.
        SettingsKeys::extEnabled.write(false);
        route();
        ASSERT_NE(strip.window(), nullptr);
        EXPECT_TRUE(strip.isShown());
        EXPECT_TRUE(strip.window()->isVisible());
        // window() is null here because the external window exists only while it is presenting.
        EXPECT_EQ(external.window(), nullptr);

        SettingsKeys::extEnabled.write(true);
        route();
        ASSERT_NE(external.window(), nullptr);
        EXPECT_TRUE(external.window()->isVisible());
        EXPECT_EQ(external.window()->geometry(), QRect(1440, 0, 1920, 1080));
        EXPECT_FALSE(strip.isShown());
        // The hidden strip still has its window, while the external one is gone after closing, as
        // the next step checks.
        EXPECT_FALSE(strip.window()->isVisible());

        // Switched off while presenting: the external window closes and the strip comes back.
        SettingsKeys::extEnabled.write(false);
        route();
        EXPECT_EQ(external.window(), nullptr);
        EXPECT_FALSE(external.isShown());
        EXPECT_TRUE(strip.isShown());
        EXPECT_TRUE(strip.window()->isVisible());

        // Leaving the prompter takes both down.
        OutputRouter::updateExternal(OutputRouter::stateFromSettings(false, false), &engine, QString(), &external,
                                     &strip);
        // The strip's switch is still on, but with neither presenting nor recording both outputs
        // go down.
        EXPECT_FALSE(strip.isShown());
        EXPECT_EQ(external.window(), nullptr);
    }
    Settings::setShared(nullptr);
}
