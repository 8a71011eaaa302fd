/*
 * Paints each symbol as vector strokes and fills in one given colour. draw fits a square into the
 * target box, maps the 32-unit grid onto it and lets drawUnit paint in grid coordinates; icon
 * calls draw on transparent pixmaps to build the states of a QIcon. drawUnit changes the painter's
 * pen, brush and sometimes its transform without putting them back, so it relies on the save and
 * restore around it in draw.
 */
#include "Prompter/DeskSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace DeskSymbols {
namespace {
// Each symbol is drawn on a 32 × 32 grid, then scaled into its box.
void drawUnit(QPainter& p, Symbol symbol, const QColor& c)
{
    // The width is in grid units and scales with the symbol: in a box 64 pixels wide, the stroke
    // is 6 pixels.
    QPen pen(c, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills the path and also strokes it with the current pen, so a solid shape reaches 1.5 units
    // past its path at width 3 and gets rounded corners. Leave that room when placing points near
    // the edge of the grid.
    auto filled = [&](const QPainterPath& path) {
        p.fillPath(path, c);
        p.drawPath(path);
    };
    switch (symbol) {
    case Symbol::ChevronLeft:
        p.drawPolyline(QPolygonF{QPointF(20, 6), QPointF(10, 16), QPointF(20, 26)});
        break;
    case Symbol::MicFill: {
        QPainterPath body;
        body.addRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
        filled(body);
        QPainterPath cup;
        cup.moveTo(7, 15);
        // The control points lie at y 26, but the curve itself only gets down to 23.25, which is
        // why the stem below starts at 24 and still touches it.
        cup.cubicTo(7, 26, 25, 26, 25, 15);
        p.drawPath(cup);
        p.drawLine(QPointF(16, 24), QPointF(16, 29));
        break;
    }
    case Symbol::StopFill: {
        QPainterPath square;
        square.addRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
        filled(square);
        break;
    }
    case Symbol::BackwardEndFill: {
        QPainterPath tri;
        tri.moveTo(25, 7);
        tri.lineTo(11, 16);
        tri.lineTo(25, 25);
        tri.closeSubpath();
        filled(tri);
        p.drawLine(QPointF(7, 7), QPointF(7, 25));
        break;
    }
    case Symbol::PinFill: {
        QPainterPath head;
        head.addRoundedRect(QRectF(10, 3, 12, 13), 3, 3);
        filled(head);
        p.drawLine(QPointF(7, 17), QPointF(25, 17));
        p.drawLine(QPointF(16, 17), QPointF(16, 29));
        break;
    }
    // The right triangle is the left one reflected about x = 16 (12 becomes 20, 3 becomes 29). One
    // is solid and the other an outline, so the two sides can be told apart.
    case Symbol::Mirror: {
        p.drawLine(QPointF(16, 4), QPointF(16, 28));
        QPainterPath left;
        left.moveTo(12, 8);
        left.lineTo(3, 24);
        left.lineTo(12, 24);
        left.closeSubpath();
        filled(left);
        QPainterPath right;
        right.moveTo(20, 8);
        right.lineTo(29, 24);
        right.lineTo(20, 24);
        right.closeSubpath();
        p.drawPath(right);
        break;
    }
    // The three camera symbols share one shape: solid for VideoFill, outlined for the other two,
    // with a diagonal added for VideoSlash.
    case Symbol::VideoFill:
    case Symbol::Video:
    case Symbol::VideoSlash: {
        QPainterPath body;
        body.addRoundedRect(QRectF(3, 9, 18, 14), 3, 3);
        QPainterPath lens;
        lens.moveTo(21, 14);
        lens.lineTo(29, 9);
        lens.lineTo(29, 23);
        lens.lineTo(21, 18);
        lens.closeSubpath();
        if (symbol == Symbol::VideoFill) {
            filled(body);
            filled(lens);
        } else {
            p.drawPath(body);
            p.drawPath(lens);
        }
        if (symbol == Symbol::VideoSlash)
            p.drawLine(QPointF(4, 4), QPointF(28, 28));
        break;
    }
    case Symbol::Grid: {
        // The painter keeps its own copy of the pen, so the new width takes effect only after
        // setPen is called again.
        pen.setWidthF(2.2);
        p.setPen(pen);
        p.drawRect(QRectF(5, 5, 22, 22));
        // Divides the 22-unit frame into thirds, with lines at about 12.33 and 19.67 in both
        // directions.
        for (double t : {5 + 22 / 3.0, 5 + 44 / 3.0}) {
            p.drawLine(QPointF(t, 5), QPointF(t, 27));
            p.drawLine(QPointF(5, t), QPointF(27, t));
        }
        break;
    }
    case Symbol::Gear: {
        QPainterPath teeth;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            // The tooth is defined above the origin, turned in steps of 45 degrees and then moved
            // to the centre. Qt applies the last call to the points first, so swapping translate
            // and rotate would swing the teeth around the grid's corner.
            t.translate(16, 16);
            t.rotate(45.0 * i);
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(-3, -14, 6, 8), 1.5, 1.5);
            teeth.addPath(t.map(tooth));
        }
        QPainterPath ring;
        ring.addEllipse(QPointF(16, 16), 10, 10);
        QPainterPath hole;
        hole.addEllipse(QPointF(16, 16), 4, 4);
        p.setPen(Qt::NoPen);
        // The teeth reach in to radius 6 and overlap the ring of radius 10, so the union is one
        // solid body. The hole is cut out of the path, not painted over, and shows whatever lies
        // behind.
        p.fillPath(teeth.united(ring).subtracted(hole), c);
        break;
    }
    case Symbol::Warning: {
        QPainterPath tri;
        tri.moveTo(16, 3);
        tri.lineTo(30, 28);
        tri.lineTo(2, 28);
        tri.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(14.5, 11, 3, 10), 1.5, 1.5);
        mark.addEllipse(QPointF(16, 24.5), 1.8, 1.8);
        // A thinner pen than the default, to keep the outline away from the mark. The exclamation
        // mark is subtracted from the fill, so the background shows through it.
        p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tri);
        p.fillPath(tri.subtracted(mark), c);
        break;
    }
    case Symbol::XMark:
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    case Symbol::Mic: {
        QPainterPath body;
        body.addRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
        p.drawPath(body);
        QPainterPath cup;
        cup.moveTo(7, 15);
        cup.cubicTo(7, 26, 25, 26, 25, 15);
        p.drawPath(cup);
        p.drawLine(QPointF(16, 24), QPointF(16, 29));
        break;
    }
    case Symbol::AspectRatio:
        p.drawRoundedRect(QRectF(3, 7, 26, 18), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(8, 15), QPointF(8, 11), QPointF(12, 11)});
        p.drawPolyline(QPolygonF{QPointF(24, 17), QPointF(24, 21), QPointF(20, 21)});
        break;
    case Symbol::Speedometer:
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // this is the upper half of a circle centred on (16, 18). The line at y 18 closes it, and
        // the needle starts at that centre.
        p.drawArc(QRectF(3, 5, 26, 26), 0, 180 * 16);
        p.drawLine(QPointF(3, 18), QPointF(29, 18));
        p.drawLine(QPointF(16, 18), QPointF(23, 10));
        break;
    case Symbol::Filters:
        pen.setWidthF(2.2);
        p.setPen(pen);
        p.drawEllipse(QPointF(16, 11), 7, 7);
        p.drawEllipse(QPointF(11, 20), 7, 7);
        p.drawEllipse(QPointF(21, 20), 7, 7);
        break;
    case Symbol::Sliders:
        for (int i = 0; i < 3; ++i) {
            const double y = 8 + 8 * i;
            // Knobs stand at x 10, 20 and 14 from the top row down, uneven so that the rows look
            // like separate settings.
            const double knob = i == 1 ? 20 : (i == 0 ? 10 : 14);
            p.drawLine(QPointF(4, y), QPointF(28, y));
            QPainterPath k;
            k.addEllipse(QPointF(knob, y), 3.2, 3.2);
            filled(k);
        }
        break;
    case Symbol::ArrowClockwise:
    case Symbol::ArrowCounterclockwise: {
        const bool cw = symbol == Symbol::ArrowClockwise;
        // Together the two calls turn x into 32 - x, so the arrow tip at 21 lands on 11 and the
        // same drawing points the other way. The transform stays on the painter until draw
        // restores it.
        if (!cw) { // mirrored
            p.translate(32, 0);
            p.scale(-1, 1);
        }
        // Runs counter-clockwise from 100 to 390 degrees, leaving a gap of 70 degrees at the upper
        // right. The head sits at the 100-degree end and points into that gap.
        p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(14, 1);
        head.lineTo(21, 6);
        head.lineTo(14, 11);
        head.closeSubpath();
        filled(head);
        break;
    }
    case Symbol::Wand: {
        p.drawLine(QPointF(5, 27), QPointF(20, 12));
        QPainterPath star;
        star.moveTo(24, 2);
        star.lineTo(26, 6);
        star.lineTo(30, 8);
        star.lineTo(26, 10);
        star.lineTo(24, 14);
        star.lineTo(22, 10);
        star.lineTo(18, 8);
        star.lineTo(22, 6);
        star.closeSubpath();
        filled(star);
        break;
    }
    case Symbol::Lightbulb: {
        QPainterPath bulb;
        bulb.moveTo(12, 21);
        // Two mirrored curves meet at the top (16, 3); closing the path draws the flat base from x
        // 20 back to 12.
        bulb.cubicTo(4, 15, 7, 3, 16, 3);
        bulb.cubicTo(25, 3, 28, 15, 20, 21);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(12, 25), QPointF(20, 25));
        p.drawLine(QPointF(13, 29), QPointF(19, 29));
        break;
    }
    case Symbol::Folder: {
        QPainterPath f;
        f.moveTo(3, 8);
        f.lineTo(12, 8);
        f.lineTo(15, 11);
        f.lineTo(29, 11);
        f.lineTo(29, 26);
        f.lineTo(3, 26);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case Symbol::CheckmarkCircle: {
        QPainterPath disc;
        disc.addEllipse(QPointF(16, 16), 13, 13);
        p.setPen(Qt::NoPen);
        p.fillPath(disc, c);
        // Always black, whatever colour is asked for, because a tick in the disc's own colour
        // would not be visible.
        p.setPen(QPen(Qt::black, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(10, 16), QPointF(14.5, 21), QPointF(22, 11)});
        break;
    }
    case Symbol::TextWidth:
        p.drawLine(QPointF(3, 16), QPointF(29, 16));
        p.drawPolyline(QPolygonF{QPointF(7, 12), QPointF(3, 16), QPointF(7, 20)});
        p.drawPolyline(QPolygonF{QPointF(25, 12), QPointF(29, 16), QPointF(25, 20)});
        p.drawLine(QPointF(11, 6), QPointF(21, 6));
        p.drawLine(QPointF(11, 26), QPointF(21, 26));
        break;
    case Symbol::TextSize:
        // The large and the small letter shape share the baseline at y 27, so only their height
        // differs.
        p.drawPolyline(QPolygonF{QPointF(3, 27), QPointF(11, 6), QPointF(19, 27)});
        p.drawLine(QPointF(6, 20), QPointF(16, 20));
        p.drawPolyline(QPolygonF{QPointF(19, 27), QPointF(24, 15), QPointF(29, 27)});
        break;
    case Symbol::Scroll:
        p.drawRoundedRect(QRectF(7, 3, 18, 26), 3, 3);
        p.drawLine(QPointF(11, 10), QPointF(21, 10));
        p.drawLine(QPointF(11, 16), QPointF(21, 16));
        p.drawLine(QPointF(11, 22), QPointF(18, 22));
        break;
    case Symbol::Hare: {
        QPainterPath body;
        body.addEllipse(QRectF(6, 14, 18, 12));
        filled(body);
        p.drawLine(QPointF(20, 15), QPointF(24, 3));
        p.drawLine(QPointF(22, 16), QPointF(29, 6));
        p.drawLine(QPointF(8, 26), QPointF(4, 29));
        break;
    }
    case Symbol::Antenna:
        p.drawLine(QPointF(16, 14), QPointF(16, 29));
        // All four arcs are centred on (16, 14), the top of the mast: 90 degrees to the left and
        // to the right, at radius 7 and again at 13.
        p.drawArc(QRectF(9, 7, 14, 14), 135 * 16, 90 * 16);
        p.drawArc(QRectF(9, 7, 14, 14), -45 * 16, 90 * 16);
        p.drawArc(QRectF(3, 1, 26, 26), 135 * 16, 90 * 16);
        p.drawArc(QRectF(3, 1, 26, 26), -45 * 16, 90 * 16);
        break;
    case Symbol::PhoneForward:
        p.drawRoundedRect(QRectF(4, 3, 13, 26), 3, 3);
        p.drawLine(QPointF(20, 16), QPointF(30, 16));
        p.drawPolyline(QPolygonF{QPointF(26, 12), QPointF(30, 16), QPointF(26, 20)});
        break;
    }
}
} // namespace

void draw(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour)
{
    const double side = std::min(box.width(), box.height());
    // An empty or inverted box draws nothing and leaves the painter untouched.
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves to the corner of the centred square before scaling, so the offset is in the caller's
    // units. A 100 by 40 box at the origin gives side 40, offset (30, 0) and scale 1.25.
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 32.0, side / 32.0);
    drawUnit(painter, symbol, colour);
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& colour, const QColor& disabled)
{
    auto pixmap = [symbol](const QColor& c) {
        QPixmap pm(64, 64);
        // A new pixmap has undefined content, so it must be cleared before a symbol with
        // see-through parts is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // The margin of 4 pixels leaves a box of 56, a scale of 1.75, with room for strokes that
        // reach past the grid.
        draw(p, symbol, QRectF(4, 4, 56, 56), c);
        return pm;
    };
    QIcon i;
    i.addPixmap(pixmap(colour), QIcon::Normal);
    // The same picture as Normal, so the symbol keeps its colour while the pointer is over the
    // control.
    i.addPixmap(pixmap(colour), QIcon::Active);
    i.addPixmap(pixmap(disabled), QIcon::Disabled);
    return i;
}
} // namespace DeskSymbols
