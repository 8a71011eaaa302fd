/*
 * Keeps a push button in step with a recorder. Each connected recorder signal leads to refresh,
 * which derives label, tint and dot from the recorder's state; paintEvent then draws them over the
 * style's own bezel. A click only asks the recorder to toggle, and the look follows when its
 * signals arrive. sizeHint and paintEvent add up the same row of dot, gap and text, so they must
 * change together.
 */
#include "Prompter/RecButton.h"

#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {
constexpr int kDot = 10;
constexpr int kGap = 6;
constexpr int kMargin = 4;
// Labels narrower than this take the same room, so switching between them doesn't resize the
// button.
constexpr int kMinTextWidth = 64;
} // namespace

RecButton::RecButton(TakeRecorder* recorder, QWidget* parent)
    : QPushButton(parent)
    , recorder_(recorder)
{
    setFont(Look::houseFont(13, QFont::Bold));
    // A dark bezel, so the white and the red label read on any palette the host has.
    QPalette pal = palette();
    pal.setColor(QPalette::Button, QColor(58, 58, 60));
    setPalette(pal);
    connect(this, &QPushButton::clicked, this, &RecButton::onClicked);
    if (recorder) {
        connect(recorder, &TakeRecorder::isRecordingChanged, this, &RecButton::refresh);
        connect(recorder, &TakeRecorder::isStartingChanged, this, &RecButton::refresh);
        connect(recorder, &TakeRecorder::recordingSecondsChanged, this, &RecButton::refresh);
    }
    // The signals tell only of later changes, so the first state is read here.
    refresh();
}

void RecButton::refresh()
{
    const bool starting = recorder_ && recorder_->isStarting();
    const bool recording = recorder_ && recorder_->isRecording();
    // Starting is tested first, so its label wins if both flags are set.
    if (starting)
        label_ = QStringLiteral("Startuję…");
    else if (recording)
        label_ = QStringLiteral("REC ") + recorder_->timeString();
    else
        label_ = QStringLiteral("REC");
    tint_ = recording ? QColor(Qt::red) : QColor(Qt::white);
    dotOpacity_ = recording ? 1.0 : 0.45;
    // Disabled while starting, so a second click can't toggle a take that is still coming up.
    setEnabled(recorder_ && !starting);
    setAccessibleName(recording ? QStringLiteral("Zatrzymaj nagrywanie") : QStringLiteral("Nagrywaj"));
    setToolTip(starting    ? QStringLiteral("Uruchamiam kamerę, chwila")
               : recording ? QStringLiteral("Zatrzymaj nagrywanie")
                           : QStringLiteral("Nagrywaj z kamery (niezależnie od promptera)"));
    // The text stays on the button for accessibility; the label is painted by paintEvent.
    setText(label_);
    // The label's width may have changed, so the layout must ask for sizeHint again.
    updateGeometry();
    update();
}

void RecButton::onClicked()
{
    // The weak pointer is null once the recorder is gone, and a click then does nothing.
    if (!recorder_)
        return;
    // A take toggled here belongs to the button, not to the prompter's start.
    recorder_->autoStarted = false;
    recorder_->toggle(micUID_);
}

QSize RecButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFontMetrics fm(font());
    const int textWidth = std::max(kMinTextWidth, fm.horizontalAdvance(label_));
    // The narrowest content is 4 + 10 + 6 + 64 + 4 = 88 wide; the style adds its bezel around
    // that.
    const QSize content(kMargin + kDot + kGap + textWidth + kMargin, std::max(kDot, fm.height()));
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void RecButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Without this the style would draw the text as well, under the painted label.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);

    const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QFontMetrics fm(font());
    const int textWidth = std::max(kMinTextWidth, fm.horizontalAdvance(label_));
    const int rowWidth = kMargin + kDot + kGap + textWidth + kMargin;
    // Centres the row: with left 6, width 108 and row 88 the dot starts at 6 + 10 + 4 = 20 and the
    // text at 36. In too narrow a button the row stays at the left edge.
    const int x = inner.left() + std::max(0, (inner.width() - rowWidth) / 2) + kMargin;
    const int cy = inner.center().y();

    p.setRenderHint(QPainter::Antialiasing);
    QColor dot(Qt::red);
    dot.setAlphaF(float(dotOpacity_));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(x, cy - kDot / 2.0, kDot, kDot));

    QColor ink = tint_;
    // The label bypasses the style, so its disabled look has to be made here.
    if (!isEnabled())
        ink.setAlphaF(0.5f);
    p.setPen(ink);
    p.drawText(QRect(x + kDot + kGap, inner.top(), textWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
}
