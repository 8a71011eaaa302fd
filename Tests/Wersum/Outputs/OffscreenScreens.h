#pragma once
// Plugs and unplugs the displays of Qt's offscreen platform while a test runs, through the
// platform's own "setConfiguration" function. The platform tells screens apart by name and adds
// the new ones of one call in name order, so a layout is built one display per call; the first
// display of a layout is the primary one.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>

#include <qpa/qplatformnativeinterface.h>

#include <algorithm>

namespace OffscreenScreens {
struct Screen {
    QString name;
    QRect geometry;
};

namespace detail {
using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);

inline SetConfiguration function()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"))
                  : nullptr;
}

inline QList<Screen>& current()
{
    static QList<Screen> screens;
    return screens;
}

inline void apply(const QList<Screen>& screens)
{
    QJsonArray list;
    for (const Screen& s : screens) {
        list.append(QJsonObject{{QStringLiteral("name"), s.name},
                                {QStringLiteral("x"), s.geometry.x()},
                                {QStringLiteral("y"), s.geometry.y()},
                                {QStringLiteral("width"), s.geometry.width()},
                                {QStringLiteral("height"), s.geometry.height()}});
    }
    function()(QJsonObject{{QStringLiteral("screens"), list}}, QGuiApplication::platformNativeInterface());
    current() = screens;
}
} // namespace detail

// Whether this process can plug screens (the offscreen platform with its configuration function).
inline bool available() { return detail::function() != nullptr; }

// Delivers what the changes set going: window-system events and queued calls.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Exactly these displays, in this order.
inline void layout(const QList<Screen>& screens)
{
    const Screen placeholder{QStringLiteral("tekstor-test-placeholder"), QRect(0, 0, 640, 480)};
    QList<Screen> building{placeholder};
    detail::apply(building);
    for (const Screen& s : screens) {
        building.append(s);
        detail::apply(building);
    }
    detail::apply(screens);
    settle();
}

// A display plugged in: it comes last in the platform's order.
inline void plug(const Screen& screen)
{
    QList<Screen> next = detail::current();
    next.append(screen);
    detail::apply(next);
}

inline void unplug(const QString& name)
{
    QList<Screen> next = detail::current();
    next.erase(std::remove_if(next.begin(), next.end(), [&](const Screen& s) { return s.name == name; }), next.end());
    detail::apply(next);
}

// A display's resolution or place changed.
inline void reshape(const QString& name, const QRect& geometry)
{
    QList<Screen> next = detail::current();
    for (Screen& s : next) {
        if (s.name == name)
            s.geometry = geometry;
    }
    detail::apply(next);
}
} // namespace OffscreenScreens
