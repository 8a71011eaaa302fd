#pragma once
// The wizard's symbols in the colour of the text beside them. Each comes from the icon theme when
// the theme has it (tinted, so it reads on leather) and is otherwise drawn here, so the wizard
// looks the same on a machine without any icon theme.
#include <QColor>
#include <QPixmap>
#include <QString>

enum class WizardSymbol {
    Refresh,         // changeable later ("arrow.triangle.2.circlepath")
    CheckCircleFill, // a done step, a found screen
    CircleFill,      // a step to come, the current step
    RadioOn,         // the marked row ("largecircle.fill.circle")
    RadioOff,        // an unmarked row ("circle")
    Video,           // a camera
    Mic,             // a microphone
    Display,         // an external screen
    Phone,           // a phone or tablet
    Laptop,          // the strip under the laptop's camera
    Warning,         // "exclamationmark.triangle.fill"
    Antenna,         // the phone output starting
};

namespace WizardSymbols {
// The icon theme's name for the symbol; empty for the marks, which are always drawn.
QString themeName(WizardSymbol symbol);
// The symbol `pixels` wide and high in `colour`, for a screen of `devicePixelRatio`.
QPixmap pixmap(WizardSymbol symbol, const QColor& colour, int pixels, qreal devicePixelRatio = 1.0);
} // namespace WizardSymbols
