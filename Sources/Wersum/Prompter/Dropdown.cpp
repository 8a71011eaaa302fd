/*
 * Draws a push button that shows the current choice and opens its rows in a popup window.
 * setContent() stores the rows and texts and refills the list if it is on screen. toggleList()
 * builds a new popup for an opening, and closing destroys it. A row's click goes through picked(),
 * which asks pickAction() for the work and runs it from a zero timer after closing the list.
 * popup_ and rowsLayout_ are guarded pointers, so they turn null by themselves once the popup is
 * destroyed.
 */
#include "Prompter/Dropdown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kDefaultName = QStringLiteral("Lista wyboru");
const QString kHint = QStringLiteral("Otwiera listę wyboru");
constexpr int kGap = 4;
constexpr int kChevron = 8;

// The up-and-down chevrons at the right of the button.
void drawChevrons(QPainter& p, const QRectF& box, const QColor& colour)
{
    QPainterPath path;
    const double cx = box.center().x();
    const double cy = box.center().y();
    // For the 8 × 8 box the button passes, half is 4, so the tips lie 5.5 above and below the
    // centre: the pair is 11 tall and overshoots the box by 1.5 at each end.
    const double half = box.width() / 2;
    path.moveTo(cx - half, cy - 1.5);
    path.lineTo(cx, cy - 1.5 - half);
    path.lineTo(cx + half, cy - 1.5);
    path.moveTo(cx - half, cy + 1.5);
    path.lineTo(cx, cy + 1.5 + half);
    path.lineTo(cx + half, cy + 1.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = colour;
    c.setAlphaF(0.6f);
    p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

void drawCheckmark(QPainter& p, const QRectF& box, const QColor& colour)
{
    QPainterPath path;
    // The points scale with the box: in a row's 10 × 7 box the stroke runs from (0, 3.85) down to
    // (3.8, 7) and up to (10, 0).
    path.moveTo(box.left(), box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.38, box.bottom());
    path.lineTo(box.right(), box.top());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

// One row of the open list: its title, room, and a check mark when it is the selection. The
// whole row inside its margins takes the click.
class DropdownRow : public QAbstractButton {
public:
    DropdownRow(const QString& title, bool checked, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        // The button's own checked state stays unused, so a click cannot toggle the mark; it comes
        // from checked_ alone.
        setCheckable(false);
        checked_ = checked;
        setProperty("marked", checked); // read by tests and accessibility tools
        setAccessibleName(title);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isMarked() const { return checked_; }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Reserves 16 beside the text where paintEvent() takes 14 (mark and gap), so a row at its
        // hinted width shows its title without an ellipsis.
        return QSize(10 + fm.horizontalAdvance(text()) + kGap + 12 + 10, 6 + fm.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (underMouse())
            p.fillRect(rect(), palette().color(QPalette::Highlight));
        const QColor ink = palette().color(underMouse() ? QPalette::HighlightedText : QPalette::Text);
        const QRect inner = rect().adjusted(10, 6, -10, -6);
        const int check = 10;
        p.setPen(ink);
        const QFontMetrics fm(font());
        p.drawText(inner.adjusted(0, 0, -(check + kGap), 0), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text(), Qt::ElideRight, inner.width() - check - kGap));
        if (checked_)
            drawCheckmark(p, QRectF(inner.right() - check, inner.center().y() - 3.5, check, 7), ink);
    }

private:
    // Fixed for the row's lifetime: a new selection reaches an open list through fillList(), which
    // replaces the rows.
    bool checked_ = false;
};

// The list's window. A press on its own button closes it without the press reaching the button
// again, so a second click on the button closes the list instead of reopening it.
class DropdownPopup : public QFrame {
public:
    explicit DropdownPopup(QWidget* owner)
        : QFrame(owner, Qt::Popup)
        , owner_(owner)
    {
        setFrameShape(QFrame::StyledPanel);
        // Closing also deletes the window with its rows and layout, so nothing may keep a plain
        // pointer to them between openings.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (owner_) {
            const QPoint local = owner_->mapFromGlobal(event->globalPosition().toPoint());
            // Qt can replay the press that dismisses a popup to the widget beneath it. On the
            // owner that would trigger clicked() and open the list again, so the replay is turned
            // off for that spot only; presses elsewhere keep the default.
            if (owner_->rect().contains(local))
                setAttribute(Qt::WA_NoMouseReplay);
        }
        QFrame::mousePressEvent(event);
    }

private:
    QPointer<QWidget> owner_;
};

} // namespace

DropdownBase::DropdownBase(QWidget* parent)
    : QPushButton(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleDescription(kHint);
    connect(this, &QPushButton::clicked, this, &DropdownBase::toggleList);
}

DropdownBase::~DropdownBase()
{
    // The popup is a child and would go with the base class anyway; deleting it here lets its
    // destroyed signal arrive while this object's own members still exist.
    if (popup_)
        delete popup_.data();
}

// Both tests matter: a closed popup is deleted a little later through the event loop, so popup_
// can still be set while the list is already hidden.
bool DropdownBase::isOpen() const { return popup_ && popup_->isVisible(); }

QWidget* DropdownBase::list() const { return isOpen() ? popup_.data() : nullptr; }

QList<QAbstractButton*> DropdownBase::rows() const
{
    QList<QAbstractButton*> out;
    if (!isOpen() || !rowsLayout_)
        return out;
    // The layout ends with a stretch that has no widget; the cast yields null for it, so only real
    // rows are returned.
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* b = qobject_cast<QAbstractButton*>(rowsLayout_->itemAt(i)->widget()))
            out.append(b);
    }
    return out;
}

// Refills an open list in place, which deletes its row widgets but leaves the popup at the size
// and position it was opened with.
void DropdownBase::setContent(const QList<Row>& rows, const QString& currentTitle, const QString& placeholder)
{
    rows_ = rows;
    currentTitle_ = currentTitle;
    placeholder_ = placeholder;
    // A blank title keeps the button's height with a single space.
    setText(currentTitle.isEmpty() ? QStringLiteral(" ") : currentTitle);
    setAccessibleName(placeholder.isEmpty() ? kDefaultName : placeholder);
    if (isOpen())
        fillList();
    updateGeometry();
    update();
}

void DropdownBase::toggleList()
{
    if (isOpen())
        popup_->close();
    else
        openList();
}

void DropdownBase::openList()
{
    auto* popup = new DropdownPopup(this);
    auto* scroll = new QScrollArea(popup);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    popup_ = popup;
    // Repaints the button once the list is gone, however it was closed, so that it loses its
    // pressed look.
    connect(popup, &QObject::destroyed, this, qOverload<>(&QWidget::update));
    pickPending_ = false;
    // Must come before the measuring below, since the content's size hint is made up of the rows.
    fillList();

    // Below the button, or above it when the screen has no room below.
    const QSize hint = content->sizeHint();
    const int frame = 2 * popup->frameWidth();
    const int barWidth = scroll->verticalScrollBar()->sizeHint().width();
    // The scroll bar is always shown, so its width is added to that of the rows. With a total
    // frame of 2, ten rows of 28 pixels give a height of 282; twenty would need 562, are cut to
    // 320 and scroll.
    const QSize size(std::max({kListMinWidth, width(), hint.width() + barWidth + frame}),
                     std::min(kListMaxHeight, hint.height() + frame));
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect room = s->availableGeometry();
        // Flips only if the list fits completely above. With the button's top at 700, a height of
        // 30, a 320-pixel list and a room bottom of 1000, the list would end at 1050, so it moves
        // up to 380. If neither side has room, it stays below.
        if (at.y() + size.height() > room.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= room.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // The inner max keeps the upper bound from dropping under the lower one, which std::clamp
        // requires; a list wider than the screen starts at the left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    }
    popup->resize(size);
    popup->move(at);
    popup->show();
    update();
}

void DropdownBase::fillList()
{
    if (!rowsLayout_)
        return;
    // takeAt() hands over ownership, so both the widget and its layout item are deleted here. The
    // stretch has a null widget, which delete accepts.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < rows_.size(); ++i) {
        auto* row = new DropdownRow(rows_[i].title, rows_[i].checked, rowsLayout_->parentWidget());
        // The captured index stays valid because setContent() rebuilds the rows of an open list
        // whenever rows_ changes.
        connect(row, &QAbstractButton::clicked, this, [this, i] { picked(i); });
        rowsLayout_->addWidget(row);
    }
    // Takes up spare height, so the rows stay packed at the top when an open list is refilled with
    // fewer of them.
    rowsLayout_->addStretch(1);
}

void DropdownBase::picked(int index)
{
    if (pickPending_)
        return; // one pick per opening
    // Fetched before the delay, so a change of options in the meantime cannot alter which value is
    // reported. An empty action leaves pickPending_ false, and the list still accepts another
    // pick.
    std::function<void()> action = pickAction(index);
    if (!action)
        return;
    pickPending_ = true;
    // After the click's own handling: close the list, then tell the caller.
    QTimer::singleShot(0, this, [this, action = std::move(action)] {
        if (popup_)
            popup_->close();
        // Runs after the close, so a setContent() triggered by the action finds the list shut and
        // does not rebuild its rows.
        action();
    });
}

QSize DropdownBase::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    const QFontMetrics fm(font());
    // A title 100 wide asks for 128: 4 for the gap, 8 for the chevrons and 16 for margins. The
    // style's own hint wins if it is wider.
    const int content = fm.horizontalAdvance(text()) + kGap + kChevron + 16;
    return QSize(std::max(base.width(), content), base.height());
}

QSize DropdownBase::minimumSizeHint() const
{
    // The width ignores the title, so a layout can squeeze the button to 32 pixels and the text is
    // elided.
    return QSize(kChevron + 24, QPushButton::minimumSizeHint().height());
}

void DropdownBase::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws only the button's body; the title is drawn below, left-aligned and shortened
    // before the chevrons.
    option.text.clear();
    if (isOpen())
        option.state |= QStyle::State_Sunken;
    p.drawControl(QStyle::CE_PushButton, option);

    const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(4, 0, -4, 0);
    // Uses the Active colours even in an inactive window, so the ink changes only when the button
    // is disabled.
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QRect textBox = inner.adjusted(0, 0, -(kChevron + kGap), 0);
    p.setPen(ink);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(currentTitle_, Qt::ElideRight, textBox.width()));
    drawChevrons(p, QRectF(inner.right() - kChevron, inner.center().y() - kChevron / 2.0, kChevron, kChevron), ink);
}
