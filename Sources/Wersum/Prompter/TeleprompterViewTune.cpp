// The image-tune panel: sliders over the recorder's tune, its sound delay and its edge fade, and
// the buttons "Auto z kadru", "Kalibracja światła" and "Domyślne". The panel keeps no settings of
// its own: every move assigns the recorder's value at once, and the recorder stores it and hands
// it to its pipeline.
#include "Base/SyncLog.h"
#include "Lights/LightCalibration.h"
#include "Prompter/TeleprompterViewParts.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using DeskSymbols::Symbol;

namespace {
// Two decimals suit the tune fields whether they span a single unit or, like the warmth, run from
// -100 to 100.
QString twoDecimals(double v) { return QString::asprintf("%.2f", v); }

// Builds a button whose look comes from one tint: the text takes it in full, while the border, the
// pressed background and the disabled state take the same colour at lower opacity. The button
// belongs to the parent, but the caller still has to put it in a layout and connect it.
QPushButton* tuneButton(const QString& name, const QString& label, Symbol symbol, const QColor& tint,
                        const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    // A click must not take the keyboard focus away from whatever holds it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(tip);
    b->setIcon(DeskSymbols::icon(symbol, tint, Look::withAlpha(tint, 0.35)));
    b->setIconSize(QSize(13, 13));
    // One arg call fills all four places, so an inserted colour cannot be mistaken for a
    // placeholder; %4 serves both the disabled text and its border.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; padding: 3px 10px; }"
                                    "QPushButton:pressed { background-color: %3; }"
                                    "QPushButton:disabled { color: %4; border-color: %4; }")
                         .arg(DeskLook::rgba(tint), DeskLook::rgba(Look::withAlpha(tint, 0.55)),
                              DeskLook::rgba(Look::withAlpha(tint, 0.15)), DeskLook::rgba(Look::withAlpha(tint, 0.3))));
    return b;
}

// The default edge fade, also what "Domyślne" restores.
EdgeFade resetFade() { return EdgeFade{0, 0.667, 0.3}; }

// One slider row: the label, the slider over the range, the value text, 8 pt apart.
TeleprompterView::Parts::TuneRow sliderRow(QWidget* parent, const QString& label, const QString& accessible,
                                           int labelWidth, int sliderWidth, double min, double max, double step,
                                           TeleprompterView::DoubleBinding value, std::function<QString(double)> format)
{
    // The label, slider and value are children of this row, and the row is a child of the parent,
    // so the pointers in the returned TuneRow are borrowed. The value text starts empty and is
    // first filled by refreshTunePanel.
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("tuneRow:") + label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = Look::plainLabel(label, Look::houseFont(11), Look::withAlpha(Qt::white, 0.7), row);
    // The house face runs wider than the widths were drawn for: every label gets the room of the
    // longest one, so that no label is cut and the sliders of a column stay aligned.
    name->setFixedWidth(std::max(labelWidth, name->fontMetrics().horizontalAdvance(QStringLiteral("Gaszenie boków")) + 4));
    auto* slider = new DeskSlider(min, max, step, row);
    slider->setObjectName(QStringLiteral("tuneSlider"));
    slider->setAccessibleName(accessible);
    slider->setFixedWidth(sliderWidth);
    // The binding is split here: the slider keeps the writing half, while the reading half goes
    // into the returned row for refreshTunePanel.
    slider->onMove = value.write;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Digits of equal width, a minimum width and right alignment keep the number from jumping
    // about while the slider moves.
    mono.setPointSizeF(10);
    QLabel* text = Look::plainLabel(QString(), mono, Look::withAlpha(Qt::white, 0.62), row);
    text->setObjectName(QStringLiteral("tuneValue"));
    text->setMinimumWidth(40);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(name);
    layout->addWidget(slider);
    layout->addWidget(text);
    return {row, slider, text, std::move(value.read), std::move(format)};
}
} // namespace

// Ties one slider to one field of the tune. The member pointer picks the field, so a single pair
// of lambdas serves all of them. Once the recorder is gone, reading gives the field's neutral
// value and writing does nothing.
TeleprompterView::DoubleBinding TeleprompterView::tuneBinding(double ImageTune::*field) const
{
    // The lambdas capture this local guarded pointer instead of the view, so they notice when the
    // recorder is destroyed.
    QPointer<TakeRecorder> recorder = recorder_;
    return {[recorder, field] { return recorder ? recorder->tune().*field : ImageTune::neutral.*field; },
            [recorder, field](double v) {
                if (!recorder)
                    return;
                // The recorder takes the tune only as a whole, so the current one is read afresh
                // at every move and one field is replaced. If the exposure was set to 0.5
                // elsewhere, moving the contrast to 1.1 keeps that 0.5.
                ImageTune tune = recorder->tune();
                tune.*field = v;
                recorder->setTune(tune);
            }};
}

// The label doubles as the accessible name. The row joins tuneRows, which is what makes
// refreshTunePanel keep it up to date, and is returned for placing in the grid.
QWidget* TeleprompterView::tuneSlider(const QString& label, DoubleBinding value, double minimum, double maximum)
{
    parts_->tuneRows.push_back(sliderRow(tunePanel_, label, label, 76, 150, minimum, maximum, 0, std::move(value),
                                         twoDecimals));
    return parts_->tuneRows.back().row;
}

// Fills the grid from top to bottom: rows 0 to 4 hold pairs of sliders, row 5 the buttons and row
// 6 the text of the automatic tune. It appends to tuneRows and creates the widgets anew, so it is
// meant to run once, with tunePanel_ already in place; refreshTunePanel must follow to show the
// values.
void TeleprompterView::buildTunePanel(QVBoxLayout* panel, QGridLayout* grid)
{
    Parts& p = *parts_;
    QWidget* box = tunePanel_;
    // What tells one plain tune slider from another: its label, the field it edits and the range
    // offered.
    struct Field {
        const char* label;
        double ImageTune::*field;
        double min;
        double max;
    };
    const Field fields[] = {
        {"Ekspozycja", &ImageTune::exposure, -1.5, 1.5}, {"Kontrast", &ImageTune::contrast, 0.85, 1.25},
        {"Cienie", &ImageTune::shadows, -0.5, 0.7},      {"Czerń", &ImageTune::black, -0.15, 0.2},
        {"Nasycenie", &ImageTune::saturation, 0, 1.6},   {"Ostrość", &ImageTune::sharpness, 0, 1},
        {"Ciepło", &ImageTune::warmth, -100, 100},
    };
    // The 7 here and in the loop is the length of the table above. The layout below picks rows by
    // index, so a new or moved field must be followed there too.
    QWidget* rows[7];
    for (int i = 0; i < 7; ++i)
        rows[i] = tuneSlider(QString::fromUtf8(fields[i].label), tuneBinding(fields[i].field), fields[i].min,
                             fields[i].max);

    // The three rows over the recorder's other values, laid out the same way with their own texts.
    auto valueRow = [&](const QString& label, const QString& accessible, int labelWidth, int sliderWidth,
                        double min, double max, double step, DoubleBinding value,
                        std::function<QString(double)> format, const QString& tip) {
        // The row is stored before its tooltip is set, so that it is refreshed like the plain tune
        // rows. The returned widget pointer stays valid when tuneRows grows, because only the
        // TuneRow records move.
        p.tuneRows.push_back(
            sliderRow(box, label, accessible, labelWidth, sliderWidth, min, max, step, std::move(value), std::move(format)));
        p.tuneRows.back().row->setToolTip(tip);
        return p.tuneRows.back().row;
    };
    QPointer<TakeRecorder> recorder = recorder_;
    // Edits the sound delay in milliseconds, in steps of 10. With no recorder the row shows 140
    // ms.
    QWidget* sync = valueRow(
        QStringLiteral("Synchro A/V"), QStringLiteral("Synchronizacja dźwięku z obrazem"), 76, 150, 0, 300, 10,
        {[recorder] { return recorder ? recorder->avSyncMs() : 140.0; },
         [recorder](double v) {
             if (recorder)
                 recorder->setAvSyncMs(v);
         }},
        [](double v) { return QString::asprintf("%d ms", int(v)); },
        QStringLiteral("O ile opóźnić dźwięk względem obrazu w pliku (kompensacja latencji kamery). Test: klaśnij na "
                       "nagraniu."));
    QWidget* strength = valueRow(
        QStringLiteral("Gaszenie boków"), QStringLiteral("Siła gaszenia lewej i prawej krawędzi"), 96, 130, 0, 1, 0,
        {[recorder] { return recorder ? recorder->edgeFade().strength : 0.0; },
         [recorder](double v) {
             if (!recorder)
                 return;
             // Only the strength is replaced, so the width of the band survives when the fade is
             // turned down to nothing and up again.
             EdgeFade fade = recorder->edgeFade();
             fade.strength = v;
             recorder->setEdgeFade(fade);
         }},
        [](double v) { return v <= 0.001 ? QStringLiteral("brak") : QString::asprintf("%d%%", int(v * 100)); },
        QStringLiteral("Wygasza lewą i prawą krawędź kadru, żeby schować to, co wchodzi w kadr z boku (okno, tapeta). "
                       "Liczone w pełnej rozdzielczości nagrania."));
    // The slider shows the width of one band as a share of the picture, while the recorder keeps
    // the untouched middle. Both sides fade, so solid = 1 - 2w and w = (1 - solid) / 2. A width of
    // 0.1 is stored as 0.8 and reads back as 0.1; a solid of 0.667 reads as 0.1665 and shows as
    // 17%. The row is kept in bandRow because refreshTunePanel dims it separately.
    p.bandRow = valueRow(
        QStringLiteral("Szerokość pasa"), QStringLiteral("Szerokość gaszonego pasa przy krawędzi"), 96, 130, 0.03, 0.3,
        0,
        {[recorder] { return recorder ? (1 - recorder->edgeFade().solid) * 0.5 : (1 - EdgeFade().solid) * 0.5; },
         [recorder](double w) {
             if (!recorder)
                 return;
             EdgeFade fade = recorder->edgeFade();
             fade.solid = 1 - 2 * w;
             recorder->setEdgeFade(fade);
         }},
        [](double w) { return QString::asprintf("%.0f%%", w * 100); },
        QStringLiteral("Ile procent szerokości kadru z każdej strony gaśnie DO KOŃCA. Nad tym pasem leży jeszcze "
                       "gładkie przejście, żeby granicy nie było widać. 17% to dokładnie skrajna kolumna siatki "
                       "ekspozycji."));

    // The order on screen, which differs from the order of creation: the sound delay shares a line
    // with the warmth, and the two fade rows come last.
    QWidget* layout[5][2] = {{rows[0], rows[1]}, {rows[2], rows[3]}, {rows[4], rows[5]}, {sync, rows[6]},
                             {strength, p.bandRow}};
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(layout[r][0], r, 0, Qt::AlignLeft);
        grid->addWidget(layout[r][1], r, 1, Qt::AlignLeft);
    }

    const QColor gold = Look::gold();
    p.autoButton = tuneButton(QStringLiteral("autoTune"), QStringLiteral("Auto z kadru"), Symbol::Wand, gold,
                              QStringLiteral("Mierzy twarz na surowym obrazie z kamery i poprawia tylko to, co wyszło "
                                             "poza normę. Tło, filtr i gaszenie boków nie wpływają na pomiar."),
                              box);
    connect(p.autoButton, &QPushButton::clicked, this, [this] {
        // The service is optional, and the recorder may have gone since the button was last
        // enabled.
        if (!recorder_ || !services_.autoPomiar)
            return;
        // The run outlives nothing: its text arrives only while this screen exists.
        services_.autoPomiar(*recorder_, this, [this](const QString& opis) {
            // The text is kept in the view and shown by the refresh, which also brings the sliders
            // to whatever the recorder holds by then.
            autoOpis = opis;
            refreshTunePanel();
        });
    });
    p.calibrateButton = tuneButton(QStringLiteral("lightCalibration"), QStringLiteral("Kalibracja światła"),
                                   Symbol::Lightbulb, gold,
                                   QStringLiteral("Ustawia jasność i barwę Key Lightów pod neutralny kadr (pomiar z "
                                                  "podglądu)"),
                                   box);
    connect(p.calibrateButton, &QPushButton::clicked, this, [this] {
        // The running state is asked again here, since the button's enabled state is only as fresh
        // as the last refresh; a second run must not start over one in progress.
        if (recorder_ && services_.calibration && services_.keyLights && !services_.calibration->running())
            services_.calibration->run(*recorder_, *services_.keyLights);
    });
    p.resetButton = tuneButton(QStringLiteral("resetTune"), QStringLiteral("Domyślne"), Symbol::ArrowCounterclockwise,
                               Qt::white, QStringLiteral("Zeruje wszystkie parametry (obraz bez modyfikacji)"), box);
    connect(p.resetButton, &QPushButton::clicked, this, [this] {
        if (!recorder_)
            return;
        // The tune and the edge fade go back through the same setters the sliders use. The sound
        // delay is left as it is.
        recorder_->setTune(ImageTune::neutral);
        recorder_->setEdgeFade(resetFade());
        SyncLog::log(QStringLiteral("TUNE reset do neutralnych"));
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(p.autoButton);
    buttons->addWidget(p.calibrateButton);
    buttons->addWidget(p.resetButton);
    buttons->addStretch(1);
    // The buttons span both columns, so their width does not push the slider columns apart. Adding
    // the layout also hands it over to the grid.
    grid->addLayout(buttons, 5, 0, 1, 2);

    p.autoText = new QLabel(box);
    p.autoText->setObjectName(QStringLiteral("autoOpis"));
    // The text comes from the service, so characters such as < are shown as they are instead of
    // being read as markup.
    p.autoText->setTextFormat(Qt::PlainText);
    p.autoText->setWordWrap(true);
    QPalette pal = p.autoText->palette();
    pal.setColor(QPalette::WindowText, Look::withAlpha(Qt::white, 0.62));
    p.autoText->setPalette(pal);
    grid->addWidget(p.autoText, 6, 0, 1, 2);
    (void)panel;
}

// Brings every control in line with the recorder. Nothing here is cached except the text of the
// automatic tune, so this must run after any change that should show, including one made by the
// sliders themselves.
void TeleprompterView::refreshTunePanel()
{
    Parts& p = *parts_;
    TakeRecorder* r = recorder_;
    for (const Parts::TuneRow& row : p.tuneRows) {
        const double v = row.read();
        row.slider->display(v);
        row.value->setText(row.text(v));
    }
    // Uses the same 0.001 limit as the text "brak", so the row below is greyed exactly when the
    // strength reads as none. A missing recorder counts as no fade.
    const bool fadeOff = !r || r->edgeFade().strength <= 0.001;
    // The width has no visible effect without a strength, so its row is switched off and dimmed.
    p.bandRow->setEnabled(r && !fadeOff);
    DeskLook::setOpacity(p.bandRow, fadeOff ? 0.4 : 1.0);
    for (const Parts::TuneRow& row : p.tuneRows) {
        // The band row was settled just above; enabling it here would undo that.
        if (row.row != p.bandRow)
            row.row->setEnabled(r != nullptr);
    }

    // The measurement needs a picture, and a null preview image means that none is arriving.
    p.autoButton->setEnabled(r && services_.autoPomiar && !r->previewImage().isNull());
    p.calibrateButton->setEnabled(r && services_.calibration && services_.keyLights
                                  && !services_.calibration->running());
    // Enabled only when there is something to undo: a tune other than neutral or a visible fade. A
    // changed band width alone does not count while the strength is zero.
    p.resetButton->setEnabled(r && !(r->tune() == ImageTune::neutral && r->edgeFade().strength <= 0.001));
    // An empty text hides the label, so the grid gives it no height.
    p.autoText->setVisible(!autoOpis.isEmpty());
    p.autoText->setText(autoOpis);
}
