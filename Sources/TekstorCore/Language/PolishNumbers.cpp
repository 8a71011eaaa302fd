/*
 * Spells a number by splitting it into millions, thousands and a rest below one thousand, each
 * spelled by the same routine. The words are appended to one list in spoken order, so the largest
 * group must go first. Each group also takes the noun form that Polish grammar asks for after its
 * count.
 */
#include "Language/PolishNumbers.h"

namespace PolishNumbers {

namespace {

struct Tables {
    QString units[10];
    QString teens[10];
    QString tens[10];
    QString hundreds[10];
    QString zero, minus;
    QString tysiac, tysiace, tysiecy;
    QString milion, miliony, milionow;
};

const Tables& tables()
{
    // Built on the first call and shared by later ones; C++ makes this initialisation happen once
    // even when threads race to it.
    static const Tables t = [] {
        Tables x;
        const char* units[10] = {"", "jeden", "dwa", "trzy", "cztery", "pięć", "sześć", "siedem", "osiem", "dziewięć"};
        const char* teens[10] = {"dziesięć",   "jedenaście", "dwanaście",    "trzynaście",  "czternaście",
                                 "piętnaście", "szesnaście", "siedemnaście", "osiemnaście", "dziewiętnaście"};
        const char* tens[10] = {"",
                                "dziesięć",
                                "dwadzieścia",
                                "trzydzieści",
                                "czterdzieści",
                                "pięćdziesiąt",
                                "sześćdziesiąt",
                                "siedemdziesiąt",
                                "osiemdziesiąt",
                                "dziewięćdziesiąt"};
        const char* hundreds[10] = {"",        "sto",      "dwieście",  "trzysta",  "czterysta",
                                    "pięćset", "sześćset", "siedemset", "osiemset", "dziewięćset"};
        for (int i = 0; i < 10; ++i) {
            x.units[i] = QString::fromUtf8(units[i]);
            x.teens[i] = QString::fromUtf8(teens[i]);
            x.tens[i] = QString::fromUtf8(tens[i]);
            x.hundreds[i] = QString::fromUtf8(hundreds[i]);
        }
        x.zero = QStringLiteral("zero");
        x.minus = QStringLiteral("minus");
        x.tysiac = QString::fromUtf8("tysiąc");
        x.tysiace = QString::fromUtf8("tysiące");
        x.tysiecy = QString::fromUtf8("tysięcy");
        x.milion = QStringLiteral("milion");
        x.miliony = QStringLiteral("miliony");
        x.milionow = QString::fromUtf8("milionów");
        return x;
    }();
    return t;
}

// Expects 0 to 999, since `n / 100` indexes a table of ten; 0 appends nothing. 215 gives
// "dwieście", "piętnaście".
void under1000(qint64 n, QStringList& out)
{
    const Tables& t = tables();
    if (n >= 100) {
        out.append(t.hundreds[n / 100]);
        n %= 100;
    }
    // The teens are single words, so they must be caught before the split into tens and units, and
    // nothing may follow them.
    if (n >= 10 && n <= 19) {
        out.append(t.teens[n - 10]);
        return;
    }
    if (n >= 20) {
        out.append(t.tens[n / 10]);
        n %= 10;
    }
    if (n >= 1)
        out.append(t.units[n]);
}

// "few" form for 2-4 (but not 12-14), "many" form otherwise; the "one" form is only for exactly 1.
const QString& form(qint64 count, const QString& few, const QString& many)
{
    // 22 takes the few form because it ends in 2, and 25 the many form. 112 also ends in 2, but
    // its last two digits are 12, so it takes the many form.
    const qint64 d = count % 10;
    const qint64 dd = count % 100;
    return (d >= 2 && d <= 4 && !(dd >= 12 && dd <= 14)) ? few : many;
}

// The millions or thousands of `n` with their noun ("dwa tysiące", "tysiąc"); `n` keeps the rest.
void group(qint64& n, qint64 scale, const QString& one, const QString& few, const QString& many, QStringList& out)
{
    if (n < scale)
        return;
    const qint64 count = n / scale;
    // One thousand is just "tysiąc", without "jeden" before it. 21 does not come this way: it is
    // spelled out and takes the many form.
    if (count == 1) {
        out.append(one);
    } else {
        under1000(count, out);
        out.append(form(count, few, many));
    }
    n %= scale;
}

} // namespace

QStringList words(qint64 n)
{
    // This limit keeps the count of millions at 999 or less, as `under1000` needs, and means that
    // negating `n` further down cannot overflow.
    if (n < -maxValue || n > maxValue)
        return {};
    const Tables& t = tables();
    QStringList out;
    if (n == 0) {
        out.append(t.zero);
        return out;
    }
    if (n < 0) {
        out.append(t.minus);
        n = -n;
    }
    // Millions must come off before thousands, or the count of thousands could pass 999. For
    // -2012005, "minus" is already in the list; this adds "dwa", "miliony" and leaves 12005, the
    // next line adds "dwanaście", "tysięcy" and leaves 5, which becomes "pięć".
    group(n, 1'000'000, t.milion, t.miliony, t.milionow, out);
    group(n, 1'000, t.tysiac, t.tysiace, t.tysiecy, out);
    if (n > 0)
        under1000(n, out);
    return out;
}

} // namespace PolishNumbers
