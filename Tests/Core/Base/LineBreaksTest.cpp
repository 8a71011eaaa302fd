/*
 * Checks how the longest stretch of text without a place to break is measured, and from which
 * length on breaking anywhere is asked for.
 */
#include "Base/LineBreaks.h"

#include <gtest/gtest.h>

#include <QString>

TEST(LineBreaks, LongestRunWithoutABreakOpportunity)
{
    // The blank or line feed that ends a word counts towards its run: "Zażółć " gives 7, and 5000
    // letters with their blank give 5001. A run of exactly kLongRun still needs no forced break;
    // one unit more does.
    struct Case {
        const char* name;
        QString text;
        qsizetype longest;
        bool anywhere;
    } cases[] = {
        {"empty", QString(), 0, false},
        {"prose", QStringLiteral("Ala ma kota"), 4, false}, // "Ala " … the break follows the blank
        {"Polish letters", QStringLiteral("Zażółć gęślą jaźń"), 7, false},
        {"lines", QStringLiteral("raz\ndwa trzy"), 4, false},
        {"ideographs break between each other", QString(3000, QChar(0x4E00)), 1, false},
        {"a word at the limit", QString(LineBreaks::kLongRun, u'a'), LineBreaks::kLongRun, false},
        {"a word over the limit", QString(LineBreaks::kLongRun + 1, u'a'), LineBreaks::kLongRun + 1, true},
        {"one long word among short ones",
         QStringLiteral("krótkie słowa ") + QString(5000, u'x') + QStringLiteral(" i dalej"), 5001, true},
        {"a megabyte of one word", QString(1 << 20, u'ż'), 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineBreaks::longestUnbreakableRun(c.text), c.longest);
        EXPECT_EQ(LineBreaks::needsBreakAnywhere(c.text), c.anywhere);
    }
}
