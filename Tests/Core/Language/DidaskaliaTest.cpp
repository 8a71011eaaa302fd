/*
 * Checks the search for passages in square brackets, whose positions count grapheme clusters
 * rather than UTF-16 units. Both overloads, one over a list of clusters and one over the text with
 * its index, run on the same input and must agree. The mask spreads the found ranges out to one
 * flag per character.
 */
#include "Language/Didaskalia.h"

#include "Base/Grapheme.h"

#include <gtest/gtest.h>

namespace {

using R = Didaskalia::Range;

struct Case {
    const char16_t* text;
    // Start and end, the end being exclusive: in "a [b] c" the brackets are characters 2 and 4,
    // which gives {2, 5}.
    QList<R> ranges;
};

TEST(Didaskalia, FindsBracketedPassagesWithinOneLine)
{
    // A second "[" before the closing one does not restart the passage, so "[a [b] c" gives {0,
    // 6}, while a line break drops the open bracket.
    const Case cases[] = {
        {u"a [b] c [d] e", {{2, 5}, {8, 11}}},
        {u"[a [b] c", {{0, 6}}},
        {u"a ] b", {}},
        {u"[]", {{0, 2}}},
        {u"[nigdy nie zamknięte", {}},
        {u"[a\n[b]", {{3, 6}}},
        {u"[a\r\n[b]", {{3, 6}}}, // CR LF is one character
        {u"[a\r[b]", {{3, 6}}},
        {u"[a\v[b]", {{3, 6}}},
        {u"[a\f[b]", {{3, 6}}},
        {u"[a\u0085[b]", {{3, 6}}},
        {u"[a\u2028[b]", {{3, 6}}},
        {u"[a\u2029[b]", {{3, 6}}},
        {u"[a\tb]", {{0, 5}}},        // a tab is no line break
        {u"x [e\u0301] y", {{2, 5}}}, // a combining mark is part of its character
        {u"[\U0001F468\u200D\U0001F469\u200D\U0001F467]", {{0, 3}}},
        {u"[\u0301a]", {}}, // a bracket carrying a mark is another character
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QStringList chars = Grapheme::clusters(text);
        EXPECT_EQ(Didaskalia::zakresy(chars), c.ranges) << text.toStdString();
        EXPECT_EQ(Didaskalia::zakresy(text, Grapheme::Index(text)), c.ranges) << text.toStdString();
    }
}

TEST(Didaskalia, MaskMarksEveryCharacterOfEveryRange)
{
    const QString text = QStringLiteral("a [b] c [d] e");
    const QList<bool> expected = {false, false, true, true, true, false, false, false, true, true, true, false, false};
    EXPECT_EQ(Didaskalia::maska(Grapheme::clusters(text)), expected);
    EXPECT_EQ(Didaskalia::maska(text, Grapheme::Index(text)), expected);
    EXPECT_TRUE(Didaskalia::maska(QStringList()).isEmpty());
}

} // namespace
