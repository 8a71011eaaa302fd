#include "Prompter/ScriptLayout.h"

#include "Base/LineBreaks.h"
#include "Language/Didaskalia.h"
#include "Shell/Look.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextOption>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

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

// What a layout is built from; the same inputs always give the same lines. Plain values only:
// the painting thread makes its own font and formats from them, as Qt's font and format objects
// keep caches that two threads must not share.
struct ScriptLayout::Inputs {
    QString shown;
    double fontSize = 0;
    bool monospaced = false;
    std::vector<std::pair<int, int>> gold; // UTF-16 start and length of each stage direction
    double width = 0;
    double spacing = 0;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
};

struct ScriptLayout::Built {
    std::unique_ptr<QTextLayout> layout;
    std::vector<int> starts;
    std::vector<double> tops;
    std::vector<double> heights;
    double height = 0;
};

ScriptLayout::Built ScriptLayout::layOut(const Inputs& in)
{
    Built b;
    b.layout = std::make_unique<QTextLayout>(in.shown, font(in.fontSize, in.monospaced), &fontDevice());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(in.wrap);
    b.layout->setTextOption(option);
    b.layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : in.gold) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(Look::gold());
        formats.append(range);
    }
    b.layout->setFormats(formats);
    double y = 0;
    b.layout->beginLayout();
    for (QTextLine line = b.layout->createLine(); line.isValid(); line = b.layout->createLine()) {
        line.setLineWidth(in.width);
        line.setPosition(QPointF(0, y));
        b.starts.push_back(line.textStart());
        b.tops.push_back(y);
        b.heights.push_back(line.height());
        b.height = y + line.height();
        y = b.height + in.spacing;
    }
    b.layout->endLayout();
    return b;
}

// One line drawn on its own transparent picture, `pad` wider on every side for glyphs that reach
// past the line's box.
static QImage paintLine(const QTextLayout& layout, int line, double top, double height, double width, double pad,
                        QColor ink, qreal ratio)
{
    const QSizeF box(width + 2 * pad, height + 2 * pad);
    QImage image(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ink);
    layout.lineAt(line).draw(&p, QPointF(pad, pad - top));
    return image;
}

// Paints the lines about to come into view on a thread of its own, from its own copy of the
// layout (a QTextLayout is used by one thread only), so that a frame seldom has to draw a new
// line itself. Jobs run one at a time.
class ScriptLayout::LinePainter {
public:
    LinePainter() { pool_.setMaxThreadCount(1); }
    ~LinePainter()
    {
        pool_.clear();
        pool_.waitForDone();
    }

    // New inputs or a new look: what was painted or asked for before is dropped.
    void reset(quint64 generation, const Inputs& inputs, QColor ink, qreal ratio, double pad)
    {
        std::lock_guard lock(m_);
        ++key_;
        generation_ = generation;
        inputs_ = inputs;
        ink_ = ink;
        ratio_ = ratio;
        pad_ = pad;
        queued_.clear();
        done_.clear();
    }

    void request(int line)
    {
        {
            std::lock_guard lock(m_);
            if (queued_.count(line) || done_.count(line))
                return;
            queued_.insert(line);
        }
        pool_.start([this, line] { run(line); });
    }

    // The pictures finished since the last call.
    std::map<int, QImage> collect()
    {
        std::lock_guard lock(m_);
        return std::exchange(done_, {});
    }

    void wait() { pool_.waitForDone(); }

private:
    void run(int line)
    {
        Inputs inputs;
        QColor ink;
        qreal ratio;
        double pad;
        quint64 key, generation;
        {
            std::lock_guard lock(m_);
            if (!queued_.count(line))
                return; // dropped by a reset
            inputs = inputs_;
            ink = ink_;
            ratio = ratio_;
            pad = pad_;
            key = key_;
            generation = generation_;
        }
        if (builtGeneration_ != generation || !built_.layout) {
            built_ = layOut(inputs);
            builtGeneration_ = generation;
        }
        QImage image;
        if (line >= 0 && line < int(built_.tops.size()))
            image = paintLine(*built_.layout, line, built_.tops[line], built_.heights[line], inputs.width, pad, ink,
                              ratio);
        std::lock_guard lock(m_);
        if (key == key_ && queued_.erase(line) && !image.isNull())
            done_[line] = std::move(image);
    }

    std::mutex m_;
    // Guarded by m_.
    quint64 key_ = 0;
    quint64 generation_ = 0;
    Inputs inputs_;
    QColor ink_;
    qreal ratio_ = 1;
    double pad_ = 0;
    std::set<int> queued_;
    std::map<int, QImage> done_;
    // The painting thread's own.
    Built built_;
    quint64 builtGeneration_ = 0;
    // Last, so that it is gone (its jobs finished) before the rest.
    QThreadPool pool_;
};

ScriptLayout::ScriptLayout()
    : ahead_(std::make_unique<LinePainter>())
{
}

ScriptLayout::~ScriptLayout() = default;

QFont ScriptLayout::font(double pixelSize, bool monospaced)
{
    // Asked once (on the main thread, by the first build); the painting thread only reads them.
    static const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    static const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont f(monospaced ? fixed : general);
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
    auto inputs = std::make_unique<Inputs>();
    inputs->shown = shownText(cachedText_);
    inputs->fontSize = cachedFontSize_;
    inputs->monospaced = cachedMono_;
    inputs->width = cachedWidth_;
    inputs->spacing = lineSpacing(cachedFontSize_);
    // A received text of one endless "word" would cost minutes looking for its end on every line.
    inputs->wrap = LineBreaks::needsBreakAnywhere(inputs->shown) ? QTextOption::WrapAnywhere
                                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere;
    for (const Didaskalia::Range& r : Didaskalia::zakresy(cachedText_, index_)) {
        const int start = index_.toUtf16(r.start);
        inputs->gold.emplace_back(start, index_.toUtf16(r.end) - start);
    }
    Built built = layOut(*inputs);
    layout_ = std::move(built.layout);
    lineStarts_ = std::move(built.starts);
    lineTops_ = std::move(built.tops);
    lineHeights_ = std::move(built.heights);
    height_ = built.height;
    wrapMode_ = inputs->wrap;
    inputs_ = std::move(inputs);
    ++generation_;
}

void ScriptLayout::waitForLinesAhead() const { ahead_->wait(); }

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
    if (!layout_ || lineTops_.empty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor ink = painter.pen().color();
    const double pad = std::ceil(0.3 * cachedFontSize_);
    if (picturesGeneration_ != generation_ || picturesPen_ != ink.rgba() || picturesRatio_ != ratio) {
        pictures_.clear();
        picturesGeneration_ = generation_;
        picturesPen_ = ink.rgba();
        picturesRatio_ = ratio;
        ahead_->reset(generation_, *inputs_, ink, ratio, pad);
    }
    for (auto& [line, image] : ahead_->collect())
        pictures_[line] = std::move(image);

    // The lines crossing the clip, in the text's own coordinates.
    const double from = clip.top() - topLeft.y();
    const double to = clip.bottom() - topLeft.y();
    const int lines = int(lineTops_.size());
    const auto after = std::upper_bound(lineTops_.begin(), lineTops_.end(), from);
    int first = after == lineTops_.begin() ? 0 : int(after - lineTops_.begin()) - 1;
    if (lineTops_[first] + lineHeights_[first] < from)
        ++first;
    int last = first - 1;
    while (last + 1 < lines && lineTops_[last + 1] <= to)
        ++last;

    for (int i = first; i <= last; ++i) {
        auto it = pictures_.find(i);
        if (it == pictures_.end())
            it = pictures_
                     .emplace(i, paintLine(*layout_, i, lineTops_[i], lineHeights_[i], cachedWidth_, pad, ink, ratio))
                     .first;
        painter.drawImage(QPointF(topLeft.x() - pad, topLeft.y() + lineTops_[i] - pad), it->second);
    }

    // Keep what is in view and a few lines either side; have the next ones painted meanwhile.
    constexpr int kAhead = 3;
    constexpr int kBehind = 2;
    for (auto it = pictures_.begin(); it != pictures_.end();)
        it = (it->first < first - kBehind - 1 || it->first > last + kAhead + 1) ? pictures_.erase(it) : std::next(it);
    for (int i = last + 1; i <= std::min(last + kAhead, lines - 1); ++i)
        if (!pictures_.count(i))
            ahead_->request(i);
    for (int i = std::max(first - kBehind, 0); i < first; ++i)
        if (!pictures_.count(i))
            ahead_->request(i);
}
