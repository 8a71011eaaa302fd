// The settings panel: where the prompter text goes (the target menu, `biezacyCel` and
// `ustawCel`), the recordings folder, four switches, the phone address with its QR code and the
// connected devices, sending the notebook to the phone app and the last take. It keeps no state:
// the target is derived from the settings and the external output on every refresh.
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/PhoneOutput.h"
#include "Phone/RelayLink.h"
#include "Prompter/TeleprompterViewParts.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"
#include "Shell/UkrycieOkien.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using DeskSymbols::Symbol;

namespace {
// The target travels as one string: a monitor's name or one of these marks. The leading @ keeps
// the marks apart from monitor names in the menu, in biezacyCel and in ustawCel.
const QString kWeb = QStringLiteral("@www");
const QString kStrip = QStringLiteral("@pasek");
const QString kNoPhoneOutput = QStringLiteral("Prompter na telefon nie jest jeszcze dostępny w tej wersji.");
const QString kNoRelay = QStringLiteral("Przekaźnik internetowy nie jest skonfigurowany.");

// AbsoluteSpacing adds 1.2 pixels between letters; the other spacing type would read the same
// number as a percentage.
QLabel* heading(const QString& text, QWidget* parent)
{
    QFont font = Look::houseFont(10);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return Look::plainLabel(text, font, Look::withAlpha(Qt::white, 0.62), parent);
}

// Lays the items out left to right in a new named widget and takes them over as children, whatever
// parent they were created with. Hiding the returned widget therefore hides the whole row. With
// stretch on, spare width gathers at the right end and the items stay packed to the left.
QWidget* hbox(const QString& name, int spacing, const QList<QWidget*>& items, QWidget* parent, bool stretch = true)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* item : items) {
        item->setParent(w);
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    if (stretch)
        row->addStretch(1);
    return w;
}

// Works on a copy of the label's palette and replaces the text colour alone, so a refresh can
// recolour a label between waiting, connected and error states without touching its other colours.
void setColour(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// One settings switch: a checkbox titled in the house face, white at 75 %, with its help text.
QCheckBox* panelCheck(const QString& name, const QString& title, const QString& help, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    // A click or Tab does not move keyboard focus to the switch, so keys keep going to the widget
    // that had it.
    box->setFocusPolicy(Qt::NoFocus);
    box->setFont(Look::houseFont(11));
    box->setToolTip(help);
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; } QCheckBox:disabled { color: %2; }")
                           .arg(DeskLook::rgba(Look::withAlpha(Qt::white, 0.75)),
                                DeskLook::rgba(Look::withAlpha(Qt::white, 0.35))));
    return box;
}

// Sets the tick without emitting toggled. The switches' toggled handlers write to settings or to
// the external output, so without the blocker each refresh that changes a tick would store the
// value it had just read. The block ends when the function returns.
void showChecked(QCheckBox* box, bool on)
{
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}
} // namespace

// --- Target ---------------------------------------------------------------------------------------

QString TeleprompterView::biezacyCel() const
{
    // The order of the tests sets the priority. The app mark wins whatever the switches say, then
    // a connected monitor if the external output is on, then the browser, and the strip is what
    // remains. The strip's own setting is not consulted, so with all switches off the answer is
    // still the strip.
    const QString selected = selectedScreen();
    if (selected == kAppTarget)
        return kAppTarget;
    if (SettingsKeys::extEnabled.read()) {
        const QStringList screens = services_.external ? services_.external->screens() : QStringList{};
        // The name must be in the current list as well as stored. If the chosen monitor is
        // unplugged, the test fails and the result falls through to the browser or the strip,
        // while the stored choice stays as it is.
        if (screens.contains(selected))
            return selected;
        // A guess is made only when nothing was chosen: the first screen whose name contains
        // "elgato" in any letter case wins, so "ELGATO Prompter" matches. A stored name that is
        // merely disconnected is not replaced by such a guess.
        if (selected.isEmpty()) {
            const QLocale locale;
            const QString wanted = locale.toLower(QStringLiteral("elgato"));
            for (const QString& name : screens) {
                if (locale.toLower(name).contains(wanted))
                    return name;
            }
        }
    }
    return SettingsKeys::webEnabled.read() ? kWeb : kStrip;
}

// Turns one menu choice into settings that biezacyCel can read back. Each branch raises exactly
// one of the three switches: web for both the app and the browser, strip for the strip, ext for
// any other string, which is taken as a monitor name.
void TeleprompterView::ustawCel(const QString& cel)
{
    // The external output object, when there is one, is told of the selection itself; without it
    // the name goes straight to the setting, so a choice is still stored.
    auto select = [this](const QString& target) {
        if (services_.external)
            services_.external->setSelectedScreen(target);
        else
            SettingsKeys::extScreenName.write(target);
    };
    // Read before any call to select, which replaces the selection this test depends on.
    const bool wasApp = selectedScreen() == kAppTarget;
    bool ext = false;
    bool strip = false;
    bool web = false;
    bool qr = showQR;
    if (cel == kAppTarget) {
        select(kAppTarget);
        web = true;
        qr = true;
    } else if (cel == kWeb || cel == kStrip) {
        // Leaving the app must clear its mark, because biezacyCel tests it first and would go on
        // answering with the app. A monitor name may stay: with ext written as false it is
        // ignored, and it is there again if the external output is turned back on.
        if (wasApp)
            select(QString());
        web = cel == kWeb;
        strip = cel == kStrip;
        // Choosing the browser opens the QR code, as choosing the app does. The strip and the
        // monitors leave it as the user last had it.
        qr = qr || web;
    } else {
        select(cel);
        ext = true;
    }
    // All three switches are written, including the false ones, so the previous target does not
    // stay on beside the new one. This has to come before refresh, which works the target out
    // again from these values.
    SettingsKeys::extEnabled.write(ext);
    SettingsKeys::stripEnabled.write(strip);
    SettingsKeys::webEnabled.write(web);
    showQR = qr;
    SyncLog::log(QStringLiteral("CEL promptera: ") + SyncLog::sanitized(cel));
    refresh();
}

// --- Panel ----------------------------------------------------------------------------------------

void TeleprompterView::buildSetupPanel(QVBoxLayout* panel)
{
    // Creates the widgets, keeps them in parts_ and wires their handlers. Both parts_ and
    // setupPanel_ must exist by now. Texts that vary start empty; refreshSetupPanel fills them in
    // and sets the ticks and the visibility of rows.
    Parts& p = *parts_;
    QWidget* box = setupPanel_;
    const QColor gold = Look::gold();

    // 1. Target and recordings folder.
    p.target = new Dropdown<QString>(box);
    p.target->setObjectName(QStringLiteral("targetMenu"));
    p.target->setFocusPolicy(Qt::NoFocus);
    p.target->setFixedWidth(230);
    p.target->setPlaceholder(QStringLiteral("Ekran promptera"));
    p.target->setToolTip(QStringLiteral(
        "Gdzie wyświetla się prompter: apka Tekstor na iPhonie, przeglądarka telefonu lub tabletu, ekran podłączony "
        "do komputera (np. Elgato) albo pasek pod kamerką laptopa"));
    p.target->onSelect = [this](const QString& cel) { ustawCel(cel); };
    auto* targetColumn = new QWidget(box);
    auto* targetLayout = new QVBoxLayout(targetColumn);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->setSpacing(6);
    targetLayout->addWidget(heading(QStringLiteral("EKRAN PROMPTERA"), targetColumn));
    p.target->setParent(targetColumn);
    targetLayout->addWidget(p.target);

    p.folderName = Look::plainLabel(QString(), Look::houseFont(11), Look::withAlpha(Qt::white, 0.75), box);
    p.folderName->setObjectName(QStringLiteral("folderName"));
    p.folderButton = DeskLook::plainButton(QStringLiteral("Zmień…"), 11, gold, box);
    p.folderButton->setObjectName(QStringLiteral("folderButton"));
    // The recorder is looked up at the click, not when the panel is built, so it may be set or
    // cleared in between. refreshSetupPanel also disables the button while there is none.
    connect(p.folderButton, &QPushButton::clicked, this, [this] {
        if (recorder_)
            recorder_->chooseFolder();
    });
    auto* folderColumn = new QWidget(box);
    auto* folderLayout = new QVBoxLayout(folderColumn);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(6);
    folderLayout->addWidget(heading(QStringLiteral("FOLDER NAGRAŃ"), folderColumn));
    folderLayout->addWidget(hbox(QStringLiteral("folderRow"), 8,
                                 {DeskLook::rowIcon(Symbol::Folder, box), p.folderName, p.folderButton}, folderColumn));
    folderLayout->addStretch(1);
    panel->addWidget(hbox(QStringLiteral("setupTopRow"), 18, {targetColumn, folderColumn}, box));

    // 2. The switches.
    p.voiceCommands = panelCheck(QStringLiteral("voiceCommandsSwitch"), QStringLiteral("Komendy głosowe"),
                                 QStringLiteral("Powiedz: „Tekstor, zacznij nagrywanie”, „Tekstor, zakończ nagrywanie”, "
                                                "„Tekstor, kolejny skrypt”, „Tekstor, przewiń do początku”"),
                                 box);
    connect(p.voiceCommands, &QCheckBox::toggled, this, [](bool on) { SettingsKeys::voiceCommands.write(on); });
    p.glassMirror = panelCheck(QStringLiteral("glassMirrorSwitch"), QStringLiteral("Lustro na szybie"),
                               QStringLiteral("Odbicie tekstu dla szyby beam-splittera; Elgato odbija sam, zostaw "
                                              "wyłączone"),
                               box);
    // The mirror is written to the output object if there is one and to the setting otherwise.
    // refreshSetupPanel reads it by the same rule; the two must stay paired, or the tick could
    // show a different value from the one just set.
    connect(p.glassMirror, &QCheckBox::toggled, this, [this](bool on) {
        if (services_.external)
            services_.external->setMirrored(on);
        else
            SettingsKeys::extMirror.write(on);
    });
    p.hideWindows = panelCheck(
        QStringLiteral("hideWindowsSwitch"), QStringLiteral("Ukryj okna Tekstora w udostępnianiu ekranu i nagraniach"),
        QStringLiteral("Rozmówca w Zoomie, Teams albo Meet nie zobaczy okna Tekstora ani paska pod kamerą. Nie dotyczy "
                       "promptera na podłączonym ekranie (np. Elgato): gdy udostępniasz tamten ekran, tekst widać."),
        box);
    connect(p.hideWindows, &QCheckBox::toggled, this, [](bool on) { SettingsKeys::ukryjWUdostepnianiu.write(on); });
    UkrycieOkien::przygotujPrzelacznik(p.hideWindows);
    p.enhance = panelCheck(QStringLiteral("enhanceSwitch"), QStringLiteral("Ulepsz obraz (najlepiej działa dla nagrań na statywie)"),
                           QStringLiteral("Po każdym nagraniu w tle powstaje kopia „(ulepszone)” obok oryginału. "
                                          "Odszumianie, kolory z pomiaru twarzy i rozmyte tło, gdy kamera stała. Około 2 "
                                          "minut na minutę nagrania, oryginał zostaje bez zmian."),
                           box);
    connect(p.enhance, &QCheckBox::toggled, this, [](bool on) { SettingsKeys::ulepszObraz.write(on); });
    // The two short switches share the first row and the long ones span both columns. The empty
    // third column takes all spare width, which keeps the first two next to each other on the
    // left.
    auto* switches = new QGridLayout;
    switches->setHorizontalSpacing(18);
    switches->setVerticalSpacing(7);
    switches->addWidget(p.voiceCommands, 0, 0, Qt::AlignLeft);
    switches->addWidget(p.glassMirror, 0, 1, Qt::AlignLeft);
    switches->addWidget(p.hideWindows, 1, 0, 1, 2, Qt::AlignLeft);
    switches->addWidget(p.enhance, 2, 0, 1, 2, Qt::AlignLeft);
    switches->setColumnStretch(2, 1);
    panel->addLayout(switches);

    // 3. The phone address block.
    p.address = Look::plainLabel(QString(), Look::houseFont(12, QFont::Bold), gold, box);
    p.address->setObjectName(QStringLiteral("phoneAddress"));
    // Lets the user select the address with the mouse and copy it.
    p.address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    p.qrButton = DeskLook::plainButton(QString(), 11, gold, box);
    p.qrButton->setObjectName(QStringLiteral("qrButton"));
    // Only flips the flag; refreshWebAddressBlock then draws or hides the code and changes the
    // button's title. ustawCel sets the same flag when a phone target is chosen.
    connect(p.qrButton, &QPushButton::clicked, this, [this] {
        showQR = !showQR;
        refreshSetupPanel();
    });
    p.devices = Look::plainLabel(QString(), Look::houseFont(11), Look::withAlpha(Qt::white, 0.62), box);
    p.devices->setObjectName(QStringLiteral("deviceLine"));
    p.addressRow = hbox(QStringLiteral("addressRow"), 10, {p.address, p.qrButton, p.devices}, box);

    p.qr = new QLabel(box);
    p.qr->setObjectName(QStringLiteral("qrImage"));
    // The same 96 by 96 size to which refreshWebAddressBlock scales the code, so the picture fills
    // the label exactly.
    p.qr->setFixedSize(96, 96);
    p.qrHint = Look::plainLabel(QString(), Look::houseFont(10), Look::withAlpha(Qt::white, 0.62), box);
    p.qrHint->setObjectName(QStringLiteral("qrHint"));
    p.qrHint->setWordWrap(true);
    p.qrHint->setMaximumWidth(260);
    p.qrRow = hbox(QStringLiteral("qrRow"), 10, {p.qr, p.qrHint}, box);

    // This row takes the place of the address and QR rows when there is no address to show; the
    // two kinds are not visible together.
    p.noticeIcon = new QLabel(box);
    p.noticeIcon->setFixedSize(16, 16);
    p.notice = Look::plainLabel(QString(), Look::houseFont(11), Look::withAlpha(Qt::white, 0.62), box);
    p.notice->setObjectName(QStringLiteral("phoneNotice"));
    p.notice->setWordWrap(true);
    p.noticeRow = hbox(QStringLiteral("noticeRow"), 10, {p.noticeIcon, p.notice}, box);

    // One container for the three rows, so the whole block can be hidden with a single call when
    // the web output is off.
    p.webBlock = new QWidget(box);
    p.webBlock->setObjectName(QStringLiteral("webAddressBlock"));
    auto* web = new QVBoxLayout(p.webBlock);
    web->setContentsMargins(0, 0, 0, 0);
    web->setSpacing(5);
    for (QWidget* w : {p.addressRow, p.qrRow, p.noticeRow}) {
        w->setParent(p.webBlock);
        web->addWidget(w);
    }
    panel->addWidget(p.webBlock);

    // 4. Sending the notebook to the phone app.
    p.send = new QPushButton(QStringLiteral("Wyślij skrypty na iPhona"), box);
    p.send->setObjectName(QStringLiteral("sendScripts"));
    p.send->setFocusPolicy(Qt::NoFocus);
    p.send->setIcon(DeskSymbols::icon(Symbol::PhoneForward, gold, Look::withAlpha(gold, 0.4)));
    p.send->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; padding: 3px 10px; }"
                                         "QPushButton:disabled { color: %3; border-color: %3; }")
                              .arg(DeskLook::rgba(gold), DeskLook::rgba(Look::withAlpha(gold, 0.6)),
                                   DeskLook::rgba(Look::withAlpha(gold, 0.35))));
    // The returned count becomes the message: 5 gives "Wysłano 5 skryptów na telefon", while 0 or
    // less reads as no connected phone. The text is kept in wyslaneSkrypty, so later refreshes go
    // on showing it until the next attempt. Without a web output nothing changes.
    connect(p.send, &QPushButton::clicked, this, [this] {
        if (!services_.web)
            return;
        const int sent = services_.web->wyslijSkrypty();
        wyslaneSkrypty = sent < 1 ? QStringLiteral("Nie widzę podłączonego telefonu")
                                  : QStringLiteral("Wysłano ") + QString::number(sent) + QStringLiteral(" skryptów na telefon");
        refreshSetupPanel();
    });
    p.sent = Look::plainLabel(QString(), Look::houseFont(11), Look::withAlpha(Qt::white, 0.7), box);
    p.sent->setObjectName(QStringLiteral("sendResult"));
    p.sendRow = hbox(QStringLiteral("sendRow"), 10, {p.send, p.sent}, box);
    panel->addWidget(p.sendRow);

    // 5. The last take.
    p.takeName = Look::plainLabel(QString(), Look::houseFont(10), Look::withAlpha(Qt::white, 0.62), box);
    p.takeName->setObjectName(QStringLiteral("takeName"));
    p.showTake = DeskLook::plainButton(QStringLiteral("Pokaż"), 10, gold, box);
    p.showTake->setObjectName(QStringLiteral("showTake"));
    p.showTake->setToolTip(QStringLiteral("Pokaż nagranie w menedżerze plików"));
    connect(p.showTake, &QPushButton::clicked, this, [this] {
        // Checked again at the click, since the recorder or its last file may have changed after
        // the refresh that made the button visible.
        if (!recorder_ || recorder_->lastFileURL().isEmpty())
            return;
        // A file manager opened on the take's folder; selecting one file has no portable request.
        const QFileInfo take(recorder_->lastFileURL().toLocalFile());
        QDesktopServices::openUrl(QUrl::fromLocalFile(take.absolutePath()));
    });
    p.takeRow = hbox(QStringLiteral("takeRow"), 8,
                     {DeskLook::rowIcon(Symbol::CheckmarkCircle, box, DeskLook::green()), p.takeName, p.showTake}, box);
    panel->addWidget(p.takeRow);
}

void TeleprompterView::refreshSetupPanel()
{
    // Rewrites what the panel shows from the settings, the outputs and the recorder. Ticks are set
    // through showChecked, so a refresh does not set off the handlers that store settings.
    Parts& p = *parts_;
    const QString cel = biezacyCel();

    // Each option pairs the string that ustawCel accepts with the title shown. Monitors are listed
    // between the fixed entries even when the external output is off, because picking one here is
    // what turns it on.
    QList<Dropdown<QString>::Option> targets{{kAppTarget, QStringLiteral("Aplikacja mobilna")},
                                             {kWeb, QStringLiteral("Przeglądarka")}};
    if (services_.external) {
        for (const QString& name : services_.external->screens())
            targets.append({name, name});
    }
    targets.append({kStrip, QStringLiteral("Pasek pod kamerą")});
    p.target->set(targets, cel, QStringLiteral("Ekran promptera"));

    // The folder.
    const QString folder = recorder_ ? recorder_->folderPath() : QString();
    // Only the last part of the path is shown: a folder such as /home/ja/Wideo/Nagrania appears as
    // "Nagrania".
    p.folderName->setText(QDir(folder).dirName());
    p.folderButton->setEnabled(recorder_ != nullptr);

    showChecked(p.voiceCommands, SettingsKeys::voiceCommands.read());
    showChecked(p.glassMirror, services_.external ? services_.external->mirrored() : SettingsKeys::extMirror.read());
    showChecked(p.hideWindows, SettingsKeys::ukryjWUdostepnianiu.read());
    // The callback may be unset, so it is tested before it is called. When enhancement is
    // unavailable the switch is hidden and its stored setting is left alone.
    const bool enhancement = services_.ulepszObrazDostepne && services_.ulepszObrazDostepne();
    p.enhance->setVisible(enhancement);
    if (enhancement)
        showChecked(p.enhance, SettingsKeys::ulepszObraz.read());

    refreshWebAddressBlock();

    // Sending, for the phone app only.
    const int clients = services_.web ? services_.web->clientCount() : 0;
    p.sendRow->setVisible(cel == kAppTarget);
    p.send->setEnabled(services_.web && clients > 0);
    // The tooltip belongs to the whole row, so it also explains the disabled button when the
    // pointer is over the space around it.
    p.sendRow->setToolTip(clients > 0 ? QStringLiteral("Kopiuje całą bibliotekę skryptów na telefon")
                                      : QStringLiteral("Najpierw otwórz na telefonie zakładkę Ekran dla Maca i połącz się"));
    // No value means nothing has been sent yet, and the label stays hidden.
    p.sent->setVisible(wyslaneSkrypty.has_value());
    p.sent->setText(wyslaneSkrypty.value_or(QString()));

    // The last take, while no other records.
    const QUrl take = recorder_ ? recorder_->lastFileURL() : QUrl();
    // The order matters: without a recorder the URL is empty, so the test stops before recorder_
    // is dereferenced.
    const bool showTake = !take.isEmpty() && !recorder_->isRecording();
    p.takeRow->setVisible(showTake);
    if (showTake) {
        const QString name = QFileInfo(take.toLocalFile()).fileName();
        // Cutting in the middle keeps the start of the name and its extension visible within 320
        // pixels. The accessible name below carries the full file name.
        p.takeName->setText(fontMetrics().elidedText(name, Qt::ElideMiddle, 320));
        p.takeRow->setAccessibleName(QStringLiteral("Zapisano nagranie ") + name);
    }
}

void TeleprompterView::refreshWebAddressBlock()
{
    // Puts the block into one of three states: hidden when the web setting is off, a notice when
    // there is no address to give, or the address with devices and an optional QR code. The checks
    // run from the most basic cause to the most specific, and each notice ends the method.
    Parts& p = *parts_;
    const bool on = SettingsKeys::webEnabled.read();
    p.webBlock->setVisible(on);
    if (!on)
        return;
    PhoneOutput* web = services_.web;
    const std::optional<QString> url = web ? web->url() : std::nullopt;

    // Switches the block to the notice state by hiding both other rows. The path that shows an
    // address has to undo this, which is why it sets the visibility of all three rows itself. The
    // stored QR picture is not cleared, so it can be used again when the address returns.
    auto notice = [&](const QString& text, bool error) {
        p.addressRow->hide();
        p.qrRow->hide();
        p.noticeRow->show();
        p.notice->setText(text);
        const QColor colour = error ? DeskLook::orange() : Look::withAlpha(Qt::white, 0.62);
        setColour(p.notice, colour);
        p.notice->setProperty("error", error);
        const QColor iconColour = error ? DeskLook::orange() : Look::gold();
        p.noticeIcon->setPixmap(DeskSymbols::icon(error ? Symbol::Warning : Symbol::Antenna, iconColour, iconColour)
                                    .pixmap(QSize(14, 14)));
    };
    if (!web)
        return notice(kNoPhoneOutput, true);
    // Without an address, a reported error is shown in orange; no error means the output is still
    // starting, which gets the neutral notice. Once an address exists, lastError is not asked.
    if (!url) {
        if (const std::optional<QString> error = web->lastError())
            return notice(*error, true);
        return notice(QStringLiteral("Uruchamiam prompter na telefon…"), false);
    }

    const bool app = selectedScreen() == kAppTarget;
    QString shown = *url;
    // The app keeps the output's own address, while the browser target shows the relay page
    // instead. That is why the app's hint asks for the same network and the browser's does not.
    if (biezacyCel() == kWeb) {
        // A relay page exists only with a relay host set; without one the address would lead nowhere.
        const RelayLink* relay = web->przekaznik();
        // No relay object and a relay that gives no page both end as an empty value and lead to
        // the same notice.
        const std::optional<QUrl> page = relay ? relay->stronaPokoju() : std::nullopt;
        if (!page)
            return notice(kNoRelay, true);
        shown = page->toString();
    }
    p.noticeRow->hide();
    p.addressRow->show();
    p.address->setText(shown);
    p.qrButton->setText(showQR ? QStringLiteral("Ukryj QR") : QStringLiteral("Pokaż QR"));

    // Both ways of connecting count: one direct client and two relay screens give 3. The names
    // added in brackets below come from the app clients alone.
    const int n = web->clientCount() + web->ekranyPrzekaznika();
    if (n < 1) {
        p.devices->setText(QStringLiteral("Czekam na połączenie…"));
        setColour(p.devices, Look::withAlpha(Qt::white, 0.62));
    } else {
        QString line = QStringLiteral("Połączone urządzenia: ") + QString::number(n);
        const QStringList apps = web->appClients();
        if (!apps.isEmpty())
            line += QStringLiteral(" (apka: ") + apps.join(QStringLiteral(", ")) + QStringLiteral(")");
        p.devices->setText(line);
        setColour(p.devices, DeskLook::green());
    }

    // The app marker goes into the QR code only; the printed address stays without it. The address
    // must not end in a slash, or the code would contain two in a row.
    const QString qrText = app ? shown + QStringLiteral("/?app=1") : shown;
    QImage code;
    if (showQR) {
        // The code is drawn again only if its text changed or there is no picture yet, so repeated
        // refreshes with the same address reuse the old one.
        if (p.qrText != qrText || p.qr->pixmap().isNull()) {
            code = qrImage(qrText);
            // Fast scaling copies pixels without smoothing, so the edges between dark and light
            // squares stay sharp for a camera.
            p.qr->setPixmap(code.isNull() ? QPixmap()
                                          : QPixmap::fromImage(code.scaled(96, 96, Qt::IgnoreAspectRatio,
                                                                           Qt::FastTransformation)));
            // A failed encoding leaves an empty text behind, which keeps the row hidden and makes
            // the next refresh try again.
            p.qrText = code.isNull() ? QString() : qrText;
        }
    }
    // The row appears only if the stored picture belongs to the current text, so a code for an
    // earlier address is not shown. Hiding the code keeps picture and text, and showing it again
    // for the same address needs no new drawing.
    const bool qrShown = showQR && !p.qrText.isEmpty() && p.qrText == qrText;
    p.qrRow->setVisible(qrShown);
    if (qrShown) {
        // For the browser target the hint also gives the output's own address, since the line
        // above shows the relay page and the direct one would otherwise not appear.
        p.qrHint->setText(app ? QStringLiteral("Zeskanuj aparatem iPhone'a: otworzy się apka Tekstor. Bez apki prompter "
                                               "zostaje w przeglądarce. Telefon musi być w tej samej sieci co komputer.")
                              : QStringLiteral("Zeskanuj aparatem telefonu albo tabletu (iPhone, Android). Prompter idzie "
                                               "przez internet, więc działa w każdej sieci, także innej niż komputera. W tej "
                                               "samej sieci możesz też otworzyć ")
                                    + *url + QStringLiteral("."));
    }
}
