// The display rules on their own: the external prompter's choice, what a display is called, the
// laptop's own display, the strip's place and the stored strip frame.
#include "Outputs/ScreenRules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// One row of the choice table. An empty `selected` stands for the automatic choice, any other text
// for a display picked by name or for the phone app.
struct ChoiceCase {
    const char* name;
    QStringList screens;
    QString selected;
    // Index into `screens`, or nullopt when no display is to be used.
    std::optional<qsizetype> chosen;
};

const QString kRetina = QStringLiteral("Built-in Retina Display");
const QString kMonitor = QStringLiteral("Monitor 27");
const QString kElgato = QStringLiteral("Elgato Prompter");

// The automatic choice goes by display order, not by which word matched: with "Elgato 4K" at 1 and
// "Prompter" at 2 the answer is 1, and with "Prompt Screen" at 0 ahead of an Elgato it is 0. A
// named display that is missing yields nullopt even when a prompter is connected, so the text does
// not jump to a display the user did not pick.
const ChoiceCase kChoices[] = {
    {"phone app uses no display even with a prompter connected", {kRetina, kElgato}, QStringLiteral("@apka-ios"),
     std::nullopt},
    {"named display not connected gives none despite a prompt one",
     {kRetina, QStringLiteral("Teleprompter Pro")}, QStringLiteral("Monitor 32"), std::nullopt},
    {"named display is chosen exactly", {kRetina, kMonitor, kElgato}, kMonitor, 1},
    {"a name matches case-sensitively and whole", {kRetina, kElgato}, QStringLiteral("elgato prompter"), std::nullopt},
    {"a name matches whole, not a part", {kRetina, kElgato}, QStringLiteral("Elgato"), std::nullopt},
    {"automatic picks the third", {kRetina, kMonitor, kElgato}, QString(), 2},
    {"automatic ignores case: upper", {kRetina, QStringLiteral("ELGATO PROMPTER")}, QString(), 1},
    {"automatic ignores case: mixed", {kRetina, QStringLiteral("My prompter")}, QString(), 1},
    {"prompt first beats elgato later", {QStringLiteral("Prompt Screen"), kElgato}, QString(), 0},
    {"either word on one display before the next", {kRetina, QStringLiteral("Elgato 4K"), QStringLiteral("Prompter")},
     QString(), 1},
    {"automatic finds nothing", {kRetina, kMonitor}, QString(), std::nullopt},
    {"two equal names: the first wins", {kRetina, kMonitor, kMonitor}, kMonitor, 1},
    {"no displays at all", {}, QString(), std::nullopt},
};

struct NameCase {
    const char* name;
    QString manufacturer, model, connector, expected;
};

// Each part is trimmed, then the non-blank ones are joined by one space: "  Elgato " and "
// Prompter\t" give "Elgato Prompter". The connector is the fallback for when both are blank, not
// an addition to a lone manufacturer or model.
const NameCase kNames[] = {
    {"EDID manufacturer and model", QStringLiteral("Dell Inc."), QStringLiteral("DELL U2720Q"),
     QStringLiteral("DP-1"), QStringLiteral("Dell Inc. DELL U2720Q")},
    {"blanks around are trimmed", QStringLiteral("  Elgato "), QStringLiteral(" Prompter\t"),
     QStringLiteral("HDMI-1"), QStringLiteral("Elgato Prompter")},
    {"model only", QString(), QStringLiteral("Prompter"), QStringLiteral("HDMI-1"), QStringLiteral("Prompter")},
    {"manufacturer only", QStringLiteral("Elgato"), QStringLiteral("  "), QStringLiteral("HDMI-1"),
     QStringLiteral("Elgato")},
    {"empty EDID: the connector", QString(), QString(), QStringLiteral("eDP-1"), QStringLiteral("eDP-1")},
    {"blank EDID: the connector", QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("HDMI-2"),
     QStringLiteral("HDMI-2")},
};

struct BuiltInCase {
    const char* name;
    QString connector, displayName;
    bool builtIn;
};

// Either the connector or the name is enough: DP-3 counts as built in through "Built-in Display",
// and eDP1 through its connector although its name says nothing. The connector kind has to stand
// at the start, so "HDMI-eDP" is refused in both fields. Names match regardless of case, as
// "WBUDOWANY" shows.
const BuiltInCase kBuiltIns[] = {
    {"eDP connector", QStringLiteral("eDP-1"), QStringLiteral("eDP-1"), true},
    {"eDP connector without dash", QStringLiteral("eDP1"), QStringLiteral("BOE 0x0BCA"), true},
    {"LVDS connector", QStringLiteral("LVDS-1"), QStringLiteral("LVDS-1"), true},
    {"DSI connector", QStringLiteral("DSI-1"), QStringLiteral("DSI-1"), true},
    {"HDMI connector", QStringLiteral("HDMI-1"), QStringLiteral("HDMI-1"), false},
    {"DisplayPort with a plain name", QStringLiteral("DP-2"), QStringLiteral("Dell Inc. U2720Q"), false},
    {"English built-in name", QStringLiteral("DP-3"), QStringLiteral("Built-in Display"), true},
    {"Polish name", QStringLiteral("Virtual-1"), QStringLiteral("Ekran WBUDOWANY laptopa"), true},
    {"retina in the name", QStringLiteral("Virtual-2"), QStringLiteral("Color LCD Retina"), true},
    {"a connector named eDP only inside", QStringLiteral("HDMI-eDP"), QStringLiteral("HDMI-eDP"), false},
};

// GoogleTest finds these overloads by argument type, so a failing row prints its name instead of a
// dump of its bytes. They have to stay in the namespace of the structs.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.name; }

// Turns a row's name into a test name, where GoogleTest accepts just letters, digits and
// underscores: "automatic ignores case: upper" becomes "automatic_ignores_case__upper". Names
// within a table must still differ after this, because GoogleTest rejects duplicates.
template <typename T>
std::string caseName(const ::testing::TestParamInfo<T>& info)
{
    std::string n = info.param.name;
    // The cast below matters because isalnum is undefined for a negative char, which a non-ASCII
    // byte can be.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}
} // namespace

class ExternalChoice : public ::testing::TestWithParam<ChoiceCase> { };

TEST_P(ExternalChoice, PicksTheDisplay)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(ScreenRules::chooseScreen(c.screens, c.selected), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Table, ExternalChoice, ::testing::ValuesIn(kChoices), caseName<ChoiceCase>);

class DisplayName : public ::testing::TestWithParam<NameCase> { };

TEST_P(DisplayName, ComesFromTheMonitorElseTheConnector)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(ScreenRules::displayName(c.manufacturer, c.model, c.connector), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayName, ::testing::ValuesIn(kNames), caseName<NameCase>);

class BuiltInDisplay : public ::testing::TestWithParam<BuiltInCase> { };

TEST_P(BuiltInDisplay, IsTheLaptopsOwn)
{
    const BuiltInCase& c = GetParam();
    // The facts take the display name before the connector, the reverse of the order in the
    // table's struct. Both are strings, so a swap would compile. The rectangle is the same for
    // each row and leaves the two strings to decide.
    EXPECT_EQ(ScreenRules::isBuiltIn({c.displayName, c.connector, QRect(0, 0, 1440, 900)}), c.builtIn);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltInDisplay, ::testing::ValuesIn(kBuiltIns), caseName<BuiltInCase>);

TEST(StripScreen, BuiltInFirstThenPrimaryThenFirst)
{
    const ScreenRules::ScreenFacts hdmi{QStringLiteral("HDMI-1"), QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080)};
    const ScreenRules::ScreenFacts dp{QStringLiteral("Dell U2720Q"), QStringLiteral("DP-1"), QRect(1920, 0, 2560, 1440)};
    const ScreenRules::ScreenFacts laptop{QStringLiteral("eDP-1"), QStringLiteral("eDP-1"), QRect(4480, 0, 1440, 900)};
    // Built in by its name alone, as its connector says nothing. Listed at 1 ahead of the eDP
    // display at 2, it wins below, so list order settles a tie and not the kind of evidence.
    const ScreenRules::ScreenFacts named{QStringLiteral("Wbudowany"), QStringLiteral("Virtual-1"), QRect(0, 900, 800, 600)};

    EXPECT_EQ(ScreenRules::stripScreen({hdmi, laptop}, 0), 1);        // built-in listed second
    EXPECT_EQ(ScreenRules::stripScreen({hdmi, named, laptop}, 0), 1); // the first built-in one
    EXPECT_EQ(ScreenRules::stripScreen({hdmi, dp}, 1), 1);            // none built in: the primary
    EXPECT_EQ(ScreenRules::stripScreen({hdmi, dp}, std::nullopt), 0); // no primary: the first
    EXPECT_EQ(ScreenRules::stripScreen({hdmi, dp}, 7), 0);            // a primary not listed
    EXPECT_EQ(ScreenRules::stripScreen({}, std::nullopt), std::nullopt);
}

// Width is 60 % of the display, at most 920, and height is 210. For 1440 that is 864 wide at x
// (1440 - 864) / 2 = 288. For 1728, 60 % would be 1036, so 920 applies and x is 404. The display's
// own origin is then added, hence 2560 + 288 = 2848 and y 300 in the fourth row.
TEST(StripFrame, SixtyPercentCappedAtTheTopCentre)
{
    struct {
        QRect screen;
        QRect strip;
    } const cases[] = {
        {QRect(0, 0, 1440, 900), QRect(288, 0, 864, 210)},
        {QRect(0, 0, 1728, 1117), QRect(404, 0, 920, 210)},
        {QRect(0, 0, 1920, 1080), QRect(500, 0, 920, 210)},
        {QRect(2560, 300, 1440, 900), QRect(2848, 300, 864, 210)}, // a display right of and below another
        {QRect(-1280, 0, 1280, 800), QRect(-1280 + 256, 0, 768, 210)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenRules::stripFrame(c.screen), c.strip) << c.screen.width();
}

TEST(StripFrame, StoredFrameIsReadBackOnlyWhenItIsOne)
{
    const QRect frame(2848, 40, 864, 210);
    EXPECT_EQ(ScreenRules::frameFromJson(ScreenRules::frameToJson(frame)), frame);

    // Each text breaks one condition: not an object, a missing key, a number kept as a string, a
    // fraction, a size of zero or below, or a value out of range. The last height, 1e9, would fit
    // an int and is refused all the same, so the limit on sizes is tighter than the type's.
    const char* notFrames[] = {
        R"("x")",
        R"([1, 2, 3, 4])",
        R"({"x": 1, "y": 2, "w": 864})",
        R"({"x": "1", "y": 2, "w": 864, "h": 210})",
        R"({"x": 1.5, "y": 2, "w": 864, "h": 210})",
        R"({"x": 1, "y": 2, "w": 0, "h": 210})",
        R"({"x": 1, "y": 2, "w": 864, "h": -210})",
        R"({"x": 1e12, "y": 2, "w": 864, "h": 210})",
        R"({"x": 1, "y": 2, "w": 864, "h": 1e9})",
    };
    for (const char* text : notFrames) {
        // QJsonDocument parses just an object or an array at the top level, so the text is wrapped
        // in an array to let a bare string through as well.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
        // Without this check a typo in a text would yield an undefined value, and the expected
        // nullopt would come from the failed parse.
        ASSERT_TRUE(doc.isArray()) << text;
        EXPECT_EQ(ScreenRules::frameFromJson(doc.array().at(0)), std::nullopt) << text;
    }
}

// The centre decides, not overlap or a corner. The strip at x 1000 reaches 1863, past the seam at
// 1440, but its centre is near 1431, on the laptop. The one at y 1000 has its centre near (719,
// 1104), under the laptop and left of the other display.
TEST(StripFrame, CentreMustLieOnAConnectedDisplay)
{
    const QList<ScreenRules::ScreenFacts> screens{
        {QStringLiteral("eDP-1"), QStringLiteral("eDP-1"), QRect(0, 0, 1440, 900)},
        {QStringLiteral("HDMI-1"), QStringLiteral("HDMI-1"), QRect(1440, 0, 1920, 1080)}};
    EXPECT_TRUE(ScreenRules::centreOnAScreen(QRect(288, 0, 864, 210), screens));
    EXPECT_TRUE(ScreenRules::centreOnAScreen(QRect(1000, 500, 864, 210), screens)); // across the seam
    EXPECT_FALSE(ScreenRules::centreOnAScreen(QRect(3500, 0, 864, 210), screens));  // a display since removed
    EXPECT_FALSE(ScreenRules::centreOnAScreen(QRect(288, 1000, 864, 210), screens)); // below the laptop
    EXPECT_FALSE(ScreenRules::centreOnAScreen(QRect(288, 0, 864, 210), {}));
}
