/*
 * Checks the microphone picker against the real engine and a fake sound system: what it lists,
 * what it shows as chosen, and what a pick changes. The choice is kept in the engine as an
 * optional device id, where no value means the system default. Tests change it from either side,
 * through the engine or with clicks on the rows, and compare the two.
 */
#include "Prompter/MicPicker.h"

#include "Microphone/AudioDevices.h"
#include "Wersum/EngineFixture.h"

#include <QAbstractButton>
#include <QTest>

namespace {
class MicPickerTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base fixture is prepared first, since the new device goes to its audio and the list
        // to its engine.
        EngineFixture::SetUp();
        audio.addDevice(2, "usb-2", "Mikrofon USB");
        // Adding a device to the fake does not change the engine's list, so it is handed over
        // here.
        engine->setDevices(AudioDevices::listInputDevices(audio));
        picker = std::make_unique<MicPicker>(engine.get());
        picker->resize(240, picker->sizeHint().height());
    }
    // Titles of the open list's rows, a "✓" after each marked one.
    QStringList rows()
    {
        QStringList out;
        for (QAbstractButton* row : picker->rows())
            out << row->text() + (row->property("marked").toBool() ? QStringLiteral(" ✓") : QString());
        return out;
    }
    void pick(int row)
    {
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        ASSERT_TRUE(picker->isOpen());
        QTest::mouseClick(picker->rows().at(row), Qt::LeftButton);
        // The pick is carried out on a later turn of the event loop, so callers can check the
        // engine as soon as this returns.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MicPicker> picker;
};
} // namespace

TEST_F(MicPickerTest, ListsTheSystemDefaultFirstAndShowsTheChoice)
{
    picker->show();
    // An id that matches no listed device still gives a title, "Mikrofon", but no row is marked,
    // the system default included.
    const struct {
        const char* name;
        std::optional<QString> selected;
        QString shown;
        QStringList rows;
    } cases[] = {
        {"default", std::nullopt, QStringLiteral("Domyślny systemowy"),
         {QStringLiteral("Domyślny systemowy ✓"), QStringLiteral("Mikrofon"), QStringLiteral("Mikrofon USB")}},
        {"chosen", QStringLiteral("usb-2"), QStringLiteral("Mikrofon USB"),
         {QStringLiteral("Domyślny systemowy"), QStringLiteral("Mikrofon"), QStringLiteral("Mikrofon USB ✓")}},
        {"unplugged", QStringLiteral("gone-9"), QStringLiteral("Mikrofon"),
         {QStringLiteral("Domyślny systemowy"), QStringLiteral("Mikrofon"), QStringLiteral("Mikrofon USB")}},
    };
    for (const auto& c : cases) {
        engine->selectDevice(c.selected);
        EXPECT_EQ(picker->currentTitle(), c.shown) << c.name;
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        EXPECT_EQ(rows(), c.rows) << c.name;
        // The next case clicks the picker to open it, so the list must not be left open.
        picker->list()->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(MicPickerTest, PickingSelectsTheDeviceAndTheSystemDefaultIsNone)
{
    picker->show();
    // Row 0 is the system default and the devices follow, so row 2 is the second device.
    pick(2);
    EXPECT_EQ(engine->selectedDeviceUID(), QStringLiteral("usb-2"));
    EXPECT_EQ(picker->currentTitle(), QStringLiteral("Mikrofon USB"));
    pick(0);
    EXPECT_EQ(engine->selectedDeviceUID(), std::nullopt); // never ""
    EXPECT_EQ(picker->currentTitle(), QStringLiteral("Domyślny systemowy"));
}

TEST_F(MicPickerTest, EachShowingListsTheDevicesAfresh)
{
    picker->show();
    audio.addDevice(3, "cam-3", "Kamera HDMI");
    // A device plugged in while the picker is showing is not noticed yet; the list is read again
    // on the next show.
    EXPECT_EQ(engine->devices().size(), 2);
    picker->hide();
    picker->show();
    ASSERT_EQ(engine->devices().size(), 3);
    QTest::mouseClick(picker.get(), Qt::LeftButton);
    EXPECT_EQ(rows().last(), QStringLiteral("Kamera HDMI"));
}
