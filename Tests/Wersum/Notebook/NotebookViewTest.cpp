// The notebook view driven as a user would: click, type (Polish letters included), confirm.
#include "Notebook/NotebookView.h"
#include "Script/ScriptStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Runs a NotebookView on top of a ScriptStore and checks an action in up to three places: the
// widgets, the store's scripts and the JSON file on disk, which this helper reads back. In the
// fixture, open() writes the starting notebook, then creates the store and then the view over it.
// Tests act through mouse and key events or by calling the store directly, and the view has to
// follow both. The tests outside the fixture use the static text functions or build a store on a
// path that cannot be written.
QJsonArray fileArray(const QString& path) { return QJsonDocument::fromJson(TestSupport::readFile(path)).array(); }

// QTest::keyClicks cannot send non-ASCII text; a key event carrying the text can.
void typeText(QWidget* target, const QString& text)
{
    // Each UTF-16 unit is sent as its own press and release, with key code 0 because only the text
    // matters. sendEvent returns after the widget has handled the event, so the effects can be
    // checked right away.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// A test has to call open() before anything else: until then both pointers are empty and the
// helpers have no view to search.
class NotebookViewTest : public ::testing::Test {
protected:
    // A notebook of the given scripts (title, body), first on top; an empty list keeps the welcome script.
    void open(const QList<QPair<QString, QString>>& scripts = {})
    {
        if (!scripts.isEmpty()) {
            QJsonArray array;
            // A fixed starting date that grows by one second per script, so no two scripts share a
            // date and none depends on the clock.
            double updated = 787834567.25;
            for (const auto& [title, body] : scripts) {
                ScriptDoc doc{QUuid::createUuid(), title, body, updated};
                updated += 1.0;
                array.append(doc.toJson());
            }
            TestSupport::writeFile(ScriptStore::defaultFilePath(), QJsonDocument(array).toJson(QJsonDocument::Compact));
        }
        // The file has to be in place by now, since the store takes its scripts from it, and the
        // view needs a finished store.
        store = std::make_unique<ScriptStore>();
        view = std::make_unique<NotebookView>(store.get());
        view->resize(1000, 700);
        view->show();
        view->activateWindow();
        // A widget has keyboard focus only in an active window, so the focus checks would fail
        // without this wait. The ASSERT leaves open() only, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    template <typename T>
    T* child(const char* name) const
    {
        // Widgets are found by object name at any depth, so renaming one in the view breaks these
        // tests while moving it within the view does not.
        T* w = view->findChild<T*>(QLatin1StringView(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The rows are looked up again on each call, because adding, importing or deleting scripts
    // changes them; a row pointer should not be kept across such a change. The tests count on the
    // order found here being top to bottom.
    QList<QAbstractButton*> rows() const { return view->findChildren<QAbstractButton*>(QStringLiteral("sidebarRow")); }
    QString rowTitle(int i) const { return rows().at(i)->property("titleText").toString(); }
    QString rowPreview(int i) const { return rows().at(i)->property("previewText").toString(); }
    bool rowSelected(int i) const { return rows().at(i)->property("selected").toBool(); }
    // Null while no question is open, which is how the tests tell that it has gone.
    QMessageBox* dialog() const { return view->findChild<QMessageBox*>(QStringLiteral("confirmDelete")); }
    void closeDialogWith(const char* button)
    {
        QMessageBox* box = dialog();
        ASSERT_NE(box, nullptr);
        QPushButton* b = box->findChild<QPushButton*>(QLatin1StringView(button));
        ASSERT_NE(b, nullptr);
        b->click();
        // The box need not be gone as soon as the click returns. Waiting until the view no longer
        // has it keeps a later dialog() from finding the old one.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return dialog() == nullptr; }));
    }

    // Members are destroyed in reverse order, so the view, which was given a pointer to the store,
    // goes first. Swapping these two declarations would leave the view with a dead store while it
    // is torn down.
    std::unique_ptr<ScriptStore> store;
    std::unique_ptr<NotebookView> view;
};

} // namespace

TEST_F(NotebookViewTest, NewScriptThenTitleTypedInPolishIsSavedOnEveryKeystroke)
{
    open();
    QTest::mouseClick(child<QToolButton>("newButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("newButton"), Qt::LeftButton);
    // The welcome script and the two new ones.
    ASSERT_EQ(store->count(), 3);
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rowTitle(0), QStringLiteral("Bez tytułu"));
    EXPECT_EQ(rowPreview(0), QStringLiteral("pusty"));
    EXPECT_TRUE(rowSelected(0));
    EXPECT_FALSE(rowSelected(1));
    EXPECT_EQ(fileArray(store->url()).size(), 3) << "the new script is in the file at once";

    auto* title = child<QLineEdit>("titleField");
    EXPECT_TRUE(title->hasFocus());
    EXPECT_TRUE(view->titleFocused());
    // "Bez tytułu" is only how the row shows an empty title; the title itself stays empty.
    EXPECT_TRUE(title->text().isEmpty());
    // Read before any typing, so the later comparison would notice an edit that changed the date.
    const double created = fileArray(store->url()).at(0).toObject().value(QStringLiteral("updated")).toDouble();

    typeText(title, QStringLiteral("Żółw"));
    EXPECT_EQ(fileArray(store->url()).at(0).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Żółw"));
    // A second round of typing goes on from where the first ended, which fails if saving or
    // refreshing the row moves the cursor or resets the field.
    typeText(title, QStringLiteral(" ąę"));
    EXPECT_EQ(rowTitle(0), QStringLiteral("Żółw ąę"));
    EXPECT_EQ(store->scripts().at(0).title, QStringLiteral("Żółw ąę"));
    const QJsonObject saved = fileArray(store->url()).at(0).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("title")).toString(), QStringLiteral("Żółw ąę"));
    EXPECT_EQ(saved.value(QStringLiteral("updated")).toDouble(), created) << "editing keeps the creation date";
    EXPECT_EQ(rowTitle(1), QStringLiteral("Bez tytułu")) << "the other script is untouched";

    // Return and Escape both leave the title field, so focus is put back in between to test the
    // second key on its own.
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_FALSE(view->titleFocused());
    title->setFocus();
    ASSERT_TRUE(view->titleFocused());
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_FALSE(view->titleFocused());
}

TEST_F(NotebookViewTest, DeleteAsksFirstAndKeepLeavesEverythingAsItWas)
{
    open({{QStringLiteral("Pierwszy"), QStringLiteral("a")},
          {QStringLiteral("<b>Drugi</b>"), QStringLiteral("b")},
          {QStringLiteral("Trzeci"), QStringLiteral("c")}});
    QTest::mouseClick(rows().at(1), Qt::LeftButton);
    EXPECT_EQ(store->selectedIndex(), 1);
    EXPECT_EQ(child<QLineEdit>("titleField")->text(), QStringLiteral("<b>Drugi</b>"));
    // The raw bytes are kept, so the comparison after Keep would catch any difference in the file,
    // not just a missing script.
    const QByteArray before = TestSupport::readFile(store->url());

    auto* erase = child<QToolButton>("deleteButton");
    EXPECT_TRUE(erase->isEnabled());
    EXPECT_EQ(erase->toolTip(), QStringLiteral("Usuń zaznaczony skrypt"));
    EXPECT_EQ(erase->accessibleName(), QStringLiteral("Usuń skrypt"));
    QTest::mouseClick(erase, Qt::LeftButton);
    ASSERT_TRUE(view->confirmDelete());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->text(), QStringLiteral("Skasować skrypt \"<b>Drugi</b>\"?"));
    EXPECT_EQ(dialog()->textFormat(), Qt::PlainText) << "a title from outside is never markup";
    EXPECT_EQ(dialog()->informativeText(), QStringLiteral("Tekstu nie da się odzyskać."));

    closeDialogWith("keepButton");
    EXPECT_FALSE(view->confirmDelete());
    EXPECT_EQ(store->count(), 3);
    EXPECT_EQ(store->selectedIndex(), 1);
    EXPECT_EQ(TestSupport::readFile(store->url()), before);

    QTest::mouseClick(erase, Qt::LeftButton);
    closeDialogWith("eraseButton");
    // "Trzeci" moves up from index 2 to 1, but the selection goes to index 0 and not to the script
    // that took the deleted one's place.
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(store->scripts().at(1).title, QStringLiteral("Trzeci"));
    EXPECT_EQ(store->selectedIndex(), 0) << "the first script is selected after the selected one goes";
    EXPECT_TRUE(rowSelected(0));
    EXPECT_EQ(child<QLineEdit>("titleField")->text(), QStringLiteral("Pierwszy"));
    EXPECT_EQ(child<QTextEdit>("bodyEditor")->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(fileArray(store->url()).size(), 2);
}

TEST_F(NotebookViewTest, TheLastScriptCannotBeDeleted)
{
    open({{QString(), QStringLiteral("tekst")}});
    auto* erase = child<QToolButton>("deleteButton");
    EXPECT_FALSE(erase->isEnabled());
    EXPECT_EQ(erase->toolTip(), QStringLiteral("Nie usuniesz ostatniego skryptu"));
    // A click on a disabled button must have no effect, so no question opens and the script stays.
    QTest::mouseClick(erase, Qt::LeftButton);
    EXPECT_FALSE(view->confirmDelete());
    EXPECT_EQ(store->count(), 1);

    // With two it can, and an untitled script is named "Bez tytułu" in the question.
    store->add();
    // The button follows the store's count: adding through the store, with no click in the view,
    // is enough to enable it, and going back to one script disables it again.
    EXPECT_TRUE(erase->isEnabled());
    EXPECT_EQ(erase->toolTip(), QStringLiteral("Usuń zaznaczony skrypt"));
    QTest::mouseClick(erase, Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->text(), QStringLiteral("Skasować skrypt \"Bez tytułu\"?"));
    closeDialogWith("eraseButton");
    EXPECT_EQ(store->count(), 1);
    EXPECT_FALSE(erase->isEnabled());
}

TEST_F(NotebookViewTest, PrompterWaitsForTextAndRunsOnCtrlReturn)
{
    // Spaces, tabs and line breaks alone do not count as text, so this body leaves the prompter
    // disabled although it is not empty.
    open({{QStringLiteral("Pusty"), QStringLiteral(" \t\n \r\n  ")}, {QStringLiteral("Drugi"), QStringLiteral("x")}});
    // The spy must exist before the first key press, and its count is never cleared: 1, 2 and 3
    // below are running totals for the shortcut, the button and the shortcut in the title field.
    QSignalSpy present(view.get(), &NotebookView::presentRequested);
    auto* button = child<QPushButton>("prompterButton");
    auto* status = child<QLabel>("statusLabel");
    auto* body = child<QTextEdit>("bodyEditor");
    EXPECT_EQ(status->text(), QStringLiteral("Wpisz tekst, potem uruchom prompter"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Najpierw wpisz tekst skryptu na kartce po prawej"));
    body->setFocus();
    // The shortcut obeys the same condition as the button; otherwise it would start the prompter
    // with nothing to read.
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(present.count(), 0);

    body->moveCursor(QTextCursor::End);
    typeText(body, QStringLiteral("ł"));
    EXPECT_EQ(status->text(), QStringLiteral("Tekst gotowy"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Uruchom prompter (Ctrl+Return)"));
    EXPECT_EQ(store->scripts().at(0).body, QStringLiteral(" \t\n \n  ł")) << "CR LF is one line break in the editor";
    EXPECT_EQ(fileArray(store->url()).at(0).toObject().value(QStringLiteral("body")).toString(),
              store->scripts().at(0).body);
    EXPECT_EQ(store->scripts().at(1).body, QStringLiteral("x"));

    // Ctrl+Return pressed inside the editor could also insert a line break, so the body is kept
    // for comparison.
    const QString bodyBefore = store->scripts().at(0).body;
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(present.count(), 1);
    EXPECT_EQ(store->scripts().at(0).body, bodyBefore) << "the shortcut types nothing";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(present.count(), 2);
    auto* title = child<QLineEdit>("titleField");
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(present.count(), 3) << "the shortcut works from the title field too";
}

TEST_F(NotebookViewTest, PageFollowsTheSelection)
{
    open({{QStringLiteral("A"), QStringLiteral("tekst A")}, {QStringLiteral("B"), QStringLiteral("tekst\u00a0B")}});
    auto* title = child<QLineEdit>("titleField");
    auto* body = child<QTextEdit>("bodyEditor");
    // The page and the empty hint share one stacked widget, reached here as the page's parent.
    auto* stack = qobject_cast<QStackedWidget*>(child<QWidget>("pagePaper")->parentWidget());
    QTest::mouseClick(rows().at(1), Qt::LeftButton);
    EXPECT_EQ(title->text(), QStringLiteral("B"));
    // toPlainText() turns a no-break space into an ordinary one, so only the raw text can show
    // that it survived.
    EXPECT_EQ(body->document()->toRawText(), QStringLiteral("tekst\u00a0B"));
    EXPECT_TRUE(rowSelected(1));
    EXPECT_FALSE(rowSelected(0));

    // A typed character keeps the no-break space of the rest of the text.
    body->moveCursor(QTextCursor::End);
    typeText(body, QStringLiteral("!"));
    EXPECT_EQ(store->scripts().at(1).body, QStringLiteral("tekst\u00a0B!"));

    // With nothing selected the hint replaces the page, no row is marked and the prompter has
    // nothing to run.
    store->setSelectedID(std::nullopt);
    auto* hint = child<QLabel>("emptyHint");
    EXPECT_EQ(stack->currentWidget(), hint);
    EXPECT_EQ(hint->text(), QStringLiteral("Dodaj skrypt przyciskiem Nowy"));
    EXPECT_FALSE(child<QPushButton>("prompterButton")->isEnabled());
    EXPECT_FALSE(rowSelected(0));
    EXPECT_FALSE(rowSelected(1));

    // A script imported while the view is up goes on top, selected and shown.
    store->importScript(QStringLiteral("  Z generatora "), QStringLiteral("\n\n  pierwsza\ndruga"));
    EXPECT_EQ(rows().size(), 3);
    // The import trims the title, while the preview skips the empty lines at the start of the body
    // but keeps the spaces that indent its first line.
    EXPECT_EQ(rowTitle(0), QStringLiteral("Z generatora"));
    EXPECT_EQ(rowPreview(0), QStringLiteral("  pierwsza"));
    EXPECT_EQ(title->text(), QStringLiteral("Z generatora"));
}

TEST_F(NotebookViewTest, AnEditKeepsAVeryLongTitleWhole)
{
    // QLineEdit holds 32767 characters unless told otherwise. At that limit the field would cut
    // this title, and the first edit would save the cut version over the whole one.
    const QString longTitle(40000, u'x');
    open({{longTitle, QStringLiteral("tekst")}});
    auto* title = child<QLineEdit>("titleField");
    title->setFocus();
    // Moves the cursor to the end without marking anything, so the typed letter is added and
    // replaces nothing.
    title->end(false);
    typeText(title, QStringLiteral("ż"));
    EXPECT_EQ(store->scripts().at(0).title, longTitle + QStringLiteral("ż"));
}

TEST(NotebookViewPreview, FirstNonEmptyLine)
{
    // CR, LF, CR LF, vertical tab, form feed, U+0085, U+2028 and U+2029 all end a line here. A
    // line of spaces counts as non-empty: "   \nB" previews as three spaces, not as "B".
    const struct {
        QString body, preview;
    } cases[] = {
        {QString(), QStringLiteral("pusty")},
        {QStringLiteral("\n\r\n\u2029\u2028\v\f\u0085"), QStringLiteral("pusty")},
        {QStringLiteral("\n\n  słowo\ndalej"), QStringLiteral("  słowo")},
        {QStringLiteral("A\r\nB"), QStringLiteral("A")},
        {QStringLiteral("\rX\rY"), QStringLiteral("X")},
        {QStringLiteral("\u2028ostatnia"), QStringLiteral("ostatnia")},
        {QStringLiteral("   \nB"), QStringLiteral("   ")},
        {QStringLiteral("jedna linia"), QStringLiteral("jedna linia")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotebookView::previewLine(c.body), c.preview) << c.body.toStdString();
}

TEST(NotebookViewSaving, AFailedSaveIsShownWithItsFolderUntilASaveWorksAgain)
{
    // A plain file where the notebook's folder should be: nobody, root included, can save there.
    const QString blocker = TestSupport::home() + QStringLiteral("/blocker");
    TestSupport::writeFile(blocker, "x");
    ScriptStore store(blocker + QStringLiteral("/scripts.json"));
    // The store's first save has already failed before this view exists, so the view must ask for
    // the current state and not only wait for the next failure.
    NotebookView view(&store);
    view.resize(1000, 700);
    view.show();
    auto* warning = view.findChild<QWidget*>(QStringLiteral("saveWarning"));
    auto* text = view.findChild<QLabel*>(QStringLiteral("saveWarningText"));
    ASSERT_TRUE(warning && text);
    EXPECT_TRUE(warning->isVisible()) << "the welcome script could not be saved at the start";
    // ENOTDIR is what the system reports when a part of the path that should be a folder is a
    // plain file.
    EXPECT_EQ(text->text(), NotebookView::saveFailureText(blocker, ENOTDIR));
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Nie mogę zapisać notesu w folderze ") + blocker + u':'));
    EXPECT_TRUE(text->text().contains(QStringLiteral("Skrypty są tylko w pamięci programu")));
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "a folder name is shown as it is, never as markup";

    // The user makes room; the next save, or the button, clears the warning.
    QFile::remove(blocker);
    // The file has to be removed first, because a folder cannot be made under a name already
    // taken.
    QDir().mkpath(blocker);
    auto* retry = view.findChild<QPushButton*>(QStringLiteral("retrySaveButton"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_FALSE(warning->isVisible());
    // The welcome script, held only in memory until now, reaches the file with the retry.
    EXPECT_EQ(fileArray(store.url()).size(), 1);

    // Each reason the system gives is said in Polish, with the folder.
    EXPECT_EQ(NotebookView::saveFailureText(QStringLiteral("/dane"), ENOSPC),
              QStringLiteral("Nie mogę zapisać notesu w folderze /dane: brak miejsca na dysku. Skrypty są tylko w "
                             "pamięci programu, dopóki zapis się nie uda: nie zamykaj Tekstora, póki widzisz ten "
                             "komunikat."));
    EXPECT_TRUE(
        NotebookView::saveFailureText(QStringLiteral("/dane"), EROFS).contains(QStringLiteral("tylko do odczytu")));
    EXPECT_TRUE(
        NotebookView::saveFailureText(QStringLiteral("/dane"), EACCES).contains(QStringLiteral("brak uprawnień")));
}

TEST_F(NotebookViewTest, ATextWithoutBreakOpportunitiesIsLaidOutBreakingAnywhere)
{
    // A received text of one "word": laid out between words it would take minutes (and grow with
    // the square of its length); broken anywhere it takes time in proportion to its length.
    open({{QStringLiteral("jedno słowo"), QString(200000, u'ż')},
          {QStringLiteral("zwykły"), QStringLiteral("Ala ma kota")}});
    auto* editor = child<QTextEdit>("bodyEditor");
    EXPECT_EQ(editor->wordWrapMode(), QTextOption::WrapAnywhere);
    // Rendering the view makes the editor lay out and paint its text within the test, so a slow
    // layout would show here.
    view->grab();
    EXPECT_EQ(rowTitle(0), QStringLiteral("jedno słowo"));

    // Going to an ordinary text, the word is not laid out between words on its way out.
    qsizetype longestBetweenWords = 0;
    QObject::connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::update, editor, [&] {
        // Records the longest text laid out while wrapping between words. "Ala ma kota" counts 12
        // characters with its closing paragraph mark, far below the limit of 100, while the long
        // word would count 200001.
        if (editor->document()->defaultTextOption().wrapMode() != QTextOption::WrapAnywhere)
            longestBetweenWords = std::max<qsizetype>(longestBetweenWords, editor->document()->characterCount());
    });
    rows().at(1)->click();
    view->grab();
    EXPECT_EQ(editor->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_LT(longestBetweenWords, 100) << "characters laid out between words";
    // Pasting such a word into an ordinary text changes how it is laid out, and saves it whole.
    editor->moveCursor(QTextCursor::End);
    // The wrap mode depends on the text now in the editor and not only on the script chosen, so it
    // has to change on a paste too.
    editor->insertPlainText(QString(5000, u'x'));
    EXPECT_EQ(editor->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_EQ(fileArray(store->url()).at(1).toObject().value(QStringLiteral("body")).toString(),
              QStringLiteral("Ala ma kota") + QString(5000, u'x'));
}

TEST_F(NotebookViewTest, ManyScriptsArriveWithoutMovingTheListTheUserScrolled)
{
    open();
    QList<ScriptInbox::Incoming> many;
    for (int i = 0; i < 300; ++i)
        many.append({QStringLiteral("S%1").arg(i), QStringLiteral("tekst")});
    store->importScripts(many);
    // 300 imported scripts on top of the welcome script, which ends up in row 300. The batch keeps
    // its own order, with S0 first.
    ASSERT_EQ(rows().size(), 301);
    EXPECT_EQ(rowTitle(0), QStringLiteral("S0"));
    EXPECT_EQ(rowTitle(300), ScriptStore::kWelcomeTitle);
    auto* list = child<QScrollArea>("scriptList");
    // The list has to be laid out before its scroll range means anything; without this the maximum
    // could still be 0.
    QCoreApplication::processEvents();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->verticalScrollBar()->value();
    // From position 0 the final check would prove little, since a list that jumped back to the top
    // would pass as well.
    ASSERT_GT(scrolled, 0);
    // Rows come and go (another batch, a deleted script): where the user looks stays put.
    store->importScripts({{QStringLiteral("nowy"), QStringLiteral("x")}});
    // One row is added at the top and the welcome script is removed from the bottom, so the count
    // stays 301 while rows change on both sides of the visible part.
    store->deleteScript(store->scripts().last().id);
    // Gives any layout or scrolling still queued the chance to run before the position is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(rows().at(150)->isVisible());
}
