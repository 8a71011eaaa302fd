/*
 * Shows one warning as a yellow bar with a triangle, wrapped text and a close button. The owner
 * drives it through setWarning, which sets the text and the visibility together. The close button
 * only emits closeRequested: the strip stays up until the owner calls setWarning with no value.
 */
#include "Prompter/WarningStrip.h"

#include "Prompter/DeskSymbols.h"
#include "Shell/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
const QColor kYellow(255, 214, 10);

// The triangle before the text.
class WarningSymbol : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        DeskSymbols::draw(p, DeskSymbols::Symbol::Warning, QRectF(rect()), Qt::black);
    }
};
} // namespace

WarningStrip::WarningStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("warningStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new WarningSymbol(this), 0, Qt::AlignTop);
    text_ = Look::plainLabel(QString(), Look::houseFont(13, QFont::Bold), Qt::black, this);
    text_->setWordWrap(true); // as many lines as it needs
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setIcon(DeskSymbols::icon(DeskSymbols::Symbol::XMark, Qt::black, Qt::black));
    close_->setIconSize(QSize(14, 14));
    close_->setAccessibleName(QStringLiteral("Ukryj ostrzeżenie"));
    close_->setToolTip(QStringLiteral("Ukryj ostrzeżenie"));
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QToolButton::clicked, this, &WarningStrip::closeRequested);
    // Starts hidden, through the same path that later clears a warning.
    setWarning(std::nullopt);
}

// Visibility follows the presence of a value, not its content: an empty string still shows the
// bar.
void WarningStrip::setWarning(const std::optional<QString>& text)
{
    text_->setText(text.value_or(QString()));
    // Kept in step with the text, so that assistive tools read out the current warning.
    setAccessibleName(QStringLiteral("Ostrzeżenie: ") + text.value_or(QString()));
    // No warning takes no room.
    setVisible(text.has_value());
}

QString WarningStrip::text() const { return text_->text(); }

void WarningStrip::paintEvent(QPaintEvent*)
{
    // The background is painted here and the children draw on top of it.
    QPainter p(this);
    p.fillRect(rect(), kYellow);
}
