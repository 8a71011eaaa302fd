#pragma once
// The symbols of the prompter screen's desk and preview, drawn in the colour of the control that
// shows them, so they read on leather and on the accent colours whatever icon theme is installed.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace DeskSymbols {
enum class Symbol {
    ChevronLeft,     // back to the scripts
    MicFill,         // start
    StopFill,        // stop
    BackwardEndFill, // rewind
    PinFill,         // keep on top
    Mirror,          // mirrored text
    VideoFill,       // preview switch
    Grid,            // exposure grid
    Gear,            // settings
    Video,           // placeholder: waiting for the picture
    VideoSlash,      // placeholder: preview off
    Warning,         // warning strip
    XMark,           // close
    // The rows and panels of the desk.
    Mic,             // microphone picker
    AspectRatio,     // format picker
    Speedometer,     // frame-rate picker
    Filters,         // filter picker
    Sliders,         // image-tune panel switch
    ArrowClockwise,  // look for cameras again
    ArrowCounterclockwise, // reset the image tune
    Wand,            // automatic tune
    Lightbulb,       // light calibration
    Folder,          // recordings folder
    CheckmarkCircle, // a saved take
    TextWidth,       // column width
    TextSize,        // font size
    Scroll,          // scroll mode
    Hare,            // lead words
    Antenna,         // phone output starting
    PhoneForward,    // send scripts to the phone
};

// Draws `symbol` centred in `box`, as large as fits.
void draw(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);
// An icon of the symbol in `colour`, and in `disabled` when its control is disabled.
QIcon icon(Symbol symbol, const QColor& colour, const QColor& disabled);
} // namespace DeskSymbols
