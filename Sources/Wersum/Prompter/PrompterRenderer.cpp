/*
 * Works out how far up the text must move for the line being read to meet the reading line, then
 * draws one frame with that shift. paint asks offsetNow, which takes the goal from targetOffset
 * and, outside tempo mode, blends towards it from the offset last drawn. offsetNow records what it
 * returns, so calling it counts as showing a frame.
 */
#include "Prompter/PrompterRenderer.h"

#include "Base/Clock.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

PrompterOptions PrompterOptions::local(bool mirrored, double readingAreaWidth)
{
    // A reading area of 1200 gives a basis of 600, so a font scale of 0.045 makes 27-pixel text
    // whatever the canvas width.
    return {mirrored, 0.5, 0.92, readingAreaWidth / 2};
}

PrompterOptions PrompterOptions::strip() { return {false, 0.3, std::nullopt, std::nullopt}; }

PrompterOptions PrompterOptions::external(bool mirrored)
{
    return {mirrored, 0.5, std::nullopt, std::nullopt};
}

PrompterRenderer::PrompterRenderer(SpeechSync* engine, Clock& clock, Options options)
    : engine_(engine)
    , clock_(clock)
    , options_(options)
    , curve_(QEasingCurve::BezierSpline)
{
    // The usual ease-out: fast at first, settling gently.
    curve_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    reloadSettings();
}

void PrompterRenderer::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // The hash stands for the text in the track key; the layout compares the text itself.
    textHash_ = qHash(text_);
}

void PrompterRenderer::reloadSettings()
{
    fontScale_ = SettingsKeys::fontScale.read();
    textWidthFrac_ = SettingsKeys::textWidthFrac.read();
    tempoMode_ = SettingsKeys::trybPrzewijania.read() == SettingsKeys::trybTempo;
}

PrompterRenderer::Geometry PrompterRenderer::geometry(QSizeF size, const Options& options, double fontScale,
                                                      double textWidthFrac)
{
    Geometry g;
    g.lineY = size.height() * options.readingLineFrac;
    g.fontSize = std::max(options.fontBasis.value_or(size.width()) * fontScale, kMinFontSize);
    g.column = std::max(size.width() * options.wrapFracOverride.value_or(textWidthFrac), kMinColumn);
    return g;
}

PrompterRenderer::Geometry PrompterRenderer::geometry(QSizeF size) const
{
    return geometry(size, options_, fontScale_, textWidthFrac_);
}

// Needs a live engine and a layout already rebuilt for g; targetOffset sees to both.
double PrompterRenderer::tempoOffset(const Geometry& g)
{
    const SpeechSync& engine = *engine_;
    const QList<int>& starts = engine.matcher().startChar();
    const TrackKey key{textHash_, g.column, g.fontSize, starts.size()};
    // The default key has a column of -1, which no geometry yields, so the first call builds the
    // track.
    if (!(key == trackKey_)) {
        trackKey_ = key;
        track_ = TempoTor(engine.tempo().czasy, layout_.yOffsety(starts), layout_.height());
    }
    const double position = engine.tempo().pozycja(clock_.now());
    return track_.wysokosc(position) - 1.35 * g.fontSize - g.lineY;
}

double PrompterRenderer::targetOffset(QSizeF size)
{
    const Geometry g = geometry(size);
    // Must come before any height is read, and paint relies on it too before drawing the layout.
    layout_.rebuildIfNeeded(text_, g.column, g.fontSize);
    if (!engine_)
        return layout_.yOffset(0) - g.lineY;
    if (tempoMode_)
        return tempoOffset(g);
    // At the start of the text the height is 0, so a line at 400 gives -400 and the first row is
    // drawn 400 down.
    return layout_.yOffset(engine_->charIndex()) - g.lineY;
}

double PrompterRenderer::offsetNow(QSizeF size)
{
    const double target = targetOffset(size);
    const double now = clock_.now();
    const int charIndex = engine_ ? engine_->charIndex() : 0;
    if (tempoMode_) {
        // Only a changed character index starts a move, and never on the first frame; a resize
        // alone jumps to its new place. A change during a move starts again from the offset last
        // drawn, so the text doesn't jump.
        easing_ = false; // the frame timer already moves it every frame
    } else if (shownOnce_ && charIndex != shownCharIndex_) {
        easing_ = true;
        easeFrom_ = shownOffset_;
        easeStart_ = now;
    }
    // Kept up in tempo mode too, so going back to voice mode doesn't ease over an old change.
    shownCharIndex_ = charIndex;

    double offset = target;
    if (easing_) {
        const double progress = (now - easeStart_) / kEaseSeconds;
        // Halfway, at 0.11 s, the curve gives about 0.68, so a move from 100 to 200 stands near
        // 168. A clock that went backwards ends the move at its target.
        if (progress >= 1 || progress < 0)
            easing_ = false;
        else
            offset = easeFrom_ + (target - easeFrom_) * curve_.valueForProgress(progress);
    }
    shownOnce_ = true;
    shownOffset_ = offset;
    return offset;
}

namespace {
// A font of `pixels` logical pixels on the painter's device.
QFont pixelFont(const QPainter& painter, double pixels, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // Points depend on the device: 100 pixels are 75 points at 96 dpi.
    f.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96));
    f.setWeight(weight);
    return f;
}
} // namespace

void PrompterRenderer::paint(QPainter& painter, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    // Written as negations so that a NaN size is turned away too.
    if (!(w > 0) || !(h > 0))
        return;
    const Geometry g = geometry(size);
    const double offset = offsetNow(size);
    const QRectF bounds(0, 0, w, h);

    painter.save();
    painter.setClipRect(bounds);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Maps x to w - x, so the centred column keeps its place while its letters flip.
    if (options_.mirrored) {
        painter.translate(w, 0);
        painter.scale(-1, 1);
    }

    // Reading band.
    const double bandWidth = g.column + 0.03 * w;
    QPainterPath band;
    band.addRoundedRect(QRectF((w - bandWidth) / 2, g.lineY - 0.15 * g.fontSize, bandWidth, 1.5 * g.fontSize), 6, 6);
    painter.fillPath(band, QColor::fromRgbF(1, 1, 1, 0.07f));

    // The text.
    painter.setPen(Qt::white);
    layout_.draw(painter, QPointF((w - g.column) / 2, -offset), bounds);

    // Veil over what was read, then the reading rule.
    const double veil = g.lineY - 0.2 * g.fontSize;
    // Drawn after the text, so it dims it. It ends 0.2 font sizes above the line, just clear of
    // the band, and is left out when that is off the top.
    if (veil > 0)
        painter.fillRect(QRectF(0, 0, w, veil), QColor::fromRgbF(0, 0, 0, 0.55f));
    painter.fillRect(QRectF(0, g.lineY, w, 2), QColor::fromRgbF(1, 0, 0, 0.4f));
    painter.restore();

    // The countdown reads the right way round on every host.
    if (engine_ && engine_->countdown()) {
        painter.save();
        painter.fillRect(bounds, QColor::fromRgbF(0, 0, 0, 0.6f));
        painter.setFont(pixelFont(painter, 0.4 * h, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(bounds, Qt::AlignCenter, QString::number(*engine_->countdown()));
        painter.restore();
    }
}
