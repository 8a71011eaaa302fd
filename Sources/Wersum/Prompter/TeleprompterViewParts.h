#pragma once
// The controls of the desk's rows and panels, shared by the prompter screen's sources (not by
// anyone else: tests find the controls by their object names).
#include "Picture/AspectRatio.h"
#include "Picture/FilterKind.h"
#include "Prompter/DeskSlider.h"
#include "Prompter/DeskSymbols.h"
#include "Prompter/Dropdown.h"
#include "Prompter/TeleprompterView.h"

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

class LevelMeter;
class MicPicker;
class QCheckBox;
class QLabel;
class QSpinBox;
class QToolButton;
class QPushButton;

struct TeleprompterView::Parts {
    // Hardware row.
    QWidget* cameraGroup = nullptr;
    Dropdown<QString>* camera = nullptr;
    QToolButton* rescan = nullptr;
    QWidget* micGroup = nullptr;
    MicPicker* mic = nullptr;
    LevelMeter* meter = nullptr;
    QWidget* formatGroup = nullptr;
    Dropdown<AspectRatio>* format = nullptr;
    QWidget* rateGroup = nullptr;
    Dropdown<int>* rate = nullptr;
    QWidget* filterGroup = nullptr;
    Dropdown<FilterKind>* filter = nullptr;
    QToolButton* tuneSwitch = nullptr;
    QColor tuneTint;

    // Reading-mode row.
    DeskSlider* width = nullptr;
    DeskSlider* font = nullptr;
    QWidget* modeGroup = nullptr;
    Dropdown<QString>* mode = nullptr;
    QWidget* tempoGroup = nullptr;
    DeskSlider* tempo = nullptr;
    QLabel* tempoText = nullptr;
    QWidget* leadGroup = nullptr;
    QSpinBox* lead = nullptr;
    QLabel* pace = nullptr;

    // Settings panel.
    Dropdown<QString>* target = nullptr;
    QLabel* folderName = nullptr;
    QPushButton* folderButton = nullptr;
    QCheckBox* voiceCommands = nullptr;
    QCheckBox* glassMirror = nullptr;
    QCheckBox* hideWindows = nullptr;
    QCheckBox* enhance = nullptr;
    QWidget* webBlock = nullptr;
    QWidget* addressRow = nullptr;
    QLabel* address = nullptr;
    QPushButton* qrButton = nullptr;
    QLabel* devices = nullptr;
    QWidget* qrRow = nullptr;
    QLabel* qr = nullptr;
    QLabel* qrHint = nullptr;
    QString qrText; // what the shown code holds
    QWidget* noticeRow = nullptr;
    QLabel* noticeIcon = nullptr;
    QLabel* notice = nullptr;
    QWidget* sendRow = nullptr;
    QPushButton* send = nullptr;
    QLabel* sent = nullptr;
    QWidget* takeRow = nullptr;
    QLabel* takeName = nullptr;
    QPushButton* showTake = nullptr;

    // Image-tune panel.
    struct TuneRow {
        QWidget* row = nullptr;
        DeskSlider* slider = nullptr;
        QLabel* value = nullptr;
        std::function<double()> read;
        std::function<QString(double)> text;
    };
    std::vector<TuneRow> tuneRows;
    QWidget* bandRow = nullptr;
    QPushButton* autoButton = nullptr;
    QPushButton* calibrateButton = nullptr;
    QPushButton* resetButton = nullptr;
    QLabel* autoText = nullptr;
};

namespace DeskLook {
QColor orange();
QColor green();
QString rgba(const QColor& c);
// Draws `w` at `opacity` (1: as it is, with no effect left on it).
void setOpacity(QWidget* w, double opacity);
double opacity(const QWidget* w);
// A symbol in the caption size, white at 60 %, as the rows put before their controls.
QLabel* rowIcon(DeskSymbols::Symbol symbol, QWidget* parent, const QColor& colour = QColor(255, 255, 255, 153));
// An item group: a row of widgets 6 pt apart, vertically centred.
QWidget* group(const QString& name, const QList<QWidget*>& items, QWidget* parent);
// A plain, flat button in `colour` at `pointSize`.
QPushButton* plainButton(const QString& label, double pointSize, const QColor& colour, QWidget* parent);
} // namespace DeskLook
