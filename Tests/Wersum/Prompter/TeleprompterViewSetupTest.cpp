// The settings panel: the current prompter target and what choosing one writes, the phone address
// with its QR code and device line, sending the notebook, the last take, the switches, and the
// panel without an external output or a phone output.
#include "DeskFixture.h"

#include "Base/SettingsKeys.h"
#include "Phone/FakeRelayLink.h"
#include "Shell/Look.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
// All three share the value space of screen names. In the cases below only @apka-ios is stored as
// the selected screen; @www and @pasek are worked out from the switches, so choosing them leaves
// no such name behind.
const QString kApp = QStringLiteral("@apka-ios");
const QString kWeb = QStringLiteral("@www");
const QString kStrip = QStringLiteral("@pasek");
const QString kUrl = QStringLiteral("http://192.168.1.5:9124");
} // namespace

// Pins the order in which biezacyCel decides. The app choice comes first, whatever the switches
// say. With extEnabled on, a chosen screen counts only while connected, and with no choice the
// first screen with "elgato" in its name is taken. After that webEnabled gives the browser, and
// otherwise the strip is left. A stored name that is unplugged does not fall back to an Elgato:
// "Dell" with only the Elgato connected ends at the strip.
TEST_F(DeskFixture, BiezacyCelFollowsTheChoiceTheSwitchesAndTheConnectedScreens)
{
    const QString laptop = QStringLiteral("Wbudowany ekran");
    const QString elgato = QStringLiteral("ELGATO Prompter");
    const QString elgato2 = QStringLiteral("elgato 2");
    const struct {
        const char* name;
        QString selected;
        bool ext;
        bool web;
        QStringList screens;
        QString target;
    } cases[] = {
        {"defaults, no elgato", QString(), true, false, {laptop}, kStrip},
        {"defaults, web on", QString(), true, true, {laptop}, kWeb},
        {"an elgato in any case", QString(), true, false, {laptop, elgato}, elgato},
        {"the first of two", QString(), true, false, {laptop, elgato2, elgato}, elgato2},
        {"elgato ignored with ext off", QString(), false, false, {elgato}, kStrip},
        {"chosen screen", laptop, true, false, {laptop, elgato}, laptop},
        {"chosen screen unplugged", QStringLiteral("Dell"), true, true, {laptop, elgato}, kWeb},
        {"chosen screen unplugged, no elgato search", QStringLiteral("Dell"), true, false, {elgato}, kStrip},
        {"the phone app", kApp, false, false, {elgato}, kApp},
        {"the phone app wins over ext", kApp, true, true, {elgato}, kApp},
    };
    // The screen is built once for all cases, so the target and the menu have to follow each
    // change while it is up.
    up();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        external.selected = c.selected;
        SettingsKeys::extEnabled.write(c.ext);
        SettingsKeys::webEnabled.write(c.web);
        external.setScreens(c.screens);
        EXPECT_EQ(view->biezacyCel(), c.target);
        EXPECT_EQ(dropdown<QString>(QStringLiteral("targetMenu"))->selection(), c.target);
    }
    // The last case's screens are still connected here, so the full menu reads app, browser,
    // ELGATO Prompter, strip: the screens stand between the fixed entries.
    QStringList menu{QStringLiteral("Aplikacja mobilna"), QStringLiteral("Przeglądarka")};
    menu << cases[std::size(cases) - 1].screens << QStringLiteral("Pasek pod kamerą");
    EXPECT_EQ(titles(dropdown<QString>(QStringLiteral("targetMenu"))), menu);
}

// Choosing a target writes the selection first and then all three switches, even those that keep
// their value. A stored screen name survives a change to the browser or the strip, because
// extEnabled=0 is enough to put it out of use; a stored app choice has to be emptied, since it
// would win over the switches. The QR code is opened for the app and the browser and left as it
// was for the rest.
TEST_F(DeskFixture, UstawCelWritesTheChoiceThenTheSwitchesInOrderAndLogsEveryChoice)
{
    const QString screen = QStringLiteral("Dell U2720");
    const struct {
        const char* name;
        QString before; // selectedScreen before the choice
        bool qrBefore;
        QString cel;
        QStringList writes; // in order; "select:X" is the external output's choice
        QString selectedAfter;
        bool qrAfter;
    } cases[] = {
        {"app", QString(), false, kApp,
         {QStringLiteral("select:@apka-ios"), QStringLiteral("extEnabled=0"), QStringLiteral("stripEnabled=0"),
          QStringLiteral("webEnabled=1")},
         kApp, true},
        {"browser after app", kApp, false, kWeb,
         {QStringLiteral("select:"), QStringLiteral("extEnabled=0"), QStringLiteral("stripEnabled=0"),
          QStringLiteral("webEnabled=1")},
         QString(), true},
        {"browser after a screen", screen, false, kWeb,
         {QStringLiteral("extEnabled=0"), QStringLiteral("stripEnabled=0"), QStringLiteral("webEnabled=1")}, screen,
         true},
        {"strip after app keeps a hidden QR hidden", kApp, false, kStrip,
         {QStringLiteral("select:"), QStringLiteral("extEnabled=0"), QStringLiteral("stripEnabled=1"),
          QStringLiteral("webEnabled=0")},
         QString(), false},
        {"strip keeps a shown QR", screen, true, kStrip,
         {QStringLiteral("extEnabled=0"), QStringLiteral("stripEnabled=1"), QStringLiteral("webEnabled=0")}, screen,
         true},
        {"a screen", kApp, false, screen,
         {QStringLiteral("select:") + screen, QStringLiteral("extEnabled=1"), QStringLiteral("stripEnabled=0"),
          QStringLiteral("webEnabled=0")},
         screen, false},
    };
    up();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the listeners below are connected, so that preparing a case does not show up
        // among its writes.
        external.selected = c.before;
        view->showQR = c.qrBefore;
        QStringList writes;
        // The value is read back inside the handler, so the list holds what was stored at that
        // moment, as 0 or 1. The second case writes the same three values the first one left and
        // still expects them here, so the signal has to come for an unchanged value too.
        auto s = QObject::connect(&settings, &Settings::changed, [&](const QString& key) {
            if (key.endsWith(QStringLiteral("Enabled")))
                writes << key + QStringLiteral("=") + QString::number(settings.boolOr(key, false));
        });
        // Both listeners append to the same list; that is what lets a case check that the
        // selection comes before the switches.
        auto x = QObject::connect(&external, &ExternalOutput::selectedScreenChanged,
                         [&] { writes << QStringLiteral("select:") + external.selected; });
        // The log keeps the lines of earlier cases, and the browser and the strip are each chosen
        // twice, so the check is for one more line than before.
        const int logs = logged(QStringLiteral("CEL promptera: ") + c.cel);
        view->ustawCel(c.cel);
        // The handlers hold a reference to this pass's list, so they have to be gone before the
        // list is.
        QObject::disconnect(s);
        QObject::disconnect(x);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(external.selected, c.selectedAfter);
        EXPECT_EQ(view->showQR, c.qrAfter);
        EXPECT_EQ(logged(QStringLiteral("CEL promptera: ") + c.cel), logs + 1);
    }
    // The current target chosen again still logs.
    const int logs = logged(QStringLiteral("CEL promptera: ") + screen);
    // The last case left this screen chosen. This goes through the menu's own callback, so it also
    // shows that the menu leads to the same logging as ustawCel.
    dropdown<QString>(QStringLiteral("targetMenu"))->onSelect(screen);
    EXPECT_EQ(logged(QStringLiteral("CEL promptera: ") + screen), logs + 1);
}

// The relay has a page from the start, yet the app is given the local address and only the browser
// is given the relay page. The browser's hint still names the local address as a second way in.
TEST_F(DeskFixture, AddressBlockShowsTheLocalOrRelayAddressItsQrCodeAndTheDevices)
{
    FakeRelayLink relay;
    relay.kodValue = QStringLiteral("abcdefghijkl");
    relay.page = QUrl(QStringLiteral("https://relay.example/p/abcdefghijkl"));
    web.relay = &relay;
    web.address = kUrl;
    up();
    auto* address = find<QLabel>(QStringLiteral("phoneAddress"));
    auto* devices = find<QLabel>(QStringLiteral("deviceLine"));
    auto* hint = find<QLabel>(QStringLiteral("qrHint"));
    QWidget* qr = find(QStringLiteral("qrRow"));

    EXPECT_FALSE(find(QStringLiteral("webAddressBlock"))->isVisible()) << "nothing while webEnabled is off";
    // Choosing the app turns webEnabled on and opens the QR code, which is why the block that was
    // hidden a line earlier now shows with its code.
    view->ustawCel(kApp);
    EXPECT_EQ(address->text(), kUrl);
    EXPECT_TRUE(qr->isVisible());
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Zeskanuj aparatem iPhone'a")));
    EXPECT_EQ(devices->text(), QStringLiteral("Czekam na połączenie…"));

    // The number is local clients plus relay screens, here 1 + 1 = 2. The app's name is only added
    // in brackets and does not raise the count.
    web.clients = 1;
    web.apps = {QStringLiteral("iPhone Ani")};
    web.relayScreens = 1;
    // The fields above are plain values that announce nothing, so the signal has to be sent by
    // hand before the line is read.
    Q_EMIT web.clientCountChanged();
    EXPECT_EQ(devices->text(), QStringLiteral("Połączone urządzenia: 2 (apka: iPhone Ani)"));

    view->ustawCel(kWeb);
    EXPECT_EQ(address->text(), QStringLiteral("https://relay.example/p/abcdefghijkl"));
    EXPECT_TRUE(hint->text().endsWith(QStringLiteral("możesz też otworzyć ") + kUrl + QStringLiteral(".")));

    auto* qrButton = find<QPushButton>(QStringLiteral("qrButton"));
    EXPECT_EQ(qrButton->text(), QStringLiteral("Ukryj QR"));
    // The code was opened by ustawCel, so the first click hides it and the button then offers to
    // show it again.
    QTest::mouseClick(qrButton, Qt::LeftButton);
    EXPECT_FALSE(qr->isVisible());
    EXPECT_EQ(qrButton->text(), QStringLiteral("Pokaż QR"));
}

// The suffix belongs to the local address given to the app; the relay page goes into the code
// unchanged.
TEST_F(DeskFixture, TheQrCodeHoldsTheAddressWithTheAppSuffixOnlyForThePhoneApp)
{
    FakeRelayLink relay;
    relay.page = QUrl(QStringLiteral("https://relay.example/p/abcdefghijkl"));
    web.relay = &relay;
    web.address = kUrl;
    up();
    const struct {
        QString cel;
        QString code;
    } cases[] = {{kApp, kUrl + QStringLiteral("/?app=1")}, {kWeb, QStringLiteral("https://relay.example/p/abcdefghijkl")}};
    for (const auto& c : cases) {
        view->ustawCel(c.cel);
        // The expected picture is scaled the same way, to 96 by 96 with the fast transformation,
        // so the two can be compared pixel for pixel. The label's picture is first brought to the
        // same format, since a pixmap may keep another one and images in different formats do not
        // compare equal.
        const QImage expected = qrImage(c.code).scaled(96, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_EQ(find<QLabel>(QStringLiteral("qrImage"))->pixmap().toImage().convertToFormat(expected.format()),
                  expected)
            << c.cel.toStdString();
    }
}

// An error text takes the place of the starting text, and a missing relay page matters for the
// browser even when there is a local address. In each case the notice stands alone, with the
// address and the QR code hidden.
TEST_F(DeskFixture, AddressBlockNoticesReplaceTheAddressWhenThereIsNoneToShow)
{
    const struct {
        const char* name;
        bool phoneOutput;
        std::optional<QString> url;
        std::optional<QString> error;
        bool relayHost;
        QString cel;
        QString notice;
        // Read from the notice's "error" property; only the starting notice, which is a normal
        // state, leaves it false.
        bool orange;
    } cases[] = {
        {"starting", true, std::nullopt, std::nullopt, true, kApp, QStringLiteral("Uruchamiam prompter na telefon…"), false},
        {"failed", true, std::nullopt, QStringLiteral("Port 9124 jest zajęty"), true, kApp,
         QStringLiteral("Port 9124 jest zajęty"), true},
        {"no relay host", true, kUrl, std::nullopt, false, kWeb,
         QStringLiteral("Przekaźnik internetowy nie jest skonfigurowany."), true},
        {"no phone output", false, kUrl, std::nullopt, true, kApp,
         QStringLiteral("Prompter na telefon nie jest jeszcze dostępny w tej wersji."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRelayLink relay;
        // Without a host the relay object is still there, but its page stays empty.
        if (c.relayHost)
            relay.page = QUrl(QStringLiteral("https://relay.example/p/abc"));
        web.relay = &relay;
        web.address = c.url;
        web.error = c.error;
        // One client is connected in every case, so when the send button is found disabled below,
        // the missing phone output is the reason and not a missing phone.
        web.clients = 1;
        // A fresh copy for each pass, so taking the phone output out of it does not affect the
        // next case. The fake itself still has an address then, but the screen cannot reach it.
        PrompterServices s = services();
        if (!c.phoneOutput)
            s.web = nullptr;
        up(s);
        view->ustawCel(c.cel);
        auto* notice = find<QLabel>(QStringLiteral("phoneNotice"));
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), c.notice);
        EXPECT_EQ(notice->property("error").toBool(), c.orange);
        EXPECT_FALSE(find(QStringLiteral("addressRow"))->isVisible());
        EXPECT_FALSE(find(QStringLiteral("qrRow"))->isVisible());
        if (!c.phoneOutput)
            EXPECT_FALSE(find(QStringLiteral("sendScripts"))->isEnabled());
        // The screen goes while this pass's relay still exists; the next pass builds its own.
        view.reset();
    }
}

// The button is enabled by any connected client, while the result line depends on an app being
// among them. A lone browser therefore lets the click through and gets the line about no phone,
// even though the fake reports 5 scripts.
TEST_F(DeskFixture, SendingTheNotebookReportsWhatWasSentOnlyForThePhoneApp)
{
    web.address = kUrl;
    up();
    QWidget* row = find(QStringLiteral("sendRow"));
    auto* send = find<QPushButton>(QStringLiteral("sendScripts"));
    auto* result = find<QLabel>(QStringLiteral("sendResult"));
    view->ustawCel(kWeb);
    EXPECT_FALSE(row->isVisible());
    view->ustawCel(kApp);
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(send->isEnabled()) << "no phone connected";
    EXPECT_FALSE(result->isVisible());

    const struct {
        int clients;
        QStringList apps;
        int scripts;
        QString line;
    } cases[] = {
        {1, {QStringLiteral("iPhone")}, 1, QStringLiteral("Wysłano 1 skryptów na telefon")},
        {1, {QStringLiteral("iPhone")}, 12, QStringLiteral("Wysłano 12 skryptów na telefon")},
        {1, {}, 5, QStringLiteral("Nie widzę podłączonego telefonu")}, // a browser, no app
    };
    for (const auto& c : cases) {
        web.clients = c.clients;
        web.apps = c.apps;
        web.scriptsSent = c.scripts;
        Q_EMIT web.clientCountChanged();
        ASSERT_TRUE(send->isEnabled());
        EXPECT_EQ(row->toolTip(), QStringLiteral("Kopiuje całą bibliotekę skryptów na telefon"));
        QTest::mouseClick(send, Qt::LeftButton);
        EXPECT_EQ(result->text(), c.line);
        EXPECT_TRUE(result->isVisible());
    }
    // All three clicks reached the output, the one without an app included: the result line is
    // chosen separately from the sending.
    EXPECT_EQ(web.scriptPushes, 3);
}

// The row needs both a last file and no take in progress. The file is kept while recording, so the
// row comes back by itself when the take ends.
TEST_F(DeskFixture, LastTakeRowHidesWhileATakeRecordsAndFolderRowNamesTheFolder)
{
    recorder.setFolderPath(QStringLiteral("/home/ala/Nagrania/Tekstor"));
    up();
    QWidget* take = find(QStringLiteral("takeRow"));
    // Only the last part of the path is shown, so /home/ala/Nagrania/Tekstor gives "Tekstor".
    EXPECT_EQ(find<QLabel>(QStringLiteral("folderName"))->text(), QStringLiteral("Tekstor"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("folderButton")), Qt::LeftButton);
    EXPECT_EQ(recorder.folderChoosers, 1);

    EXPECT_FALSE(take->isVisible()) << "no take yet";
    recorder.setLastFileURL(QUrl::fromLocalFile(QStringLiteral("/home/ala/Nagrania/Tekstor/Wstęp 2026-12-19.mov")));
    EXPECT_TRUE(take->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("takeName"))->text(), QStringLiteral("Wstęp 2026-12-19.mov"));
    EXPECT_EQ(take->accessibleName(), QStringLiteral("Zapisano nagranie Wstęp 2026-12-19.mov"));
    recorder.setRecording(true);
    EXPECT_FALSE(take->isVisible());
    recorder.setRecording(false);
    EXPECT_TRUE(take->isVisible());
}

// The mirror has two homes: with an external output the click changes the output and leaves
// extMirror false, without one it is stored in extMirror. The enhancement switch shows only when
// the services say it is available.
TEST_F(DeskFixture, SwitchesWriteTheirSettingsAndTheGlassMirrorGoesToTheExternalOutput)
{
    const struct {
        const char* name;
        bool withExternal;
        bool withEnhancement;
    } cases[] = {{"all services", true, true}, {"no external output, no enhancement", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrompterServices s = services();
        if (!c.withExternal)
            s.external = nullptr;
        if (c.withEnhancement)
            s.ulepszObrazDostepne = [] { return true; };
        // Written before the screen is built, so that the switch starts checked and a click on it
        // has to store false.
        settings.setBool(QStringLiteral("ulepszObraz"), true);
        up(s);
        find<QCheckBox>(QStringLiteral("voiceCommandsSwitch"))->click();
        EXPECT_FALSE(SettingsKeys::voiceCommands.read());
        find<QCheckBox>(QStringLiteral("glassMirrorSwitch"))->click();
        EXPECT_EQ(external.mirror, c.withExternal);
        EXPECT_EQ(SettingsKeys::extMirror.read(), !c.withExternal);
        auto* enhance = find<QCheckBox>(QStringLiteral("enhanceSwitch"));
        EXPECT_EQ(enhance->isVisible(), c.withEnhancement);
        EXPECT_TRUE(settings.boolOr(QStringLiteral("ulepszObraz"), false)) << "a hidden switch leaves it alone";
        if (c.withEnhancement) {
            EXPECT_TRUE(enhance->isChecked());
            enhance->click();
            EXPECT_FALSE(SettingsKeys::ulepszObraz.read());
        }
        // Without an external output no screen is listed and the app target goes to the setting.
        if (!c.withExternal) {
            EXPECT_EQ(titles(dropdown<QString>(QStringLiteral("targetMenu"))),
                      (QStringList{QStringLiteral("Aplikacja mobilna"), QStringLiteral("Przeglądarka"),
                                   QStringLiteral("Pasek pod kamerą")}));
            // With no output to hold the choice, it is stored in extScreenName, and biezacyCel
            // reads it back from there.
            view->ustawCel(kApp);
            EXPECT_EQ(SettingsKeys::extScreenName.read(), kApp);
            EXPECT_EQ(view->biezacyCel(), kApp);
        }
        view.reset();
        // Both passes click the same switches and expect the same direction. Were voiceCommands
        // left at false, the second pass's click would turn it on and the check would fail.
        settings.remove(QStringLiteral("voiceCommands"));
        settings.remove(QStringLiteral("extMirror"));
        external.mirror = false;
    }
}
