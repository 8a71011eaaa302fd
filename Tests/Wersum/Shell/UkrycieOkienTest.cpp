/*
 * Checks how the capture type of windows follows the hiding setting, where None keeps a window out
 * of captures and ReadOnly lets it in. The rule is tested alone as a table, then through a fixture
 * that puts a fake backend and local settings in place: once applied by hand to open windows, once
 * by the hook that serves windows made later. The last test covers the settings switch, which is
 * disabled where hiding is not supported.
 */
#include "Shell/UkrycieOkien.h"

#include "Base/SettingsKeys.h"
#include "System/FakeWindowSharing.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <QWindow>

using Type = WindowSharing::Type;

// None comes out only when hiding is on and the identifier is not exactly "tekstor.external";
// every other pair gives ReadOnly.
TEST(UkrycieOkien, Rule)
{
    struct Case {
        const char* identifier;
        bool ukryj;
        Type target;
    };
    const Case cases[] = {
        {"glowne", true, Type::None},
        {"tekstor.strip", true, Type::None},
        {"", true, Type::None}, // a window without an identifier is hidden like the main window
        {"tekstor.external", true, Type::ReadOnly},
        {"Tekstor.External", true, Type::None}, // identifiers compare exactly
        {"glowne", false, Type::ReadOnly},
        {"tekstor.external", false, Type::ReadOnly},
        {"", false, Type::ReadOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UkrycieOkien::cel(QString::fromUtf8(c.identifier), c.ukryj), c.target) << c.identifier << c.ukryj;
}

namespace {
struct SharingFixture : ::testing::Test {
    Settings settings;
    FakeWindowSharing fake;
    void SetUp() override
    {
        Settings::setShared(&settings);
        UkrycieOkien::setBackend(&fake);
    }
    void TearDown() override
    {
        // Both pointers are shared by the whole process while their targets belong to the fixture,
        // so they are cleared before the fixture is destroyed.
        UkrycieOkien::setBackend(nullptr);
        Settings::setShared(nullptr);
    }
};

// The caller owns the widget. It is shown here because windowHandle() gives null until the native
// window has been created.
QWidget* topLevel(const char* name)
{
    auto* w = new QWidget;
    w->setObjectName(QString::fromUtf8(name));
    w->resize(100, 80);
    w->show();
    return w;
}
} // namespace

TEST_F(SharingFixture, ApplyFollowsTheSettingAndSparesTheExternalWindow)
{
    std::unique_ptr<QWidget> main(topLevel("glowne"));
    std::unique_ptr<QWidget> external(topLevel("tekstor.external"));
    std::unique_ptr<QWidget> strip(topLevel("tekstor.strip"));
    // Never shown, yet expected to follow the rule, so applying must go over the application's
    // windows and not only its widgets. Its empty name makes it hide like the main window.
    QWindow bare; // a window of no widget and no name

    UkrycieOkien::zastosuj();
    EXPECT_EQ(fake.writes, 0); // off: everything is capturable already

    SettingsKeys::ukryjWUdostepnianiu.write(true, settings);
    UkrycieOkien::zastosuj();
    EXPECT_EQ(fake.sharingType(main->windowHandle()), Type::None);
    EXPECT_EQ(fake.sharingType(strip->windowHandle()), Type::None);
    EXPECT_EQ(fake.sharingType(&bare), Type::None);
    EXPECT_EQ(fake.sharingType(external->windowHandle()), Type::ReadOnly);
    const int writes = fake.writes;

    // Applying again writes nothing: the type is set only when it differs.
    UkrycieOkien::zastosuj();
    // The call for a single window keeps to the same rule as the pass over all of them, so neither
    // adds to the count.
    UkrycieOkien::ustaw(main->windowHandle());
    EXPECT_EQ(fake.writes, writes);

    // Switched off: every window becomes capturable again at once.
    SettingsKeys::ukryjWUdostepnianiu.write(false, settings);
    UkrycieOkien::zastosuj();
    EXPECT_EQ(fake.sharingType(main->windowHandle()), Type::ReadOnly);
    EXPECT_EQ(fake.sharingType(&bare), Type::ReadOnly);
}

TEST_F(SharingFixture, WindowsMadeLaterFollowOnTheirOwnEvents)
{
    SettingsKeys::ukryjWUdostepnianiu.write(true, settings);
    UkrycieOkien::uruchom();
    std::unique_ptr<QWidget> later(topLevel("tekstor.strip"));
    // Activation and repainting give the window events of its own. They arrive through the event
    // loop, so the result is awaited, not read at once.
    later->windowHandle()->requestActivate();
    later->update();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fake.sharingType(later->windowHandle()) == Type::None; }));
    // Installed once: a second call does not even apply the rule.
    std::unique_ptr<QWidget> other(topLevel("glowne"));
    // Counted after the window is shown, since showing it may already have caused a write.
    const int writes = fake.writes;
    // With its recorded type forgotten, the window would need a new write if the rule were applied
    // again, so an unchanged count shows that the second call did nothing.
    fake.types.remove(other->windowHandle());
    UkrycieOkien::uruchom();
    EXPECT_EQ(fake.writes, writes);
}

TEST(UkrycieOkienSwitch, DisabledWithAReasonWhereTheSystemCannotHide)
{
    // This half needs a system that cannot hide windows; on one that can, the test stops here.
    ASSERT_FALSE(WindowSharing::system().supported());
    QCheckBox sw(QStringLiteral("Ukryj okna Tekstora w udostępnianiu ekranu i nagraniach"));
    UkrycieOkien::przygotujPrzelacznik(&sw);
    EXPECT_FALSE(sw.isEnabled());
    EXPECT_EQ(sw.toolTip(),
              QStringLiteral("Ukrywanie okien przed udostępnianiem ekranu nie jest dostępne w tym systemie."));

    FakeWindowSharing working;
    UkrycieOkien::setBackend(&working);
    QCheckBox sw2;
    UkrycieOkien::przygotujPrzelacznik(&sw2);
    EXPECT_TRUE(sw2.isEnabled());
    EXPECT_TRUE(sw2.toolTip().isEmpty());
    // This test has no fixture to reset the backend, and the fake is a local that is about to go.
    UkrycieOkien::setBackend(nullptr);
}
