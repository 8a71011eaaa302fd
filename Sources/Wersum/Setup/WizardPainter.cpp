/*
 * Paints the wizard's rounded boxes and its camera preview with a painter the caller supplies, and
 * works out their sizes. The two size functions only calculate, and previewBox joins pictureRect
 * with roundedBox. Painter state changed here is saved and restored, so the caller's pen, brush
 * and clip survive.
 */
#include "Setup/WizardPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace WizardPainter {
void roundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                double borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    if (border.isValid() && borderWidth > 0) {
        // Inside the shape: the pen runs half its width in from the edge.
        const double inset = borderWidth / 2;
        QPainterPath edge;
        // With radius 8 and a border of 2 the path lies 1 in with radius 7, so the stroke covers 0
        // to 2 from the edge. A border wider than twice the radius would make the radius negative,
        // hence the max.
        edge.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                            std::max(0.0, radius - inset));
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
    painter.restore();
}

QSizeF formatShapeSize(double ratio)
{
    // Negated so that NaN, like zero and negative ratios, gives the square.
    if (!(ratio > 0))
        return {kShapeSide, kShapeSide};
    if (ratio >= 1)
        return {kShapeSide, kShapeSide / ratio};
    return {kShapeSide * ratio, kShapeSide};
}

QRectF pictureRect(const QSizeF& picture, const QRectF& box)
{
    if (picture.isEmpty() || box.isEmpty())
        return {};
    // A 1920 × 1080 picture in a 400 × 200 box becomes about 355.6 × 200.
    const QSizeF fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

void previewBox(QPainter& painter, const QRectF& box, const QImage& picture)
{
    QColor ground(Qt::black);
    ground.setAlphaF(0.55f);
    roundedBox(painter, box, kPreviewRadius, ground);
    const QRectF target = pictureRect(QSizeF(picture.size()), box);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(target, kPreviewRadius, kPreviewRadius);
    painter.setClipPath(clip);
    painter.drawImage(target, picture);
    painter.restore();
}
} // namespace WizardPainter
