/*
 * Shows four setup questions as pre-built step widgets in one column, with one visible at a time.
 * Control runs in a ring: a click handler calls the model and touches no widget, the model's
 * change signal runs the matching refresh method, and that method reads the model back into the
 * widgets. The factory wires the optional services to a new model through adapters and hands that
 * model to a new view. All builders must have run before the first refresh, which uses their
 * widgets without null checks. One flag, shared by the show and hide handlers and the destructor,
 * keeps the model's onAppear and onDisappear calls in pairs.
 */
#include "Setup/SetupWizardView.h"

#include "Microphone/MicDevice.h"
#include "Prompter/LevelMeter.h"
#include "Setup/SetupAdapters.h"
#include "Setup/SetupWizardModel.h"
#include "Setup/WizardWidgets.h"
#include "Shell/Look.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

using Look::plainLabel;
using Look::withAlpha;

namespace {
// Turns a colour into style sheet text. All four channels are written as integers from 0 to 255,
// alpha included, so opaque white gives rgba(255,255,255,255).
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Used for texts that may outgrow the width. Without word wrap a label asks for its whole line as
// minimum width, and the wizard's scroll area has no horizontal bar to reach the rest.
QLabel* wrapping(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// Recolours a label that is already built. It copies the label's current palette and replaces one
// role, so the other roles stay as they were. Text set through the palette needs no style sheet to
// be parsed on each refresh.
void setColour(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// A line across the wizard, white at 12 %.
QWidget* divider(QWidget* parent)
{
    auto* line = new RoundedPanel(parent);
    line->setLook(withAlpha(Qt::white, 0.12), 0);
    line->setFixedHeight(1);
    return line;
}

// A borderless text button ("Pomiń konfigurację", the gold "Szukaj ponownie" under a list).
QPushButton* plainButton(const QString& title, double pointSize, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFont(Look::houseFont(pointSize));
    button->setCursor(Qt::PointingHandCursor);
    // The pressed colour is the same colour at 60 % of its own alpha, so a button that is already
    // translucent fades further: 0.62 becomes about 0.37.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0; }"
                                         "QPushButton:pressed { color: %2; }")
                              .arg(css(colour), css(withAlpha(colour, colour.alphaF() * 0.6))));
    return button;
}

// A bordered button, optionally tinted.
QPushButton* borderedButton(const QString& title, const QColor& tint, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(Look::houseFont(12));
    button->setCursor(Qt::PointingHandCursor);
    // Text, fill, border and pressed fill all come from the one tint at full, 10 %, 45 % and 22 %
    // strength, so a caller picks a single colour. The alphas are set outright here, not scaled
    // from the tint's own.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                         " border-radius: 6px; padding: 4px 14px; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(css(tint), css(withAlpha(tint, 0.10)), css(withAlpha(tint, 0.45)),
                                   css(withAlpha(tint, 0.22))));
    return button;
}

// The two lines over each step's content.
QWidget* stepTitle(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(wrapping(title, Look::houseFont(16, QFont::Bold), Qt::white, block));
    column->addWidget(wrapping(subtitle, Look::houseFont(12), withAlpha(Qt::white, 0.68), block));
    return block;
}

// Installs the column on the step and returns it for the builder to fill. Its margins are zero
// because the scrolled content already has 28 at the sides and 22 above and below.
QVBoxLayout* stepColumn(QWidget* step)
{
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    return column;
}

// One choice of where the text is read from. The strings are UTF-8 literals with Polish letters,
// so they have to go through QString::fromUtf8 and not a Latin-1 conversion.
struct TargetRow {
    PrompterTarget target;
    const char* title;
    const char* detail;
    WizardSymbol symbol;
};
// The order here is the order on screen, and also the index: row i of targetRows_ is made from
// entry i, and refreshPrompterStep() compares the two by position.
const TargetRow kTargetRows[] = {
    {PrompterTarget::external, "Elgato Prompter lub inny ekran",
     "Tekst na pełnym ekranie urządzenia podpiętego jako monitor. Czytasz przez szybę, patrząc prosto w obiektyw.",
     WizardSymbol::Display},
    {PrompterTarget::phone, "iPhone albo iPad",
     "Telefon lub tablet w tej samej sieci co komputer otwiera prompter w przeglądarce. Nic nie instalujesz.",
     WizardSymbol::Phone},
    {PrompterTarget::strip, "Pasek pod kamerką laptopa",
     "Wąski pasek tuż pod kamerką, zawsze na wierzchu. Wzrok zostaje przy obiektywie, bez dodatkowego sprzętu.",
     WizardSymbol::Laptop},
};

// One frame format to choose. The ratio is width over height, so 16:9 is about 1.78, 9:16 is
// 0.5625 and the square is 1. It is kept beside the aspect and has to agree with it.
struct Card {
    AspectRatio aspect;
    double ratio;
    const char* caption;
};
// 16:9, 9:16, 1:1: not the order of the frames' own list.
const Card kCards[] = {
    {AspectRatio::wide, 16.0 / 9.0, "YouTube, webinary, kursy"},
    {AspectRatio::vertical, 9.0 / 16.0, "Instagram, TikTok, Shorts"},
    {AspectRatio::square, 1.0, "Kwadrat na feed"},
};
} // namespace

// The returned function keeps a copy of the struct, which holds bare pointers. The services
// therefore have to outlive both that function and every wizard it makes. The widget comes back
// without a parent, so the caller takes it over.
std::function<QWidget*(std::function<void()>)> SetupWizardView::factory(Services services)
{
    return [services](std::function<void()> onFinish) -> QWidget* {
        // The adapters belong to the model, the model to the view: all go with this showing.
        SetupWizardModel::Ports ports;
        // The adapters need a parent before the model exists, because the model is constructed
        // from the filled ports. This object holds them meanwhile and is then hung under the
        // model, so they are deleted with it.
        auto* owner = new QObject;
        // A missing service leaves its port at the default value. The audio lister travels with
        // the engine: without an engine it is not used, and with one it may still be null.
        if (services.engine)
            ports.audio = new EngineSetupAudio(*services.engine, services.audio, owner);
        if (services.recorder)
            ports.camera = new RecorderSetupCamera(*services.recorder, owner);
        if (services.external)
            ports.screens = new ExternalSetupScreens(*services.external, owner);
        if (services.web)
            ports.phone = new WebSetupPhone(*services.web, owner);
        auto* model = new SetupWizardModel(ports, std::move(onFinish));
        owner->setParent(model);
        return new SetupWizardView(model);
    };
}

// The order matters: the widgets are built first, then the model's signals are connected, and the
// first refresh comes last because it reaches into every step. Capture is not started here but
// when the view is shown.
SetupWizardView::SetupWizardView(SetupWizardModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    // A model is required. It is dereferenced from the next line on, and the builders read the
    // step titles from it.
    Q_ASSERT(model_);
    // As a child, the model is deleted by QObject's destructor, which runs after this class's own
    // destructor body. That is why the destructor can still call it.
    model_->setParent(this);
    setObjectName(QStringLiteral("setupWizard"));
    // A plain child widget does not paint its palette's background unless asked to. Without this
    // the Window colour set below would not be filled in.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Look::leather());
    setPalette(pal);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(buildHeader());
    frame->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("wizardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so wrapped labels break again when the window
    // is resized and only the height can call for scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(0);
    // The position in this list is the step index. It has to follow the order of the titles in
    // model_->steps(), because refreshFrame() lights the chips and picks the visible step from the
    // same number.
    steps_ = {buildCameraStep(), buildMicStep(), buildFormatStep(), buildPrompterStep()};
    // All the steps sit in the column at once. A layout gives hidden widgets no room, so showing
    // one and hiding the others is enough to change step. Setting the parent moves each step from
    // the view, where it was built, into the scrolled content.
    for (QWidget* step : steps_) {
        step->setParent(content);
        column->addWidget(step);
    }
    // Takes up the spare height, so a short step stays at the top and is not spread over the whole
    // viewport.
    column->addStretch(1);
    scroll->setWidget(content);
    // Only the scroll area has a stretch factor, so it absorbs the extra height while the header
    // and the footer keep their own.
    frame->addWidget(scroll, 1);

    frame->addWidget(divider(this));
    frame->addWidget(buildFooter());

    // Return goes on (or finishes), wherever the focus is in the window.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enter->setContext(Qt::WindowShortcut);
    // The same slot as the forward button's, so the key and the click follow one path and the
    // model alone decides what comes next.
    connect(enter, &QShortcut::activated, model_, &SetupWizardModel::forward);

    // The slots take no arguments and read the model afresh, so a signal that arrives twice only
    // sets the same state again. Target and screen changes share one slot because the screen's
    // name appears in a box that belongs to the external target.
    connect(model_, &SetupWizardModel::stepChanged, this, &SetupWizardView::refreshFrame);
    connect(model_, &SetupWizardModel::camerasChanged, this, &SetupWizardView::refreshCameraStep);
    connect(model_, &SetupWizardModel::previewChanged, this, &SetupWizardView::refreshPreview);
    connect(model_, &SetupWizardModel::microphonesChanged, this, &SetupWizardView::refreshMicStep);
    connect(model_, &SetupWizardModel::levelChanged, this, &SetupWizardView::refreshLevel);
    connect(model_, &SetupWizardModel::formatChanged, this, &SetupWizardView::refreshFormatStep);
    connect(model_, &SetupWizardModel::targetChanged, this, &SetupWizardView::refreshPrompterStep);
    connect(model_, &SetupWizardModel::screenChanged, this, &SetupWizardView::refreshPrompterStep);
    connect(model_, &SetupWizardModel::phoneChanged, this, &SetupWizardView::refreshPhoneBox);
    refresh();
}

// The flag is already false if an ordinary hide came first, so onDisappear() is not called twice.
// The call has to be made here: once this body has finished, a hide event during QWidget's
// destruction no longer reaches this class's hideEvent().
SetupWizardView::~SetupWizardView()
{
    // Taken down while on screen (the root view drops it): leaving still stops the capture.
    if (onScreen_)
        model_->onDisappear();
}

// Spontaneous events come from the window system, for example when a minimised window is restored.
// They are passed over, as in hideEvent(), so that minimising and restoring leave the model
// running.
void SetupWizardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || onScreen_)
        return;
    onScreen_ = true;
    model_->onAppear();
    // Read again after onAppear(), so whatever that call changed is on screen whether or not the
    // model emitted a signal for it.
    refresh();
}

void SetupWizardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is not the wizard leaving.
    if (event->spontaneous() || !onScreen_)
        return;
    onScreen_ = false;
    model_->onDisappear();
}

// --- Header and footer

QWidget* SetupWizardView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(28, 22, 28, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setFixedSize(40, 40);
    // Without an application icon the label is hidden and not left empty. The layout then skips
    // its 40 by 40 square and the titles move to the left edge.
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(40, 40));
    else
        icon->hide();
    titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Konfiguracja pod pierwszy start"), Look::houseFont(20, QFont::Bold),
                                 Qt::white, header));
    titles->addWidget(plainLabel(QStringLiteral("Cztery pytania i Tekstor jest gotowy do nagrywania."),
                                 Look::houseFont(12), withAlpha(Qt::white, 0.68), header));
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(8);
    hintRow->addWidget(new SymbolLabel(WizardSymbol::Refresh, Look::gold(), 10, header), 0, Qt::AlignVCenter);
    hintRow->addWidget(
        wrapping(QStringLiteral("Każdą z tych rzeczy zmienisz później w panelu NAGRYWANIE. Nic nie jest ustawiane na stałe."),
                 Look::houseFont(11), Look::gold(), header),
        1);
    column->addLayout(hintRow);

    auto* chipLine = new QHBoxLayout;
    chips_ = new QWidget(header);
    chips_->setObjectName(QStringLiteral("wizardChips"));
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    const QStringList& titlesList = model_->steps();
    // chipDots_ and chipTitles_ grow together, so index i in both means step i. They start in the
    // dim look; refreshFrame() lights them once the steps exist.
    for (int i = 0; i < titlesList.size(); ++i) {
        auto* chip = new QHBoxLayout;
        chip->setSpacing(5);
        auto* dot = new SymbolLabel(WizardSymbol::CircleFill, withAlpha(Qt::white, 0.28), 7, chips_);
        dot->setObjectName(QStringLiteral("wizardChipDot%1").arg(i));
        chip->addWidget(dot, 0, Qt::AlignVCenter);
        QLabel* title = plainLabel(titlesList.at(i), Look::houseFont(11), withAlpha(Qt::white, 0.5), chips_);
        title->setObjectName(QStringLiteral("wizardChipTitle%1").arg(i));
        chip->addWidget(title, 0, Qt::AlignVCenter);
        chipRow->addLayout(chip);
        chipDots_ << dot;
        chipTitles_ << title;
        // Lines go between chips and not after the last one: four titles give three lines.
        if (i + 1 < titlesList.size()) {
            auto* line = new RoundedPanel(chips_);
            line->setLook(withAlpha(Qt::white, 0.15), 0);
            line->setFixedSize(18, 1);
            chipRow->addWidget(line, 0, Qt::AlignVCenter);
        }
    }
    chipLine->addWidget(chips_);
    chipLine->addStretch(1);
    column->addLayout(chipLine);
    return header;
}

QWidget* SetupWizardView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(28, 14, 28, 14);
    row->setSpacing(10);
    QPushButton* skip = plainButton(QStringLiteral("Pomiń konfigurację"), 11, withAlpha(Qt::white, 0.62), footer);
    skip->setObjectName(QStringLiteral("wizardSkip"));
    skip->setToolTip(QStringLiteral("Zamyka kreator i zostawia ustawienia domyślne. Zmienisz je w panelu NAGRYWANIE"));
    // Goes straight to finish() from whichever step is open, without passing through the remaining
    // ones.
    connect(skip, &QPushButton::clicked, model_, &SetupWizardModel::finish);
    row->addWidget(skip);
    row->addStretch(1);
    // Built visible and without regard to the step; refreshFrame() hides it on the first one,
    // where there is nothing to go back to.
    back_ = borderedButton(QStringLiteral("Wstecz"), Qt::white, footer);
    back_->setObjectName(QStringLiteral("wizardBack"));
    connect(back_, &QPushButton::clicked, model_, &SetupWizardModel::back);
    row->addWidget(back_);
    // Created without text, because the caption depends on the step and is set in refreshFrame().
    forward_ = new QPushButton(footer);
    forward_->setObjectName(QStringLiteral("wizardForward"));
    forward_->setFont(Look::houseFont(12, QFont::Bold));
    forward_->setCursor(Qt::PointingHandCursor);
    forward_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                           " padding: 5px 18px; }"
                                           "QPushButton:pressed { background: %3; }")
                                .arg(css(Look::ink()), css(Look::gold()), css(Look::gold().darker(120))));
    connect(forward_, &QPushButton::clicked, model_, &SetupWizardModel::forward);
    row->addWidget(forward_);
    return footer;
}

// Builds what a step shows in place of an empty device list. The name is a stem for three object
// names: "cameraEmpty" is the block, "cameraEmptyBox" the message and "cameraEmptySearch" the
// button, so it has to differ between steps.
QWidget* SetupWizardView::emptyHardware(const QString& title, const QString& detail, const QString& name,
                                        std::function<void()> action, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* info = new InfoBox(box);
    info->setObjectName(name + QStringLiteral("Box"));
    info->setContent(WizardSymbol::Warning, title + u' ' + detail, true);
    column->addWidget(info);
    QPushButton* again = borderedButton(QStringLiteral("Szukaj ponownie"), Look::gold(), box);
    again->setObjectName(name + QStringLiteral("Search"));
    // The view is the connection's context object, so Qt drops the connection when the view is
    // destroyed and the action's captured pointer is not used afterwards.
    connect(again, &QPushButton::clicked, this, std::move(action));
    column->addWidget(again, 0, Qt::AlignLeft);
    return box;
}

// --- The steps

QWidget* SetupWizardView::buildCameraStep()
{
    // The step has two alternative halves, the "nothing found" block and the list with its live
    // picture. Both are built now, and refreshCameraStep() shows exactly one of them according to
    // the model's cameras.
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("wizardStepCamera"));
    QVBoxLayout* column = stepColumn(step);
    column->addWidget(stepTitle(QStringLiteral("Z której kamery będziesz nagrywać?"),
                                QStringLiteral("Obraz na żywo pokazuje, którą kamerę właśnie wskazałeś."), step));
    cameraEmpty_ = emptyHardware(QStringLiteral("Nie widzę żadnej kamery."),
                                 QStringLiteral("Podłącz kamerę do USB i kliknij poniżej."), QStringLiteral("cameraEmpty"),
                                 [this] { model_->searchCameras(); }, step);
    column->addWidget(cameraEmpty_);
    cameraList_ = new QWidget(step);
    cameraList_->setObjectName(QStringLiteral("cameraList"));
    auto* list = new QVBoxLayout(cameraList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    // The rows get a widget and layout of their own, so refreshCameraStep() can empty that layout
    // completely without touching the search button or the preview below it.
    auto* rows = new QWidget(cameraList_);
    cameraRows_ = new QVBoxLayout(rows);
    cameraRows_->setContentsMargins(0, 0, 0, 0);
    cameraRows_->setSpacing(6);
    list->addWidget(rows);
    cameraSearch_ = plainButton(QStringLiteral("Szukaj ponownie"), 11, Look::gold(), cameraList_);
    cameraSearch_->setObjectName(QStringLiteral("cameraSearch"));
    connect(cameraSearch_, &QPushButton::clicked, model_, &SetupWizardModel::searchCameras);
    list->addWidget(cameraSearch_, 0, Qt::AlignLeft);
    preview_ = new PreviewBox(cameraList_);
    preview_->setObjectName(QStringLiteral("cameraPreview"));
    list->addWidget(preview_);
    column->addWidget(cameraList_);
    return step;
}

QWidget* SetupWizardView::buildMicStep()
{
    // Follows the camera step's pattern of two alternative halves. The level meter and the warning
    // are inside the list half, so both vanish with it when no microphone is found.
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("wizardStepMic"));
    QVBoxLayout* column = stepColumn(step);
    column->addWidget(stepTitle(
        QStringLiteral("Z którego mikrofonu będziesz mówić?"),
        QStringLiteral("Powiedz coś na głos: paski poniżej muszą się ruszać. Jeśli stoją, wybierz inne wejście."), step));
    micEmpty_ = emptyHardware(QStringLiteral("Nie widzę żadnego mikrofonu."),
                              QStringLiteral("Podłącz mikrofon i kliknij poniżej."), QStringLiteral("micEmpty"),
                              [this] { model_->relistMicrophones(); }, step);
    column->addWidget(micEmpty_);
    micList_ = new QWidget(step);
    micList_->setObjectName(QStringLiteral("micList"));
    auto* list = new QVBoxLayout(micList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    auto* rows = new QWidget(micList_);
    micRows_ = new QVBoxLayout(rows);
    micRows_->setContentsMargins(0, 0, 0, 0);
    micRows_->setSpacing(6);
    // Made once and put first in micRows_. refreshMicStep() counts on it being at index 0 and
    // rebuilds only what follows.
    micDefault_ = new ChoiceRow(QStringLiteral("Domyślny systemowy"),
                                QStringLiteral("To, co jest ustawione w ustawieniach dźwięku systemu"), WizardSymbol::Mic,
                                rows);
    micDefault_->setObjectName(QStringLiteral("micDefault"));
    // An empty optional stands for the system default, as opposed to a device's uid from the rows
    // below.
    connect(micDefault_, &ChoiceRow::clicked, this, [this] { model_->chooseMicrophone(std::nullopt); });
    micRows_->addWidget(micDefault_);
    list->addWidget(rows);
    micSearch_ = plainButton(QStringLiteral("Szukaj ponownie"), 11, Look::gold(), micList_);
    micSearch_->setObjectName(QStringLiteral("micSearch"));
    connect(micSearch_, &QPushButton::clicked, model_, &SetupWizardModel::relistMicrophones);
    list->addWidget(micSearch_, 0, Qt::AlignLeft);
    levelRow_ = new QWidget(micList_);
    levelRow_->setObjectName(QStringLiteral("micLevelRow"));
    levelRow_->setAccessibleName(QStringLiteral("Poziom sygnału z mikrofonu"));
    auto* level = new QHBoxLayout(levelRow_);
    level->setContentsMargins(0, 4, 0, 0);
    level->setSpacing(10);
    level->addWidget(plainLabel(QStringLiteral("Poziom"), Look::houseFont(11), withAlpha(Qt::white, 0.68), levelRow_), 0,
                     Qt::AlignVCenter);
    meter_ = new LevelMeter(14, levelRow_);
    meter_->setObjectName(QStringLiteral("micLevel"));
    level->addWidget(meter_, 0, Qt::AlignVCenter);
    level->addStretch(1);
    list->addWidget(levelRow_);
    // Has no text yet; refreshMicStep() fills it and shows it only while the model has a warning.
    micWarning_ = new InfoBox(micList_);
    micWarning_->setObjectName(QStringLiteral("micWarning"));
    list->addWidget(micWarning_);
    column->addWidget(micList_);
    return step;
}

QWidget* SetupWizardView::buildFormatStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("wizardStepFormat"));
    QVBoxLayout* column = stepColumn(step);
    column->addWidget(
        stepTitle(QStringLiteral("W jakim formacie nagrywasz najczęściej?"),
                  QStringLiteral("Przy 1:1 i 9:16 kadr sam centruje się na twarzy, więc nie musisz siedzieć na środku obiektywu."),
                  step));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const Card& c : kCards) {
        auto* card = new FormatCard(c.aspect, c.ratio, QString::fromUtf8(c.caption), step);
        card->setObjectName(QStringLiteral("format:") + c.aspect.rawValue());
        // The lambda captures this copy, so each card keeps its own value and holds no reference
        // to the loop variable.
        const AspectRatio aspect = c.aspect;
        connect(card, &FormatCard::clicked, this, [this, aspect] { model_->chooseAspect(aspect); });
        // Equal stretch factors let the cards share the width evenly, whatever the lengths of
        // their captions.
        row->addWidget(card, 1, Qt::AlignVCenter);
        cards_ << card;
    }
    column->addLayout(row);
    return step;
}

QWidget* SetupWizardView::buildPrompterStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("wizardStepPrompter"));
    QVBoxLayout* column = stepColumn(step);
    column->addWidget(stepTitle(QStringLiteral("Skąd będziesz czytać tekst?"),
                                QStringLiteral("Tu leci przewijany skrypt w trakcie nagrania."), step));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const TargetRow& t : kTargetRows) {
        auto* row = new ChoiceRow(QString::fromUtf8(t.title), QString::fromUtf8(t.detail), t.symbol, step);
        row->setObjectName(QStringLiteral("target:") + t.target.rawValue());
        const PrompterTarget target = t.target;
        connect(row, &ChoiceRow::clicked, this, [this, target] { model_->chooseTarget(target); });
        rows->addWidget(row);
        // Appended in table order, which is what makes the index comparison in
        // refreshPrompterStep() valid.
        targetRows_ << row;
    }
    column->addLayout(rows);
    // One box per target, all three built now; refreshPrompterStep() shows the one that belongs to
    // the chosen target.
    externalBox_ = new InfoBox(step);
    externalBox_->setObjectName(QStringLiteral("targetExternalBox"));
    column->addWidget(externalBox_);
    phoneBox_ = buildPhoneBox(step);
    column->addWidget(phoneBox_);
    stripBox_ = new InfoBox(step);
    stripBox_->setObjectName(QStringLiteral("targetStripBox"));
    // This text depends on nothing in the model, so it is set once here. The other two boxes are
    // filled during refreshes.
    stripBox_->setContent(WizardSymbol::CheckCircleFill,
                          QStringLiteral("Pasek pojawi się pod kamerką po uruchomieniu promptera. Możesz go przeciągnąć "
                                         "w dowolne miejsce."),
                          false);
    column->addWidget(stripBox_);
    return step;
}

QWidget* SetupWizardView::buildPhoneBox(QWidget* parent)
{
    // Holds two alternative contents: phoneServing_ with the code and address, shown once there is
    // a URL, and phoneInfo_ with an error or a waiting message until then. refreshPhoneBox()
    // switches between them.
    auto* box = new RoundedPanel(parent);
    box->setObjectName(QStringLiteral("phoneBox"));
    box->setLook(withAlpha(Qt::white, 0.05), 10);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    phoneServing_ = new QWidget(box);
    auto* row = new QHBoxLayout(phoneServing_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The white panel gives the code a light margin of 6 on each side, making 144 by 144 around
    // the 132 label. QR readers need such a margin to find the edges of a code.
    auto* qrFrame = new RoundedPanel(phoneServing_);
    qrFrame->setLook(Qt::white, 6);
    auto* qrLayout = new QVBoxLayout(qrFrame);
    qrLayout->setContentsMargins(6, 6, 6, 6);
    qr_ = new QLabel(qrFrame);
    qr_->setObjectName(QStringLiteral("phoneQr"));
    qr_->setFixedSize(132, 132);
    // The label must not stretch the picture itself. refreshPhoneBox() scales it to the label's
    // size beforehand, with the method it needs.
    qr_->setScaledContents(false);
    qrLayout->addWidget(qr_);
    qrFrame_ = qrFrame;
    row->addWidget(qrFrame_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(
        plainLabel(QStringLiteral("Zeskanuj aparatem telefonu"), Look::houseFont(13, QFont::Bold), Qt::white, phoneServing_));
    address_ = plainLabel(QString(), Look::houseFont(13, QFont::Bold), Look::gold(), phoneServing_);
    address_->setObjectName(QStringLiteral("phoneAddress"));
    // Lets the address be selected and copied, for opening it without the camera.
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(address_);
    texts->addWidget(wrapping(QStringLiteral("Telefon musi być w tej samej sieci co komputer. Po otwarciu strony wybierz "
                                             "Udostępnij, potem Do ekranu początkowego, a prompter zachowa się jak "
                                             "aplikacja."),
                              Look::houseFont(11), withAlpha(Qt::white, 0.68), phoneServing_));
    connection_ = plainLabel(QString(), Look::houseFont(11), withAlpha(Qt::white, 0.62), phoneServing_);
    connection_->setObjectName(QStringLiteral("phoneConnection"));
    texts->addWidget(connection_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addWidget(phoneServing_);

    phoneInfo_ = new InfoBox(box);
    phoneInfo_->setObjectName(QStringLiteral("phoneInfo"));
    column->addWidget(phoneInfo_);
    return box;
}

// --- Reading the model

void SetupWizardView::refresh()
{
    // Can be called at any time and repeatedly: device rows and the QR code are remade only when
    // their source has changed, and the rest is plain setting of state.
    refreshFrame();
    refreshCameraStep();
    refreshPreview();
    refreshMicStep();
    refreshLevel();
    refreshFormatStep();
    refreshPrompterStep();
    refreshPhoneBox();
}

void SetupWizardView::refreshFrame()
{
    // With current at 2, chips 0 and 1 get a gold check mark, chip 2 a larger gold dot (9 against
    // 7) and a white title, and chip 3 stays dim.
    const int current = model_->stepIndex();
    for (int i = 0; i < chipDots_.size(); ++i) {
        const bool done = i < current;
        const bool lit = i <= current;
        chipDots_[i]->setSymbol(done ? WizardSymbol::CheckCircleFill : WizardSymbol::CircleFill,
                                lit ? Look::gold() : withAlpha(Qt::white, 0.28), i == current ? 9 : 7);
        setColour(chipTitles_[i], i == current ? QColor(Qt::white) : withAlpha(Qt::white, 0.5));
    }
    chips_->setAccessibleName(model_->chipsLabel());
    // The index is capped at the last step, so a model that has moved past the end does not blank
    // the page: with four steps, index 4 gives min(4, 3) = 3. The cast gives std::min two
    // arguments of the same type.
    for (int i = 0; i < steps_.size(); ++i)
        steps_[i]->setVisible(i == std::min(current, int(steps_.size()) - 1));
    back_->setVisible(current >= 1);
    forward_->setText(model_->isLastStep() ? QStringLiteral("Zaczynamy") : QStringLiteral("Dalej"));
}

void SetupWizardView::refreshCameraStep()
{
    const QList<TakeRecorder::Camera> cameras = model_->cameras();
    cameraEmpty_->setVisible(cameras.isEmpty());
    cameraList_->setVisible(!cameras.isEmpty());
    // The keys are a fingerprint of the list. The name is part of each one so that a renamed
    // camera also gets a new row, and the line break keeps apart pairs such as "a" + "bc" and "ab"
    // + "c".
    QStringList keys;
    for (const auto& c : cameras)
        keys << c.id + u'\n' + c.name;
    // Rows are remade only when the fingerprint differs. If choosing a camera leads back here with
    // the same list, the row whose click is still being handled is therefore not deleted under it.
    if (keys != cameraKeys_) {
        cameraKeys_ = keys;
        // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
        // both have to be deleted.
        while (QLayoutItem* item = cameraRows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& c : cameras) {
            auto* row = new ChoiceRow(c.name, std::nullopt, WizardSymbol::Video, cameraRows_->parentWidget());
            // The id travels on the row itself, so the selection pass below can match rows without
            // keeping a parallel list.
            row->setProperty("cameraID", c.id);
            const QString id = c.id;
            connect(row, &ChoiceRow::clicked, this, [this, id] { model_->chooseCamera(id); });
            cameraRows_->addWidget(row);
        }
    }
    // Runs on every call, even when the rows were kept, because a choice can change while the list
    // does not. With no chosen camera every row is deselected.
    const std::optional<QString> chosen = model_->selectedCameraID();
    for (int i = 0; i < cameraRows_->count(); ++i) {
        // The cast holds because only ChoiceRow widgets are ever added to this layout.
        auto* row = static_cast<ChoiceRow*>(cameraRows_->itemAt(i)->widget());
        row->setSelected(chosen && *chosen == row->property("cameraID").toString());
    }
}

// Kept apart from the camera list, so a new picture updates the box alone and the rows are not
// walked for it.
void SetupWizardView::refreshPreview() { preview_->setPicture(model_->previewImage()); }

void SetupWizardView::refreshMicStep()
{
    const QList<MicDevice> devices = model_->devices();
    micEmpty_->setVisible(devices.isEmpty());
    micList_->setVisible(!devices.isEmpty());
    // The same fingerprint as for cameras, with uid and name, so the rows survive refreshes that
    // bring the same devices.
    QStringList keys;
    for (const MicDevice& d : devices)
        keys << d.uid + u'\n' + d.name;
    if (keys != micKeys_) {
        micKeys_ = keys;
        // The default row stays first; the device rows after it are made again.
        while (micRows_->count() > 1) {
            QLayoutItem* item = micRows_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const MicDevice& d : devices) {
            auto* row = new ChoiceRow(d.name, std::nullopt, WizardSymbol::Mic, micRows_->parentWidget());
            row->setProperty("micUID", d.uid);
            const QString uid = d.uid;
            connect(row, &ChoiceRow::clicked, this, [this, uid] { model_->chooseMicrophone(uid); });
            micRows_->addWidget(row);
        }
    }
    micDefault_->setSelected(model_->isDefaultMicrophoneMarked());
    // Starts at 1 to pass over the default row, which has no uid and is marked by the line above.
    // Which rows count as marked is the model's decision, not a comparison made here.
    for (int i = 1; i < micRows_->count(); ++i) {
        auto* row = static_cast<ChoiceRow*>(micRows_->itemAt(i)->widget());
        row->setSelected(model_->isMicrophoneMarked(row->property("micUID").toString()));
    }
    const std::optional<QString> warning = model_->microphoneWarning();
    micWarning_->setVisible(warning.has_value());
    if (warning)
        micWarning_->setContent(WizardSymbol::Warning, *warning, true);
}

void SetupWizardView::refreshLevel() { meter_->setLevel(model_->inputLevel()); }

void SetupWizardView::refreshFormatStep()
{
    const AspectRatio aspect = model_->aspectRatio();
    for (FormatCard* card : cards_)
        card->setSelected(card->aspect() == aspect);
}

void SetupWizardView::refreshPrompterStep()
{
    const PrompterTarget target = model_->target();
    // Row i was made from table entry i, so the table says which target the row stands for.
    for (int i = 0; i < targetRows_.size(); ++i)
        targetRows_[i]->setSelected(kTargetRows[i].target == target);
    externalBox_->setVisible(target == PrompterTarget::external);
    phoneBox_->setVisible(target == PrompterTarget::phone);
    stripBox_->setVisible(target == PrompterTarget::strip);
    // The text is updated even while another target is chosen and the box is hidden, so it is
    // already right when the external screen is picked.
    if (const std::optional<QString> screen = model_->screenName())
        externalBox_->setContent(WizardSymbol::CheckCircleFill, QStringLiteral("Widzę ekran: ") + *screen + u'.', false);
    else
        externalBox_->setContent(WizardSymbol::Warning,
                                 QStringLiteral("Nie widzę teraz dodatkowego ekranu. Podłącz go, a Tekstor sam go wykryje."),
                                 true);
}

void SetupWizardView::refreshPhoneBox()
{
    // The URL is the switch: with one the serving part is shown, without one the info box, never
    // both.
    const std::optional<QString> url = model_->phoneURL();
    phoneServing_->setVisible(url.has_value());
    phoneInfo_->setVisible(!url);
    if (url) {
        // The code is drawn again only for a new address. A phone connecting or leaving also
        // brings a refresh, and then just the connection line below needs to change.
        if (*url != qrText_) {
            qrText_ = *url;
            const QImage code = qrImage(*url);
            // If no image could be made, the white frame is hidden as well, so no blank square
            // remains. The address beside it is still set and can be typed in by hand.
            qrFrame_->setVisible(!code.isNull());
            // Modules stay sharp: no smoothing when the code is stretched to its box.
            if (!code.isNull())
                qr_->setPixmap(QPixmap::fromImage(code.scaled(qr_->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            qr_->setAccessibleName(QStringLiteral("Kod QR z adresem promptera: ") + *url);
            address_->setText(*url);
        }
        const int clients = model_->phoneClients();
        if (clients < 1) {
            connection_->setText(QStringLiteral("Czekam na połączenie z telefonu…"));
            setColour(connection_, withAlpha(Qt::white, 0.62));
        } else {
            connection_->setText(QStringLiteral("Podłączone urządzenia: %1").arg(clients));
            setColour(connection_, LevelMeter::colour(LevelMeter::Bar::green));
        }
        return;
    }
    // Forgets the address that was drawn, so when serving resumes the code and text are set anew
    // even if the URL is the same as before.
    qrText_.clear();
    // Having no URL has two meanings: with an error, serving failed and its message is shown;
    // without one, the box says that the prompter is still starting.
    if (const std::optional<QString> error = model_->phoneError())
        phoneInfo_->setContent(WizardSymbol::Warning, *error, true);
    else
        phoneInfo_->setContent(WizardSymbol::Antenna, QStringLiteral("Uruchamiam prompter na telefon…"), false);
}
