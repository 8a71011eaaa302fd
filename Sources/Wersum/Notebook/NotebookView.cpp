/*
 * Shows the notebook: a sidebar of scripts beside a paper page with the title, the text and the
 * button that asks for the prompter. The store holds the scripts: edits go into it and are saved
 * at once, and its change signals lead back to refresh, which resets the title and the text only
 * where they differ. Changes the view makes to the editor itself are flagged, so they do not count
 * as the user's edits. The constructor builds the widgets before the first refresh, which reads
 * them.
 */
#include "Notebook/NotebookView.h"
#include "Notebook/SidebarRow.h"

#include "Base/Grapheme.h"
#include "Base/LineBreaks.h"
#include "Script/ScriptStore.h"
#include "Shell/Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

using Look::plainLabel;
using Look::withAlpha;

// Stands in for an empty title in the list and in the delete question; the store's title stays
// empty.
const QString kUntitled = QStringLiteral("Bez tytułu");

// The alpha goes out as an integer from 0 to 255 like the other three parts, so opaque red reads
// rgba(255,0,0,255).
QString cssColor(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The three symbols of this view, drawn in the colour of the control that shows them, so they
// stay legible on leather and on the accent colour whatever icon theme is installed.
enum class Symbol { Plus, Trash, Play };

// Draws the symbol once for each mode, so the disabled look has its own colour and is not left to
// the style.
QIcon symbolIcon(Symbol symbol, const QColor& colour, const QColor& disabledColour)
{
    auto draw = [symbol](const QColor& c) {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(c, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        switch (symbol) {
        case Symbol::Plus:
            p.drawLine(QPointF(16, 6), QPointF(16, 26));
            p.drawLine(QPointF(6, 16), QPointF(26, 16));
            break;
        case Symbol::Trash:
            p.drawLine(QPointF(6, 9), QPointF(26, 9));
            p.drawLine(QPointF(13, 9), QPointF(14, 5));
            p.drawLine(QPointF(14, 5), QPointF(18, 5));
            p.drawLine(QPointF(18, 5), QPointF(19, 9));
            p.drawRoundedRect(QRectF(9, 9, 14, 18), 2, 2);
            p.drawLine(QPointF(13.5, 14), QPointF(13.5, 22));
            p.drawLine(QPointF(18.5, 14), QPointF(18.5, 22));
            break;
        case Symbol::Play: {
            QPainterPath tri;
            tri.moveTo(9, 6);
            tri.lineTo(26, 16);
            tri.lineTo(9, 26);
            tri.closeSubpath();
            // The outline in the same colour rounds the corners and, with a pen 3 wide, adds 1.5
            // on each side of the filled shape.
            p.fillPath(tri, c);
            p.drawPath(tri);
            break;
        }
        }
        return pm;
    };
    QIcon icon;
    icon.addPixmap(draw(colour), QIcon::Normal);
    icon.addPixmap(draw(disabledColour), QIcon::Disabled);
    return icon;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // One pixel high with the border off, so the background colour is the whole line.
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(withAlpha(Qt::white, 0.15))));
    return line;
}

// The writing area: a red margin line 30 from the left, the text starting at 42.
class MarginArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Children paint over this. The layout made in buildPage starts 42 in, so the one-pixel
        // line at 30 stays 11 pixels clear of the text.
        p.fillRect(QRect(30, 0, 1, height()), withAlpha(Qt::red, 0.35));
    }
};

} // namespace

NotebookView::NotebookView(ScriptStore* store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
{
    setObjectName(QStringLiteral("notebookView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Look::leather());
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(buildPage(), 1);

    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so each needs its
    // own shortcut. The context limits both to times when the focus is within this view.
    auto* runShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    runShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(runShortcut, &QShortcut::activated, this, &NotebookView::run);
    auto* runShortcutKeypad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    runShortcutKeypad->setContext(Qt::WidgetWithChildrenShortcut);
    connect(runShortcutKeypad, &QShortcut::activated, this, &NotebookView::run);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { titleField_->clearFocus(); });

    // The title also gives up the focus when the application becomes inactive. No text has to be
    // committed then, since titleEdited passes on each edit as it happens.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            titleField_->clearFocus();
    });
    connect(store_, &ScriptStore::scriptsChanged, this, &NotebookView::refresh);
    connect(store_, &ScriptStore::selectedIDChanged, this, &NotebookView::refresh);
    connect(store_, &ScriptStore::saveStatusChanged, this, &NotebookView::refreshSaveWarning);
    // The signals connected above report later changes only; what the store already holds, and
    // whether its last save failed, is read here once.
    refresh();
    refreshSaveWarning();
}

// Builds the left column from top to bottom: name and version, caption, scrolling list, buttons.
// It sets the members refresh works on, the list's layout and the delete button, so it must run
// before the first refresh. The list starts without rows; refreshRows adds them.
QWidget* NotebookView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(250);
    sidebar->setAutoFillBackground(true);
    QPalette pal = sidebar->palette();
    pal.setColor(QPalette::Window, Look::leather());
    sidebar->setPalette(pal);

    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* nameLine = new QHBoxLayout();
    nameLine->setContentsMargins(16, 18, 16, 12);
    nameLine->setSpacing(6);
    nameLine->addWidget(plainLabel(QStringLiteral("Tekstor"), Look::houseFont(26, QFont::Bold), Qt::white, sidebar), 0,
                        Qt::AlignBottom);
    nameLine->addWidget(plainLabel(QStringLiteral("v") + appVersion(), Look::houseFont(12), Look::gold(), sidebar), 0,
                        Qt::AlignBottom);
    nameLine->addStretch(1);
    column->addLayout(nameLine);

    QFont captionFont = Look::houseFont(11);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    auto* caption = plainLabel(QStringLiteral("SKRYPTY"), captionFont, withAlpha(Qt::white, 0.5), sidebar);
    caption->setContentsMargins(16, 0, 16, 6);
    column->addWidget(caption);

    auto* scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("scriptList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(10, 0, 10, 0);
    rowsLayout_->setSpacing(6);
    // The stretch stays last and pushes the rows to the top, since refreshRows inserts each new
    // row in front of it.
    rowsLayout_->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addWidget(divider(sidebar));
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(14, 14, 14, 14);
    buttons->setSpacing(10);
    const QColor buttonInk = withAlpha(Qt::white, 0.85);
    const QColor buttonInkOff = withAlpha(Qt::white, 0.3);
    // The same two colours as the icons use, so a button's text and symbol fade together when it
    // is disabled.
    const QString buttonStyle = QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }"
                                               "QToolButton:disabled { color: %2; }")
                                    .arg(cssColor(buttonInk), cssColor(buttonInkOff));

    newButton_ = new QToolButton(sidebar);
    newButton_->setObjectName(QStringLiteral("newButton"));
    newButton_->setText(QStringLiteral("Nowy"));
    newButton_->setIcon(symbolIcon(Symbol::Plus, buttonInk, buttonInkOff));
    newButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newButton_->setAutoRaise(true);
    newButton_->setStyleSheet(buttonStyle);
    newButton_->setCursor(Qt::PointingHandCursor);
    connect(newButton_, &QToolButton::clicked, this, &NotebookView::addScript);
    buttons->addWidget(newButton_);

    deleteButton_ = new QToolButton(sidebar);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setIcon(symbolIcon(Symbol::Trash, buttonInk, buttonInkOff));
    deleteButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button shows no text, so assistive tools need this name to announce it.
    deleteButton_->setAccessibleName(QStringLiteral("Usuń skrypt"));
    deleteButton_->setAutoRaise(true);
    deleteButton_->setStyleSheet(buttonStyle);
    deleteButton_->setCursor(Qt::PointingHandCursor);
    connect(deleteButton_, &QToolButton::clicked, this, &NotebookView::askToDelete);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(divider(sidebar));
    return sidebar;
}

// Builds the right side as one column: toolbar, save warning, then a stack that holds the sheet
// for a selected script and a hint for none. It sets the members that refresh, showBody and
// refreshSaveWarning write to, so it too must run before them.
QWidget* NotebookView::buildPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("page"));
    page->setAutoFillBackground(true);
    // The page is paper in every system appearance: a fixed light palette for it and its children.
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Look::paper());
    pal.setColor(QPalette::Base, Look::paper());
    pal.setColor(QPalette::AlternateBase, Look::paperEdge());
    pal.setColor(QPalette::Button, Look::paperEdge());
    pal.setColor(QPalette::WindowText, Look::ink());
    pal.setColor(QPalette::Text, Look::ink());
    pal.setColor(QPalette::ButtonText, Look::ink());
    pal.setColor(QPalette::PlaceholderText, withAlpha(Look::ink(), 0.4));
    page->setPalette(pal);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(page);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setAutoFillBackground(true);
    QPalette barPal = toolbar->palette();
    barPal.setColor(QPalette::Window, Look::paperEdge());
    toolbar->setPalette(barPal);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(18, 12, 18, 12);
    bar->setSpacing(12);
    statusLabel_ = plainLabel(QString(), Look::houseFont(12), withAlpha(Look::ink(), 0.55), toolbar);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    bar->addWidget(statusLabel_);
    bar->addStretch(1);

    // Read once, at construction: the icon and the style sheets below keep these values.
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor onAccent = palette().color(QPalette::HighlightedText);
    const QColor offInk = withAlpha(Look::ink(), 0.35);
    prompterButton_ = new QPushButton(QStringLiteral("Prompter"), toolbar);
    prompterButton_->setObjectName(QStringLiteral("prompterButton"));
    prompterButton_->setIcon(symbolIcon(Symbol::Play, onAccent, offInk));
    prompterButton_->setCursor(Qt::PointingHandCursor);
    prompterButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                       " padding: 5px 16px; font-weight: bold; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { background: %4; color: %5; }")
            .arg(cssColor(accent), cssColor(onAccent), cssColor(accent.darker(120)),
                 cssColor(withAlpha(Look::ink(), 0.12)), cssColor(offInk)));
    connect(prompterButton_, &QPushButton::clicked, this, &NotebookView::run);
    bar->addWidget(prompterButton_);
    column->addWidget(toolbar);

    // Shown while the notebook cannot be written: the user must know the scripts live in memory only.
    saveWarning_ = new QWidget(page);
    saveWarning_->setObjectName(QStringLiteral("saveWarning"));
    saveWarning_->setAutoFillBackground(true);
    QPalette warnPal = saveWarning_->palette();
    warnPal.setColor(QPalette::Window, QColor(0xF6, 0xD5, 0xCC));
    saveWarning_->setPalette(warnPal);
    auto* warnRow = new QHBoxLayout(saveWarning_);
    warnRow->setContentsMargins(18, 8, 18, 8);
    warnRow->setSpacing(12);
    saveWarningText_ = plainLabel(QString(), Look::houseFont(12), QColor(0x7A, 0x1F, 0x12), saveWarning_);
    saveWarningText_->setObjectName(QStringLiteral("saveWarningText"));
    saveWarningText_->setWordWrap(true);
    saveWarningText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warnRow->addWidget(saveWarningText_, 1);
    auto* retry = new QPushButton(QStringLiteral("Zapisz ponownie"), saveWarning_);
    retry->setObjectName(QStringLiteral("retrySaveButton"));
    // The click changes nothing on screen by itself; the strip is updated by refreshSaveWarning
    // when the store signals its save status.
    connect(retry, &QPushButton::clicked, this, [this] { store_->save(); });
    warnRow->addWidget(retry, 0, Qt::AlignVCenter);
    saveWarning_->setVisible(false);
    column->addWidget(saveWarning_);

    pageStack_ = new QStackedWidget(page);
    sheet_ = new QWidget(pageStack_);
    sheet_->setObjectName(QStringLiteral("pagePaper"));
    auto* sheetColumn = new QVBoxLayout(sheet_);
    sheetColumn->setContentsMargins(24, 24, 24, 24);
    sheetColumn->setSpacing(10);

    titleField_ = new QLineEdit(sheet_);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setPlaceholderText(QStringLiteral("Nadaj tytuł (trafi do nazw nagrań)"));
    titleField_->setAccessibleName(QStringLiteral("Tytuł skryptu"));
    titleField_->setFont(Look::houseFont(24, QFont::Bold));
    titleField_->setFrame(false);
    // A line edit cuts text at 32,767 characters by default; a received title may be longer and
    // must not be shortened by the next keystroke.
    titleField_->setMaxLength(std::numeric_limits<int>::max());
    // Without focus the border is transparent rather than absent, so the text does not shift when
    // the accent border appears.
    titleField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1;"
                                              " border: 2px solid transparent; border-radius: 6px; padding: 3px 6px; }"
                                              "QLineEdit:focus { border-color: %2; }")
                                   .arg(cssColor(Look::ink()), cssColor(accent)));
    // textEdited fires for the user's edits only, unlike textChanged, so the setText in refresh
    // does not come back here as an edit.
    connect(titleField_, &QLineEdit::textEdited, this, &NotebookView::titleEdited);
    connect(titleField_, &QLineEdit::returnPressed, this, [this] { titleField_->clearFocus(); });
    sheetColumn->addWidget(titleField_);

    auto* rule = new QFrame(sheet_);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(withAlpha(Look::ink(), 0.15))));
    sheetColumn->addWidget(rule);

    auto* area = new MarginArea(sheet_);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(42, 0, 0, 0);
    bodyEditor_ = new QTextEdit(area);
    bodyEditor_->setObjectName(QStringLiteral("bodyEditor"));
    // The body is stored as a plain string, so formatting in pasted text is dropped on entry.
    bodyEditor_->setAcceptRichText(false);
    bodyEditor_->setFrameShape(QFrame::NoFrame);
    bodyEditor_->setFont(Look::houseFont(16));
    // The layout's margin of 42 alone sets where the text starts; the document's default margin
    // would push it further in.
    bodyEditor_->document()->setDocumentMargin(0);
    bodyEditor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    bodyEditor_->viewport()->setAutoFillBackground(false);
    bodyEditor_->setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; color: %1; }").arg(cssColor(Look::ink())));
    // textChanged fires for changes made by the program too, which is why bodyEdited checks
    // updatingEditor_ first.
    connect(bodyEditor_, &QTextEdit::textChanged, this, &NotebookView::bodyEdited);
    areaLayout->addWidget(bodyEditor_);
    sheetColumn->addWidget(area, 1);
    pageStack_->addWidget(sheet_);

    emptyHint_ = plainLabel(QStringLiteral("Dodaj skrypt przyciskiem Nowy"), QApplication::font(),
                            withAlpha(Look::ink(), 0.7), pageStack_);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    pageStack_->addWidget(emptyHint_);
    column->addWidget(pageStack_, 1);
    return page;
}

// Returns the first non-empty piece between line breaks, or the word for "empty" when there is
// none. A line of spaces counts as text and is returned as it is. The scan stops at the first hit,
// so a long body costs no more than its opening lines. For "\n\nAla\nma" start goes 0, 1, 2, end
// stops at 5, and "Ala" comes back.
QString NotebookView::previewLine(const QString& body)
{
    qsizetype start = 0;
    const qsizetype n = body.size();
    // start may equal n, in an empty body or after a final line break. That round finds an empty
    // piece and leaves by the break below, without reading past the end.
    while (start <= n) {
        qsizetype end = start;
        while (end < n) {
            if (Grapheme::isLineBreak(body.at(end).unicode()))
                break;
            ++end;
        }
        if (end > start)
            return body.mid(start, end - start);
        if (end >= n)
            break;
        start = end + 1; // CR LF gives an empty piece in between, which is dropped like any other
    }
    return QStringLiteral("pusty");
}

// No selection counts as empty, and so does a body of white space alone. refresh asks here to set
// the button, and run asks again before it emits. The test of the index comes first, because the
// rest dereferences it.
bool NotebookView::scriptIsEmpty() const
{
    const std::optional<int> index = store_->selectedIndex();
    return !index || store_->scripts().at(*index).body.trimmed().isEmpty();
}

bool NotebookView::titleFocused() const { return titleField_->hasFocus(); }

// Brings the rows, buttons, status and page in line with the store. It runs on each change of
// scripts or selection, also while the user is typing, so the title and the text are compared
// before they are written.
void NotebookView::refresh()
{
    refreshRows();

    const int count = store_->count();
    // With two scripts the button works; with one it is off and the tooltip gives the reason.
    // askToDelete checks the same limit again.
    deleteButton_->setEnabled(count >= 2);
    deleteButton_->setToolTip(count >= 2 ? QStringLiteral("Usuń zaznaczony skrypt")
                                         : QStringLiteral("Nie usuniesz ostatniego skryptu"));

    const bool empty = scriptIsEmpty();
    statusLabel_->setText(empty ? QStringLiteral("Wpisz tekst, potem uruchom prompter")
                                : QStringLiteral("Tekst gotowy"));
    prompterButton_->setEnabled(!empty);
    // The shortcut reads Ctrl+Return here, where the command key is Ctrl.
    prompterButton_->setToolTip(empty ? QStringLiteral("Najpierw wpisz tekst skryptu na kartce po prawej")
                                      : QStringLiteral("Uruchom prompter (Ctrl+Return)"));

    const std::optional<ScriptDoc> selected = store_->selected();
    if (!selected) {
        pageStack_->setCurrentWidget(emptyHint_);
        // With no id remembered, the next selected script goes through showBody even if its body
        // equals the last one shown.
        shownID_.reset();
        return;
    }
    pageStack_->setCurrentWidget(sheet_);
    // setText moves the cursor to the end, so an unchanged title must not be set again while
    // someone types in the middle of it.
    if (titleField_->text() != selected->title)
        titleField_->setText(selected->title);
    // Text typed in the editor has already set both members in bodyEdited, so it is not loaded
    // back. A switch of script or a body changed elsewhere is loaded, and two scripts with equal
    // bodies still differ by id.
    if (shownID_ != selected->id || shownBody_ != selected->body)
        showBody(selected->body);
    shownID_ = selected->id;
}

// Puts an errno value into words the user can act on. Code 0 is no system error: its text says
// that an unreadable notebook file could not be set aside and so will not be overwritten.
QString NotebookView::saveFailureText(const QString& folder, int errnoCode)
{
    QString why;
    switch (errnoCode) {
    case 0:
        why = QStringLiteral("nieczytelnego pliku notesu nie da się odłożyć na bok, więc nie zostanie nadpisany");
        break;
    case ENOSPC:
        why = QStringLiteral("brak miejsca na dysku");
        break;
    case EDQUOT:
        why = QStringLiteral("wyczerpany przydział miejsca na dysku");
        break;
    case EROFS:
        why = QStringLiteral("dysk jest tylko do odczytu");
        break;
    case EACCES:
    case EPERM:
        why = QStringLiteral("brak uprawnień do zapisu w tym folderze");
        break;
    case ENOENT:
    case ENOTDIR:
        why = QStringLiteral("folderu nie ma albo w jego miejscu jest plik");
        break;
    case EIO:
        why = QStringLiteral("błąd odczytu lub zapisu dysku");
        break;
    default:
        // strerrorname_np is a GNU extension that gives the symbolic name, such as EFBIG. It
        // returns null for an unknown number, which fromLatin1 turns into an empty string.
        why = QStringLiteral("błąd systemu %1").arg(QString::fromLatin1(strerrorname_np(errnoCode)));
        break;
    }
    // Both values go in with one arg call, so a "%2" inside the folder's name is not mistaken for
    // a placeholder.
    return QStringLiteral("Nie mogę zapisać notesu w folderze %1: %2. Skrypty są tylko w pamięci programu, "
                          "dopóki zapis się nie uda: nie zamykaj Tekstora, póki widzisz ten komunikat.")
        .arg(folder, why);
}

void NotebookView::refreshSaveWarning()
{
    const bool failed = !store_->lastSaveSucceeded();
    // The text is rewritten at each failure, so a second one with another cause replaces the
    // first. After a success the strip is hidden with its old text still in it.
    if (failed)
        saveWarningText_->setText(
            saveFailureText(QFileInfo(store_->url()).absolutePath(), store_->lastSaveError().code));
    saveWarning_->setVisible(failed);
}

// Matches the number of rows to the scripts by adding or removing at the end, then fills each row
// by position. A row therefore belongs to an index, not to a script: after a deletion in the
// middle, the rows below take over the content of their next neighbour.
void NotebookView::refreshRows()
{
    const QList<ScriptDoc>& scripts = store_->scripts();
    // Rows are reused: an edit on every keystroke must not rebuild the whole list.
    // Each row shown or removed inside a visible list lays the whole list out again; with the
    // list hidden meanwhile, thousands of rows cost one layout instead of thousands.
    QWidget* list = rowsLayout_->parentWidget();
    // isVisible is false before the window is first shown, so a list that was not on screen is
    // neither hidden nor shown here.
    const bool hideList = rows_.size() != scripts.size() && list->isVisible();
    if (hideList)
        list->hide();
    while (rows_.size() > scripts.size())
        delete rows_.takeLast();
    while (rows_.size() < scripts.size()) {
        auto* row = new SidebarRow(list);
        // The id is asked for at the click and not captured, because the row may show another
        // script by then.
        connect(row, &QAbstractButton::clicked, this, [this, row] { store_->setSelectedID(row->id()); });
        rowsLayout_->insertWidget(int(rows_.size()), row);
        rows_.append(row);
    }
    if (hideList)
        list->show();
    const std::optional<QUuid> selectedID = store_->selectedID();
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const ScriptDoc& doc = scripts.at(i);
        static_cast<SidebarRow*>(rows_.at(i))
            ->setContent(doc.id, doc.title.isEmpty() ? kUntitled : doc.title, previewLine(doc.body),
                         selectedID == doc.id);
    }
}

// showBody calls this before the text goes in, bodyEdited after each change of text. The mode
// therefore also returns to word boundaries once a long run has been removed.
void NotebookView::applyWrapMode(const QString& body)
{
    // Lines break between words (and inside a word longer than the line); a text with a run of
    // thousands of characters without a break opportunity (a received megabyte of one word)
    // breaks anywhere, which costs linear time instead of minutes.
    const QTextOption::WrapMode mode
        = LineBreaks::needsBreakAnywhere(body) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (bodyEditor_->wordWrapMode() != mode)
        bodyEditor_->setWordWrapMode(mode);
}

// Loads a body as a fresh text: the cursor goes to the start and the earlier undo history is gone.
// The store is not touched, because updatingEditor_ makes bodyEdited ignore the signals that
// clearing, filling and formatting the document send.
void NotebookView::showBody(const QString& body)
{
    updatingEditor_ = true;
    // A new way of breaking lays out again what the editor holds: the text that goes is taken out
    // first, or a megabyte of one word would be laid out between words once more on its way out.
    bodyEditor_->clear();
    // Before the text goes in, so it is laid out once and in the right way.
    applyWrapMode(body);
    bodyEditor_->setPlainText(body);
    // 6 points between lines, on every paragraph; new paragraphs inherit it from the one they split.
    QTextCursor cursor(bodyEditor_->document());
    // A block format applies to the blocks the selection touches, hence the whole document.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    // Lowered only after the last change to the document; while it is up, nothing typed would
    // reach the store.
    updatingEditor_ = false;
    // Kept for the comparison in refresh, which sets shownID_ itself after this call.
    shownBody_ = body;
}

void NotebookView::titleEdited(const QString& text)
{
    // The index is looked up at each edit, since scripts may have been added, removed or selected
    // in between. Without a selection the edit goes nowhere.
    const std::optional<int> index = store_->selectedIndex();
    if (!index)
        return;
    store_->setTitleAt(*index, text);
    store_->save();
}

void NotebookView::bodyEdited()
{
    if (updatingEditor_)
        return;
    const std::optional<int> index = store_->selectedIndex();
    if (!index)
        return;
    // Raw text keeps no-break spaces; paragraph ends become the line feeds the body is made of.
    QString text = bodyEditor_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    // textChanged also fires when only formatting changes. Equal text ends here, without a
    // needless save.
    if (text == store_->scripts().at(*index).body)
        return;
    // Both members are set before the store is changed. A change signal from the store leads to
    // refresh, which would otherwise find a difference and reload the editor, losing the cursor
    // and the undo history in the middle of typing.
    shownBody_ = text;
    shownID_ = store_->scripts().at(*index).id;
    applyWrapMode(text); // a pasted run without breaks changes how the text must be laid out
    store_->setBodyAt(*index, text);
    store_->save();
}

void NotebookView::addScript()
{
    store_->add();
    // The page is filled by refresh through the store's signals, not from here; the focus goes to
    // the title so that it can be typed first.
    titleField_->setFocus(Qt::OtherFocusReason);
}

void NotebookView::askToDelete()
{
    // Repeats the limit behind the button's state, and does nothing while an earlier question is
    // still held, so two boxes do not stack.
    if (store_->count() < 2 || confirmDialog_)
        return;
    const std::optional<ScriptDoc> selected = store_->selected();
    const QString name = selected && !selected->title.isEmpty() ? selected->title : kUntitled;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmDelete"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Tekstor"));
    // The title is the user's own text. With automatic detection, one such as "<b>Ala</b>" could
    // be shown as markup instead of as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Skasować skrypt \"") + name + QStringLiteral("\"?"));
    box->setInformativeText(QStringLiteral("Tekstu nie da się odzyskać."));
    QPushButton* erase = box->addButton(QStringLiteral("Skasuj"), QMessageBox::DestructiveRole);
    erase->setObjectName(QStringLiteral("eraseButton"));
    QPushButton* keep = box->addButton(QStringLiteral("Zostaw"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepButton"));
    // Enter and Escape both keep the script, so erasing takes a deliberate choice.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, erase](QAbstractButton* clicked) {
        if (clicked != erase)
            return;
        // The selection is read when the answer comes. An id alone is not enough: selected() must
        // also find a script for it.
        if (const std::optional<QUuid> id = store_->selectedID(); id && store_->selected())
            store_->deleteScript(*id);
    });
    confirmDialog_ = box;
    // open() returns at once and blocks only the box's parent window. The answer arrives in the
    // lambda above, and the box deletes itself when it closes.
    box->open();
}

// The button and both shortcuts end here. The shortcuts work even while the button is disabled, so
// the empty check is needed again. Showing the prompter is left to whoever receives the signal.
void NotebookView::run()
{
    if (scriptIsEmpty())
        return;
    Q_EMIT presentRequested();
}
