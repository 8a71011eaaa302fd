#include "Outputs/StripView.h"

#include "Following/SpeechSync.h"
#include "Prompter/PrompterCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {
QPainterPath panelShape(const QRectF& r)
{
    QPainterPath path;
    path.addRoundedRect(r, StripView::kRadius, StripView::kRadius);
    return path;
}

// The border drawn over the text, inside the panel's edge; it lets every click through.
class StripBorder : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, qRound(0.14 * 255)), 1));
        p.setBrush(Qt::NoBrush);
        // A 1-point line centred half a point in lies wholly inside the edge.
        p.drawPath(panelShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};
} // namespace

StripView::StripView(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
{
    border_ = new StripBorder(this);
    border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    border_->setAttribute(Qt::WA_NoSystemBackground);
}

void StripView::present(SpeechSync* engine, const QString& text)
{
    if (!canvas_ || engine != engine_) {
        delete canvas_;
        engine_ = engine;
        canvas_ = new PrompterCanvas(engine, clock_, PrompterOptions::strip(), this);
        canvas_->show();
        border_->raise();
        layOut();
    }
    canvas_->setText(text);
}

void StripView::layOut()
{
    border_->setGeometry(rect());
    if (!canvas_)
        return;
    canvas_->setGeometry(rect());
    // The text is cut at the rounded corners like the panel under it.
    canvas_->setMask(QRegion(panelShape(QRectF(rect())).toFillPolygon().toPolygon()));
}

void StripView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillPath(panelShape(QRectF(rect())), QColor(0, 0, 0, qRound(0.9 * 255)));
}

void StripView::resizeEvent(QResizeEvent*) { layOut(); }

void StripView::moveEvent(QMoveEvent*)
{
    if (isVisible())
        Q_EMIT moved();
}

void StripView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* w = window()->windowHandle();
    if (w && w->startSystemMove())
        return;
    // The window system cannot move it for us (no window manager, or none that offers it).
    dragFrom_ = event->globalPosition().toPoint();
    windowFrom_ = window()->pos();
}

void StripView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragFrom_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    window()->move(windowFrom_ + (event->globalPosition().toPoint() - *dragFrom_));
}

void StripView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragFrom_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    dragFrom_.reset();
}
