// Input listing, the default microphone and the rate upgrade, on a scripted sound system.
#include "Microphone/AudioDevices.h"

#include "Audio/FakeAudioBackend.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
// Checks AudioDevices against a FakeAudioBackend whose devices, rates and default are scripted by
// each test, so the answers do not depend on the machine's own sound hardware. The table tests
// build a new backend for each case, and no device or recorded rate change carries over to the
// next. The log is not part of the backend: the rate test empties it before a case, makes the
// call, then reads it back through this helper.
QStringList logLines()
{
    // The lines are read back from the file, so whatever is still pending must be written first,
    // or a logged line would look as if it had never been logged.
    SyncLog::flush();
    QStringList lines;
    // Skipping empty parts drops the piece after the last line break and makes an empty log an
    // empty list, which the cases that log nothing rely on.
    for (const QString& l : QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split('\n', Qt::SkipEmptyParts))
        lines << l.mid(l.indexOf("] ") + 2); // drop the time stamp
    return lines;
}
} // namespace

TEST(AudioDevices, ListsInputsWithReadableIdentifierAndNameInSystemOrder)
{
    FakeAudioBackend fake;
    fake.addDevice(7, "usb", "USB Mic");
    fake.addDevice(3, "speakers", "Głośniki", 0); // output only
    // addDevice hands back the device it added, so its name can be made unreadable in the same
    // statement. A device without a name, or without a uid as on the next line, is missing from
    // the expected list.
    fake.addDevice(9, "noname", "x").info.name.reset();
    fake.addDevice(4, "x", "No UID").info.uid.reset();
    // Id 0 belongs to a real device, so it cannot stand for "not found"; deviceID returns an
    // optional for that. Added after 7 and before 5 and listed between them, it also shows that
    // the list is not sorted by id.
    fake.addDevice(0, "builtin", "Mikrofon wbudowany", 2);
    fake.addDevice(5, "usb2", "USB Mic");
    const QList<MicDevice> list = AudioDevices::listInputDevices(fake);
    EXPECT_EQ(list,
              (QList<MicDevice>{{7, "usb", "USB Mic"}, {0, "builtin", "Mikrofon wbudowany"}, {5, "usb2", "USB Mic"}}));

    EXPECT_EQ(AudioDevices::deviceID(fake, "builtin"), 0u);
    EXPECT_EQ(AudioDevices::deviceID(fake, "usb2"), 5u);
    // The speakers exist in the backend but have no input, so a lookup by their uid finds nothing.
    EXPECT_FALSE(AudioDevices::deviceID(fake, "speakers").has_value());
    // The uid has to match exactly: "USB" differs from "usb" only in case, and is also the start
    // of a device name.
    EXPECT_FALSE(AudioDevices::deviceID(fake, "USB").has_value());

    fake.deviceList.reset(); // the list cannot be read
    EXPECT_TRUE(AudioDevices::listInputDevices(fake).isEmpty());
}

TEST(AudioDevices, CaptureCardNames)
{
    // Letter case does not matter and the words may stand anywhere in the name, with or without
    // the space in "cam link". "Camera Link" contains neither form and stays an ordinary
    // microphone.
    const std::pair<const char*, bool> cases[] = {
        {"Cam Link 4K", true},
        {"Elgato CAMLINK", true},
        {"HDMI Capture", true},
        {"USB3 hdmi grabber", true},
        {"USB Mic", false},
        {"Camera Link", false},
        {"MacBook Pro Microphone", false},
        {"", false},
    };
    for (const auto& [name, card] : cases)
        EXPECT_EQ(AudioDevices::isCaptureCardName(name), card) << name;
}

TEST(AudioDevices, SensibleDefaultChoice)
{
    struct Dev {
        quint32 id;
        const char* name;
    };
    struct Case {
        const char* what;
        std::vector<Dev> devices;
        std::optional<quint32> systemDefault;
        std::optional<quint32> expected;
        bool unreadableDefaultName = false;
    };
    // The default is matched by name, so with two devices called "USB Mic" and 5 as the default,
    // the answer is 4, the first of that name. A capture card is passed over even when it is the
    // default: with 1 a card, 2 the laptop's and 3 a USB microphone, 3 wins. The laptop's own
    // microphone is taken if it is the named default or if nothing else but cards is left, and
    // cards alone give no answer.
    const Case cases[] = {
        {"capture card as default: the other microphone",
         {{1, "Cam Link 4K"}, {2, "MacBook Pro Microphone"}, {3, "USB Mic"}},
         1,
         3},
        {"only capture cards besides the laptop's", {{1, "HDMI Capture"}, {2, "MacBook Pro Microphone"}}, 1, 2},
        {"only capture cards", {{1, "Cam Link 4K"}, {2, "HDMI Capture"}}, 1, std::nullopt},
        {"the system default by name", {{1, "MacBook Pro Microphone"}, {2, "USB Mic"}}, 2, 2},
        {"the default at index 0 is a real device", {{0, "Mikrofon"}, {1, "USB Mic"}}, 0, 0},
        {"same name twice: the first listed", {{4, "USB Mic"}, {5, "USB Mic"}}, 5, 4},
        {"no default: the first that is not the laptop's",
         {{1, "MacBook Pro Microphone"}, {2, "Mikrofon wbudowany"}},
         std::nullopt,
         2},
        {"no default, only the laptop's", {{1, "MacBook Pro Microphone"}}, std::nullopt, 1},
        {"default not among the inputs", {{1, "MacBook Pro Microphone"}, {2, "USB Mic"}}, 9, 2},
        {"default name unreadable", {{1, "MacBook Pro Microphone"}, {2, "USB Mic"}}, 1, 2, true},
        {"no devices", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeAudioBackend fake;
        // The uid is built from the id, so devices that share a name still differ in uid.
        for (const Dev& d : c.devices)
            fake.addDevice(d.id, QString("uid-%1").arg(d.id), d.name);
        fake.defaultDevice = c.systemDefault;
        // This flag may be set only in a case that has a system default, because the default's id
        // is dereferenced to find the device.
        if (c.unreadableDefaultName)
            fake.find(*c.systemDefault)->info.name.reset();
        const auto got = AudioDevices::sensibleDefault(fake);
        // Presence is compared first and the ids only when both sides have one, so a wrong "no
        // device" is reported without reading an empty optional.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got && c.expected)
            EXPECT_EQ(got->id, *c.expected) << c.what;
    }
}

// The sound server reports a source's rate read-only, so on Linux the upgrade never changes a
// device; the step stays because the engine asks for it before every tap and a sound system that
// can change rates gets the 48 kHz the recogniser and the takes want.
TEST(AudioDevices, RateUpgrade)
{
    struct Case {
        const char* what;
        std::optional<double> current;
        std::vector<double> offered;
        // Three states: true and false are the device's answer, and no value means that the
        // question itself failed, which must end like a refusal.
        std::optional<bool> settable;
        int setStatus;
        double returned;
        // The rate that must be asked for, which is not always the one returned: when the change
        // fails, 44100.5 is requested but 32000 comes back. No value means that no change may be
        // requested at all.
        std::optional<double> setTo;
        const char* logLine; // empty: nothing logged
    };
    // With 44100, 48000 and 96000 on offer, 96000 is over the ceiling and 48000 is chosen. 47001
    // against 47000 is not enough of a gain to bother the device. The log shows whole hertz, so a
    // request for 44100.5 appears as 44100, and it lists the rates in ascending order even when
    // they were offered as 48000, 44100.
    const Case cases[] = {
        {"44.1 kHz raised to 48 kHz, never above 48,001",
         44100,
         {44100, 48000, 96000},
         true,
         0,
         48000,
         48000,
         "AUDIO jakość: 44100 Hz -> 48000 Hz (cel 48000, status 0, dostępne: [44100, 48000, 96000])"},
        {"nothing better offered", 16000, {8000, 16000}, true, 0, 16000, std::nullopt, ""},
        {"already at 48 kHz", 48000, {44100, 48000}, true, 0, 48000, std::nullopt, ""},
        {"the device cannot change",
         44100,
         {48000, 44100},
         false,
         0,
         44100,
         std::nullopt,
         "AUDIO jakość: 44100 Hz, urządzenie nie pozwala zmienić (dostępne: [44100, 48000])"},
        {"the question fails",
         16000,
         {16000, 48000},
         std::nullopt,
         0,
         16000,
         std::nullopt,
         "AUDIO jakość: 16000 Hz, urządzenie nie pozwala zmienić (dostępne: [16000, 48000])"},
        {"an unreadable rate counts as 0",
         std::nullopt,
         {48000},
         true,
         0,
         48000,
         48000,
         "AUDIO jakość: 0 Hz -> 48000 Hz (cel 48000, status 0, dostępne: [48000])"},
        {"the change fails",
         32000,
         {32000, 44100.5},
         true,
         -10851,
         32000,
         44100.5,
         "AUDIO jakość: 32000 Hz -> 32000 Hz (cel 44100, status -10851, dostępne: [32000, 44100])"},
        {"one hertz more is no gain", 47000, {47001}, true, 0, 47000, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SyncLog::reset();
        FakeAudioBackend fake;
        auto& dev = fake.addDevice(1, "mic", "Mic", 1, c.current);
        // Each offered rate becomes the top of a range that starts at 8000, as the upgrade looks
        // at range tops.
        std::vector<AudioRateRange> ranges;
        for (double r : c.offered)
            ranges.push_back({8000, r});
        dev.rates = ranges;
        dev.settable = c.settable;
        dev.setStatus = c.setStatus;
        EXPECT_EQ(AudioDevices::preferHighestRate(fake, 1), c.returned) << c.what;
        if (c.setTo) {
            // This has to be an ASSERT, since the next line reads element 0.
            ASSERT_EQ(fake.rateChanges.size(), 1u) << c.what;
            EXPECT_EQ(fake.rateChanges[0].second, *c.setTo) << c.what;
        } else {
            EXPECT_TRUE(fake.rateChanges.empty()) << c.what;
        }
        const QStringList lines = logLines();
        if (*c.logLine)
            EXPECT_EQ(lines, QStringList{c.logLine}) << c.what;
        else
            EXPECT_TRUE(lines.isEmpty()) << c.what << ": " << lines.join('|').toStdString();
    }
}

TEST(AudioDevices, OfferedRatesAreRangeTopsAboveZeroAscending)
{
    FakeAudioBackend fake;
    auto& dev = fake.addDevice(1, "mic", "Mic");
    // The 0 to 0 range is dropped, the tops are sorted, and the repeated 8000 to 48000 range keeps
    // both of its entries: 44100, 48000, 48000.
    dev.rates = std::vector<AudioRateRange>{{8000, 48000}, {0, 0}, {44100, 44100}, {8000, 48000}};
    EXPECT_EQ(AudioDevices::availableRates(fake, 1), (QList<double>{44100, 48000, 48000}));
    dev.rates.reset();
    EXPECT_TRUE(AudioDevices::availableRates(fake, 1).isEmpty());
}
