/*
 * Draws a text over its own blurred shadow. drawText() fetches the text's blurred alpha mask from
 * a cache, or has blurredCoverage() paint it and run boxBlur() over it, then tints the mask,
 * places it round the text's box and draws the sharp text on top. Masks are measured in device
 * pixels while the painter works in logical units, so each size and offset is converted by the
 * device pixel ratio.
 */
#include "Prompter/SoftShadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace SoftShadow {
namespace {
// One pass of a box blur of the alpha channel along rows (horizontal) or columns.
void boxBlur(QImage& image, int r, bool horizontal)
{
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& {
            const int x = horizontal ? i : l, y = horizontal ? l : i;
            return image.scanLine(y)[x];
        };
        // The line is copied first because the window still subtracts original values at positions
        // already overwritten.
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        // Samples beyond either end count as 0 while the divisor stays 2r + 1, so the shadow fades
        // out towards the mask's edge.
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / (2 * r + 1));
            const int out = i - r, in = i + r + 1;
            sum -= (out >= 0) ? line[size_t(out)] : 0;
            sum += (in < length) ? line[size_t(in)] : 0;
        }
    }
}

// The shadow's shape: the text's coverage, blurred (three box passes come close to a Gaussian).
QImage blurredCoverage(const QString& text, const QFont& font, double radius, double ratio)
{
    const QFontMetricsF fm(font);
    const QRectF bounds = fm.boundingRect(text);
    // The blur needs room to spread: radius 3 at ratio 2 gives 14 pixels on each side, while the
    // three passes with r = 2 reach only 6.
    const int pad = int(std::ceil(radius * 2 * ratio)) + 2;
    QImage mask(int(std::ceil(bounds.width() * ratio)) + 2 * pad, int(std::ceil(bounds.height() * ratio)) + 2 * pad,
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.scale(ratio, ratio);
        p.setFont(font);
        p.setPen(Qt::black);
        // drawText() takes the baseline, and bounds.top() is normally negative; subtracting it
        // puts the box's top left at exactly `pad` pixels.
        p.drawText(QPointF(pad / ratio - bounds.left(), pad / ratio - bounds.top()), text);
    }
    const int r = std::max(1, int(std::lround(radius * ratio / 3)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, r, true);
        boxBlur(mask, r, false);
    }
    mask.setOffset(QPoint(pad, pad)); // where the text's bounding box starts inside the mask
    return mask;
}
} // namespace

void drawText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& ink,
              const QColor& shadow, double radius)
{
    const QFont font = painter.font();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    static QCache<QString, QImage> cache(64);
    // Colours are left out of the key because the mask holds coverage only and is tinted anew on
    // every call.
    const QString key
        = text + u'\x1f' + font.key() + u'\x1f' + QString::number(radius) + u'\x1f' + QString::number(ratio);
    QImage* mask = cache.object(key);
    if (!mask) {
        mask = new QImage(blurredCoverage(text, font, radius, ratio));
        // The cache owns the mask and counts each as 1, so it keeps up to 64.
        cache.insert(key, mask);
    }
    // Where the text itself goes, then its shadow around the same bounding box.
    const QRectF textRect = painter.boundingRect(box, flags, text);
    const QFontMetricsF fm(font);
    const QRectF tight = fm.boundingRect(text);
    const QPointF origin(textRect.left() + (textRect.width() - fm.horizontalAdvance(text)) / 2 + tight.left(),
                         textRect.top() + fm.ascent() + tight.top());
    QImage tinted(mask->size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(shadow);
    {
        QPainter t(&tinted);
        // DestinationIn keeps the flat shadow colour only as far as the mask's alpha allows.
        t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        t.drawImage(0, 0, *mask);
    }
    // Set after the tinting, which works pixel for pixel; from here the picture draws at its
    // logical size.
    tinted.setDevicePixelRatio(ratio);
    painter.drawImage(origin - QPointF(mask->offset()) / ratio, tinted);
    painter.save();
    painter.setPen(ink);
    painter.drawText(box, flags, text);
    painter.restore();
}
} // namespace SoftShadow
