#pragma once
// The wizard's drawing, apart from its widgets so that a test can paint it into an image.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace WizardPainter {
// A rounded rectangle filled with `fill`, with a border of `borderWidth` drawn inside the shape.
void roundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                const QColor& border = QColor(), double borderWidth = 0);

// The format card's frame shape for a width / height ratio: 92 wide when it is at least 1,
// otherwise 92 high.
inline constexpr double kShapeSide = 92;
QSizeF formatShapeSize(double ratio);

// The preview box: a rounded black ground at 55 %, and the picture on it, upright, as large as
// fits with its proportions kept, its corners rounded alike.
inline constexpr double kPreviewRadius = 8;
QRectF pictureRect(const QSizeF& picture, const QRectF& box);
void previewBox(QPainter& painter, const QRectF& box, const QImage& picture);
} // namespace WizardPainter
