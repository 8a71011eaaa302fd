// The desk's hardware row (camera, microphone, level, format, frame rate, filter, the image-tune
// switch) and reading-mode row (column width, font size, scroll mode, tempo or lead words, live
// pace). Neither keeps state: every control shows a published value of the recorder, the engine
// or the settings and writes the user's choice straight back there.
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Lights/LightCalibration.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/PhoneOutput.h"
#include "Following/SpeechSync.h"
#include "Picture/FrameRateOptions.h"
#include "Prompter/LevelMeter.h"
#include "Prompter/MicPicker.h"
#include "Prompter/TeleprompterViewParts.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

using DeskSymbols::Symbol;

namespace DeskLook {
// The accent for something that stands out: the tune switch while the picture is altered, and a
// fast live pace.
QColor orange() { return QColor(255, 159, 10); }
QColor green() { return QColor(48, 209, 88); }

// The alpha is written as a fraction, not as 0 to 255: the row icons' white with alpha 153 becomes
// rgba(255,255,255,0.6).
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

void setOpacity(QWidget* w, double value)
{
    // Full strength is handled by taking the effect off instead of setting it to 1, since a widget
    // with a graphics effect is rendered through an intermediate pixmap. Values above 1 end here
    // too.
    if (value >= 1) {
        if (w->graphicsEffect())
            w->setGraphicsEffect(nullptr); // drawn directly again
        return;
    }
    // The refresh functions call this again and again, so an opacity effect already in place is
    // reused. With no effect, or one of another kind, the cast gives null and a new effect goes
    // in; the widget owns it and deletes the one it replaces.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(value);
}

// The counterpart of setOpacity(): a widget without an opacity effect counts as fully opaque,
// which is the state setOpacity() leaves behind for 1.
double opacity(const QWidget* w)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QLabel* rowIcon(Symbol symbol, QWidget* parent, const QColor& colour)
{
    auto* label = new QLabel(parent);
    // The same colour goes in twice, where the buttons pass a fainter second one, because this
    // icon is a still picture in a label. Dimming a locked group is left to setOpacity() on the
    // whole group.
    label->setPixmap(DeskSymbols::icon(symbol, colour, colour).pixmap(QSize(14, 14)));
    // The box is a little larger than the 14 px symbol and has a fixed size, so symbols of
    // different shapes take the same width and the controls after them line up.
    label->setFixedSize(16, 16);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The items move from whatever parent they were made with into the new group widget. From then on,
// hiding, dimming or giving a tooltip to the group acts on the icon and the control together,
// which the refresh functions rely on.
QWidget* group(const QString& name, const QList<QWidget*>& items, QWidget* parent)
{
    auto* g = new QWidget(parent);
    g->setObjectName(name);
    auto* row = new QHBoxLayout(g);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (QWidget* item : items) {
        item->setParent(g);
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    return g;
}

QPushButton* plainButton(const QString& label, double pointSize, const QColor& colour, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setFlat(true);
    // Without this a click would take the keyboard focus, and the space key would press the button
    // again instead of reaching the screen.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(Look::houseFont(pointSize));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; background: transparent; }"
                                    "QPushButton:disabled { color: %2; }")
                         .arg(rgba(colour), rgba(Look::withAlpha(colour, 0.4))));
    return b;
}
} // namespace DeskLook

namespace {
// Most tooltips come in pairs: what the control is for, and, while it is locked, why and how to
// free it. The refresh functions swap them. The mode's lock depends on the prompter running, the
// others on a recording.
const QString kCameraTip = QStringLiteral("Kamera podglądu i nagrywania");
const QString kCameraLocked = QStringLiteral("Podczas nagrania nie zmienisz kamery, zatrzymaj REC");
const QString kMicTip = QStringLiteral("Mikrofon nasłuchu i nagrywania");
const QString kMicLocked = QStringLiteral("Podczas nagrania nie zmienisz mikrofonu, zatrzymaj REC");
const QString kFormatTip = QStringLiteral("Format nagrania: 1:1 i 9:16 centrują kadr na nosie mówcy");
const QString kFormatLocked = QStringLiteral("Podczas nagrania nie zmienisz formatu, zatrzymaj REC");
const QString kRateLocked = QStringLiteral("Podczas nagrania nie zmienisz klatkażu, zatrzymaj REC");
// Begins with a space because it is appended directly to the sentence from
// FrameRateOptions::explain().
const QString kRateNote = QStringLiteral(" Lista bierze się z pomiaru sygnału, nie z deklaracji sterownika.");
const QString kModeLocked = QStringLiteral("Zatrzymaj prompter, żeby zmienić sposób przewijania");
const QString kModeTip = QStringLiteral("Za głosem: tekst idzie za Twoją mową. Stałe tempo: tekst płynie sam, bez "
                                        "rozpoznawania mowy, w każdym języku");

// Common set-up for the dropdowns, whatever their value type; D must be constructible from a
// parent alone. The width is an upper limit, so a long entry such as a camera name cannot push the
// rest of the row aside.
template <typename D>
D* picker(const QString& name, int maxWidth, QWidget* parent)
{
    auto* d = new D(parent);
    d->setObjectName(name);
    d->setFocusPolicy(Qt::NoFocus);
    d->setMaximumWidth(maxWidth);
    return d;
}

// A group's tooltip covers its icon and its control.
void setTip(QWidget* group, QWidget* control, const QString& tip)
{
    group->setToolTip(tip);
    control->setToolTip(tip);
}

DeskSlider* rowSlider(const QString& name, const QString& accessible, double min, double max, QWidget* parent)
{
    // The start value 0 is a placeholder, outside the ranges both callers pass. The stored value
    // arrives through display() in refreshReadingModeRow().
    auto* s = new DeskSlider(min, max, 0, parent);
    s->setObjectName(name);
    s->setAccessibleName(accessible);
    s->setFixedWidth(110);
    return s;
}
} // namespace

// --- Hardware row -------------------------------------------------------------------------------

void TeleprompterView::buildHardwareRow()
{
    // Runs once, from buildDesk(), after hardwareRow_ has been created; parts_ must be set by
    // then. The handlers below test recorder_ at the moment of use, because it is a QPointer and
    // turns null if the recorder is destroyed before the screen.
    Parts& p = *parts_;
    QWidget* row = hardwareRow_;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    p.camera = picker<Dropdown<QString>>(QStringLiteral("cameraPicker"), 190, row);
    // An empty id comes from the "brak kamer" entry and means no camera, so it is passed on as
    // nullopt. refreshHardwareRow() makes the opposite conversion, from no selection to an empty
    // id.
    p.camera->onSelect = [this](const QString& id) {
        if (recorder_)
            recorder_->setSelectedCameraID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    };
    p.rescan = new QToolButton(row);
    p.rescan->setObjectName(QStringLiteral("rescanCameras"));
    p.rescan->setFocusPolicy(Qt::NoFocus);
    p.rescan->setAutoRaise(true);
    p.rescan->setIcon(DeskSymbols::icon(Symbol::ArrowClockwise, Look::gold(), Look::withAlpha(Look::gold(), 0.4)));
    p.rescan->setIconSize(QSize(13, 13));
    p.rescan->setAccessibleName(QStringLiteral("Szukaj kamer ponownie"));
    p.rescan->setToolTip(QStringLiteral("Przeszukaj podłączone kamery jeszcze raz"));
    p.rescan->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    connect(p.rescan, &QToolButton::clicked, this, [this] {
        if (recorder_)
            recorder_->refreshCameras();
    });
    p.cameraGroup = DeskLook::group(QStringLiteral("cameraGroup"), {DeskLook::rowIcon(Symbol::Video, row), p.camera, p.rescan}, row);

    // This picker works on the engine, not on the recorder, so it takes no onSelect handler here
    // and stays usable when there is no recorder.
    p.mic = new MicPicker(engine_, row);
    p.mic->setObjectName(QStringLiteral("micPicker"));
    p.mic->setFocusPolicy(Qt::NoFocus);
    p.mic->setMaximumWidth(190);
    p.micGroup = DeskLook::group(QStringLiteral("micGroup"), {DeskLook::rowIcon(Symbol::Mic, row), p.mic}, row);

    // Stands in the row without a group of its own. Its level comes straight from the engine's
    // signal in connectRows(), not from refreshHardwareRow().
    p.meter = new LevelMeter(14, row);
    p.meter->setObjectName(QStringLiteral("levelMeter"));
    p.meter->setFixedWidth(88);

    p.format = picker<Dropdown<AspectRatio>>(QStringLiteral("formatPicker"), 150, row);
    QList<Dropdown<AspectRatio>::Option> formats;
    // The formats are a fixed set, so they are filled in once. Cameras and frame rates depend on
    // the hardware and are listed anew in refreshHardwareRow().
    for (AspectRatio a : AspectRatio::allCases())
        formats.append({a, a.label()});
    p.format->setOptions(formats);
    p.format->onSelect = [this](const AspectRatio& a) {
        if (recorder_)
            recorder_->setAspectRatio(a);
    };
    p.formatGroup = DeskLook::group(QStringLiteral("formatGroup"), {DeskLook::rowIcon(Symbol::AspectRatio, row), p.format}, row);

    p.rate = picker<Dropdown<int>>(QStringLiteral("frameRatePicker"), 110, row);
    p.rate->onSelect = [this](const int& fps) {
        if (recorder_)
            recorder_->setFrameRate(fps);
    };
    p.rateGroup = DeskLook::group(QStringLiteral("frameRateGroup"), {DeskLook::rowIcon(Symbol::Speedometer, row), p.rate}, row);

    p.filter = picker<Dropdown<FilterKind>>(QStringLiteral("filterPicker"), 150, row);
    p.filter->setOptions({{FilterKind::none, QStringLiteral("Bez filtra")},
                          {FilterKind::vignette, QStringLiteral("Winieta")},
                          {FilterKind::positiveFilm, QStringLiteral("Positive Film (GR)")},
                          {FilterKind::sepia, QStringLiteral("Sepia")}});
    p.filter->onSelect = [this](const FilterKind& f) {
        if (recorder_)
            recorder_->setFilter(f);
    };
    p.filterGroup = DeskLook::group(QStringLiteral("filterGroup"), {DeskLook::rowIcon(Symbol::Filters, row), p.filter}, row);
    // Set once, here: a recording does not lock the filter, so there is no second text to swap in.
    setTip(p.filterGroup, p.filter, QStringLiteral("Filtr obrazu wypalany w nagranie"));

    // Gets no icon here. The first refreshHardwareRow() supplies it, because the remembered tint
    // starts as an invalid colour and so differs from both gold and orange.
    p.tuneSwitch = new QToolButton(row);
    p.tuneSwitch->setObjectName(QStringLiteral("tuneSwitch"));
    p.tuneSwitch->setCheckable(true);
    p.tuneSwitch->setFocusPolicy(Qt::NoFocus);
    p.tuneSwitch->setAccessibleName(QStringLiteral("Strojenie obrazu"));
    p.tuneSwitch->setToolTip(
        QStringLiteral("Strojenie obrazu: ekspozycja, kontrast, czerń… (pomarańczowy = aktywne zmiany)"));
    p.tuneSwitch->setIconSize(QSize(16, 16));
    p.tuneSwitch->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 6px; padding: 3px; }"
                                               "QToolButton:checked { background-color: %1; border-color: %2; }")
                                    .arg(DeskLook::rgba(Look::withAlpha(Qt::white, 0.12)),
                                         DeskLook::rgba(Look::withAlpha(Qt::white, 0.3))));
    // Bound to clicked, which fires on a user's press but not on setChecked(). The refresh can
    // therefore set the checked state without calling setShowTunePanel() again.
    connect(p.tuneSwitch, &QToolButton::clicked, this, [this](bool on) { setShowTunePanel(on); });

    // The casts give the list one element type; with LevelMeter and QToolButton pointers mixed in,
    // the loop would not compile.
    for (QWidget* item : {p.cameraGroup, p.micGroup, static_cast<QWidget*>(p.meter), p.formatGroup, p.rateGroup,
                          p.filterGroup, static_cast<QWidget*>(p.tuneSwitch)})
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // place() hid the row explicitly, and such a widget stays hidden when its parent is shown, so
    // it has to be shown once it has contents.
    row->show();
}

void TeleprompterView::refreshHardwareRow()
{
    // Sets every control of the row from the recorder's present state, so it can run at any time
    // and as often as needed. Without a recorder the lists fall back to a placeholder or stay
    // empty, and the controls that need one are disabled.
    Parts& p = *parts_;
    TakeRecorder* r = recorder_;
    const bool recording = r && r->isRecording();

    QList<Dropdown<QString>::Option> cameras;
    if (r) {
        for (const TakeRecorder::Camera& c : r->cameras())
            cameras.append({c.id, c.name});
    }
    // The placeholder has an empty id, the same value the next call passes as the selection when
    // no camera is chosen, so the two match.
    if (cameras.isEmpty())
        cameras.append({QString(), QStringLiteral("brak kamer")});
    p.camera->set(cameras, r ? r->selectedCameraID().value_or(QString()) : QString(), QStringLiteral("Kamera"));

    // Locked while recording: camera and microphone dimmed, format and rate not.
    p.camera->setEnabled(r && !recording);
    p.rescan->setEnabled(r && !recording);
    // Unlike its neighbours this does not ask for a recorder: the microphone also serves the
    // engine's listening, which works without one.
    p.mic->setEnabled(!recording);
    DeskLook::setOpacity(p.cameraGroup, recording ? 0.4 : 1.0);
    DeskLook::setOpacity(p.micGroup, recording ? 0.4 : 1.0);
    setTip(p.cameraGroup, p.camera, recording ? kCameraLocked : kCameraTip);
    setTip(p.micGroup, p.mic, recording ? kMicLocked : kMicTip);

    p.format->setSelection(r ? r->aspectRatio() : AspectRatio());
    p.format->setEnabled(r && !recording);
    setTip(p.formatGroup, p.format, recording ? kFormatLocked : kFormatTip);

    // The choices are the rates the recorder now reports as available, in its order; 30 is listed
    // as "30 kl/s". With no recorder the list is empty and the selection is 0.
    QList<Dropdown<int>::Option> rates;
    if (r) {
        for (int fps : r->availableFrameRates())
            rates.append({fps, QString::number(fps) + QStringLiteral(" kl/s")});
    }
    p.rate->set(rates, r ? r->frameRate() : 0, QString());
    p.rate->setEnabled(r && !recording);
    // Three cases: during a recording the reason for the lock, with an idle recorder the
    // explanation built from the measured rate, and without a recorder an empty text, which clears
    // the tooltip.
    setTip(p.rateGroup, p.rate,
           recording ? kRateLocked
           : r       ? FrameRateOptions::explain(r->measuredFPS(), r->availableFrameRates()) + kRateNote
                     : QString());

    p.filter->setSelection(r ? r->filter() : FilterKind());
    // No test for a recording here: the filter may be changed in the middle of a take.
    p.filter->setEnabled(r != nullptr);

    // Orange while the tune or the edge fade changes the picture.
    const bool changed = r && (!r->tune().isNeutral() || r->edgeFade().strength > 0.001);
    const QColor tint = changed ? DeskLook::orange() : Look::gold();
    // refreshDesk() runs on many signals, so the icon is redrawn only when the colour differs from
    // the one last used. An edge fade of strength 0.001 or less counts as no change: 0.0005 leaves
    // the switch gold, 0.01 turns it orange.
    if (tint != p.tuneTint) {
        p.tuneTint = tint;
        p.tuneSwitch->setIcon(DeskSymbols::icon(Symbol::Sliders, tint, Look::withAlpha(tint, 0.4)));
        // An icon cannot be asked for its colour, so the tint is also readable as a property of
        // the switch.
        p.tuneSwitch->setProperty("tint", tint);
    }
    p.tuneSwitch->setChecked(showTunePanel_);
}

// --- Reading-mode row ---------------------------------------------------------------------------

QString TeleprompterView::czasCalosci(double length, double tempo)
{
    // A tempo below 1 is raised to 1, so zero cannot divide. Example: 450 words at 140 per minute
    // give 192.86 s, rounded to 193 and shown as "3:13". Minutes are not carried into hours: 9000
    // words at 60 per minute read "150:00".
    const double wpm = tempo < 1 ? 1 : tempo;
    const long long seconds = std::llround(length / wpm * 60);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

QString TeleprompterView::czasCalosci() const
{
    // The last entry of the engine's list is taken as the length of the whole text, so the result
    // is the full reading time, not what is left from the present position. Without an engine, or
    // with an empty list, the length is 0 and the time "0:00".
    const QList<double> czasy = engine_ ? engine_->tempo().czasy : QList<double>{};
    return czasCalosci(czasy.isEmpty() ? 0 : czasy.last(), SettingsKeys::stalaPredkosc.read());
}

void TeleprompterView::buildReadingModeRow()
{
    // Runs once, from buildDesk(), when readingModeRow_ exists. The tempo group and the lead group
    // are both built and laid out here; refreshReadingModeRow() then shows the one that suits the
    // mode, and the hidden one takes no room.
    Parts& p = *parts_;
    QWidget* row = readingModeRow_;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const QFont font = Look::houseFont(11);

    p.width = rowSlider(QStringLiteral("widthSlider"), QStringLiteral("Szerokość kolumny tekstu"), 0.2, 0.9, row);
    // A move just writes the setting. The handler in connectRows() listens for this key and
    // refreshes the desk, so the slider follows the stored value whoever changed it.
    p.width->onMove = [](double v) { SettingsKeys::textWidthFrac.write(v); };
    QWidget* width = DeskLook::group(QStringLiteral("widthGroup"),
                                     {DeskLook::rowIcon(Symbol::TextWidth, row), p.width}, row);
    setTip(width, p.width, QStringLiteral("Szerokość kolumny tekstu na prompterze"));

    // The range equals the limits of growFont() and shrinkFont(). Change them together, or the
    // keys could reach a size the slider cannot show.
    p.font = rowSlider(QStringLiteral("fontSlider"), QStringLiteral("Wielkość czcionki"), 0.02, 0.12, row);
    p.font->onMove = [](double v) { SettingsKeys::fontScale.write(v); };
    QWidget* fontGroup = DeskLook::group(QStringLiteral("fontGroup"), {DeskLook::rowIcon(Symbol::TextSize, row), p.font}, row);
    setTip(fontGroup, p.font, QStringLiteral("Wielkość czcionki (także Ctrl+ / Ctrl-)"));

    p.mode = picker<Dropdown<QString>>(QStringLiteral("modePicker"), 130, row);
    // Fixed, not just limited, so the controls after it do not shift when the selected label
    // changes length.
    p.mode->setFixedWidth(130);
    // The first value of each option is the text stored in trybPrzewijania, which
    // refreshReadingModeRow() passes back as the selection; changing it would orphan settings
    // already saved.
    p.mode->setOptions({{QStringLiteral("glos"), QStringLiteral("Za głosem")},
                        {SettingsKeys::trybTempo, QStringLiteral("Stałe tempo")}});
    p.mode->setPlaceholder(QStringLiteral("Przewijanie"));
    p.mode->onSelect = [this](const QString& mode) {
        // Stored first: the engine reads the mode when told it changed.
        SettingsKeys::trybPrzewijania.write(mode);
        if (engine_)
            engine_->zmienionoTryb();
        // Brings in the tempo or lead group for the new mode. The write above may already have
        // caused a refresh, but that one can come before the engine has taken up the change.
        refreshReadingModeRow();
    };
    p.modeGroup = DeskLook::group(QStringLiteral("modeGroup"), {DeskLook::rowIcon(Symbol::Scroll, row), p.mode}, row);

    // The limits come from the setting's own key, so the slider covers the same range as the
    // stored value and as Ctrl+Up and Ctrl+Down.
    p.tempo = new DeskSlider(SettingsKeys::stalaPredkosc.min, SettingsKeys::stalaPredkosc.max, 0, row);
    p.tempo->setObjectName(QStringLiteral("tempoSlider"));
    p.tempo->setAccessibleName(QStringLiteral("Prędkość przewijania"));
    p.tempo->setFixedWidth(110);
    p.tempo->onMove = [](double v) { SettingsKeys::stalaPredkosc.write(v); };
    p.tempoText = Look::plainLabel(QString(), font, Look::withAlpha(Qt::white, 0.7), row);
    p.tempoText->setObjectName(QStringLiteral("tempoText"));
    p.tempoGroup = DeskLook::group(QStringLiteral("tempoGroup"), {p.tempo, p.tempoText}, row);
    setTip(p.tempoGroup, p.tempo,
           QStringLiteral("Prędkość przewijania (także Ctrl↑ / Ctrl↓). Możesz ją zmieniać w trakcie czytania"));

    p.lead = new QSpinBox(row);
    p.lead->setObjectName(QStringLiteral("leadStepper"));
    p.lead->setFocusPolicy(Qt::NoFocus);
    p.lead->setRange(0, 5);
    p.lead->setPrefix(QStringLiteral("+"));
    p.lead->setFont(font);
    p.lead->setStyleSheet(QStringLiteral("QSpinBox { color: %1; }").arg(DeskLook::rgba(Look::withAlpha(Qt::white, 0.7))));
    // valueChanged also fires when the program sets the value, not just on the user's click. That
    // is why refreshReadingModeRow() blocks the signal around setValue().
    connect(p.lead, &QSpinBox::valueChanged, this, [](int v) { SettingsKeys::leadWords.write(v); });
    p.leadGroup = DeskLook::group(QStringLiteral("leadGroup"), {DeskLook::rowIcon(Symbol::Hare, row), p.lead}, row);
    setTip(p.leadGroup, p.lead, QStringLiteral("Reakcja: o ile słów scroll wyprzedza rozpoznaną pozycję"));

    p.pace = Look::plainLabel(QString(), font, Look::withAlpha(Qt::white, 0.6), row);
    p.pace->setObjectName(QStringLiteral("livePace"));

    for (QWidget* item : {width, fontGroup, p.modeGroup, p.tempoGroup, p.leadGroup})
        layout->addWidget(item, 0, Qt::AlignVCenter);
    // The stretch keeps the controls at the left and pushes the live pace to the right edge, so a
    // pace that appears, vanishes or changes width does not move them.
    layout->addStretch(1);
    layout->addWidget(p.pace, 0, Qt::AlignVCenter);
    row->show();
}

void TeleprompterView::refreshReadingModeRow()
{
    // Part of refreshDesk(), but also run alone when the mode is picked or the engine reports a
    // new pace, which spares the rest of the desk.
    Parts& p = *parts_;
    p.width->display(SettingsKeys::textWidthFrac.read());
    p.font->display(SettingsKeys::fontScale.read());

    const bool running = engine_ && engine_->isRunning();
    // There are two countdowns, the screen's own and the engine's. Either one locks the mode,
    // since a switch then would change how a start already under way goes on.
    const bool counting = countdown_ || (engine_ && engine_->countdown());
    p.mode->setSelection(SettingsKeys::trybPrzewijania.read());
    p.mode->setEnabled(!running && !counting);
    // Dimming and the lock tooltip follow running alone. During a countdown the picker is disabled
    // but its group keeps full strength and the usual tooltip.
    DeskLook::setOpacity(p.modeGroup, running ? 0.4 : 1.0);
    setTip(p.modeGroup, p.mode, running ? kModeLocked : kModeTip);

    // A static question, so the right group is shown even without an engine.
    const bool tempoMode = SpeechSync::trybTempa();
    p.tempoGroup->setVisible(tempoMode);
    p.leadGroup->setVisible(!tempoMode);
    if (tempoMode) {
        // Only the displayed figure is cut. A stored 142.8 reads "142 słów/min", while
        // czasCalosci() reads the setting itself and reckons with 142.8.
        const double speed = SettingsKeys::stalaPredkosc.read();
        const auto whole = static_cast<long long>(speed); // cut toward zero
        p.tempo->display(speed);
        p.tempo->setAccessibleDescription(QString::number(whole) + QStringLiteral(" słów na minutę"));
        p.tempoText->setText(QString::number(whole) + QStringLiteral(" słów/min, całość ") + czasCalosci());
    } else {
        // Without the blocker, setValue() would write the shown number back to the setting: a
        // stored 8, displayed as +5, would be overwritten by 5. The clamp is done in 64 bits,
        // before the cast, so a huge stored number cannot wrap round in int.
        const QSignalBlocker quiet(p.lead);
        p.lead->setValue(int(std::clamp<qint64>(SettingsKeys::leadWords.read(), 0, 5)));
    }

    // An empty result hides the label. Its old text and colour may stay, because both are set
    // again before it next has something to show.
    const std::optional<Pace> pace = livePace(engine_ && engine_->isRunning(), engine_ ? engine_->wpm() : 0);
    p.pace->setVisible(pace.has_value());
    if (pace) {
        p.pace->setText(pace->text);
        p.pace->setStyleSheet(QStringLiteral("color: %1;").arg(DeskLook::rgba(pace->colour)));
    }
}

std::optional<TeleprompterView::Pace> TeleprompterView::livePace(bool running, int wpm)
{
    // A pace of 0 means there is nothing to show yet, so no label appears instead of "0 słów/min".
    if (!running || wpm < 1)
        return std::nullopt;
    // The colour turns at 171: a pace of 170 keeps the quiet white, 171 is orange.
    return Pace{QString::number(wpm) + QStringLiteral(" słów/min"),
                wpm >= 171 ? DeskLook::orange() : Look::withAlpha(Qt::white, 0.6)};
}

// --- Change signals -------------------------------------------------------------------------------

void TeleprompterView::connectRows()
{
    // A control bound to a new setting needs its key in this list; otherwise a change made
    // elsewhere, say by a shortcut, leaves it showing the old value until something else refreshes
    // the desk. The list is static, so the handler can use it without capturing it.
    static const QStringList rowKeys{
        SettingsKeys::textWidthFrac.key(), SettingsKeys::fontScale.key(),      SettingsKeys::trybPrzewijania.key(),
        SettingsKeys::stalaPredkosc.key(), SettingsKeys::leadWords.key(),      SettingsKeys::extEnabled.key(),
        SettingsKeys::webEnabled.key(),    SettingsKeys::stripEnabled.key(),   SettingsKeys::voiceCommands.key(),
        SettingsKeys::ukryjWUdostepnianiu.key(), SettingsKeys::ulepszObraz.key(), SettingsKeys::extMirror.key()};
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (rowKeys.contains(key))
            refreshDesk();
    });
    if (SpeechSync* e = engine_) {
        // The level alone repaints the meter, about twenty times a second.
        connect(e, &SpeechSync::inputLevelChanged, this, [this] {
            // The engine is read through the QPointer at the time of the signal, not through the
            // pointer used for connecting.
            if (engine_)
                parts_->meter->setLevel(engine_->inputLevel());
        });
        // The pace changes while the text is being read, so it refreshes its own row and not the
        // whole desk.
        connect(e, &SpeechSync::wpmChanged, this, &TeleprompterView::refreshReadingModeRow);
    }
    if (TakeRecorder* r = recorder_) {
        // One full refresh serves these signals, including those whose values appear in a panel:
        // refreshDesk() fills a panel only while it is open. The loop needs signals of one and the
        // same type, so one with different parameters must be connected separately.
        for (auto signal : {&TakeRecorder::camerasChanged, &TakeRecorder::selectedCameraIDChanged,
                            &TakeRecorder::aspectRatioChanged, &TakeRecorder::frameRateChanged,
                            &TakeRecorder::availableFrameRatesChanged, &TakeRecorder::measuredFPSChanged,
                            &TakeRecorder::filterChanged, &TakeRecorder::tuneChanged, &TakeRecorder::edgeFadeChanged,
                            &TakeRecorder::avSyncMsChanged, &TakeRecorder::folderPathChanged,
                            &TakeRecorder::lastFileURLChanged})
            connect(r, signal, this, &TeleprompterView::refreshDesk);
        // Every frame: only whether "Auto z kadru" has a picture to measure.
        connect(r, &TakeRecorder::previewImageChanged, this, [this] {
            // The button needs three things at once: a recorder, the measuring function from the
            // services, and a picture. Setting it directly avoids a full desk refresh for each
            // frame, and a closed panel costs just the test above.
            if (showTunePanel_)
                parts_->autoButton->setEnabled(recorder_ && services_.autoPomiar && !recorder_->previewImage().isNull());
        });
    }
    // The outputs and the calibration are optional, so each is connected only if present. They
    // reach the desk through the same refreshDesk(), which reads the current state instead of
    // relying on what a signal carries.
    if (ExternalOutput* x = services_.external) {
        for (auto signal : {&ExternalOutput::screenListChanged, &ExternalOutput::mirroredChanged})
            connect(x, signal, this, &TeleprompterView::refreshDesk);
    }
    if (PhoneOutput* w = services_.web) {
        for (auto signal : {&PhoneOutput::urlChanged, &PhoneOutput::clientCountChanged,
                            &PhoneOutput::ekranyPrzekaznikaChanged, &PhoneOutput::lastErrorChanged})
            connect(w, signal, this, &TeleprompterView::refreshDesk);
    }
    if (LightCalibration* c = services_.calibration)
        connect(c, &LightCalibration::runningChanged, this, &TeleprompterView::refreshDesk);
}
