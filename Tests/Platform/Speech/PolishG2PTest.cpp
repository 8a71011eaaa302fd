#include "Speech/PolishG2P.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* word;
    const char* phones;     // first pronunciation
    const char* voicedForm; // second pronunciation (final consonant voiced), or nullptr
};

// Each row shows one rule at work; several rows show a rule in different surroundings.
const Case kCases[] = {
    // plain letters and vowels, ó, y, ł, w, j
    {"mama", "M AA M AA", nullptr},
    {"ul", "UW L", nullptr},
    {"ból", "B UW L", nullptr},
    {"syn", "S IH N", nullptr},
    {"mało", "M AA W AO", nullptr},
    {"jajo", "Y AA Y AO", nullptr},
    {"woda", "V AO D AA", nullptr},
    // digraphs, longest match first
    {"czas", "CH AA S", nullptr},
    {"szkoła", "SH K AO W AA", nullptr},
    {"rzeka", "ZH EH K AA", nullptr},
    {"żona", "ZH AO N AA", nullptr},
    {"chata", "HH AA T AA", nullptr},
    {"hak", "HH AA K", nullptr},
    {"córka", "T S UW R K AA", nullptr},
    {"dzwon", "D Z V AO N", nullptr},
    {"dżem", "JH EH M", nullptr},
    {"źródło", "ZH R UW D W AO", nullptr},
    {"ćma", "CH M AA", nullptr},
    {"śmiech", "SH M Y EH HH", nullptr},
    // soft consonants: the i is silent before a vowel, a vowel of its own elsewhere
    {"ciocia", "CH AO CH AA", nullptr},
    {"cicho", "CH IY HH AO", nullptr},
    {"siano", "SH AA N AO", nullptr},
    {"ziemia", "ZH EH M Y AA", nullptr},
    {"niebo", "N Y EH B AO", nullptr},
    {"nic", "N IY T S", nullptr},
    {"dziadek", "JH AA D EH K", nullptr},
    {"dzisiaj", "JH IY SH AA Y", nullptr},
    {"dzień", "JH EH N", nullptr},
    {"koń", "K AO N", nullptr},
    {"końca", "K AO N T S AA", nullptr},
    {"nianie", "N Y AA N Y EH", nullptr},
    // consonant + i + vowel: a y-glide
    {"piasek", "P Y AA S EH K", nullptr},
    {"biały", "B Y AA W IH", nullptr},
    {"miasto", "M Y AA S T AO", nullptr},
    {"kiedy", "K Y EH D IH", nullptr},
    {"maria", "M AA R Y AA", nullptr},
    {"pies", "P Y EH S", nullptr},
    // nasal vowels by what follows
    {"ząb", "Z AO M P", "Z AO M B"},
    {"kąt", "K AO N T", nullptr},
    {"ręka", "R EH NG K AA", nullptr},
    {"pięć", "P Y EH N CH", nullptr},
    {"mięso", "M Y EH W S AO", nullptr},
    {"są", "S AO W", nullptr},
    {"idę", "IY D EH", nullptr},
    {"wziął", "V ZH AO W", nullptr},
    {"bank", "B AA NG K", nullptr},
    // voicing assimilation inside the word
    {"wódka", "V UW T K AA", nullptr},
    {"także", "T AA G ZH EH", nullptr},
    {"prośba", "P R AO ZH B AA", nullptr},
    {"wszystko", "F SH IH S T K AO", nullptr},
    {"kwiat", "K F Y AA T", nullptr},
    {"przy", "P SH IH", nullptr},
    {"trzy", "T SH IH", nullptr},
    {"twój", "T F UW Y", nullptr},
    {"gwiazda", "G V Y AA Z D AA", nullptr},
    // final devoicing, with the voiced form second
    {"chleb", "HH L EH P", "HH L EH B"},
    {"mózg", "M UW S K", "M UW Z G"},
    {"bez", "B EH S", "B EH Z"},
    {"też", "T EH SH", "T EH ZH"},
    {"łódź", "W UW CH", "W UW JH"},
    {"krew", "K R EH F", "K R EH V"},
    {"w", "F", "V"},
    {"z", "S", "Z"},
    // case, letters of loan words, nothing sayable
    {"Łódka", "W UW T K AA", nullptr},
    {"xero", "K S EH R AO", nullptr},
    // digits are read as the Polish number words
    {"7", "SH EH D EH M", nullptr},
    {"2024", "D V AA T IH SH AO N T S EH D V AA JH EH SH CH AA CH T EH R IH", nullptr},
    {"5g", "P Y EH N CH K", "P Y EH N CH G"},
};

TEST(PolishG2P, RulesTable)
{
    for (const Case& c : kCases) {
        const auto prons = PolishG2P::pronunciations(QString::fromUtf8(c.word));
        ASSERT_FALSE(prons.isEmpty()) << c.word;
        EXPECT_EQ(prons.first().join(' ').toStdString(), c.phones) << c.word;
        if (c.voicedForm) {
            EXPECT_EQ(prons.size(), 2) << c.word;
            if (prons.size() == 2)
                EXPECT_EQ(prons[1].join(' ').toStdString(), c.voicedForm) << c.word;
        } else {
            EXPECT_EQ(prons.size(), 1) << c.word << ": " << prons.last().join(' ').toStdString();
        }
    }
}

TEST(PolishG2P, NothingSayableGivesNoPronunciation)
{
    EXPECT_TRUE(PolishG2P::pronunciations(QString()).isEmpty());
    EXPECT_TRUE(PolishG2P::pronunciations(QStringLiteral("—…")).isEmpty());
    EXPECT_TRUE(PolishG2P::phones(QStringLiteral("?")).isEmpty());
}

TEST(PolishG2P, DecomposedLettersReadLikeComposedOnes)
{
    // "ż" typed as z + combining dot above
    EXPECT_EQ(PolishG2P::phones(QString::fromUtf8("z\u0307aba")), PolishG2P::phones(QString::fromUtf8("żaba")));
}

} // namespace
