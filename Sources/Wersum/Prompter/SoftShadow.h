#pragma once
// Text over a picture with a soft shadow under it (blurred, without offset), as the countdown and
// the exposure grid's figures are drawn. The blurred shadow of a text is made once and kept (a
// handful of distinct figures ever occur). Main thread only.
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace SoftShadow {
// Draws `text` aligned by `flags` in `box` with the painter's font, in `ink`, over its shadow in
// `shadow` blurred by `radius` points.
void drawText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& ink,
              const QColor& shadow, double radius);
} // namespace SoftShadow
