/*
 * Builds the whole sheet in the constructor, as a fixed heading, a scrolling body and a footer
 * with one button, and sizes it once everything is in place. Accepting or closing it ends in
 * QDialog's finished signal, which leads to runDismissed() and from there to the caller's
 * function. Plain Escape is stopped in keyPressEvent() before QDialog can treat it as a rejection.
 */
#include "Update/WhatsNewSheet.h"

#include "Shell/Look.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The program's icon; until the desktop provides one, a drawn stand-in in the house colours.
QPixmap appIcon(int side)
{
    // The icon theme comes first, then the application's window icon; drawing starts only when
    // both give nothing.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("tekstor"), QApplication::windowIcon());
    if (!icon.isNull())
        return icon.pixmap(side, side);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Look::ink());
    p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
    p.setPen(Look::gold());
    QFont font = Look::houseFont(side * 0.45, QFont::Bold);
    // Replaces the size passed to houseFont() with one in pixels, so the letter keeps its
    // proportion to the icon at any screen resolution: for a side of 44 it is int(26.4) = 26
    // pixels.
    font.setPixelSize(int(side * 0.6));
    p.setFont(font);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("T"));
    return pixmap;
}
} // namespace

WhatsNewSheet::WhatsNewSheet(const QList<Changelog::Entry>& entries, std::function<void()> dismissed, QWidget* parent)
    : QDialog(parent)
    , dismissed_(std::move(dismissed))
{
    setObjectName(QStringLiteral("whatsNewSheet"));
    setWindowTitle(QStringLiteral("Co nowego w Tekstorze"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Look::leather());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    // Heading: icon, title and the version of the first release shown.
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("whatsNewIcon"));
    icon->setFixedSize(44, 44);
    icon->setPixmap(appIcon(44));
    heading->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = Look::plainLabel(QStringLiteral("Co nowego w Tekstorze"), Look::houseFont(19, QFont::Bold),
                                     Qt::white, this);
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    // first() must not be called on an empty list, so an empty sheet names the running version
    // instead.
    const QString version = entries.isEmpty() ? appVersion() : entries.first().version;
    QLabel* subtitle = Look::plainLabel(QStringLiteral("wersja ") + version, Look::houseFont(11), Look::gold(), this);
    subtitle->setObjectName(QStringLiteral("whatsNewSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    heading->addLayout(titles, 1);
    column->addLayout(heading);

    // Body: every header and point of every release, siblings in one scrolling column.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("whatsNewBody"));
    scroll->setFixedHeight(kBodyHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    // A single release is already named in the subtitle; from two on, each needs its own header to
    // show where it begins.
    const bool headers = entries.size() >= 2;
    const QColor text = Look::withAlpha(Qt::white, 0.85);
    for (const Changelog::Entry& entry : entries) {
        if (headers) {
            QLabel* header = Look::plainLabel(QStringLiteral("Wersja ") + entry.version,
                                              Look::houseFont(12, QFont::Bold), Look::gold(), list);
            header->setObjectName(QStringLiteral("whatsNewHeader"));
            rows->addWidget(header);
        }
        for (const QString& point : entry.points) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            QLabel* bullet = Look::plainLabel(QStringLiteral("•"), QApplication::font(), Look::gold(), list);
            QLabel* body = Look::plainLabel(point, Look::houseFont(12), text, list);
            body->setObjectName(QStringLiteral("whatsNewPoint"));
            // Long points wrap, since the body cannot scroll sideways. The bullet is aligned to
            // the top, so it stays beside the first line.
            body->setWordWrap(true);
            body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(body, 1);
            rows->addLayout(row);
        }
    }
    // Takes up the spare height when there are few points, so the rows stay together at the top
    // instead of spreading over the body.
    rows->addStretch(1);
    // The list has had no parent until now; the scroll area takes ownership of it, and so of its
    // labels. It is handed over with its layout already filled.
    scroll->setWidget(list);
    column->addWidget(scroll);

    // Footer: the one button, the default for Return.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Do dzieła"), this);
    done->setObjectName(QStringLiteral("whatsNewDone"));
    done->setDefault(true);
    done->setAutoDefault(true);
    // %3 stands in two places and arg() fills both, so the border colour is also the background
    // while pressed. darker(130) divides the colour's brightness by 1.3: 195 becomes 150.
    done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 6px; padding: 5px 16px; font-weight: bold; }"
                                       "QPushButton:pressed { background: %3; }")
                            .arg(Look::gold().name(), Look::ink().name(), Look::gold().darker(130).name()));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    column->addLayout(footer);

    // Both accept() and reject() emit finished, and a close by the window manager goes through
    // reject(), so this one connection covers every way of closing.
    connect(this, &QDialog::finished, this, [this] { runDismissed(); });
    // The width is fixed; the height is what the heading, the 300-point body and the footer take.
    setFixedHeight(sizeHint().height());
}

// Accepting the event without passing it on is what keeps the sheet open, as QDialog would call
// reject(). Other keys must reach the base class, which makes Return press the default button.
void WhatsNewSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The member is emptied before the call, so a second run finds nothing to do. The function lives
// in a local variable while it runs, so it stays whole even if it leads to the sheet being
// deleted.
void WhatsNewSheet::runDismissed()
{
    if (auto f = std::exchange(dismissed_, nullptr))
        f();
}
