/*
 * Stretches a PrompterCanvas over a black widget: present() builds one per engine and feeds it,
 * and resizeEvent() keeps it at full size.
 */
#include "Outputs/ExternalPrompterView.h"

#include "Following/SpeechSync.h"
#include "Prompter/PrompterCanvas.h"

#include <QPainter>

ExternalPrompterView::ExternalPrompterView(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
{
    // Qt then skips erasing the background, which relies on paintEvent() filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ExternalPrompterView::present(SpeechSync* engine, const QString& text, bool mirrored)
{
    if (!canvas_ || engine != engine_) {
        delete canvas_;
        engine_ = engine;
        canvas_ = new PrompterCanvas(engine, clock_, PrompterOptions::external(mirrored), this);
        canvas_->setGeometry(rect());
        // A child created under a parent that is already visible stays hidden until shown.
        canvas_->show();
    }
    canvas_->setText(text);
    canvas_->setOptions(PrompterOptions::external(mirrored));
}

void ExternalPrompterView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void ExternalPrompterView::resizeEvent(QResizeEvent*)
{
    if (canvas_)
        canvas_->setGeometry(rect());
}
