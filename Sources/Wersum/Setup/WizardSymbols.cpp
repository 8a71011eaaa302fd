/*
 * Turns a symbol and a colour into a square pixmap, from the icon theme where that gives a usable
 * picture and from vector shapes otherwise. pixmap asks themeName for a name and goes on to
 * drawFallback when the name is empty, the theme lacks the icon or its pixmap is null.
 * drawFallback fits the grid of drawUnit into the square. Both ways paint on a transparent surface
 * measured in device pixels.
 */
#include "Setup/WizardSymbols.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace WizardSymbols {
namespace {
// Each symbol is drawn on a 32 × 32 grid, then scaled into its box.
void drawUnit(QPainter& p, WizardSymbol symbol, const QColor& c)
{
    // Widths are in grid units and scale with the painter: in a 16 pixel square this pen is 1.3
    // pixels wide.
    QPen pen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Stroking the outline after the fill rounds the corners and widens the shape by 1.3 units all
    // round.
    auto filled = [&](const QPainterPath& path) {
        p.fillPath(path, c);
        p.drawPath(path);
    };
    // The parts of a filled symbol that stay clear.
    auto clear = [&](auto draw) {
        // Clear mode removes whatever the strokes cover, so the black never shows. The part to cut
        // must already be drawn, and restore brings back normal painting for what follows.
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen cut(Qt::black, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(cut);
        p.setBrush(Qt::black);
        draw();
        p.restore();
    };
    switch (symbol) {
    case WizardSymbol::Refresh: {
        QPainterPath upper;
        // Angles are degrees anticlockwise from three o'clock, and a negative sweep runs
        // clockwise. This arc goes from 160 to 10 and the lower one from -20 to -170, which leaves
        // a gap of 30 degrees on each side near the arrowheads. arcMoveTo keeps a line from the
        // origin out of the path.
        upper.arcMoveTo(QRectF(5, 5, 22, 22), 160);
        upper.arcTo(QRectF(5, 5, 22, 22), 160, -150);
        p.drawPath(upper);
        QPainterPath lower;
        lower.arcMoveTo(QRectF(5, 5, 22, 22), -20);
        lower.arcTo(QRectF(5, 5, 22, 22), -20, -150);
        p.drawPath(lower);
        QPainterPath head1;
        head1.moveTo(27.5, 9);
        head1.lineTo(27.5, 17);
        head1.lineTo(20, 14);
        head1.closeSubpath();
        filled(head1);
        QPainterPath head2;
        head2.moveTo(4.5, 23);
        head2.lineTo(4.5, 15);
        head2.lineTo(12, 18);
        head2.closeSubpath();
        filled(head2);
        break;
    }
    case WizardSymbol::CheckCircleFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        clear([&] { p.drawPolyline(QPolygonF{QPointF(9.5, 16.5), QPointF(14, 21), QPointF(22.5, 11.5)}); });
        break;
    }
    case WizardSymbol::CircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        break;
    case WizardSymbol::RadioOn:
        // The pen reaches 1.2 beyond the rectangle, so the ring's outer edge runs from 2 to 30,
        // the same as the filled circles. RadioOff uses the same ring, so switching the mark does
        // not shift it.
        p.setPen(QPen(c, 2.4));
        p.drawEllipse(QRectF(3.2, 3.2, 25.6, 25.6));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(9, 9, 14, 14));
        break;
    case WizardSymbol::RadioOff:
        p.setPen(QPen(c, 2.4));
        p.drawEllipse(QRectF(3.2, 3.2, 25.6, 25.6));
        break;
    case WizardSymbol::Video: {
        p.drawRoundedRect(QRectF(3, 9, 18, 14), 3, 3);
        QPainterPath lens;
        lens.moveTo(21, 14);
        lens.lineTo(29, 9.5);
        lens.lineTo(29, 22.5);
        lens.lineTo(21, 18);
        lens.closeSubpath();
        p.drawPath(lens);
        break;
    }
    case WizardSymbol::Mic: {
        p.drawRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
        QPainterPath cup;
        cup.moveTo(7, 15);
        // The curve only reaches y = 23.25, not the 26 of its control points, so the stand
        // starting at 24 meets it within the pen's width.
        cup.cubicTo(7, 26, 25, 26, 25, 15);
        p.drawPath(cup);
        p.drawLine(QPointF(16, 24), QPointF(16, 29));
        p.drawLine(QPointF(11, 29), QPointF(21, 29));
        break;
    }
    case WizardSymbol::Display:
        p.drawRoundedRect(QRectF(3, 5, 26, 17), 2, 2);
        p.drawLine(QPointF(16, 22), QPointF(16, 27));
        p.drawLine(QPointF(10, 28), QPointF(22, 28));
        break;
    case WizardSymbol::Phone:
        p.drawRoundedRect(QRectF(9, 3, 14, 26), 3, 3);
        p.drawLine(QPointF(14, 25), QPointF(18, 25));
        break;
    case WizardSymbol::Laptop:
        p.drawRoundedRect(QRectF(6, 6, 20, 14), 2, 2);
        p.drawLine(QPointF(2, 25), QPointF(30, 25));
        p.drawLine(QPointF(6, 20), QPointF(3, 25));
        p.drawLine(QPointF(26, 20), QPointF(29, 25));
        break;
    case WizardSymbol::Warning: {
        QPainterPath tri;
        tri.moveTo(16, 3);
        tri.lineTo(30, 28);
        tri.lineTo(2, 28);
        tri.closeSubpath();
        filled(tri);
        clear([&] {
            p.drawLine(QPointF(16, 11), QPointF(16, 19));
            // The 3.0 pen adds 1.5 to the radius of 0.6, which clears a dot of radius 2.1.
            p.drawEllipse(QPointF(16, 23.5), 0.6, 0.6);
        });
        break;
    }
    case WizardSymbol::Antenna: {
        p.setBrush(c);
        p.drawEllipse(QPointF(16, 14), 2.2, 2.2);
        // The brush must be off again before the arcs, as drawPath would fill each one up to its
        // chord.
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(16, 16), QPointF(16, 29));
        // Two rings of waves around the dot at (16, 14): the left arcs run from 135 to 225
        // degrees, the right ones from 45 down to -45.
        for (const double r : {6.5, 11.5}) {
            QPainterPath left;
            left.arcMoveTo(QRectF(16 - r, 14 - r, 2 * r, 2 * r), 135);
            left.arcTo(QRectF(16 - r, 14 - r, 2 * r, 2 * r), 135, 90);
            p.drawPath(left);
            QPainterPath right;
            right.arcMoveTo(QRectF(16 - r, 14 - r, 2 * r, 2 * r), 45);
            right.arcTo(QRectF(16 - r, 14 - r, 2 * r, 2 * r), 45, -90);
            p.drawPath(right);
        }
        break;
    }
    }
}
} // namespace

QString themeName(WizardSymbol symbol)
{
    switch (symbol) {
    case WizardSymbol::Refresh:
        return QStringLiteral("view-refresh-symbolic");
    case WizardSymbol::CheckCircleFill:
        return QStringLiteral("emblem-ok-symbolic");
    case WizardSymbol::Video:
        return QStringLiteral("camera-video-symbolic");
    case WizardSymbol::Mic:
        return QStringLiteral("audio-input-microphone-symbolic");
    case WizardSymbol::Display:
        return QStringLiteral("video-display-symbolic");
    case WizardSymbol::Phone:
        return QStringLiteral("phone-symbolic");
    case WizardSymbol::Laptop:
        return QStringLiteral("computer-laptop-symbolic");
    case WizardSymbol::Warning:
        return QStringLiteral("dialog-warning-symbolic");
    case WizardSymbol::Antenna:
        return QStringLiteral("network-wireless-symbolic");
    // No theme name for these: the empty result sends pixmap straight to the drawn form.
    case WizardSymbol::CircleFill:
    case WizardSymbol::RadioOn:
    case WizardSymbol::RadioOff:
        break;
    }
    return {};
}

namespace {
// The drawn form, centred in `box` of a transparent surface (the cut-outs clear to transparency).
void drawFallback(QPainter& painter, WizardSymbol symbol, const QRectF& box, const QColor& colour)
{
    // The shorter side decides: a 40 × 20 box gets a 20 wide symbol starting 10 from its left
    // edge.
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved before scaling, because after the scale the offset would count in grid units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 32.0, side / 32.0);
    drawUnit(painter, symbol, colour);
    painter.restore();
}
} // namespace

QPixmap pixmap(WizardSymbol symbol, const QColor& colour, int pixels, qreal devicePixelRatio)
{
    // 12 pixels at a ratio of 1.5 give 18. The lower bound of 1 keeps the pixmap from being null,
    // which could not be painted on.
    const int side = std::max(1, int(std::lround(pixels * devicePixelRatio)));
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        const QPixmap themed = QIcon::fromTheme(name).pixmap(QSize(side, side));
        if (!themed.isNull()) {
            QPainter p(&out);
            // Drawn into the whole square, whatever size the theme delivered.
            p.drawPixmap(out.rect(), themed);
            // Keep the theme's shape, take our colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // The colour is multiplied by the alpha already there: clear pixels stay clear, and
            // soft edges stay soft.
            p.fillRect(out.rect(), colour);
            p.end();
            // Set only after painting; earlier, the painter would count in logical units and
            // out.rect() would be too large. At a ratio of 2 a 32 pixel pixmap then shows as 16.
            out.setDevicePixelRatio(devicePixelRatio);
            return out;
        }
    }
    QPainter p(&out);
    drawFallback(p, symbol, QRectF(0, 0, side, side), colour);
    p.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}
} // namespace WizardSymbols
