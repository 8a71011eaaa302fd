// The desk of the prompter screen: the column on leather, the top bar with the main actions and
// the window switches, the status strip and the warning strip. It keeps no state of its own: it
// reads the screen, its settings and the services in refreshDesk(), and every control calls an
// operation of the screen or a service. No control takes the keyboard focus, so the screen's
// keys (space above all) always reach the screen.
#include "Prompter/TeleprompterView.h"

#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Prompter/DeskSymbols.h"
#include "Prompter/RecButton.h"
#include "Prompter/WarningStrip.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using DeskSymbols::Symbol;

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// A filled button in its tint, with the label and the symbol in `ink`.
void tintFilled(QPushButton* button, const QColor& tint, const QColor& ink, Symbol symbol)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                         " border-radius: 6px; padding: 5px 12px; }"
                                         "QPushButton:pressed { background-color: %3; }"
                                         "QPushButton:disabled { background-color: %4; color: %5; }")
                              .arg(rgba(tint), rgba(ink), rgba(tint.darker(120)), rgba(Look::withAlpha(tint, 0.45)),
                                   rgba(Look::withAlpha(ink, 0.55))));
    button->setIcon(DeskSymbols::icon(symbol, ink, Look::withAlpha(ink, 0.55)));
}

QPushButton* deskButton(const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A switch drawn as a button that looks pressed while on.
QToolButton* deskSwitch(Symbol symbol, const QString& name, const QString& tooltip, QWidget* parent)
{
    auto* s = new QToolButton(parent);
    s->setCheckable(true);
    s->setFocusPolicy(Qt::NoFocus);
    s->setAccessibleName(name);
    s->setToolTip(tooltip);
    s->setIcon(DeskSymbols::icon(symbol, Look::gold(), Look::withAlpha(Look::gold(), 0.4)));
    s->setIconSize(QSize(17, 17));
    s->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 6px; padding: 4px; }"
                                    "QToolButton:hover { border-color: %1; }"
                                    "QToolButton:checked { background-color: %2; border-color: %3; }")
                         .arg(rgba(Look::withAlpha(Qt::white, 0.15)), rgba(Look::withAlpha(Look::gold(), 0.30)),
                              rgba(Look::withAlpha(Look::gold(), 0.6))));
    return s;
}

// An empty place in the column, filled by the row or panel built in its own source.
QWidget* place(const QString& name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->hide();
    return w;
}

// A panel's rounded box, filled with white at 5 %.
class PanelBox : public QFrame {
public:
    PanelBox(const QString& name, double radius, QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(name);
        setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: %3px; }")
                          .arg(name, rgba(Look::withAlpha(Qt::white, 0.05)))
                          .arg(radius));
        hide();
    }
};
} // namespace

void TeleprompterView::buildDesk()
{
    desk_ = new QWidget(this);
    desk_->setObjectName(QStringLiteral("desk"));
    desk_->setAutoFillBackground(true);
    QPalette pal = desk_->palette();
    pal.setColor(QPalette::Window, Look::leather());
    desk_->setPalette(pal);
    auto* column = new QVBoxLayout(desk_);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    // 1. The top bar.
    buildTopBar(column);

    // 2. The hardware row: camera, microphone, format, frame rate, filter and the switch of the
    //    image-tune panel, a row with 14 pt between items (TeleprompterViewRows.cpp).
    hardwareRow_ = place(QStringLiteral("hardwareRow"), desk_);
    column->addWidget(hardwareRow_);
    // 3. The reading-mode row: column width, font size, voice or tempo, speed or lead words, a row
    //    with 14 pt between items (TeleprompterViewRows.cpp).
    readingModeRow_ = place(QStringLiteral("readingModeRow"), desk_);
    column->addWidget(readingModeRow_);

    // 4. The status strip, 5. the warning strip (no room while there is no warning).
    statusStrip_ = new StatusStrip(desk_);
    column->addWidget(statusStrip_);
    warningStrip_ = new WarningStrip(desk_);
    column->addWidget(warningStrip_);
    connect(warningStrip_, &WarningStrip::closeRequested, this, [this] {
        if (recorder_)
            recorder_->setWarning(std::nullopt);
    });

    // 6. The settings panel (TeleprompterViewSetup.cpp), while showSetupPanel: a left-aligned column, 10 pt spacing,
    //    12 pt margins, in a rounded box (radius 10). Its contents go into the box's layout.
    setupPanel_ = new PanelBox(QStringLiteral("setupPanel"), 10, desk_);
    auto* setup = new QVBoxLayout(setupPanel_);
    setup->setContentsMargins(12, 12, 12, 12);
    setup->setSpacing(10);
    setup->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(setupPanel_);
    // 7. The image-tune panel (TeleprompterViewTune.cpp), while showTunePanel: a left-aligned column, 8 pt spacing,
    //    holding a grid with 18 pt between columns and 6 pt between rows, 10 pt margins, in a
    //    rounded box (radius 8). Both panels may be open; the settings panel stands above.
    tunePanel_ = new PanelBox(QStringLiteral("tunePanel"), 8, desk_);
    auto* tune = new QVBoxLayout(tunePanel_);
    tune->setContentsMargins(10, 10, 10, 10);
    tune->setSpacing(8);
    tune->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* tuneGrid = new QGridLayout;
    tuneGrid->setHorizontalSpacing(18);
    tuneGrid->setVerticalSpacing(6);
    tune->addLayout(tuneGrid);
    column->addWidget(tunePanel_);

    buildHardwareRow();
    buildReadingModeRow();
    buildSetupPanel(setup);
    buildTunePanel(tune, tuneGrid);
}

void TeleprompterView::buildTopBar(QVBoxLayout* column)
{
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    column->addLayout(bar);

    scriptsButton_ = deskButton(QStringLiteral("Skrypty"), desk_);
    scriptsButton_->setObjectName(QStringLiteral("scriptsButton"));
    scriptsButton_->setMinimumWidth(78 + 14 + 30); // the label at least 78 wide, with symbol and padding
    tintFilled(scriptsButton_, Look::gold(), Look::ink(), Symbol::ChevronLeft);
    connect(scriptsButton_, &QPushButton::clicked, this, [this] {
        if (onEdit_)
            onEdit_();
    });
    bar->addWidget(scriptsButton_);

    auto* separator = new QFrame(desk_);
    separator->setFixedSize(1, 20);
    separator->setAutoFillBackground(true);
    QPalette sepPal = separator->palette();
    sepPal.setColor(QPalette::Window, Look::withAlpha(Qt::white, 0.20));
    separator->setPalette(sepPal);
    bar->addWidget(separator);

    startButton_ = deskButton(QStringLiteral("Start"), desk_);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setMinimumWidth(70 + 14 + 30);
    connect(startButton_, &QPushButton::clicked, this, [this] { startTapped(false); });
    bar->addWidget(startButton_);

    recButton_ = new RecButton(recorder_, desk_);
    recButton_->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(recButton_);

    rewindButton_ = deskButton(QStringLiteral("Od początku"), desk_);
    rewindButton_->setObjectName(QStringLiteral("rewindButton"));
    rewindButton_->setToolTip(QStringLiteral("Przewiń tekst na początek"));
    rewindButton_->setIcon(DeskSymbols::icon(Symbol::BackwardEndFill, Qt::white, Look::withAlpha(Qt::white, 0.4)));
    rewindButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: %1; border: 1px solid %2;"
                       " border-radius: 6px; padding: 4px 11px; }"
                       "QPushButton:pressed { background-color: %3; }")
            .arg(rgba(Look::withAlpha(Qt::white, 0.06)), rgba(Look::withAlpha(Qt::white, 0.35)),
                 rgba(Look::withAlpha(Qt::white, 0.18))));
    connect(rewindButton_, &QPushButton::clicked, this, [this] {
        if (engine_)
            engine_->resetPosition();
    });
    bar->addWidget(rewindButton_);

    bar->addStretch(1);

    onTopSwitch_ = deskSwitch(Symbol::PinFill, QStringLiteral("Okno zawsze na wierzchu"),
                              QStringLiteral("Okno zawsze na wierzchu"), desk_);
    connect(onTopSwitch_, &QToolButton::clicked, this, [](bool on) { SettingsKeys::alwaysOnTop.write(on); });
    mirrorSwitch_ = deskSwitch(Symbol::Mirror, QStringLiteral("Lustro tekstu"),
                               QStringLiteral("Lustro (klawisz M), dotyczy tekstu awaryjnego w oknie"), desk_);
    connect(mirrorSwitch_, &QToolButton::clicked, this, [](bool on) { SettingsKeys::mirrorMode.write(on); });
    previewSwitch_ = deskSwitch(Symbol::VideoFill, QStringLiteral("Podgląd kadru z kamery"),
                                QStringLiteral("Podgląd kadru z kamery w oknie"), desk_);
    previewSwitch_->setEnabled(recorder_ != nullptr);
    connect(previewSwitch_, &QToolButton::clicked, this, [this](bool on) {
        if (recorder_)
            recorder_->setPreviewOn(on);
    });
    gridSwitch_ = deskSwitch(Symbol::Grid, QStringLiteral("Siatka ekspozycji"),
                             QStringLiteral("Siatka ekspozycji: strefy z procentami jasności na podglądzie"), desk_);
    connect(gridSwitch_, &QToolButton::clicked, this, [](bool on) { SettingsKeys::expoGrid.write(on); });
    setupSwitch_ = deskSwitch(Symbol::Gear, QStringLiteral("Ustawienia promptera i nagrywania"),
                              QStringLiteral("Cel promptera, adres na telefon, folder nagrań, przełączniki"), desk_);
    connect(setupSwitch_, &QToolButton::clicked, this, [this](bool on) { setShowSetupPanel(on); });
    for (QToolButton* s : {onTopSwitch_, mirrorSwitch_, previewSwitch_, gridSwitch_, setupSwitch_})
        bar->addWidget(s);
}

void TeleprompterView::refreshDesk()
{
    const bool recording = recorder_ && recorder_->isRecording();
    scriptsButton_->setEnabled(!recording);
    scriptsButton_->setToolTip(recording ? QStringLiteral("Podczas nagrania nie wychodzimy do skryptów, zatrzymaj REC")
                                         : QStringLiteral("Wróć do listy skryptów"));

    const bool running = engine_ && engine_->isRunning();
    if (startShowsStop_ != running) { // restyled only on a change: a new style sheet re-polishes the button
        startShowsStop_ = running;
        startButton_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
        if (running)
            tintFilled(startButton_, QColor(220, 38, 38), Qt::white, Symbol::StopFill);
        else
            tintFilled(startButton_, Look::gold(), Look::ink(), Symbol::MicFill);
    }
    startButton_->setEnabled(!countdown_);

    recButton_->setMicUID(micUID());

    onTopSwitch_->setChecked(SettingsKeys::alwaysOnTop.read());
    mirrorSwitch_->setChecked(SettingsKeys::mirrorMode.read());
    previewSwitch_->setChecked(recorder_ && recorder_->previewOn());
    gridSwitch_->setChecked(SettingsKeys::expoGrid.read());
    setupSwitch_->setChecked(showSetupPanel_);

    refreshHardwareRow();
    refreshReadingModeRow();
    if (showSetupPanel_)
        refreshSetupPanel();
    if (showTunePanel_)
        refreshTunePanel();

    // An open panel shows once its contents exist.
    setupPanel_->setVisible(showSetupPanel_ && !setupPanel_->findChildren<QWidget*>().isEmpty());
    tunePanel_->setVisible(showTunePanel_ && !tunePanel_->findChildren<QWidget*>().isEmpty());
}
