#pragma once
// The rules that pick the displays the outputs use, apart from any window system: what a display
// is called, which one carries the external prompter, which one is the laptop's own (the strip
// goes under its camera) and where the strip sits on it. facts() reads the connected displays.
#include <QJsonValue>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QScreen;

namespace ScreenRules {
// The target that sends the text to the companion phone app: no display is used then.
inline const QString kApkaIos = QStringLiteral("@apka-ios");

// What the rules know of one connected display.
struct ScreenFacts {
    QString name;      // displayName()
    QString connector; // the window system's output name ("eDP-1", "HDMI-1")
    QRect geometry;    // logical pixels, global coordinates
    bool operator==(const ScreenFacts&) const = default;
};

// The monitor's own name, manufacturer and model from its EDID joined by a blank, when either is
// set; otherwise the connector. The result is outside text: shown as plain text, sanitised for logs.
QString displayName(const QString& manufacturer, const QString& model, const QString& connector);
QString displayName(const QScreen* screen);

// The connected displays in the window system's order.
QList<ScreenFacts> facts();

// The external prompter's display among `names` (in order) for the choice `selected`: none for
// "@apka-ios"; for a name, the first display called exactly that (no fallback); for the empty
// (automatic) choice, the first whose name holds "elgato" or "prompt" in any case.
std::optional<qsizetype> chooseScreen(const QStringList& names, const QString& selected);

// A laptop's own panel: an eDP, LVDS or DSI connector, or a name saying built-in ("built",
// "wbudowany", "retina").
bool isBuiltIn(const ScreenFacts& screen);
// Where the strip goes: the first built-in display, else the primary one, else the first; none
// without displays.
std::optional<qsizetype> stripScreen(const QList<ScreenFacts>& screens, std::optional<qsizetype> primary);

inline constexpr int kStripHeight = 210;
inline constexpr int kStripMaxWidth = 920;
// The strip's place on a display: 60 % of its width (at most 920) by 210, at its top centre.
QRect stripFrame(const QRect& screenGeometry);

// A stored strip frame ({x, y, w, h}, whole numbers, a sane size); none when it is anything else.
std::optional<QRect> frameFromJson(const QJsonValue& value);
QJsonValue frameToJson(const QRect& frame);
// Whether the frame's centre lies on one of the displays (a frame saved on a display since
// removed would open where nobody sees it).
bool centreOnAScreen(const QRect& frame, const QList<ScreenFacts>& screens);
} // namespace ScreenRules
