/*
 * Builds one row of labels and fills it from a Content value. The constructor creates every label
 * once, in display order, and from then on setContent() only changes texts, colours and
 * visibility, hiding a separator together with the status it precedes. The list order_ keeps the
 * labels left to right, and shownTexts() reads it back without the hidden ones.
 */
#include "Prompter/StatusStrip.h"

#include "Shell/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

// The filled 7 × 7 circle at the start of the strip.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    void setColor(const QColor& c)
    {
        color_ = c;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_ = Qt::red;
};

namespace {
const QColor kGreen(48, 209, 88);
const QColor kRed(255, 69, 58);

// One line: a text that does not fit is cut with an ellipsis instead of widening the window.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout squeeze the label below its text's width; paintEvent()
    // then shortens what is drawn.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // Only the painted string is shortened. text() keeps the full one, so shownTexts() reports
        // it uncut.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

QLabel* oneLine(const QFont& font, const QColor& colour, QWidget* parent)
{
    // The colour goes into WindowText because OneLineLabel paints with that palette role itself.
    auto* label = new OneLineLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* separator(QWidget* parent)
{
    // The separators keep the default font.
    auto* label = new QLabel(QStringLiteral("•"), parent);
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Look::withAlpha(Qt::white, 0.25));
    label->setPalette(pal);
    return label;
}
} // namespace

StatusStrip::StatusStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusStrip"));
    const QFont font = Look::houseFont(11);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    dot_ = new StatusDot(this);
    target_ = Look::plainLabel(QString(), font, Look::withAlpha(Qt::white, 0.75), this);
    auto* engineSeparator = separator(this);
    engineStatus_ = oneLine(font, Look::withAlpha(Qt::white, 0.60), this);
    recordingSeparator_ = separator(this);
    recordingClock_ = Look::plainLabel(QString(), Look::houseFont(11, QFont::Bold), Qt::red, this);
    recorderSeparator_ = separator(this);
    recorderStatus_ = oneLine(font, Look::withAlpha(Qt::white, 0.50), this);
    calibrationSeparator_ = separator(this);
    calibrationStatus_ = oneLine(font, Look::gold(), this);
    lastHeard_ = oneLine(font, Look::withAlpha(Qt::white, 0.62), this);
    lastHeard_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lastHeard_->setMaximumWidth(260);

    row->addWidget(dot_, 0, Qt::AlignVCenter);
    // Row and order_ are filled in the same loop so that shownTexts() matches the screen; a new
    // label has to be added to both.
    for (QLabel* l : {target_, engineSeparator, engineStatus_, recordingSeparator_, recordingClock_, recorderSeparator_,
                      recorderStatus_, calibrationSeparator_, calibrationStatus_}) {
        row->addWidget(l);
        order_ << l;
    }
    // The stretch takes the spare width and so pushes the words heard last to the right edge.
    row->addStretch(1);
    row->addWidget(lastHeard_);
    order_ << lastHeard_;
    // The statuses give way first when the row is short.
    for (QLabel* l : {engineStatus_, recorderStatus_, calibrationStatus_})
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    lastHeard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Comes last, since setContent() touches every label; with the default content it also hides
    // the parts that have nothing to show.
    setContent(content_);
}

void StatusStrip::setContent(const Content& c)
{
    content_ = c;
    dot_->setColor(c.dotGreen ? kGreen : kRed);
    target_->setText(QStringLiteral("Prompter na: ") + c.targetName);
    engineStatus_->setText(c.engineStatus);
    // The tooltip gives the whole status when the label had to cut it.
    engineStatus_->setToolTip(c.engineStatus);

    recordingSeparator_->setVisible(c.recording);
    recordingClock_->setVisible(c.recording);
    recordingClock_->setText(QStringLiteral("● REC ") + c.recordingTime);

    // The take's clock and the recorder's status exclude each other: while recording, a status
    // that is not empty is still stored in its label but stays hidden.
    const bool recorderShown = !c.recording && !c.recorderStatus.isEmpty();
    recorderSeparator_->setVisible(recorderShown);
    recorderStatus_->setVisible(recorderShown);
    recorderStatus_->setText(c.recorderStatus);
    recorderStatus_->setToolTip(c.recorderStatus);

    const bool calibrationShown = !c.calibrationStatus.isEmpty();
    // The separator shares its status's condition, so no bullet is left standing beside an empty
    // place.
    calibrationSeparator_->setVisible(calibrationShown);
    calibrationStatus_->setVisible(calibrationShown);
    calibrationStatus_->setText(c.calibrationStatus);

    lastHeard_->setVisible(!c.lastHeard.isEmpty());
    lastHeard_->setText(c.lastHeard);
    lastHeard_->setAccessibleName(QStringLiteral("Ostatnio rozpoznane słowa: ") + c.lastHeard);
}

QStringList StatusStrip::shownTexts() const
{
    QStringList out;
    for (const QLabel* l : order_) {
        // isHidden() tells whether the label itself was hidden, whereas isVisible() would be false
        // for all of them as long as the window is not on screen.
        if (!l->isHidden())
            out << l->text();
    }
    return out;
}

QColor StatusStrip::dotColor() const { return dot_->color(); }
