#include "Speech/ScriptSearch.h"
#include "Speech/ScriptLanguageModel.h"
#include "Speech/PolishG2P.h"

#include "Script/ScriptMatcher.h"

#include <gtest/gtest.h>

namespace {

QStringList words(const char* text) { return QString::fromUtf8(text).split(' ', Qt::SkipEmptyParts); }

// Six unique tokens a sentence: "s1 s2 ... s6. s7 ..."
QString longScript(int sentences)
{
    QStringList out;
    for (int i = 0; i < sentences * 6; ++i)
        out << QStringLiteral("s%1%2").arg(i + 1).arg(i % 6 == 5 ? "." : "");
    return out.join(' ');
}

TEST(ScriptSearch, ReadsTheScriptAsTheMatcherDoes)
{
    const QString text = QString::fromUtf8("Dzień dobry! [uśmiech] Mam 21 lat,\nmieszkam w Łodzi [pauza]od 2024.\n\n"
                                           "tak[pauza]dalej — koniec");
    ScriptMatcher matcher;
    matcher.rebuild(text);
    const ScriptSearch search(text);
    EXPECT_EQ(search.tokens(), matcher.tokens());
    EXPECT_EQ(search.tokens(),
              words("dzień dobry mam dwadzieścia jeden lat mieszkam w łodzi od dwa tysiące "
                    "dwadzieścia cztery tak dalej koniec"));
    // sentence ends after "dobry!", at the line break after "lat,", after "2024." and at the end
    EXPECT_EQ(search.segmentEnds(), (QList<int>{1, 5, 13, 16}));
}

TEST(ScriptSearch, WindowCoversAShortScriptWhole)
{
    const ScriptSearch search(QString::fromUtf8("Ala ma kota. Kot ma Alę!"));
    const auto w = search.window(3);
    EXPECT_EQ(w.from, 0);
    EXPECT_EQ(w.to, 6);
    EXPECT_FALSE(search.wantsNewWindow(w, 5));
    // two segments: "kota" ends one, so no bigram runs across the sentence end
    EXPECT_TRUE(w.arpa.contains(" kota </s>\n"));
    EXPECT_FALSE(w.arpa.contains(" kota kot\n"));
    EXPECT_TRUE(w.arpa.contains(" ma kota\n"));
}

TEST(ScriptSearch, LongScriptModelsAWindowAroundThePosition)
{
    ScriptSearch::Options o;
    o.wordsBefore = 20;
    o.wordsAfter = 60;
    const ScriptSearch search(longScript(100), o); // 600 tokens
    ASSERT_EQ(search.tokens().size(), 600);
    struct {
        int at, from, to;
    } cases[] = {{0, 0, 80}, {10, 0, 80}, {300, 280, 360}, {599, 520, 600}, {-5, 0, 80}};
    for (const auto& c : cases) {
        const auto w = search.window(c.at);
        EXPECT_EQ(w.from, c.from) << c.at;
        EXPECT_EQ(w.to, c.to) << c.at;
    }
    const auto w = search.window(300); // [280, 360)
    struct {
        int at;
        bool rebuild;
    } moves[] = {{300, false}, {291, false}, {289, true}, {329, false}, {331, true}, {361, true}};
    for (const auto& m : moves)
        EXPECT_EQ(search.wantsNewWindow(w, m.at), m.rebuild) << m.at;
    EXPECT_FALSE(search.wantsNewWindow(search.window(0), 5)) << "the start of the script has nothing before it";
    EXPECT_FALSE(search.wantsNewWindow(search.window(599), 595));
    // the window's model knows the window's numbers and no others
    EXPECT_TRUE(w.arpa.contains(" s302 s303\n")) << "token 302 lies inside";
    EXPECT_TRUE(w.arpa.contains(" s360 </s>\n")) << "the window ends a segment";
    EXPECT_FALSE(w.arpa.contains(" s380 s381\n")) << "token 380 lies outside";
    EXPECT_FALSE(w.arpa.contains(" s10 s11\n"));
}

TEST(ScriptSearch, WindowPronouncesEveryWordOfItsModel)
{
    const ScriptSearch search(QString::fromUtf8("Chleb i mózg, Łódź."));
    const auto w = search.window(0);
    QHash<QString, QString> prons;
    for (const auto& [word, phones] : w.pronunciations)
        prons.insert(word, phones);
    EXPECT_EQ(prons.value("chleb"), "HH L EH P");
    EXPECT_EQ(prons.value("chleb(2)"), "HH L EH B");
    EXPECT_EQ(prons.value(QString::fromUtf8("łódź(2)")), "W UW JH");
    EXPECT_EQ(prons.value("++aa++"), "AA");
    // every word of the model can be said: script words, common words and garbage
    ScriptLanguageModel::Options lo;
    for (const QByteArray& line : w.arpa.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() >= 2 && f.size() <= 3 && !line.startsWith("ngram") && f[1] != "<s>" && f[1] != "</s>")
            EXPECT_TRUE(prons.contains(QString::fromUtf8(f[1]))) << line.constData();
    }
    EXPECT_TRUE(prons.contains(QString::fromUtf8("się")));
}

// A number word of the script is heard in the forms a reader gives it: further pronunciations
// of the script's own word, so the decoder answers with the word the matcher expects.
TEST(ScriptSearch, NumberWordsAreHeardInTheFormsAReaderSays)
{
    const ScriptSearch search(QString::fromUtf8("Od 21 marca, o godzinie 6."));
    const auto w = search.window(0);
    auto phonesOf = [&](const QString& word) {
        QStringList out;
        for (const auto& [name, phones] : w.pronunciations) {
            if (name == word || name.startsWith(word + u'('))
                out.append(phones);
        }
        return out;
    };
    struct {
        const char* scriptWord;
        const char* said;
    } cases[] = {{"dwadzieścia", "dwudziestego"}, {"dwadzieścia", "dwudziestu"}, {"jeden", "pierwszego"},
                 {"sześć", "szóstej"},           {"sześć", "sześciu"}};
    for (const auto& c : cases) {
        const QString said = PolishG2P::phones(QString::fromUtf8(c.said)).join(u' ');
        EXPECT_TRUE(phonesOf(QString::fromUtf8(c.scriptWord)).contains(said)) << c.scriptWord << " said as " << c.said;
    }
    // other words keep their own pronunciations only
    EXPECT_EQ(phonesOf(QStringLiteral("marca")).size(), PolishG2P::pronunciations(QStringLiteral("marca")).size());
}

TEST(ScriptSearch, KeepsOnlyWordsThatReadAsTheScript)
{
    const ScriptSearch search(
        QString::fromUtf8("Potem idę do małej kawiarni na rogu ulicy. Wracam do pracy w bibliotece."));
    struct {
        const char* heard;
        int near;
        const char* kept;
    } cases[] = {
        {"potem idę do małej", -1, "potem idę do małej"},
        {"samochód idę do małej stał", -1, "idę do małej"}, // three in order
        {"na rogu", -1, ""},                                // a short pair alone is not enough
        {"do pracy", -1, ""},                               // common in any speech
        {"małej kawiarni", -1, "małej kawiarni"},           // a long pair is
        {"ulicy wracam", -1, "ulicy wracam"},               // reading goes on across a sentence end
        {"ulicy potem", -1, ""},                            // not a pair of the script
        {"rogu ++aa++ ulicy bibliotece", -1, ""},           // garbage drops out, the pair stays too short
        {"na rogu ulicy ++uw++ wracam do pracy", -1, "na rogu ulicy wracam do pracy"},
        {"na rogu", 5, "na rogu"}, // a short pair just ahead of the reader
        {"na rogu", 0, ""},        // but not further on
        {"na rogu", 12, ""},       // nor behind
        {"", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search.keepScriptRuns(words(c.heard), c.near).join(' ').toStdString(), c.kept)
            << c.heard << " near " << c.near;
}

// The matcher aligns the heard tail to the script word for word, so a misheard word between two
// runs is worth keeping where it stands for exactly one script word; words that fit no such gap
// still drop out.
TEST(ScriptSearch, MisheardWordsBetweenRunsKeepTheirPlaces)
{
    // potem0 idę1 do2 małej3 kawiarni4 na5 rogu6 ulicy7 wracam8 do9 pracy10 w11 bibliotece12
    const ScriptSearch search(
        QString::fromUtf8("Potem idę do małej kawiarni na rogu ulicy. Wracam do pracy w bibliotece."));
    struct {
        const char* heard;
        int near;
        const char* kept;
    } cases[] = {
        {"idę do małej kawiorni na rogu ulicy", -1, "idę do małej kawiorni na rogu ulicy"},
        {"potem idę do mały kawiorni na rogu", -1, "potem idę do mały kawiorni na rogu"},
        {"kawiorni na rogu ulicy", 3, "kawiorni na rogu ulicy"}, // after where the reader was found
        {"idę do małej xx na rogu", -1, "idę do małej xx na rogu"}, // a short pair just after a run
        {"idę do małej na rogu ulicy", -1, "idę do małej na rogu ulicy"}, // a word not heard stays out
        {"idę do małej jakieś inne słowa na rogu ulicy", -1, "idę do małej na rogu ulicy"},
        {"potem idę do aa bb cc dd ulicy wracam do", -1, "potem idę do ulicy wracam do"}, // too many
        {"potem idę do aa bb cc dd", -1, "potem idę do"}, // nothing after them
        {"kawiorni na rogu ulicy", 1, "na rogu ulicy"},   // a gap of two, one word heard
    };
    for (const auto& c : cases)
        EXPECT_EQ(search.keepScriptRuns(words(c.heard), c.near).join(' ').toStdString(), c.kept)
            << c.heard << " near " << c.near;
}

TEST(ScriptSearch, CommandPhrasesPassButAreNeverAPosition)
{
    const QStringList phrases{QString::fromUtf8("Tekstor stop"), QString::fromUtf8("Tekstor zacznij nagrywanie")};
    const ScriptSearch search(QString::fromUtf8("Dzień dobry, dziś o pogodzie."), phrases, ScriptSearch::Options());
    EXPECT_EQ(search.tokens(), words("dzień dobry dziś o pogodzie"));
    EXPECT_EQ(search.keepScriptRuns(words("tekstor stop")).join(' '), "tekstor stop");
    EXPECT_EQ(search.keepScriptRuns(words("ale tekstor zacznij nagrywanie")).join(' '), "tekstor zacznij nagrywanie");
    EXPECT_EQ(search.locate(words("tekstor zacznij nagrywanie"), 0), -1);
    const auto w = search.window(0);
    EXPECT_TRUE(w.arpa.contains(" tekstor zacznij\n"));
    EXPECT_TRUE(w.arpa.contains(" dobry dziś\n"));
    // commands alone, as the command stream asks for them
    const ScriptSearch commands(QString(), QStringList{QString::fromUtf8("Tekstor stop")}, ScriptSearch::Options());
    EXPECT_TRUE(commands.window(0).arpa.contains(" tekstor stop\n"));
}

TEST(ScriptSearch, LocatesTheLastScriptPairNearestToThePosition)
{
    const ScriptSearch search(QString::fromUtf8("raz dwa trzy raz dwa cztery raz dwa pięć"));
    EXPECT_EQ(search.locate(words("raz dwa"), 0), 1);
    EXPECT_EQ(search.locate(words("raz dwa"), 6), 7);
    EXPECT_EQ(search.locate(words("raz dwa"), 4), 4);
    EXPECT_EQ(search.locate(words("dwa cztery ++aa++ xyz"), 0), 5);
    EXPECT_EQ(search.locate(words("trzy cztery"), 0), -1);
}

} // namespace
