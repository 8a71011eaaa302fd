/*
 * Builds the wizard's reusable widgets from child labels laid over a ground that each widget
 * paints through WizardPainter. State comes in from the owner through setSelected, setContent or
 * setPicture, which store it, adjust the children and ask for a repaint; the paint handlers only
 * read it. In the rows and cards the children let mouse events through, so the button around them
 * gets the click.
 */
#include "Setup/WizardWidgets.h"

#include "Setup/WizardPainter.h"
#include "Shell/Look.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using Look::withAlpha;

namespace {
// A text inside a row or card. A label takes its parent's text role, and a button's is the button
// text, which would draw it dark on leather: it keeps the window text that carries its colour.
QLabel* buttonLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = Look::plainLabel(text, font, colour, parent);
    label->setForegroundRole(QPalette::WindowText);
    // Clicks on the text belong to the row or card around it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = buttonLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

void setTextColour(QLabel* label, const QColor& colour)
{
    // Changes a copy and sets it back, so the label's other palette colours stay. It works for
    // labels that draw with the WindowText role, which buttonLabel makes sure of.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// The frame shape in the middle of a format card.
class FormatShape : public QWidget {
public:
    FormatShape(double ratio, QWidget* parent)
        : QWidget(parent)
        , ratio_(ratio)
    {
        // Leaves 2 above and below the tallest shape, which is 92 high.
        setFixedHeight(96);
        // Rounded up so that the layout cannot cut the shape: a ratio of 0.8 gives 73.6, so 74.
        setMinimumWidth(int(std::ceil(WizardPainter::formatShapeSize(ratio).width())));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A plain field: setting it repaints nothing, so FormatCard::setSelected calls update on this
    // widget.
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QSizeF size = WizardPainter::formatShapeSize(ratio_);
        const QRectF r(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2), size);
        WizardPainter::roundedBox(p, r, 4, selected ? withAlpha(Look::gold(), 0.9) : withAlpha(Qt::white, 0.18));
    }

private:
    double ratio_;
};
} // namespace

// --- SymbolLabel

SymbolLabel::SymbolLabel(WizardSymbol symbol, const QColor& colour, double pointSize, QWidget* parent)
    : QLabel(parent)
    , symbol_(symbol)
    , colour_(colour)
    , pointSize_(pointSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    render();
}

void SymbolLabel::setSymbol(WizardSymbol symbol, const QColor& colour, double pointSize)
{
    // Rendering makes a new pixmap, so a call that changes nothing stops here.
    if (symbol == symbol_ && colour == colour_ && pointSize == pointSize_)
        return;
    symbol_ = symbol;
    colour_ = colour;
    pointSize_ = pointSize;
    render();
}

void SymbolLabel::render()
{
    // As tall as a letter of that size on this screen.
    const int pixels = std::max(1, int(std::lround(pointSize_ * logicalDpiY() / 72.0)));
    // 12 points at 96 dpi are 16 pixels. On a screen with a ratio of 2 the pixmap holds 32 × 32
    // but still takes up 16 × 16, which is the size fixed below.
    setPixmap(WizardSymbols::pixmap(symbol_, colour_, pixels, devicePixelRatioF()));
    setFixedSize(pixels, pixels);
}

// --- RoundedPanel

RoundedPanel::RoundedPanel(QWidget* parent)
    : QWidget(parent)
{
}

void RoundedPanel::setLook(const QColor& fill, double radius, const QColor& border, double borderWidth)
{
    fill_ = fill;
    radius_ = radius;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The border can follow the widget's very edge because roundedBox draws it inside the
    // rectangle; a stroke centred on the edge would lose its outer half.
    WizardPainter::roundedBox(p, QRectF(rect()), radius_, fill_, border_, borderWidth_);
}

// --- ChoiceRow

ChoiceRow::ChoiceRow(const QString& title, const std::optional<QString>& detail, WizardSymbol icon, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
{
    // setChecked has no effect on a button that is not checkable, and the selection is kept in the
    // checked state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    // Title and detail wrap, so a narrower row needs more height; the flag lets the parent layout
    // ask for it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    mark_ = new SymbolLabel(WizardSymbol::RadioOff, withAlpha(Qt::white, 0.4), 12, this);
    row->addWidget(mark_, 0, Qt::AlignTop);
    auto* iconBox = new QWidget(this);
    iconBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A fixed column keeps the titles of all rows on one line, even if a symbol's size differs by
    // a pixel.
    iconBox->setFixedWidth(16);
    auto* iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(new SymbolLabel(icon, withAlpha(Qt::white, 0.62), 10, iconBox), 0, Qt::AlignHCenter);
    iconLayout->addStretch(1);
    row->addWidget(iconBox, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(wrappingLabel(title, Look::houseFont(13), Qt::white, this));
    // Without a detail no label is added, so the row gets no empty second line or spacing.
    if (detail)
        column->addWidget(wrappingLabel(*detail, Look::houseFont(11), withAlpha(Qt::white, 0.62), this));
    row->addLayout(column, 1);
    // Comes last because it uses mark_.
    setSelected(false);
}

void ChoiceRow::setSelected(bool on)
{
    // Checked state first: paintEvent reads it to choose the ground and border.
    setChecked(on);
    mark_->setSymbol(on ? WizardSymbol::RadioOn : WizardSymbol::RadioOff,
                     on ? Look::gold() : withAlpha(Qt::white, 0.4), 12);
    update();
}

void ChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool on = isChecked();
    // The wider border of a selected row grows inwards, so selecting it moves neither the text nor
    // the neighbouring rows.
    WizardPainter::roundedBox(p, QRectF(rect()), 8, withAlpha(Qt::white, on ? 0.10 : 0.04),
                              on ? Look::gold() : withAlpha(Qt::white, 0.10), on ? 2 : 1);
}

// --- InfoBox

InfoBox::InfoBox(QWidget* parent)
    : RoundedPanel(parent)
{
    setLook(withAlpha(Qt::white, 0.05), 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    symbol_ = new SymbolLabel(WizardSymbol::Warning, Look::gold(), 11, this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = Look::plainLabel(QString(), Look::houseFont(11), withAlpha(Qt::white, 0.75), this);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
}

QColor InfoBox::warningColour() { return QColor(255, 149, 0); }

// Symbol and warning are independent: the warn flag alone picks the colours, so the Warning symbol
// with warn false stays gold.
void InfoBox::setContent(WizardSymbol symbol, const QString& text, bool warn)
{
    warn_ = warn;
    symbol_->setSymbol(symbol, warn ? warningColour() : Look::gold(), 11);
    text_->setText(text);
    setTextColour(text_, warn ? warningColour() : withAlpha(Qt::white, 0.75));
}

QString InfoBox::text() const { return text_->text(); }

WizardSymbol InfoBox::symbol() const { return symbol_->symbol(); }

// --- FormatCard

FormatCard::FormatCard(AspectRatio aspect, double ratio, const QString& caption, QWidget* parent)
    : QAbstractButton(parent)
    , aspect_(aspect)
    , ratio_(ratio)
    , caption_(caption)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The button has no text of its own, since its words are in child labels, so the spoken name
    // is put together here.
    setAccessibleName(QStringLiteral("Format ") + aspect.label() + QStringLiteral(", ") + caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(10);
    // Kept as a plain QWidget pointer because FormatShape is local to this file. The cast in
    // setSelected relies on this being the only assignment.
    shapeArea_ = new FormatShape(ratio, this);
    column->addWidget(shapeArea_);
    label_ = buttonLabel(aspect.label(), Look::houseFont(12, QFont::Bold), withAlpha(Qt::white, 0.85), this);
    label_->setAlignment(Qt::AlignHCenter);
    column->addWidget(label_);
    QLabel* captionLabel = wrappingLabel(caption, Look::houseFont(10), withAlpha(Qt::white, 0.62), this);
    captionLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(captionLabel);
    // Takes up spare height, so the shape and texts stay at the top when the card is stretched.
    column->addStretch(1);
}

// The same calculation from the same ratio as in FormatShape, so the result matches what is
// painted.
QSizeF FormatCard::shapeSize() const { return WizardPainter::formatShapeSize(ratio_); }

void FormatCard::setSelected(bool on)
{
    setChecked(on);
    // The shape is a widget with its own paint handler, so it needs its own copy of the state.
    static_cast<FormatShape*>(shapeArea_)->selected = on;
    setTextColour(label_, on ? Look::gold() : withAlpha(Qt::white, 0.85));
    update();
    shapeArea_->update();
}

void FormatCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool on = isChecked();
    WizardPainter::roundedBox(p, QRectF(rect()), 10, withAlpha(Qt::white, on ? 0.10 : 0.04),
                              on ? Look::gold() : withAlpha(Qt::white, 0.12), on ? 2 : 1);
}

// --- PreviewBox

PreviewBox::PreviewBox(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Podgląd obrazu z wybranej kamery"));
    auto* layout = new QVBoxLayout(this);
    waiting_ = Look::plainLabel(QStringLiteral("Czekam na obraz z kamery…"), Look::houseFont(12),
                                withAlpha(Qt::white, 0.62), this);
    waiting_->setAlignment(Qt::AlignCenter);
    layout->addWidget(waiting_);
}

void PreviewBox::setPicture(const QImage& picture)
{
    // QImage shares its pixels, so keeping the picture copies no image data.
    picture_ = picture;
    // A null picture brings the waiting text back, and previewBox then paints only the dark ground
    // behind it.
    waiting_->setVisible(picture_.isNull());
    update();
}

void PreviewBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    WizardPainter::previewBox(p, QRectF(rect()), picture_);
}
