/*
 * Checks how spoken words are matched to a script and how the cursor follows them. rebuild() turns
 * the text into normalized tokens with weights and character offsets, and update() compares the
 * last words heard with the tokens around the cursor, moving it when the score convinces. Misses
 * add up in a streak that at length opens a wider search, while manual moves and rewind() clear
 * that streak and the remembered tail. The tests set and read this state directly and compare the
 * log lines word for word, so a changed wording or score format fails them too.
 */
#include "Script/ScriptMatcher.h"

#include "Base/SyncLog.h"
#include "Core/QtPrinters.h"
#include "Language/PolishNumbers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The literals hold UTF-8 bytes, some of them written as escapes, so they are decoded explicitly.
QString u(const char* s) { return QString::fromUtf8(s); }

// Log lines without their time stamps.
QStringList logLines()
{
    // Reading goes through the file, so what was just logged must be flushed to it first.
    SyncLog::flush();
    QStringList out;
    const QString all = QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
    for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.append(line.mid(15));
    return out;
}

// Lines logged since the last call.
class LogTail {
public:
    // Reads the whole log again and returns the lines past those already seen. The first call
    // returns everything logged so far, which is why some tests call it once and drop the result
    // before the step they check.
    QStringList fresh()
    {
        const QStringList all = logLines();
        const QStringList out = all.mid(seen_);
        seen_ = int(all.size());
        return out;
    }

private:
    // Counted in lines, not bytes. It holds only while the log grows and is not cut.
    int seen_ = 0;
};

TEST(ScriptMatcher, NormalizeKeepsLettersMarksAndDecimalDigits)
{
    // What is dropped leaves no gap: "co-to?" becomes the one word "coto" and "2,5" becomes "25".
    // The signs ½ and ² are numeric characters but not decimal digits, so "½x²" keeps only its
    // letter.
    const std::pair<const char*, const char*> cases[] = {
        {"Łódź", "łódź"},
        {"co-to?", "coto"},
        {"2,5", "25"},
        {"ŻÓŁW!", "żółw"},
        {"½x²", "x"},
        {"„cytat”", "cytat"},
        {"o\xCC\x81w", "ów"}, // decomposed input comes out composed
        {"\xF0\x9F\x8E\x89", ""},
        {"٣", "٣"}, // another script's digit is kept (but is no number)
        {"   ", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ScriptMatcher::normalize(u(in)), u(out)) << in;
}

TEST(ScriptMatcher, WordMatchToleratesRecognitionSlips)
{
    // The limit is 1 edit, or 2 when both words have at least 8 letters. "przyjaciel" and
    // "pszyjacielu" differ by r/s and the added u, which is 2 and passes with 10 and 11 letters.
    // "mówiłem" and "mowilem" also differ by 2, but with 7 letters they fail. A common prefix does
    // not help "abcd" against "abcdefgh", whose lengths are 4 apart.
    const struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"domu", "domy", true},              // distance 1, limit 1
        {"kotek", "kotka", false},           // distance 2, limit 1
        {"kot", "kota", false},              // shorter than 4
        {"kot", "kot", true},                // equal strings always match
        {"przewijam", "przewijamy", true},   // common prefix
        {"mówiłam", "mowiłam", true},        // distance 1
        {"mówiłem", "mowilem", false},       // distance 2, limit 1
        {"przyjaciel", "pszyjacielu", true}, // both 8+, distance 2, limit 2
        {"abcd", "abcdefgh", false},         // lengths differ by more than 3
        {"dom", "domy", false},
        {"kraków", "krako\xCC\x81w", true}, // characters compare by canonical equivalence
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptMatcher::wordsMatch(u(c.a), u(c.b)), c.match) << c.a << " / " << c.b;
    // The same pair again, with one side normalized first as tokens are; composing the letter must
    // not change the verdict.
    EXPECT_TRUE(ScriptMatcher::wordsMatch(ScriptMatcher::normalize(u("Krako\xCC\x81w")), u("kraków")));
}

TEST(ScriptMatcher, RebuildMakesTokensWithCharacterOffsets)
{
    const QStringList y2024 = PolishNumbers::words(2024);
    const QStringList y999 = PolishNumbers::words(999999999);
    // Offsets count characters as a reader sees them and include what makes no token. In
    // "tak[pauza]dalej" the bracketed part takes 7 places, so "dalej" starts at 3 + 7 = 10. The
    // family emoji and CR LF count as one each. Words made from one number share its offset, so
    // "2024" gives four tokens at 4. Ten digits stay a single token, while nine are spelled out.
    // An empty text has 1 character, not 0.
    const struct {
        const char* text;
        QStringList tokens;
        QList<int> starts;
        int chars;
    } cases[] = {
        {"Ala ma kota.", {u"ala"_s, u"ma"_s, u"kota"_s}, {0, 4, 7}, 12},
        {"tak[pauza]dalej", {u"tak"_s, u"dalej"_s}, {0, 10}, 15},
        {"[tylko] [didaskalia]", {}, {}, 20},
        {"Rok 2024!", QStringList{u"rok"_s} + y2024, {0, 4, 4, 4, 4}, 9},
        {"1000000000 999999999", QStringList{u"1000000000"_s} + y999, QList<int>(12, 11).mid(0, 12), 20},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 rodzina \xF0\x9F\x8E\x89! dom",
         {u"rodzina"_s, u"dom"_s},
         {2, 13},
         16},
        {"cafe\xCC\x81 ok", {u"café"_s, u"ok"_s}, {0, 5}, 7},
        {"a\r\nb\tc\u2028d", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {0, 2, 4, 6}, 7},
        {"— ... —", {}, {}, 7},
        {"", {}, {}, 1},
    };
    for (const auto& c : cases) {
        ScriptMatcher m;
        m.rebuild(u(c.text));
        // The billion row needs 0 for its first token and 11 for the other eleven, since
        // "1000000000" and the blank fill places 0 to 10. That list is put together below instead
        // of being taken from the table.
        QList<int> starts = c.starts;
        if (QByteArray(c.text).startsWith("1000000000"))
            starts = QList<int>{0} + QList<int>(11, 11);
        EXPECT_EQ(m.tokens(), c.tokens) << c.text;
        EXPECT_EQ(m.startChar(), starts) << c.text;
        EXPECT_EQ(m.weights().size(), m.tokens().size());
        EXPECT_EQ(m.totalChars(), c.chars) << c.text;
        EXPECT_EQ(m.sourceText(), u(c.text));
    }
}

TEST(ScriptMatcher, WeightsFollowLengthAndRarity)
{
    ScriptMatcher m;
    m.rebuild(u("on kot kotek lampa lampa woda woda woda góra góra góra góra"));
    // Two letters give 0.4 and three give 0.7, whatever the count. Longer words weigh 2.0 when
    // they occur once, 1.4 for two or three times ("lampa", "woda") and 1.0 for four ("góra").
    const QList<double> expected = {0.4, 0.7, 2.0, 1.4, 1.4, 1.4, 1.4, 1.4, 1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(m.weights(), expected);
}

TEST(ScriptMatcher, RebuildLogsAndResetsState)
{
    LogTail log;
    ScriptMatcher m; // rebuilt with the empty text
    // The tail has seen nothing yet, so this compares the whole log: it must hold the
    // constructor's line alone.
    EXPECT_EQ(log.fresh(), QStringList{u"REBUILD tokens=0 chars=1"_s});
    EXPECT_EQ(m.progressFraction(), 0.0);
    EXPECT_EQ(m.currentCharOffset(), 0);
    EXPECT_EQ(m.charOffset(3), 0);
    // Without tokens there is no place to move to. Updates and moves must leave the state as it
    // was and log nothing, whatever index they are given.
    m.update(u("cokolwiek tutaj"));
    m.nudge(2);
    m.ustawNaZnaku(5);
    m.ustawNaTokenie(1);
    EXPECT_EQ(m.cursor, 0);
    EXPECT_TRUE(m.lastTailSig.isEmpty());
    EXPECT_TRUE(log.fresh().isEmpty());

    m.rebuild(u("Pierwsze zdanie tekstu."));
    // Stale values are planted in all three fields, so that the zeros after the next rebuild()
    // prove a reset.
    m.cursor = 2;
    m.missStreak = 3;
    m.lastTailSig = u"coś"_s;
    m.rebuild(u("Nowy tekst [pauza] tutaj"));
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.missStreak, 0);
    EXPECT_TRUE(m.lastTailSig.isEmpty());
    EXPECT_EQ(log.fresh(), (QStringList{u"REBUILD tokens=3 chars=23"_s, u"REBUILD tokens=3 chars=24"_s}));
}

TEST(ScriptMatcher, ReadOutsAndManualMoves)
{
    ScriptMatcher m;
    m.rebuild(u("Mamy rok 2024 i jedziemy dalej"));
    // tokens: mamy rok dwa tysiące dwadzieścia cztery i jedziemy dalej
    ASSERT_EQ(m.tokens().size(), 9);
    EXPECT_EQ(m.startChar(), (QList<int>{0, 5, 9, 9, 9, 9, 14, 16, 25}));

    m.ustawNaZnaku(9); // lands on the last token of the number
    // Four tokens start at character 9, indices 2 to 5. The last token starting at or before the
    // given place wins, so later words are followed from behind the number.
    EXPECT_EQ(m.cursor, 5);
    m.ustawNaZnaku(11); // inside the number's word
    EXPECT_EQ(m.cursor, 5);
    m.ustawNaZnaku(-3);
    EXPECT_EQ(m.cursor, 0);
    m.ustawNaZnaku(1000);
    EXPECT_EQ(m.cursor, 8);
    // The fraction is the start of the current token over the length of the text, so on the last
    // token it is 25 / 30 and not 1.
    EXPECT_DOUBLE_EQ(m.progressFraction(), 25.0 / 30.0); // never reaches 1
    EXPECT_EQ(m.currentCharOffset(), 25);
    // The argument is a step in tokens from the cursor, not in characters. The target is held
    // within the list: 8 + 2 ends at token 8, which starts at 25.
    EXPECT_EQ(m.charOffset(2), 25);
    EXPECT_EQ(m.charOffset(-100), 0);

    m.ustawNaTokenie(1);
    // From token 1, two ahead is token 3, "tysiące", which shares the 9 of its number.
    EXPECT_EQ(m.charOffset(2), 9);
    m.ustawNaTokenie(-5);
    EXPECT_EQ(m.cursor, 0);
    m.ustawNaTokenie(50);
    EXPECT_EQ(m.cursor, 8);

    m.nudge(-3);
    EXPECT_EQ(m.cursor, 5);
    m.nudge(-100);
    EXPECT_EQ(m.cursor, 0);
    m.nudge(100);
    EXPECT_EQ(m.cursor, 8);

    // A move clears the streak and the remembered tail; a move that changes nothing keeps them.
    m.missStreak = 4;
    m.lastTailSig = u"x"_s;
    // The cursor is on the last token, 8. One step on is cut back to 8, and character 26 lies
    // inside the word that starts at 25, so none of the three calls moves it.
    m.nudge(1);
    m.ustawNaTokenie(8);
    m.ustawNaZnaku(26);
    EXPECT_EQ(m.missStreak, 4);
    EXPECT_EQ(m.lastTailSig, u"x"_s);
    // The plus sign turns each lambda into a plain function pointer, giving the list one element
    // type. The order matters, as each call must really move: from 8 to 7, then to 2, then to 0.
    for (auto move : {+[](ScriptMatcher& s) { s.nudge(-1); }, +[](ScriptMatcher& s) { s.ustawNaTokenie(2); },
                      +[](ScriptMatcher& s) { s.ustawNaZnaku(0); }}) {
        m.missStreak = 4;
        m.lastTailSig = u"x"_s;
        move(m);
        EXPECT_EQ(m.missStreak, 0);
        EXPECT_TRUE(m.lastTailSig.isEmpty());
    }

    // The rewind starts afresh even on the first token, where a move would change nothing.
    m.ustawNaTokenie(0);
    m.missStreak = 4;
    m.lastTailSig = u"x"_s;
    m.rewind();
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.missStreak, 0);
    EXPECT_TRUE(m.lastTailSig.isEmpty());
}

// Distinct words that match none of the others.
const char* kFiller = "jabłko gruszka śliwka marchew pietruszka kalafior brokuł rzodkiewka ogórek pomidor "
                      "papryka cebula czosnek szpinak sałata kapusta burak dynia cukinia bakłażan "
                      "fasola groszek soczewica kukurydza ziemniak seler rabarbar agrest porzeczka malina";

TEST(ScriptMatcher, UpdateMovesOnConvincingTails)
{
    const QStringList filler = u(kFiller).split(QLatin1Char(' '));
    // One call of update(): the words heard, where the cursor is put before it, where it must
    // stand after it and the line it must log.
    struct Step {
        const char* heard;
        int cursorBefore;
        int cursorAfter;
        const char* log; // nullptr: no line
    };
    // A score is the sum of the weights of the matched words: 0.4 + 0.4 + 0.7 = 1.5 moves the
    // cursor, 0.7 + 0.7 = 1.4 from two short words does not. Yet 1.4 from the single longer word
    // "kotek" is enough, so the sum alone does not decide. In that row the copies at 1 and 3 are
    // equally far from the preferred place, 0 + 2, and the earlier one wins.
    const struct {
        const char* name;
        QString script;
        QList<Step> steps;
    } cases[] = {
        {"one rare word ahead", filler.join(u' '), {{"pomidor", 0, 9, "MOVE 0->9 score=2.0 tail='pomidor'"}}},
        {"beyond the window",
         filler.join(u' '),
         {{"fasola", 0, 0, "NO-MOVE streak=1 cur=0 localBest=(2,0.0) tail='fasola'"}}},
        {"a three-letter word alone is too weak",
         u"jabłko gruszka kot śliwka"_s,
         {{"kot", 0, 0, "NO-MOVE streak=1 cur=0 localBest=(2,0.7) tail='kot'"}}},
        {"0.4 + 0.4 + 0.7 is exactly enough",
         u"jabłko gruszka on je kot śliwka"_s,
         {{"on je kot", 0, 4, "MOVE 0->4 score=1.5 tail='on je kot'"}}},
        {"0.7 + 0.7 is not",
         u"jabłko gruszka pan kot śliwka"_s,
         {{"pan kot", 0, 0, "NO-MOVE streak=1 cur=0 localBest=(3,1.4) tail='pan kot'"}}},
        {"one token back is allowed",
         filler.join(u' '),
         {{"rzodkiewka ogórek", 9, 8, "MOVE 9->8 score=4.0 tail='rzodkiewka ogórek'"}}},
        {"two back is not",
         filler.join(u' '),
         {{"brokuł rzodkiewka", 9, 9, "NO-MOVE streak=1 cur=9 localBest=(7,4.0) tail='brokuł rzodkiewka'"}}},
        {"confirming the cursor logs nothing", filler.join(u' '), {{"marchew", 3, 3, nullptr}}},
        {"equal scores: nearest to two past the cursor, then the earlier",
         u"woda kotek stół kotek lampa"_s,
         {{"kotek", 0, 1, "MOVE 0->1 score=1.4 tail='kotek'"}}},
        {"the same tail again is skipped silently",
         filler.join(u' '),
         {{"jabłko gruszka śliwka", 0, 2, "MOVE 0->2 score=6.0 tail='jabłko gruszka śliwka'"},
          {"Jabłko, gruszka, śliwka...", 2, 2, nullptr}}},
        {"only the last six words count",
         filler.join(u' '),
         {{"ziemniak seler jabłko gruszka śliwka marchew pietruszka kalafior", 0, 5,
           "MOVE 0->5 score=12.0 tail='jabłko gruszka śliwka marchew pietruszka kalafior'"}}},
        {"numbers spoken in digits meet numbers written in digits",
         u"jabłko w roku 1999 gruszka"_s,
         {{"roku 1999", 0, 6, "MOVE 0->6 score=10.0 tail='roku tysiąc dziewięćset dziewięćdziesiąt dziewięć'"}}},
        {"digits meet words",
         u"jabłko dwa tysiące dwadzieścia cztery gruszka"_s,
         {{"2024", 0, 4, "MOVE 0->4 score=6.7 tail='dwa tysiące dwadzieścia cztery'"}}},
        {"decomposed letters meet composed ones",
         u"jabłko Kraków gruszka"_s,
         {{"Krako\xCC\x81w", 0, 1, "MOVE 0->1 score=2.0 tail='kraków'"}}},
        {"punctuation only changes nothing", filler.join(u' '), {{"... — !", 0, 0, nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptMatcher m;
        m.rebuild(c.script);
        LogTail log;
        // Drops the REBUILD lines, so that the steps below see only what update() logs.
        log.fresh();
        for (const Step& s : c.steps) {
            // Putting the cursor where it already stands keeps the remembered tail. The row that
            // hears the same tail twice depends on this: its second step starts at 2, where the
            // first one ended.
            m.ustawNaTokenie(s.cursorBefore);
            m.update(u(s.heard));
            EXPECT_EQ(m.cursor, s.cursorAfter) << s.heard;
            EXPECT_EQ(log.fresh(), s.log ? QStringList{u(s.log)} : QStringList()) << s.heard;
        }
    }
}

TEST(ScriptMatcher, RepeatedMissesTriggerTheWiderRecovery)
{
    // Around token 12 a weak three-token phrase (0.4 + 0.7 + 1.4 = 2.5); "kotek" appears twice.
    QStringList words = u(kFiller).split(QLatin1Char(' '));
    // The phrase takes indices 10 to 12 and pushes the rest of the filler back by three. The
    // second "kotek" ends up at 33, outside the recovery range 8 to 32, and lowers the weight of
    // both copies to 1.4.
    words.insert(10, u"on"_s);
    words.insert(11, u"kot"_s);
    words.insert(12, u"kotek"_s);
    words.append(u"kotek"_s);
    ScriptMatcher m;
    m.rebuild(words.join(u' '));
    ASSERT_EQ(m.tokens().indexOf(u"kotek"_s), 12);
    m.ustawNaTokenie(20);
    LogTail log;
    log.fresh();

    // Four different words that match nothing. They must differ, since a tail equal to the last
    // one is skipped.
    const char* misses[] = {"qqqq", "wwww", "eeee", "rrrr"};
    for (int i = 0; i < 4; ++i) {
        m.update(u(misses[i]));
        EXPECT_EQ(m.missStreak, i + 1);
    }
    EXPECT_EQ(log.fresh().size(), 4); // no recovery yet

    // The phrase lies outside the normal window; with three tokens 2.5 is not enough...
    m.update(u("on kot kotek"));
    // The fifth miss starts the wider search, 12 tokens to either side of 20. It finds the phrase
    // ending at 12 with 2.5 but refuses it, so the cursor and the streak stay.
    EXPECT_EQ(m.cursor, 20);
    EXPECT_EQ(m.missStreak, 5);
    EXPECT_EQ(log.fresh(),
              (QStringList{u"NO-MOVE streak=5 cur=20 localBest=(22,0.0) tail='on kot kotek'"_s,
                           u"RECOVER-FAIL best=(12,2.5) okno=8-32 tail='on kot kotek'"_s}));
    // ...every further miss searches again, and with four tokens 2.5 is enough.
    m.update(u("tttt on kot kotek"));
    // The extra word "tttt" matches nothing and adds no score; it only makes the tail four tokens
    // long. The jump clears the streak, so a new recovery needs new misses.
    EXPECT_EQ(m.cursor, 12);
    EXPECT_EQ(m.missStreak, 0);
    EXPECT_EQ(log.fresh(),
              (QStringList{u"NO-MOVE streak=6 cur=20 localBest=(22,0.0) tail='tttt on kot kotek'"_s,
                           u"RECOVER jump 20->12 score=2.5 tail='tttt on kot kotek'"_s}));

    // A strong tail recovers with any length; a hit resets the streak.
    m.ustawNaTokenie(28);
    // Four misses bring the streak to the edge, and the next update from token 28 is the one that
    // may search wider.
    for (const char* miss : {"aaaa", "ssss", "dddd", "ffff"})
        m.update(u(miss));
    m.update(u("kapusta burak")); // tokens 18 and 19, weight 2.0 each, outside the normal window
    EXPECT_EQ(m.cursor, 19);
    EXPECT_EQ(m.missStreak, 0);
}

// The tail is found from the end of the text; it must be what splitting the whole text gives.
TEST(ScriptMatcher, TailOfLongTextsEqualsTheWholeTextsTail)
{
    // The slow but plain way to the same result: split the whole text, normalize each piece, spell
    // out the numbers and keep the last six words.
    auto reference = [](const QString& text) {
        QStringList all;
        for (const QString& piece : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const QString n = ScriptMatcher::normalize(piece);
            if (n.isEmpty())
                continue;
            // The same border as in rebuild(): up to nine ASCII digits are spelled out, ten or
            // more stay as they are. Digits of other scripts do not count as a number.
            bool digits = !n.isEmpty() && n.size() < 10;
            for (QChar c : n)
                digits = digits && c >= u'0' && c <= u'9';
            if (digits)
                all += PolishNumbers::words(n.toLongLong());
            else
                all += n;
        }
        return all.mid(std::max<qsizetype>(0, all.size() - 6)).join(u' ');
    };
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += u"słowo%1   \t "_s.arg(QChar(u'a' + i % 26));
    // Endings that are hard to read backwards: a long run of signs that yield no word, a combining
    // mark right after a blank, and numbers that become several words. "1999 2000" gives 4 + 2
    // words and so fills the tail of six exactly. Two of the texts are short enough for the search
    // to reach their start.
    const QString texts[] = {
        longText + u"i na koniec 2024"_s,
        longText + u"ostatnie . . . , , , - - - ! ! ! ? ? ? … … … — — — ; ; ;   "_s,
        longText + u"dwa  \n\n  słowa"_s,
        u"raz dwa trzy cztery pięć sześć siedem osiem"_s,
        u"jedno"_s,
        u"a \u0301b c d e f g h i j k l m n o"_s,
        longText + u"1999 2000"_s,
    };
    ScriptMatcher m;
    // The matcher needs some tokens here, because with an empty script update() leaves lastTailSig
    // untouched.
    m.rebuild(u("zupełnie inny tekst"));
    for (const QString& t : texts) {
        // Cleared each time, so that what is compared below was set by this update and is not left
        // from the text before.
        m.lastTailSig.clear();
        m.update(t);
        EXPECT_EQ(m.lastTailSig, reference(t)) << t.right(60).toStdString();
    }
}

} // namespace
