/*
 * Drives the release notes window and the object that opens it through real widgets, on a
 * QApplication that must already exist. Sheets are built from hand-made entries or from the
 * program's changelog, shown, and then inspected by looking up child widgets by object name, so
 * those names are part of what is checked. Events are processed between showing and reading,
 * because positions and sizes count only once the layout has run. Dismissal is followed through
 * callbacks that raise local counters.
 */
#include "Update/WhatsNewSheet.h"

#include "Shell/Look.h"
#include "Update/BuiltInReleaseNotes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {
Changelog::Entry entry(qint64 build, const char* version, QStringList points)
{
    return Changelog::Entry{build, QString::fromUtf8(version), std::move(points)};
}

// The texts of the body's column in the order they stand: headers and points.
QStringList bodyTexts(const WhatsNewSheet& sheet)
{
    // findChildren gives the labels in object tree order, which need not be the order on screen.
    // Sorting by y gives the reading order, so the sheet must have been shown and laid out first.
    QStringList out;
    auto* scroll = sheet.findChild<QScrollArea*>(QStringLiteral("whatsNewBody"));
    QList<QLabel*> labels = scroll->widget()->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    for (QLabel* l : labels) {
        if (l->objectName() == QLatin1String("whatsNewHeader") || l->objectName() == QLatin1String("whatsNewPoint"))
            out << l->text();
    }
    return out;
}

QString subtitle(const QWidget& sheet)
{
    return sheet.findChild<QLabel*>(QStringLiteral("whatsNewSubtitle"))->text();
}
} // namespace

TEST(WhatsNewSheet, HeadersFromTwoReleasesOnAndTheSubtitleFromTheFirst)
{
    struct Case {
        const char* what;
        QList<Changelog::Entry> entries;
        QString subtitle;
        QStringList body;
    };
    // One release needs no header, since the subtitle already names its version; with two, each
    // gets its own "Wersja" line. With no entries the subtitle falls back to appVersion().
    const Case cases[] = {
        {"none", {}, "wersja " + appVersion(), {}},
        {"one", {entry(96, "3.24", {"pierwszy", "drugi"})}, "wersja 3.24", {"pierwszy", "drugi"}},
        {"two, in the order given",
         {entry(95, "3.23", {"a"}), entry(94, "3.22", {"b", "c"})},
         "wersja 3.23",
         {"Wersja 3.23", "a", "Wersja 3.22", "b", "c"}},
        {"markup stays text", {entry(9, "1<b>0</b>", {"<i>nie kursywa</i>"})}, "wersja 1<b>0</b>", {"<i>nie kursywa</i>"}},
    };
    for (const Case& c : cases) {
        WhatsNewSheet sheet(c.entries, {});
        sheet.show();
        QApplication::processEvents();
        EXPECT_EQ(subtitle(sheet), c.subtitle) << c.what;
        EXPECT_EQ(bodyTexts(sheet), c.body) << c.what;
        // text() returns the raw string even when a label renders it as rich text, so the
        // comparisons above would pass for "<i>nie kursywa</i>" either way. Only the format shows
        // that the tags are displayed literally.
        for (QLabel* l : sheet.findChildren<QLabel*>())
            if (!l->text().isEmpty())
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << c.what << ": " << l->text().toStdString();
    }
}

TEST(WhatsNewSheet, ReturnTheButtonOrTheWindowCloseDismissOnceEscapeDoesNot)
{
    struct Case {
        const char* what;
        std::function<void(WhatsNewSheet&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"Return", [](WhatsNewSheet& s) { QTest::keyClick(&s, Qt::Key_Return); }, true},
        {"keypad Enter", [](WhatsNewSheet& s) { QTest::keyClick(&s, Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"the button", [](WhatsNewSheet& s) { s.findChild<QPushButton*>("whatsNewDone")->click(); }, true},
        {"the window's close", [](WhatsNewSheet& s) { s.close(); }, true},
        {"Escape", [](WhatsNewSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        int dismissed = 0;
        WhatsNewSheet sheet(Changelog::latest(2), [&] { ++dismissed; });
        EXPECT_EQ(sheet.findChild<QPushButton*>("whatsNewDone")->text(), QStringLiteral("Do dzieła"));
        sheet.show();
        // Key events go to a window that is really on screen; a failed wait ends the whole test,
        // not just this case.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        c.act(sheet);
        QApplication::processEvents();
        EXPECT_EQ(sheet.isVisible(), !c.closes) << c.what;
        EXPECT_EQ(dismissed, c.closes ? 1 : 0) << c.what;
        // For Escape the first close raises the count from 0 to 1 and the second leaves it there.
        // In the other cases it is already 1 and both must leave it alone.
        sheet.close();
        sheet.close();
        EXPECT_EQ(dismissed, 1) << c.what << ": once, however often it is closed";
    }
    int dismissed = 0;
    // Deleted without ever being shown or closed, so the destructor alone must not run the
    // callback.
    delete new WhatsNewSheet(Changelog::latest(1), [&] { ++dismissed; });
    EXPECT_EQ(dismissed, 0) << "a sheet that goes with its window unread was not dismissed";
}

TEST(WhatsNewSheet, FixedWidthLongPointsWrapAndManyScroll)
{
    const QString longPoint = QString("Bardzo długi punkt, który nie mieści się w jednej linii okienka. ").repeated(4);
    QList<Changelog::Entry> entries = Changelog::entries();
    // The long point joins the full changelog, so one sheet has both a point to wrap and more
    // content than the fixed body height holds.
    entries.prepend(entry(1000, "9.9", {longPoint}));
    WhatsNewSheet sheet(entries, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.width(), WhatsNewSheet::kWidth);
    auto* scroll = sheet.findChild<QScrollArea*>("whatsNewBody");
    EXPECT_EQ(scroll->height(), WhatsNewSheet::kBodyHeight);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "more than fits scrolls";
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    QLabel* first = nullptr;
    for (QLabel* l : scroll->widget()->findChildren<QLabel*>("whatsNewPoint"))
        if (l->text() == longPoint)
            first = l;
    ASSERT_TRUE(first);
    EXPECT_LE(first->geometry().right(), scroll->viewport()->width());
    EXPECT_GT(first->height(), 3 * first->fontMetrics().height()) << "wrapped, never cut";
}

TEST(BuiltInReleaseNotes, ShowsTheReleasesAskedForOneSheetAtATime)
{
    QWidget window;
    window.show();
    BuiltInReleaseNotes notes(96, [&] { return &window; });
    EXPECT_EQ(notes.currentBuild(), 96);
    // Build 96 is already the newest, so nothing is shown and no sheet is made.
    EXPECT_FALSE(notes.showNewSince(96, [] {}));
    EXPECT_FALSE(notes.sheet());

    int first = 0;
    // The given build is excluded: since 94 means 95 and 96, hence the two headers 3.24 and 3.23.
    ASSERT_TRUE(notes.showNewSince(94, [&] { ++first; }));
    ASSERT_TRUE(notes.sheet());
    EXPECT_EQ(notes.sheet()->parentWidget(), &window);
    EXPECT_EQ(notes.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(bodyTexts(*notes.sheet()).filter(QRegularExpression("^Wersja ")),
              (QStringList{"Wersja 3.24", "Wersja 3.23"}));

    int second = 0;
    notes.showLatest(5, [&] { ++second; });
    EXPECT_EQ(first, 1) << "the sheet it replaced was closed";
    EXPECT_EQ(bodyTexts(*notes.sheet()).filter(QRegularExpression("^Wersja ")),
              (QStringList{"Wersja 3.24", "Wersja 3.23", "Wersja 3.22", "Wersja 3.21", "Wersja 3.20"}));
    EXPECT_EQ(subtitle(*notes.sheet()), QStringLiteral("wersja 3.24"));
    // QPointer turns null when its object is destroyed, which makes the deletion visible below.
    QPointer<WhatsNewSheet> sheet = notes.sheet();
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(second, 1);
    QApplication::processEvents();
    // processEvents does not carry out deleteLater requests, so the deferred deletes are sent
    // explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet) << "a closed sheet is deleted";
}
