/*
 * Checks that text is counted, cut and compared by what a reader sees as one character, not by
 * UTF-16 units. A table runs the same strings through count, clusters and Index, which have to
 * agree; the later tests map positions between the two measures and compare text after NFC.
 */
#include "Base/Grapheme.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* label;
    QString text;
    int clusters;
};

TEST(Grapheme, CountsUserPerceivedCharacters)
{
    const Case table[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("abc"), 3},
        {"polish precomposed", QStringLiteral("żółć"), 4},
        {"combining marks", QStringLiteral("zo\u0301\u0328"), 2}, // z, o + acute + ogonek
        {"emoji outside the BMP", QStringLiteral("a\U0001F600b"), 3},
        {"family joined by ZWJ", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!"), 2},
        {"flag from two regional indicators", QStringLiteral("\U0001F1F5\U0001F1F1"), 1},
        {"skin tone modifier", QStringLiteral("\U0001F44D\U0001F3FD"), 1},
        {"CR LF is one", QStringLiteral("a\r\nb"), 3},
        {"LF CR is two", QStringLiteral("a\n\rb"), 4},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Grapheme::count(c.text), c.clusters);
        EXPECT_EQ(Grapheme::clusters(c.text).size(), c.clusters);
        // Joining the clusters gives the text back, so none may drop, repeat or normalise a unit.
        EXPECT_EQ(Grapheme::clusters(c.text).join(QString()), c.text);
        EXPECT_EQ(Grapheme::Index(c.text).count(), c.clusters);
    }
}

TEST(Grapheme, IndexMapsBothWays)
{
    const QString text = QStringLiteral("a\U0001F600o\u0301\r\nz");
    const Grapheme::Index idx(text);
    ASSERT_EQ(idx.count(), 5);
    // Unit offsets where the clusters begin: a at 0, the surrogate pair at 1, o with its accent at
    // 3, CR LF at 5, z at 7. The last entry, 8, is the text's length, so the end maps too.
    const int starts[] = {0, 1, 3, 5, 7, 8};
    for (int g = 0; g <= 5; ++g)
        EXPECT_EQ(idx.toUtf16(g), starts[g]) << g;
    EXPECT_EQ(idx.fromUtf16(2), 1); // inside the surrogate pair
    EXPECT_EQ(idx.fromUtf16(4), 2); // on the combining mark
    EXPECT_EQ(idx.fromUtf16(6), 3); // between CR and LF
    // Positions outside the text are held to its ends, in both directions.
    EXPECT_EQ(idx.fromUtf16(99), 5);
    EXPECT_EQ(idx.toUtf16(-3), 0);
    EXPECT_EQ(idx.toUtf16(42), 8);
    EXPECT_EQ(Grapheme::prefix(text, 3), QStringLiteral("a\U0001F600o\u0301"));
    // The last three clusters begin at unit 3 and take five units.
    EXPECT_EQ(Grapheme::suffix(text, 3), QStringLiteral("o\u0301\r\nz")) << "never splits a cluster";
    EXPECT_EQ(Grapheme::suffix(text, 5), text);
    EXPECT_EQ(Grapheme::suffix(text, 9), text);
    EXPECT_EQ(Grapheme::suffix(text, 0), QString());
}

TEST(Grapheme, ComparesAfterNfc)
{
    EXPECT_TRUE(Grapheme::equalNfc(QStringLiteral("ko\u0301z"), QStringLiteral("kóz")));
    EXPECT_TRUE(Grapheme::equalNfc(QStringLiteral("z\u0307"), QStringLiteral("ż")));
    EXPECT_FALSE(Grapheme::equalNfc(QStringLiteral("koz"), QStringLiteral("kóz")));
    EXPECT_EQ(Grapheme::nfc(QStringLiteral("e\u0328")), QStringLiteral("ę"));
}

} // namespace
