/*
 * Drives a dropdown of int values with real mouse clicks and checks its title, its row marks and
 * the moment a pick is reported. The fixture records each onSelect call together with whether the
 * list was still open at that time. A click on a row only queues the pick, so the tests run the
 * event loop before they look at the recorded picks. The selection belongs to the caller: it
 * changes through set(), not through a pick.
 */
#include "Prompter/Dropdown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Picked {
    int value;
    bool listOpen; // whether the list still showed when onSelect ran
};

class DropdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        // Owned by host through Qt parentage, so the raw pointer is valid as long as host is and
        // must not be deleted here.
        dropdown = new Dropdown<int>(host.get());
        dropdown->setGeometry(20, 20, 220, dropdown->sizeHint().height());
        dropdown->onSelect = [this](const int& v) { picks.push_back({v, dropdown->isOpen()}); };
        host->show();
    }
    // The marks of the open list's rows, as a string of 'x' and '.'.
    QString marks()
    {
        QString out;
        for (QAbstractButton* row : dropdown->rows())
            out += row->property("marked").toBool() ? 'x' : '.';
        return out;
    }
    void open()
    {
        QTest::mouseClick(dropdown, Qt::LeftButton);
        // A failed assertion leaves just this helper; the calling test carries on.
        ASSERT_TRUE(dropdown->isOpen());
    }
    void clickRow(int i) { QTest::mouseClick(dropdown->rows().at(i), Qt::LeftButton); }

    std::unique_ptr<QWidget> host;
    Dropdown<int>* dropdown = nullptr;
    std::vector<Picked> picks;
};

} // namespace

TEST_F(DropdownTest, ShowsTheFirstMatchingTitleOrThePlaceholder)
{
    const QList<Dropdown<int>::Option> options{{1, QStringLiteral("Jeden")}, {2, QStringLiteral("Dwa")},
                                               {2, QStringLiteral("Też dwa")}};
    // Selection 2 matches two options: the title comes from the first, "Dwa", yet both rows are
    // marked, giving ".xx". Selection 7 matches none, so the placeholder is shown, or an empty
    // title when there is none.
    const struct {
        const char* name;
        int selection;
        QString placeholder;
        QString shown, accessible, rowMarks;
    } cases[] = {
        {"match", 1, QStringLiteral("Kamera"), QStringLiteral("Jeden"), QStringLiteral("Kamera"), QStringLiteral("x..")},
        {"duplicate values", 2, QStringLiteral("Kamera"), QStringLiteral("Dwa"), QStringLiteral("Kamera"),
         QStringLiteral(".xx")},
        {"no match", 7, QStringLiteral("Kamera"), QStringLiteral("Kamera"), QStringLiteral("Kamera"),
         QStringLiteral("...")},
        {"no match, no placeholder", 7, QString(), QString(), QStringLiteral("Lista wyboru"), QStringLiteral("...")},
    };
    const int normalHeight = dropdown->sizeHint().height();
    for (const auto& c : cases) {
        dropdown->set(options, c.selection, c.placeholder);
        EXPECT_EQ(dropdown->currentTitle(), c.shown) << c.name;
        EXPECT_EQ(dropdown->accessibleName(), c.accessible) << c.name;
        EXPECT_EQ(dropdown->accessibleDescription(), QStringLiteral("Otwiera listę wyboru"));
        EXPECT_EQ(dropdown->sizeHint().height(), normalHeight) << c.name; // a blank title keeps the height
        open();
        EXPECT_EQ(marks(), c.rowMarks) << c.name;
        // The next case clicks the dropdown again and expects that click to open the list, so this
        // one has to be closed and its events handled first.
        dropdown->list()->close();
        QApplication::processEvents();
    }
}

TEST_F(DropdownTest, APickClosesTheListThenCallsOnSelectOnceOnALaterTurn)
{
    // 9 matches none of the options, so a pick written into the selection would show up in the
    // checks below.
    dropdown->set({{1, QStringLiteral("Jeden")}, {2, QStringLiteral("Dwa")}, {3, QStringLiteral("Trzy")}}, 9,
                  QStringLiteral("Wybierz"));
    open();
    const QSize list = dropdown->list()->size();
    EXPECT_GE(list.width(), DropdownBase::kListMinWidth);
    EXPECT_LE(list.height(), DropdownBase::kListMaxHeight);

    clickRow(2);
    clickRow(0); // a second click before the first pick ran changes nothing
    // Both clicks are done, but no event has been processed yet: nothing is reported and the list
    // is still open.
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(dropdown->isOpen());
    QApplication::processEvents();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].value, 3);
    EXPECT_FALSE(picks[0].listOpen);
    // Another round of events would bring out a second pick left in the queue by the click on row
    // 0.
    QApplication::processEvents();
    EXPECT_EQ(picks.size(), 1u);
    // The dropdown never writes the selection itself.
    EXPECT_EQ(dropdown->selection(), 9);
    EXPECT_EQ(dropdown->currentTitle(), QStringLiteral("Wybierz"));

    // A new opening takes a new pick.
    open();
    clickRow(1);
    QApplication::processEvents();
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1].value, 2);
}

TEST_F(DropdownTest, APickIsTheValueOfTheRowClickedEvenWhenTheOptionsChangeMeanwhile)
{
    dropdown->set({{1, QStringLiteral("Jeden")}, {2, QStringLiteral("Dwa")}}, 1, QString());
    open();
    clickRow(1);
    // The options change between the click and its delivery. The clicked row stood for 2, and 2
    // has to arrive although 5 is the one value left in the list.
    dropdown->setOptions({{5, QStringLiteral("Pięć")}});
    QApplication::processEvents();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].value, 2);
}
