/*
 * Paints the camera picture with its overlays and decides when the exposure grid exists and runs.
 * refresh() creates, feeds or drops the grid, while the show and hide events start and stop its
 * measuring. On a repaint, state() gathers the current values from the recorder, engine and grid,
 * and the static paintPane() draws them, reusing the scaled picture from cache_ where it can.
 */
#include "Prompter/PreviewPane.h"

#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Prompter/DeskSymbols.h"
#include "Prompter/SoftShadow.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"

#include <QPainter>
#include <QPainterPath>

PreviewPane::PreviewPane(TakeRecorder* recorder, SpeechSync* engine, Clock& clock, Look look, QWidget* parent)
    : QWidget(parent)
    , recorder_(recorder)
    , engine_(engine)
    , clock_(clock)
    , look_(look)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then does not clear the background first, which is sound because paintPane() begins by
    // filling the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    refresh();
}

PreviewPane::~PreviewPane() = default;

PreviewPane::State PreviewPane::state() const
{
    State s;
    if (recorder_) {
        s.previewOn = recorder_->previewOn();
        if (s.previewOn)
            s.image = recorder_->previewImage();
        s.recording = recorder_->isRecording();
    }
    if (engine_)
        s.countdown = engine_->countdown();
    if (grid_)
        s.zones = &grid_->zones();
    return s;
}

void PreviewPane::refresh()
{
    // The grid exists while the full pane shows a picture with "expoGrid" on, and measures only
    // while the pane is on screen.
    const QImage image = recorder_ && recorder_->previewOn() ? recorder_->previewImage() : QImage();
    const bool wanted = look_ == Look::Full && !image.isNull() && SettingsKeys::expoGrid.read();
    if (wanted) {
        if (!grid_) {
            grid_ = std::make_unique<ExposureGrid>(clock_);
            connect(grid_.get(), &ExposureGrid::zonesChanged, this, qOverload<>(&QWidget::update));
        }
        // Comes before start(), which measures immediately. On a grid that is already running, the
        // new picture waits for the next tick.
        grid_->setImage(image);
        // A hidden pane, as during construction, only prepares the grid; showEvent() starts it
        // later.
        if (isVisible())
            grid_->start();
    } else {
        // Destroying the grid also cancels its timer and discards its zones.
        grid_.reset();
    }
    update();
}

void PreviewPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (grid_)
        grid_->start();
}

void PreviewPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (grid_)
        grid_->stop();
}

QString PreviewPane::placeholderText(bool previewOn)
{
    return previewOn ? QStringLiteral("Czekam na obraz z kamery…")
                     : QStringLiteral("Podgląd wyłączony (ikona kamery na pasku)");
}

QRectF PreviewPane::fitted(QSizeF image, const QRectF& frame)
{
    if (image.isEmpty() || frame.isEmpty())
        return {};
    // A 1920 × 1080 picture in an 800 × 600 frame becomes 800 × 450 and sits at y = 75, leaving
    // equal bands above and below.
    const QSizeF size = image.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

namespace {
// The frame the picture is fitted into: the whole area, or beside the text 10 points in from every side.
QRectF pictureFrame(QSizeF size, PreviewPane::Look look)
{
    const QRectF area(QPointF(0, 0), size);
    return look == PreviewPane::Look::Inset ? area.adjusted(10, 10, -10, -10) : area;
}

QImage preparePicture(const QImage& image, const QRectF& target, double pixelRatio)
{
    // Scales to device pixels: a target of 800 × 450 at ratio 2 gives a 1600 × 900 image, and the
    // ratio set on it below makes it draw at 800 × 450 again.
    const QSize pixels = (target.size() * pixelRatio).toSize();
    // Reached when the pane is too small to hold a picture, such as an inset pane no more than 20
    // points wide; the null image then draws nothing.
    if (pixels.isEmpty())
        return {};
    // The target already has the picture's proportions, so ignoring them here only absorbs the
    // rounding to whole pixels.
    QImage scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}
} // namespace

void PreviewPane::paintPane(QPainter& p, QSizeF size, const State& s, Look look, PictureCache* cache)
{
    const QRectF area(QPointF(0, 0), size);
    p.fillRect(area, Qt::black);
    p.setRenderHint(QPainter::Antialiasing);

    if (!s.image.isNull()) {
        const QRectF frame = pictureFrame(size, look);
        const QRectF target = fitted(s.image.size(), frame);
        const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        QImage local;
        const QImage* picture = &local;
        // The look is not part of the comparison, so one cache must serve one look only. The pane
        // meets this because look_ is set at construction and not changed afterwards.
        if (cache && cache->key == s.image.cacheKey() && cache->size == size.toSize() && cache->pixelRatio == ratio) {
            picture = &cache->picture;
        } else {
            local = preparePicture(s.image, target, ratio);
            if (cache)
                *cache = PictureCache{s.image.cacheKey(), size.toSize(), ratio, local};
        }
        p.drawImage(target.topLeft(), *picture);
        if (look == Look::Inset) {
            // The frame's rounded corners (radius 14): on black, cutting them is painting them black.
            QPainterPath rounded;
            rounded.addRoundedRect(frame, 14, 14);
            QPainterPath corners;
            // The rectangle is one unit larger than the frame on every side, so the black also
            // covers the frame's edge.
            corners.addRect(frame.adjusted(-1, -1, 1, 1));
            p.fillPath(corners.subtracted(rounded), Qt::black);
        }
    }
    // Everything below, from the grid to the countdown, belongs to the full look only.
    if (look == Look::Inset)
        return;

    if (!s.image.isNull()) {
        // The grid divides the whole frame, whatever part of it the picture fills.
        if (s.zones)
            ExposureGrid::paint(p, area, *s.zones);
        if (s.recording) {
            p.setPen(QPen(Qt::red, 3));
            p.setBrush(Qt::NoBrush);
            // Half the pen width of 3, which keeps the whole border inside the pane.
            p.drawRect(area.adjusted(1.5, 1.5, -1.5, -1.5));
        }
    } else {
        // The leading :: is needed because inside this class Look means the pane's own enum.
        const QColor symbolInk = ::Look::withAlpha(Qt::white, 0.25);
        const QFont font = ::Look::houseFont(12);
        const QFontMetricsF fm(font);
        const double symbol = 36, gap = 10;
        // Symbol, gap and text line are centred as one block: with a line height of 15 the block
        // is 61, so a pane 361 high starts it at 150.
        const double blockHeight = symbol + gap + fm.height();
        const double top = (size.height() - blockHeight) / 2;
        DeskSymbols::draw(p, s.previewOn ? DeskSymbols::Symbol::Video : DeskSymbols::Symbol::VideoSlash,
                          QRectF((size.width() - symbol * 1.4) / 2, top, symbol * 1.4, symbol), symbolInk);
        p.setFont(font);
        p.setPen(::Look::withAlpha(Qt::white, 0.62));
        p.drawText(QRectF(0, top + symbol + gap, size.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   placeholderText(s.previewOn));
    }

    // Tests whether a countdown is present, not its value, so a 0 would be drawn too. It comes
    // last and lies over both the picture and the placeholder.
    if (s.countdown) {
        QFont digits;
        digits.setPointSizeF(96);
        digits.setWeight(QFont::Bold);
        p.setFont(digits);
        SoftShadow::drawText(p, area, Qt::AlignCenter, QString::number(*s.countdown), ::Look::gold(),
                             ::Look::withAlpha(Qt::black, 0.33), 8);
    }
}

void PreviewPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPane(p, QSizeF(size()), state(), look_, &cache_);
}
