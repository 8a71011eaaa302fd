/*
 * Checks how whole numbers are spelled in Polish, comparing the returned word list after joining
 * it with single blanks. Numbers with more than nine digits, of either sign, give an empty list
 * instead of words.
 */
#include "Language/PolishNumbers.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    qint64 n;
    const char* words; // space-separated
};

TEST(PolishNumbers, SpellsNumbersAsSpoken)
{
    // The noun follows the count before it: 2, 22 and 124 take "tysiące", but 5, 12 to 14, 21 and
    // 112 take "tysięcy". A count of exactly one is left out, so 1000 is "tysiąc" and 1000000 is
    // "milion".
    const Case cases[] = {
        {0, "zero"},
        {7, "siedem"},
        {10, "dziesięć"},
        {12, "dwanaście"},
        {19, "dziewiętnaście"},
        {20, "dwadzieścia"},
        {21, "dwadzieścia jeden"},
        {100, "sto"},
        {112, "sto dwanaście"},
        {205, "dwieście pięć"},
        {999, "dziewięćset dziewięćdziesiąt dziewięć"},
        {1000, "tysiąc"},
        {1001, "tysiąc jeden"},
        {1999, "tysiąc dziewięćset dziewięćdziesiąt dziewięć"},
        {2000, "dwa tysiące"},
        {2024, "dwa tysiące dwadzieścia cztery"},
        {5000, "pięć tysięcy"},
        {12000, "dwanaście tysięcy"},
        {13000, "trzynaście tysięcy"},
        {14000, "czternaście tysięcy"},
        {21000, "dwadzieścia jeden tysięcy"},
        {22000, "dwadzieścia dwa tysiące"},
        {112000, "sto dwanaście tysięcy"},
        {124000, "sto dwadzieścia cztery tysiące"},
        {1000000, "milion"},
        {1000001, "milion jeden"},
        {1500000, "milion pięćset tysięcy"},
        {2000000, "dwa miliony"},
        {5000000, "pięć milionów"},
        {12000000, "dwanaście milionów"},
        {22000000, "dwadzieścia dwa miliony"},
        {999999999,
         "dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy "
         "dziewięćset dziewięćdziesiąt dziewięć"},
        {-1, "minus jeden"},
        {-2000, "minus dwa tysiące"},
        {-999999999,
         "minus dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy "
         "dziewięćset dziewięćdziesiąt dziewięć"},
    };
    // Joining also exposes an empty word in the list, since it would leave a doubled or stray
    // blank.
    for (const Case& c : cases)
        EXPECT_EQ(PolishNumbers::words(c.n).join(QLatin1Char(' ')), QString::fromUtf8(c.words)) << c.n;
}

TEST(PolishNumbers, OutsideItsRangeGivesNoWords)
{
    // The first two values lie one step outside the range. The smallest qint64 has no positive
    // counterpart, so dropping its sign before the range check would overflow.
    for (qint64 n : {qint64(1'000'000'000), qint64(-1'000'000'000), std::numeric_limits<qint64>::min(),
                     std::numeric_limits<qint64>::max()})
        EXPECT_TRUE(PolishNumbers::words(n).isEmpty()) << n;
}

} // namespace
