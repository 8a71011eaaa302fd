/*
 * Draws one script card from the strings it was last given. setContent() keeps them and asks for a
 * repaint when something visible changed; paintEvent() then works from the members alone.
 * sizeHint() and paintEvent() share the same fonts, 8-pixel margins and 2-pixel gap, so a change
 * to one needs the same change in the other.
 */
#include "Notebook/SidebarRow.h"

#include "Base/Grapheme.h"
#include "Shell/Look.h"

#include <QFontMetrics>
#include <QPainter>

using Look::withAlpha;

namespace {
// A row shows a few dozen characters; eliding a received megabyte on every paint would lay out
// all of it, so only its head is measured.
QString head(const QString& text)
{
    constexpr int kShown = 300;
    // The slice to 1200 UTF-16 units bounds the work of Grapheme::prefix() however long the text
    // is. Text of up to 300 units comes back unchanged, with no ellipsis.
    return text.size() <= kShown ? text : Grapheme::prefix(QStringView(text).left(4 * kShown), kShown) + QChar(0x2026);
}
} // namespace

SidebarRow::SidebarRow(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("sidebarRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setContent(const QUuid& id, const QString& title, const QString& preview, bool selected)
{
    // Stored before the early return, since two scripts can look the same and differ only in id;
    // the id is not painted, so it needs no update().
    id_ = id;
    if (title == title_ && preview == preview_ && selected == selected_)
        return;
    title_ = title;
    preview_ = preview;
    selected_ = selected;
    // Readable from outside (tests, accessibility) without knowing this class.
    setProperty("titleText", title_);
    setProperty("previewText", preview_);
    setProperty("selected", selected_);
    setAccessibleName(title_);
    update();
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics preview(previewFont());
    // With a title 18 pixels high and a preview of 14 this gives 8 + 18 + 2 + 14 + 8 = 50. The
    // Fixed vertical policy holds the row at that height, while the width may grow past 200.
    return {200, 8 + title.height() + 2 + preview.height() + 8};
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? Look::paper() : withAlpha(Qt::white, 0.06));
    p.drawRoundedRect(QRectF(rect()), 8, 8);

    const QRect inner = rect().adjusted(12, 8, -12, -8);
    const QFontMetrics titleMetrics(titleFont());
    p.setFont(titleFont());
    p.setPen(selected_ ? Look::ink() : QColor(Qt::white));
    const QRect titleRect(inner.left(), inner.top(), inner.width(), titleMetrics.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               titleMetrics.elidedText(head(title_), Qt::ElideRight, inner.width()));

    const QFontMetrics previewMetrics(previewFont());
    p.setFont(previewFont());
    p.setPen(selected_ ? withAlpha(Look::ink(), 0.72) : withAlpha(Qt::white, 0.62));
    // QRect::bottom() is the last row inside the rectangle, so + 1 steps below it and + 2 is the
    // gap: a title at 8 with height 18 ends at 25 and the preview starts at 28.
    const QRect previewRect(inner.left(), titleRect.bottom() + 1 + 2, inner.width(), previewMetrics.height());
    p.drawText(previewRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               previewMetrics.elidedText(head(preview_), Qt::ElideRight, inner.width()));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The 2-pixel pen is centred on its path, so the inset of 1 keeps the ring inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

QFont SidebarRow::titleFont() { return Look::houseFont(15, QFont::Bold); }
QFont SidebarRow::previewFont() { return Look::houseFont(11); }
