#include "Prompter/ScriptLayout.h"

#include "Language/Didaskalia.h"
#include "Shell/Look.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <limits>

namespace {
// Fonts are resolved against a fixed 96 dpi device, so a size in logical pixels (the unit of the
// canvas geometry) is the same on every screen and offscreen.
const QPaintDevice& fontDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}
constexpr double kPointsPerPixel = 72.0 / 96.0;

// The text as drawn: every line break becomes a line separator (the one break QTextLayout obeys),
// and the CR of a CR LF pair a zero-width space, so the pair breaks once. The UTF-16 length stays
// that of the script, so the script's cluster index addresses the drawn text too.
QString shownText(const QString& text)
{
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (c == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n')
            shown[i] = QChar(0x200B);
        else if (Grapheme::isLineBreak(c))
            shown[i] = QChar::LineSeparator;
    }
    return shown;
}
} // namespace

ScriptLayout::ScriptLayout() = default;
ScriptLayout::~ScriptLayout() = default;

QFont ScriptLayout::font(double pixelSize, bool monospaced)
{
    QFont f = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    f.setPointSizeF(pixelSize * kPointsPerPixel);
    f.setWeight(QFont::DemiBold);
    return QFont(f, &fontDevice());
}

void ScriptLayout::rebuildIfNeeded(const QString& text, double width, double fontSize)
{
    if (!(width > 0))
        return;
    if (text == cachedText_ && width == cachedWidth_ && fontSize == cachedFontSize_ && monospaced == cachedMono_)
        return;
    cachedText_ = text;
    cachedWidth_ = width;
    cachedFontSize_ = fontSize;
    cachedMono_ = monospaced;
    build();
}

void ScriptLayout::build()
{
    index_ = Grapheme::Index(cachedText_);
    auto layout = std::make_unique<QTextLayout>(shownText(cachedText_), font(cachedFontSize_, cachedMono_),
                                                &fontDevice());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    QList<QTextLayout::FormatRange> formats;
    for (const Didaskalia::Range& r : Didaskalia::zakresy(cachedText_, index_)) {
        QTextLayout::FormatRange range;
        range.start = index_.toUtf16(r.start);
        range.length = index_.toUtf16(r.end) - range.start;
        range.format.setForeground(Look::gold());
        formats.append(range);
    }
    layout->setFormats(formats);

    lineStarts_.clear();
    lineTops_.clear();
    const double spacing = lineSpacing(cachedFontSize_);
    double y = 0;
    double bottom = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(cachedWidth_);
        line.setPosition(QPointF(0, y));
        lineStarts_.push_back(line.textStart());
        lineTops_.push_back(y);
        bottom = y + line.height();
        y = bottom + spacing;
    }
    layout->endLayout();

    layout_ = std::move(layout);
    height_ = bottom;
    ++generation_;
}

double ScriptLayout::lineTopAtUtf16(int pos) const
{
    if (lineStarts_.empty())
        return 0;
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos);
    const std::size_t line = it == lineStarts_.begin() ? 0 : std::size_t(it - lineStarts_.begin()) - 1;
    return lineTops_[line];
}

double ScriptLayout::yOffset(int charIndex) const
{
    if (!layout_ || cachedText_.isEmpty() || index_.count() < 1)
        return 0;
    const int g = std::clamp(charIndex, 0, index_.count() - 1);
    const int pos = std::clamp(index_.toUtf16(g), 0, int(cachedText_.size()) - 1);
    return lineTopAtUtf16(pos);
}

QList<double> ScriptLayout::yOffsety(const QList<int>& charIndices) const
{
    QList<double> tops;
    tops.reserve(charIndices.size());
    for (int i : charIndices)
        tops.append(yOffset(i));
    return tops;
}

void ScriptLayout::draw(QPainter& painter, const QPointF& topLeft, const QRectF& clip) const
{
    if (layout_)
        layout_->draw(&painter, topLeft, {}, clip);
}
