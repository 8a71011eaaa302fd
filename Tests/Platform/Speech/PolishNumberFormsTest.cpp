/*
 * Checks the lookup from a base number word to its inflected forms in two ways. Sample words must
 * list certain case and ordinal forms, and then the words the number speller writes for a spread
 * of values must each have some form, so that speller and lookup stay in step.
 */
#include "Speech/PolishNumberForms.h"

#include "Language/PolishNumbers.h"

#include <QSet>

#include <gtest/gtest.h>

// The forms of each kind of number word, spelled as a reader says them.
TEST(PolishNumberForms, CaseAndOrdinalFormsOfEachKindOfNumberWord)
{
    // The lists are samples: a word may have more forms than are named here, but not fewer.
    struct {
        const char* word;
        std::vector<const char*> forms;
    } cases[] = {
        {"jeden", {"jednego", "jedną", "pierwszy", "pierwszego", "pierwszej"}},
        {"dwa", {"dwie", "dwóch", "dwoma", "drugi", "drugiego", "drugiej", "drugim"}},
        {"trzy", {"trzech", "trzeci", "trzeciego", "trzeciej", "trzecim"}},
        {"sześć", {"sześciu", "szósty", "szóstej", "szóstego"}},
        {"dwanaście", {"dwunastu", "dwunasty", "dwunastego"}},
        {"dwadzieścia", {"dwudziestu", "dwudziestego", "dwudziestym"}},
        {"pięćdziesiąt", {"pięćdziesięciu", "pięćdziesiątego"}},
        {"dwieście", {"dwustu", "dwusetnego"}},
        {"tysiąc", {"tysiąca", "tysięcznym"}},
        {"tysiące", {"tysięcy", "tysiącami"}},
    };
    for (const auto& c : cases) {
        const QStringList forms = PolishNumberForms::forms(QString::fromUtf8(c.word));
        for (const char* f : c.forms)
            EXPECT_TRUE(forms.contains(QString::fromUtf8(f))) << c.word << ": " << f;
        EXPECT_FALSE(forms.contains(QString::fromUtf8(c.word))) << c.word;
    }
}

// Every word the number speller writes has its forms; other words have none.
TEST(PolishNumberForms, EveryNumberWordHasFormsAndNoOtherWordHas)
{
    QSet<QString> words;
    // The round thousands and millions come with 1, 2 and 5 because Polish changes the noun with
    // the count, as in tysiąc, tysiące, tysięcy.
    for (qint64 n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 40, 50, 60, 70, 80,
                     90, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000, 5000, 1000000, 2000000, 5000000}) {
        for (const QString& w : PolishNumbers::words(n))
            words.insert(w);
    }
    for (const QString& w : words)
        EXPECT_FALSE(PolishNumberForms::forms(w).isEmpty()) << w.toStdString();
    // The lookup goes one way: dwudziestego is a form of dwadzieścia above, yet has no forms of
    // its own.
    for (const char* other : {"marca", "rano", "dwudziestego", "minus"})
        EXPECT_TRUE(PolishNumberForms::forms(QString::fromUtf8(other)).isEmpty()) << other;
}
