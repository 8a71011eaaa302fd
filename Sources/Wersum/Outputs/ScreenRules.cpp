/*
 * Turns the connected displays into plain values and applies the naming, selection and placement
 * rules to those. A chosen display comes back as an index into the list passed in, so it holds
 * just as long as that list does. Frames travel to JSON and back; reading checks type, wholeness
 * and size, while whether the frame still lies on a display is a separate question for the caller
 * to ask.
 */
#include "Outputs/ScreenRules.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ScreenRules {

QString displayName(const QString& manufacturer, const QString& model, const QString& connector)
{
    const QString m = manufacturer.trimmed();
    const QString mo = model.trimmed();
    if (m.isEmpty() && mo.isEmpty())
        return connector;
    if (m.isEmpty() || mo.isEmpty())
        return m.isEmpty() ? mo : m;
    return m + u' ' + mo;
}

QString displayName(const QScreen* screen)
{
    return screen ? displayName(screen->manufacturer(), screen->model(), screen->name()) : QString();
}

QList<ScreenFacts> facts()
{
    QList<ScreenFacts> out;
    // Keeps the order of screens(), so an index found in these facts also fits the list of QScreen
    // pointers.
    for (const QScreen* s : QGuiApplication::screens())
        out.append({displayName(s), s->name(), s->geometry()});
    return out;
}

std::optional<qsizetype> chooseScreen(const QStringList& names, const QString& selected)
{
    if (selected == kApkaIos)
        return std::nullopt;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A named choice skips the keyword test for each display, so a missing "HDMI-1" yields
        // none even with a prompter connected.
        if (!selected.isEmpty()) {
            if (names[i] == selected)
                return i;
            continue;
        }
        const QString lower = names[i].toLower();
        if (lower.contains(u"elgato") || lower.contains(u"prompt"))
            return i;
    }
    return std::nullopt;
}

bool isBuiltIn(const ScreenFacts& screen)
{
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (screen.connector.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    const QString lower = screen.name.toLower();
    return lower.contains(u"built") || lower.contains(u"wbudowany") || lower.contains(u"retina");
}

std::optional<qsizetype> stripScreen(const QList<ScreenFacts>& screens, std::optional<qsizetype> primary)
{
    const auto builtIn = std::find_if(screens.begin(), screens.end(), isBuiltIn);
    if (builtIn != screens.end())
        return builtIn - screens.begin();
    // The index comes from the caller, so one outside the list falls through to the first display.
    if (primary && *primary >= 0 && *primary < screens.size())
        return primary;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QRect stripFrame(const QRect& screen)
{
    // On a display 1440 wide at x 0 the strip is 864 wide and starts at 288; at 1920 the 1152 is
    // cut to 920 and it starts at 500.
    const int width = std::min(int(std::lround(0.6 * screen.width())), kStripMaxWidth);
    return QRect(screen.x() + (screen.width() - width) / 2, screen.y(), width, kStripHeight);
}

std::optional<QRect> frameFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // Whole numbers within reach of any desktop; anything else is not a frame we saved.
    constexpr double kReach = 1'000'000;
    int v[4] = {};
    const char* names[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue n = o.value(QLatin1String(names[i]));
        if (!n.isDouble())
            return std::nullopt;
        const double d = n.toDouble();
        // This must come before the cast below: converting a double outside the range of int is
        // undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > kReach)
            return std::nullopt;
        v[i] = int(d);
    }
    // Width and height are held to tighter bounds than x and y, which may be negative on a display
    // left of or above the origin.
    if (v[2] < 1 || v[3] < 1 || v[2] > 20'000 || v[3] > 20'000)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

QJsonValue frameToJson(const QRect& frame)
{
    return QJsonObject{{QStringLiteral("x"), frame.x()},
                       {QStringLiteral("y"), frame.y()},
                       {QStringLiteral("w"), frame.width()},
                       {QStringLiteral("h"), frame.height()}};
}

bool centreOnAScreen(const QRect& frame, const QList<ScreenFacts>& screens)
{
    const QPoint c = frame.center();
    return std::any_of(screens.begin(), screens.end(), [c](const ScreenFacts& s) { return s.geometry.contains(c); });
}
} // namespace ScreenRules
