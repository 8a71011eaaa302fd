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
    QPen pen(c, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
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
        pen.setWidthF(2.2);
        p.setPen(pen);
        p.drawRect(QRectF(5, 5, 22, 22));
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
        p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tri);
        p.fillPath(tri.subtracted(mark), c);
        break;
    }
    case Symbol::XMark:
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    }
}
} // namespace

void draw(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour)
{
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 32.0, side / 32.0);
    drawUnit(painter, symbol, colour);
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& colour, const QColor& disabled)
{
    auto pixmap = [symbol](const QColor& c) {
        QPixmap pm(64, 64);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        draw(p, symbol, QRectF(4, 4, 56, 56), c);
        return pm;
    };
    QIcon i;
    i.addPixmap(pixmap(colour), QIcon::Normal);
    i.addPixmap(pixmap(colour), QIcon::Active);
    i.addPixmap(pixmap(disabled), QIcon::Disabled);
    return i;
}
} // namespace DeskSymbols
