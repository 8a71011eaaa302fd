/*
 * Checks the spoken-command spotter in two layers: the mapping between commands and their raw
 * strings, then the path from recognised text to fired commands. slowa folds text into plain
 * lower-case words, komenda reads a command out of the words that follow a wake word, and znajdz
 * joins the two over the whole text heard so far. Between calls the spotter remembers obsluzoneDo,
 * the index of the last word already used by a command, or -1 before any command. That index only
 * makes sense within one growing text, so a new recognition run needs a new spotter.
 */
#include "Script/VoiceCommandSpotter.h"

#include "Core/QtPrinters.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using C = VoiceCommand;

QString u(const char* s) { return QString::fromUtf8(s); }

TEST(VoiceCommand, RawValuesAreTheCaseNames)
{
    const char* names[] = {"zacznijNagrywanie", "zakonczNagrywanie", "kolejnySkrypt", "przewinDoPoczatku"};
    // Stops the test here on a wrong count, because the loop below indexes the list up to 3.
    ASSERT_EQ(allVoiceCommands().size(), 4u);
    QSet<VoiceCommand> seen;
    for (size_t i = 0; i < 4; ++i) {
        const VoiceCommand c = allVoiceCommands()[i];
        EXPECT_EQ(rawValue(c), QLatin1String(names[i]));
        EXPECT_EQ(voiceCommandFromRawValue(QString::fromLatin1(names[i])), c);
        // Hashing a command must equal hashing its raw string with the same seed.
        EXPECT_EQ(qHash(c, 7), qHash(rawValue(c), 7));
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 4);
    // Lookup is exact: empty text, a capital first letter, a trailing space and a spoken word that
    // is no case name all give no command.
    for (const char* bad : {"", "ZacznijNagrywanie", "zacznijNagrywanie ", "stop"})
        EXPECT_FALSE(voiceCommandFromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(VoiceCommandSpotter, FoldsCaseDiacriticsAndPunctuation)
{
    EXPECT_EQ(VoiceCommandSpotter::slowa(u("Tekstorze, przewiń do początku!")),
              (QStringList{u("tekstorze"), u("przewin"), u("do"), u("poczatku")}));
    // The dash, the ellipsis and the digit 9 all end a word without becoming one. The letter ł
    // needs its own folding, since Unicode gives it no decomposition into l and a mark.
    EXPECT_EQ(VoiceCommandSpotter::slowa(u("ZAKOŃCZ—Łódź…żółć9gęś")),
              (QStringList{u("zakoncz"), u("lodz"), u("zolc"), u("ges")}));
    // The literal is split because a hex escape would swallow the following c as another digit.
    // The first word holds a precomposed ń, the second an o followed by a combining accent, which
    // must fold away rather than split the word.
    EXPECT_EQ(VoiceCommandSpotter::slowa(u("zako\xC5\x84"
                                           "cz o\xCC\x81")),
              (QStringList{u("zakoncz"), u("o")}));
    EXPECT_TRUE(VoiceCommandSpotter::slowa(u(" ...  123 ")).isEmpty());
}

// Successive partial results of one recognition run, each the whole text so far.
TEST(VoiceCommandSpotter, FiresEachCommandOncePerRun)
{
    // One partial result: the text so far, the commands this call alone must return, and the index
    // of the last used word afterwards. For "tekstor start i mówię dalej tekstor stop" the words
    // are numbered 0 to 6, so the index ends at 6; the "dalej" at 4 fires nothing because no
    // unused wake word precedes it.
    struct Step {
        const char* text;
        QList<C> fired;
        int obsluzoneDo;
    };
    const struct {
        const char* name;
        QList<Step> steps;
    } runs[] = {
        {"command then the same text again",
         {{"Tekstor, zacznij nagrywanie.", {C::zacznijNagrywanie}, 2}, {"Tekstor, zacznij nagrywanie.", {}, 2}}},
        {"fires on the command word, the follow-up adds nothing",
         {{"Tekstor, zacznij", {C::zacznijNagrywanie}, 1}, {"Tekstor, zacznij nagrywanie", {}, 1}}},
        {"wake word at the end waits for the next result",
         {{"Tekstor", {}, -1}, {"Tekstor stop", {C::zakonczNagrywanie}, 1}}},
        {"command word as the fourth after the wake word", {{"Tekstor eee no dobra stop", {C::zakonczNagrywanie}, 4}}},
        {"fifth is too far", {{"Tekstor eee no dobra tak stop", {}, -1}}},
        {"rewind takes do and poczatku", {{"Tekstor, przewiń do początku", {C::przewinDoPoczatku}, 3}}},
        {"rewind through poczatku alone", {{"Tekstor, do początku", {C::przewinDoPoczatku}, 2}}},
        {"rewind counts the next two words each on its own", {{"tekstor cofnij no do", {C::przewinDoPoczatku}, 2}}},
        {"next", {{"Tekstor dalej", {C::kolejnySkrypt}, 1}}},
        {"next with skrypt, declined wake word", {{"Tekstorze, następny skrypt", {C::kolejnySkrypt}, 2}}},
        {"recogniser's spelling of the wake word", {{"tektor koniec nagrania", {C::zakonczNagrywanie}, 2}}},
        {"no wake word, no command", {{"zacznij nagrywanie stop", {}, -1}}},
        {"two commands in order, each once",
         {{"tekstor start i mówię dalej tekstor stop", {C::zacznijNagrywanie, C::zakonczNagrywanie}, 6},
          {"tekstor start i mówię dalej tekstor stop teraz", {}, 6},
          {"tekstor start i mówię dalej tekstor stop teraz tekstor dalej", {C::kolejnySkrypt}, 9}}},
        {"capitals, ł and punctuation make no difference",
         {{"TEKSTOR!!! ZAKOŃCZ, NAGRYWANIE", {C::zakonczNagrywanie}, 2}}},
        {"digits separate words", {{"tekstor5stop", {C::zakonczNagrywanie}, 1}}},
        {"empty text", {{"", {}, -1}, {" ,. ", {}, -1}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // One spotter serves all steps of a run, since the index it carries from step to step is
        // what stops repeats.
        VoiceCommandSpotter spotter;
        for (const Step& s : run.steps) {
            EXPECT_EQ(spotter.znajdz(u(s.text)), s.fired) << s.text;
            EXPECT_EQ(spotter.obsluzoneDo, s.obsluzoneDo) << s.text;
        }
    }
}

TEST(VoiceCommandSpotter, ANewRunStartsFromAFreshSpotter)
{
    VoiceCommandSpotter spotter;
    // Here "dalej" appears twice before the wake word and is ignored; "stop" is word 7.
    EXPECT_EQ(spotter.znajdz(u("no to jedziemy dalej i dalej tekstor stop")), QList<C>{C::zakonczNagrywanie});
    EXPECT_EQ(spotter.obsluzoneDo, 7);
    // The next run's text starts empty again: its command sits at a lower index than before.
    spotter = VoiceCommandSpotter();
    EXPECT_EQ(spotter.znajdz(u("tekstor start")), QList<C>{C::zacznijNagrywanie});
}

TEST(VoiceCommandSpotter, ReadingTheCommandWords)
{
    // The number in the result counts words used from the start of the list, leading filler
    // included: "eee startuj nagranie" gives 3. For rewind it is one plus how many of the next two
    // words match, so "przewin tam do poczatku" gives 2, although the matching "do" is the third
    // word.
    const struct {
        QStringList words;
        std::optional<std::pair<C, int>> result;
    } cases[] = {
        {{u("nagrywaj")}, std::make_pair(C::zacznijNagrywanie, 1)},
        {{u("eee"), u("startuj"), u("nagranie")}, std::make_pair(C::zacznijNagrywanie, 3)},
        {{u("stopuj"), u("teraz")}, std::make_pair(C::zakonczNagrywanie, 1)},
        {{u("kolejny"), u("skrypty")}, std::make_pair(C::kolejnySkrypt, 2)},
        {{u("przewijaj"), u("poczatek"), u("do")}, std::make_pair(C::przewinDoPoczatku, 3)},
        {{u("przewin"), u("tam"), u("do"), u("poczatku")}, std::make_pair(C::przewinDoPoczatku, 2)},
        {{u("zaczn"), u("stopp")}, std::nullopt}, // membership is exact
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceCommandSpotter::komenda(c.words), c.result) << c.words.join(u' ').toStdString();
}

// The phrases a recogniser is told to expect and the words the spotter acts on must not drift
// apart: each phrase is one whole command to the spotter, and every command has a phrase.
TEST(VoiceCommandSpotter, EveryCommandIsAmongTheRecognisersPhrases)
{
    const QStringList& phrases = VoiceCommandSpotter::phrases();
    EXPECT_EQ(QSet<QString>(phrases.begin(), phrases.end()).size(), phrases.size()) << "no phrase twice";
    QSet<VoiceCommand> heard;
    for (const QString& phrase : phrases) {
        // A fresh spotter for each phrase, so that the index left by one cannot hide the command
        // in the next.
        VoiceCommandSpotter spotter;
        const QList<C> found = spotter.znajdz(phrase);
        ASSERT_EQ(found.size(), 1) << phrase.toStdString();
        // The index is zero-based, so a phrase of three words that is used up completely leaves it
        // at 2.
        EXPECT_EQ(spotter.obsluzoneDo, VoiceCommandSpotter::slowa(phrase).size() - 1)
            << phrase.toStdString() << ": every word of the phrase belongs to its command";
        heard.insert(found.front());
    }
    for (const VoiceCommand c : allVoiceCommands())
        EXPECT_TRUE(heard.contains(c)) << rawValue(c).toStdString() << " has no phrase";
}

} // namespace
