/*
 * Checks the layout that turns a character index of the script into the top of the line holding
 * it. Each test feeds text, width and font size through rebuildIfNeeded, which has to come first,
 * and then asks for offsets, one by one or in a batch. Indices count whole graphemes and not
 * UTF-16 units, so the tests take them from Grapheme::count or count them by hand. The generation
 * number tells whether a call really laid the text out again, and the last test compares painted
 * images pixel by pixel.
 */
#include "Prompter/ScriptLayout.h"

#include "Base/Grapheme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
constexpr double kFont = 30;
constexpr double kWide = 2000; // no wrapping of short lines

struct Line {
    const char* name;
    QString text;
    int firstOfLineTwo; // character index of the first character on the second line
};
} // namespace

TEST(ScriptLayoutTest, CharactersOfSeveralCodeUnitsCountOnceAndFindTheirOwnLine)
{
    // The line break counts as one character of the first line. Two emoji and the break make 3,
    // although they take 5 UTF-16 units; the flag and the family also make 3 with the break,
    // although they take 13. An index counted in code units would miss the start of the second
    // line.
    const Line cases[] = {
        {"emoji", QStringLiteral("😀😀\nb"), 3},
        {"combined accents", QStringLiteral("e\u0301e\u0301\nb"), 3},
        {"CR LF", QStringLiteral("a\r\nb"), 2},
        {"flag and family", QStringLiteral("🇵🇱👨‍👩‍👧\nb"), 3},
    };
    for (const Line& c : cases) {
        ScriptLayout layout;
        layout.rebuildIfNeeded(c.text, kWide, kFont);
        const double second = layout.yOffset(c.firstOfLineTwo);
        EXPECT_GT(second, 0) << c.name;
        // The range includes the line break itself, which has to answer the top of the line it
        // ends.
        for (int i = 0; i < c.firstOfLineTwo; ++i)
            EXPECT_EQ(layout.yOffset(i), 0) << c.name << " char " << i;
    }
    // CR LF breaks once: the second line sits where a lone LF puts it.
    ScriptLayout crlf, lf;
    // In both texts index 2 is the b, because CR LF is a single character just like LF.
    crlf.rebuildIfNeeded(QStringLiteral("a\r\nb"), kWide, kFont);
    lf.rebuildIfNeeded(QStringLiteral("a\nb"), kWide, kFont);
    EXPECT_DOUBLE_EQ(crlf.yOffset(2), lf.yOffset(2));
    EXPECT_DOUBLE_EQ(crlf.height(), lf.height());
}

TEST(ScriptLayoutTest, AWrappedLineAnswersALargerTopForItsSecondRow)
{
    const QString text = QStringLiteral("jeden dwa trzy cztery pięć sześć siedem osiem dziewięć dziesięć");
    ScriptLayout layout;
    layout.rebuildIfNeeded(text, 200, kFont);
    // Offsets take grapheme indices, so the last one comes from Grapheme::count and not from
    // QString::size.
    const int last = Grapheme::count(text) - 1;
    EXPECT_EQ(layout.yOffset(0), 0);
    EXPECT_GT(layout.yOffset(last), layout.yOffset(0));
    // Tops rise line by line, at least a line's height plus the spacing apart.
    double previous = 0;
    for (int i = 1; i <= last; ++i) {
        const double top = layout.yOffset(i);
        // Characters on the same row answer the same top, so equality is allowed here and only a
        // step backwards fails.
        EXPECT_GE(top, previous);
        if (top > previous)
            EXPECT_GE(top - previous, kFont + ScriptLayout::lineSpacing(kFont) - 0.5) << "char " << i;
        previous = top;
    }
    // The height also covers the last row itself, so it must exceed that row's top.
    EXPECT_GT(layout.height(), layout.yOffset(last));
}

TEST(ScriptLayoutTest, IndicesOutsideTheTextClampToItsFirstAndLastCharacter)
{
    const QString text = QStringLiteral("pierwsza\ndruga\ntrzecia");
    ScriptLayout layout;
    layout.rebuildIfNeeded(text, kWide, kFont);
    const int count = Grapheme::count(text);
    const double lastLine = layout.yOffset(count - 1);
    // Index 9 is the d of the second line: eight letters and a break come before it. Without a
    // distinct third line the clamping cases below would prove little.
    ASSERT_GT(lastLine, layout.yOffset(9)); // three lines

    const struct {
        // The text has 22 characters, so the last valid index is 21 and count itself is already
        // one past the end.
        int index;
        double top;
    } cases[] = {{-5, 0}, {-1, 0}, {count, lastLine}, {count + 100, lastLine}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(layout.yOffset(c.index), c.top) << c.index;

    // The batch answers the same, in the order asked.
    const QList<int> asked{count + 3, 0, 9, -5, 15};
    QList<double> single;
    for (int i : asked)
        single << layout.yOffset(i);
    EXPECT_EQ(layout.yOffsety(asked), single);
}

TEST(ScriptLayoutTest, NothingToMeasureAnswersZeros)
{
    // Not yet sized, and an empty script.
    ScriptLayout unsized;
    unsized.rebuildIfNeeded(QStringLiteral("tekst\ndalej"), 0, kFont);
    unsized.rebuildIfNeeded(QStringLiteral("tekst\ndalej"), -10, kFont);
    // NaN compares false with everything, so a bare check for width <= 0 would let it through to
    // the layout.
    unsized.rebuildIfNeeded(QStringLiteral("tekst\ndalej"), qQNaN(), kFont);
    // Generation 0 means that no layout was ever made, and the queries below must cope with that.
    EXPECT_EQ(unsized.generation(), 0u);
    EXPECT_EQ(unsized.yOffset(7), 0);
    EXPECT_EQ(unsized.yOffsety({1, 7, 9}), (QList<double>{0, 0, 0}));
    EXPECT_EQ(unsized.height(), 0);

    ScriptLayout empty;
    // Here the width is usable and only the text is missing, so no character exists that an index
    // could clamp to.
    empty.rebuildIfNeeded(QString(), kWide, kFont);
    EXPECT_EQ(empty.yOffset(3), 0);
    EXPECT_EQ(empty.yOffsety({0, 4}), (QList<double>{0, 0}));
    EXPECT_TRUE(empty.yOffsety({}).isEmpty());
}

TEST(ScriptLayoutTest, RebuildsOnlyWhenAnInputChanges)
{
    const QString text = QStringLiteral("jeden dwa trzy cztery pięć sześć siedem");
    ScriptLayout layout;
    layout.rebuildIfNeeded(text, 300, kFont);
    ASSERT_EQ(layout.generation(), 1u);
    // Inputs are compared by value, so a fresh QString with equal content must not cost a new
    // layout.
    layout.rebuildIfNeeded(QString(text), 300, kFont); // an equal copy
    EXPECT_EQ(layout.generation(), 1u);

    // A width of 0 keeps the previous layout and its answers.
    const double top = layout.yOffset(30);
    // The new text is ignored along with the width. Index 30 lies far beyond its four characters,
    // so the answer below can only come from the longer text laid out before.
    layout.rebuildIfNeeded(QStringLiteral("inny"), 0, kFont);
    EXPECT_EQ(layout.generation(), 1u);
    EXPECT_EQ(layout.yOffset(30), top);

    // The rows build on each other: each differs from the state before it in a single input, so
    // every rebuild can be put down to that input. A font change of 0.001 already counts.
    const struct {
        const char* change;
        QString text;
        double width, font;
    } changes[] = {{"font by a hair", text, 300, kFont + 0.001},
                   {"width", text, 301, kFont + 0.001},
                   {"text", text + QStringLiteral("!"), 301, kFont + 0.001}};
    // Goes to 2, 3 and 4 over the rows, then to 5 for the monospaced switch; the repeated call in
    // each round must leave it alone.
    quint64 expected = 1;
    for (const auto& c : changes) {
        layout.rebuildIfNeeded(c.text, c.width, c.font);
        EXPECT_EQ(layout.generation(), ++expected) << c.change;
        layout.rebuildIfNeeded(c.text, c.width, c.font);
        EXPECT_EQ(layout.generation(), expected) << c.change << " again";
    }
    // Setting the member does not lay anything out by itself. The next rebuildIfNeeded has to
    // notice it, although text, width and font equal the last call's.
    layout.monospaced = true;
    layout.rebuildIfNeeded(changes[2].text, 301, kFont + 0.001);
    EXPECT_EQ(layout.generation(), ++expected);
}

TEST(ScriptLayoutTest, ATextWithoutBreakOpportunitiesIsLaidOutBreakingAnywhere)
{
    // Broken between words, a received text of one "word" takes time that grows with the square of
    // its length (minutes for a megabyte); broken anywhere it takes time in proportion to it.
    const QString prose = QStringLiteral("Dzień dobry, dziś opowiem o pogodzie. ").repeated(400);
    // One unbroken run of letters, long enough to need the fast mode.
    const QString word = QString(200000, u'ż');
    // The mode depends on the longest run without a break and not on the total length: the prose
    // has 15,200 characters and still wraps at words, as does a run of 600. A single very long run
    // switches the whole text, including the prose around it.
    const struct {
        const char* name;
        QString text;
        QTextOption::WrapMode mode;
    } cases[] = {
        {"prose", prose, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"one word of a few hundred characters", QString(600, u'a') + QStringLiteral(" b"),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"one word of 200,000 characters", word, QTextOption::WrapAnywhere},
        {"such a word amid prose", prose + word + prose, QTextOption::WrapAnywhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptLayout layout;
        layout.rebuildIfNeeded(c.text, 600, kFont);
        EXPECT_EQ(layout.wrapMode(), c.mode);
        // Every character is laid out.
        const int last = Grapheme::count(c.text) - 1;
        // Guards against a layout that stops early: the final character must have a place below
        // the first line and within the height.
        EXPECT_GT(layout.yOffset(last), 0);
        EXPECT_LE(layout.yOffset(last), layout.height());
    }
    // Broken anywhere, the word's lines are filled to the column.
    ScriptLayout layout;
    layout.rebuildIfNeeded(word, 600, kFont);
    const double glyph = QFontMetricsF(ScriptLayout::font(kFont, false)).horizontalAdvance(u'ż');
    int onFirstLine = 0;
    // Ends at the first character of the second line, so onFirstLine is the number of characters
    // the first line holds.
    while (layout.yOffset(onFirstLine) == 0)
        ++onFirstLine;
    // The column divided by one letter's advance gives the expected count; the tolerance of 1.5
    // letters leaves room for the line's edge.
    EXPECT_NEAR(onFirstLine, 600 / glyph, 1.5);
    // With n letters to a line, the second line runs from index n to 2n - 1 and the third starts
    // at 2n. Equal tops here and a larger one below show that the second line is as full as the
    // first.
    EXPECT_EQ(layout.yOffset(2 * onFirstLine - 1), layout.yOffset(onFirstLine));
    EXPECT_GT(layout.yOffset(2 * onFirstLine), layout.yOffset(onFirstLine));
}

TEST(ScriptLayoutTest, LinesPaintedAheadLookLikeLinesDrawnInView)
{
    const QString text = QStringLiteral("pierwsza linia\ndruga linia\ntrzecia [pauza] linia\nczwarta linia\npiąta");
    const QSize size(400, 80);
    // Shifts the text up by the given top, so the line at that offset lands on the image's upper
    // edge, as it does when the view is scrolled there.
    auto drawAt = [&](const ScriptLayout& layout, double top) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setPen(Qt::white);
        layout.draw(p, QPointF(10, -top), QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    };
    ScriptLayout scrolled;
    scrolled.rebuildIfNeeded(text, 300, kFont);
    // Index 27 starts the third line: 15 characters with the first break, then 12 with the second.
    const double third = scrolled.yOffset(27);
    ASSERT_GT(third, scrolled.yOffset(15));
    drawAt(scrolled, 0); // the first lines in view, the next ones asked for ahead
    // Without the wait, the second drawing could come before the prepared lines are ready, and the
    // comparison would not reliably cover them.
    scrolled.waitForLinesAhead();

    ScriptLayout direct;
    direct.rebuildIfNeeded(text, 300, kFont);
    // This layout has drawn nothing before, so its third line owes nothing to lines prepared
    // ahead.
    const QImage expected = drawAt(direct, third);
    EXPECT_EQ(drawAt(scrolled, third), expected);
    // Shows that the equality above is not trivial: two blank images would pass it, but then the
    // top of the text would look the same too.
    EXPECT_NE(drawAt(direct, 0), expected);
}
