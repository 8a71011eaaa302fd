/*
 * Maps each base number word to the other forms it can be spoken in, and looks words up in that
 * map. table joins case forms with the ten ordinal endings that ordinal puts on a stem; irregular
 * words are written out, regular groups are built from stems in loops. Each key's own spelling is
 * removed at the end, once all lists are in place.
 */
#include "Speech/PolishNumberForms.h"

#include <QHash>

namespace {

// An ordinal's forms from its stem: "piąt" gives piąty, piąta, piąte, piątego, …; after g the
// endings soften (drugi, drugie), and "trzeci" carries its soft i in the stem.
QStringList ordinal(const QString& stem)
{
    // The three lists run in the same order and must each hold ten endings, the count the loop
    // below reads.
    static const char* hard[] = {"y", "a", "e", "ego", "emu", "ym", "ej", "ą", "ych", "ymi"};
    static const char* afterG[] = {"i", "a", "ie", "iego", "iemu", "im", "iej", "ą", "ich", "imi"};
    static const char* softI[] = {"", "a", "e", "ego", "emu", "m", "ej", "ą", "ch", "mi"};
    // The stem's last letter picks the list: "drug" + "iego" gives drugiego, "trzeci" + "m" gives
    // trzecim, "piąt" + "ego" gives piątego. The first soft ending is empty, so "trzeci" itself is
    // among the forms.
    const char* const* endings = stem.endsWith(u'g') ? afterG : stem.endsWith(u'i') ? softI : hard;
    QStringList out;
    for (int i = 0; i < 10; ++i)
        out.append(stem + QString::fromUtf8(endings[i]));
    return out;
}

QHash<QString, QStringList> table()
{
    QHash<QString, QStringList> t;
    // The ordinal stem is passed separately because it can be unrelated to the word: jeden goes
    // with "pierwsz", dwa with "drug".
    auto add = [&t](const char* word, QStringList cases, const char* ordinalStem) {
        if (ordinalStem)
            cases += ordinal(QString::fromUtf8(ordinalStem));
        t.insert(QString::fromUtf8(word), cases);
    };
    auto u = [](const char* s) { return QString::fromUtf8(s); };
    add("zero", {u("zera"), u("zeru"), u("zerem"), u("zerze")}, "zerow");
    add("jeden", {u("jedna"), u("jedno"), u("jednego"), u("jednemu"), u("jednym"), u("jedną"), u("jednej")}, "pierwsz");
    add("dwa", {u("dwie"), u("dwóch"), u("dwu"), u("dwom"), u("dwoma"), u("dwiema")}, "drug");
    add("trzy", {u("trzech"), u("trzem"), u("trzema")}, "trzeci");
    add("cztery", {u("czterech"), u("czterem"), u("czterema")}, "czwart");
    // 5-10: -iu and -ioma, the ordinal from its own stem
    const char* five[][3] = {{"pięć", "pięci", "piąt"},          {"sześć", "sześci", "szóst"},
                             {"siedem", "siedmi", "siódm"},      {"osiem", "ośmi", "ósm"},
                             {"dziewięć", "dziewięci", "dziewiąt"}, {"dziesięć", "dziesięci", "dziesiąt"}};
    // Here the case stem already ends in i: "pięci" gives pięciu and pięcioma, while "piąt" gives
    // piąty.
    for (const auto& f : five)
        add(f[0], {u(f[1]) + u("u"), u(f[1]) + u("oma")}, f[2]);
    // 11-19 and 20-40: -u and -oma on the stem that also makes the ordinal
    const char* stems[][2] = {{"jedenaście", "jedenast"},   {"dwanaście", "dwunast"},       {"trzynaście", "trzynast"},
                              {"czternaście", "czternast"}, {"piętnaście", "piętnast"},     {"szesnaście", "szesnast"},
                              {"siedemnaście", "siedemnast"}, {"osiemnaście", "osiemnast"}, {"dziewiętnaście", "dziewiętnast"},
                              {"dwadzieścia", "dwudziest"}, {"trzydzieści", "trzydziest"}, {"czterdzieści", "czterdziest"}};
    // One stem serves both uses: "dwudziest" gives dwudziestu, dwudziestoma and dwudziesty.
    for (const auto& s : stems)
        add(s[0], {u(s[1]) + u("u"), u(s[1]) + u("oma")}, s[1]);
    // 50-90: pięćdziesiąt, pięćdziesięciu, pięćdziesiąty
    for (const char* prefix : {"pięć", "sześć", "siedem", "osiem", "dziewięć"}) {
        // The whole word is its own ordinal stem, so pięćdziesiąt + "ego" gives pięćdziesiątego;
        // only the case forms need the second stem.
        const QString word = u(prefix) + u("dziesiąt");
        const QString oblique = u(prefix) + u("dziesięci");
        t.insert(word, QStringList{oblique + u("u"), oblique + u("oma")} + ordinal(word));
    }
    add("sto", {u("stu"), u("stoma")}, "setn");
    add("dwieście", {u("dwustu"), u("dwustoma")}, "dwusetn");
    add("trzysta", {u("trzystu"), u("trzystoma")}, "trzechsetn");
    add("czterysta", {u("czterystu"), u("czterystoma")}, "czterechsetn");
    add("pięćset", {u("pięciuset")}, "pięćsetn");
    add("sześćset", {u("sześciuset")}, "sześćsetn");
    add("siedemset", {u("siedmiuset")}, "siedemsetn");
    add("osiemset", {u("ośmiuset")}, "osiemsetn");
    add("dziewięćset", {u("dziewięciuset")}, "dziewięćsetn");
    add("tysiąc", {u("tysiąca"), u("tysiącu"), u("tysiącem")}, "tysięczn");
    // Both plural spellings are keys, as in dwa tysiące but pięć tysięcy. They start from the same
    // list, and the final cleanup takes only the key from each copy, so tysiące still offers
    // tysięcy. The ordinal forms stay with tysiąc.
    const QStringList thousands{u("tysiące"), u("tysięcy"), u("tysiącom"), u("tysiącami"), u("tysiącach")};
    t.insert(u("tysiące"), thousands);
    t.insert(u("tysięcy"), thousands);
    add("milion", {u("miliona"), u("milionie"), u("milionem")}, "milionow");
    const QStringList millions{u("miliony"), u("milionów"), u("milionom"), u("milionami"), u("milionach")};
    t.insert(u("miliony"), millions);
    t.insert(u("milionów"), millions);
    // the word's own spelling is not one of its other forms
    for (auto it = t.begin(); it != t.end(); ++it)
        it.value().removeAll(it.key());
    return t;
}

} // namespace

QStringList PolishNumberForms::forms(const QString& numberWord)
{
    // Built on the first call, once even if threads arrive together, and only read afterwards. The
    // match is exact and by key: "dwa" finds its forms, while "dwie", itself just a form, gives an
    // empty list.
    static const QHash<QString, QStringList> t = table();
    return t.value(numberWord);
}
