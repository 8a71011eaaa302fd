/*
 * Checks how a script becomes tokens, a local language model and a filter for recognised words,
 * first on literal input and then on synthetic speech. In the speech tests follow() joins the
 * parts: a window supplies the decoder's model and dictionary, keepScriptRuns sifts each
 * hypothesis, locate moves the position used by the next filtering, and the matcher turns the kept
 * words into a cursor. Positions are token indexes throughout, so ScriptSearch and ScriptMatcher
 * have to split the text alike.
 */
#include "Speech/ScriptLanguageModel.h"
#include "Speech/ScriptSearch.h"

#include "ScriptMatcher.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pocketsphinx.h>

namespace {

// Empty parts are skipped so that an empty text gives an empty list, not a list of one empty word.
QStringList words(const char* text) { return QString::fromUtf8(text).split(' ', Qt::SkipEmptyParts); }

// Six unique tokens a sentence: "s1 s2 ... s6. s7 ..."
QString longScript(int sentences)
{
    QStringList out;
    // Numbering starts at 1 while token indexes start at 0, so token 300 is "s301". The full stop
    // falls on i = 5, 11 and so on, which makes s6, s12 and every later multiple of six end a
    // sentence.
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
    // An index found by the search is handed to the matcher as it is, so one token more or less on
    // either side would shift every later position.
    EXPECT_EQ(search.tokens(), matcher.tokens());
    // Bracketed cues vanish but still part the words around them, as in "tak[pauza]dalej". Numbers
    // are spelled out and take several indexes: 21 becomes two tokens and 2024 four.
    EXPECT_EQ(search.tokens(), words("dzień dobry mam dwadzieścia jeden lat mieszkam w łodzi od dwa tysiące "
                                     "dwadzieścia cztery tak dalej koniec"));
    // sentence ends after "dobry!", at the line break after "lat,", after "2024." and at the end
    EXPECT_EQ(search.segmentEnds(), (QList<int>{1, 5, 13, 16}));
}

TEST(ScriptSearch, WindowCoversAShortScriptWhole)
{
    const ScriptSearch search(QString::fromUtf8("Ala ma kota. Kot ma Alę!"));
    const auto w = search.window(3);
    EXPECT_EQ(w.from, 0);
    // The range is half-open: six tokens, the last of them at index 5.
    EXPECT_EQ(w.to, 6);
    EXPECT_FALSE(search.wantsNewWindow(w, 5));
    // two segments: "kota" ends one, so no bigram runs across the sentence end
    EXPECT_TRUE(w.arpa.contains(" kota </s>\n"));
    // The leading space and the closing newline pin down whole words at the end of an n-gram line.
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
    // The window keeps its 80 tokens at the edges by growing on the other side: position 10 has
    // only 10 tokens before it, so the end moves out to 80, and 599 pulls the start back to 520. A
    // negative position counts as the start.
    struct { int at, from, to; } cases[] = {{0, 0, 80}, {10, 0, 80}, {300, 280, 360}, {599, 520, 600}, {-5, 0, 80}};
    for (const auto& c : cases) {
        const auto w = search.window(c.at);
        EXPECT_EQ(w.from, c.from) << c.at;
        EXPECT_EQ(w.to, c.to) << c.at;
    }
    const auto w = search.window(300); // [280, 360)
    // A move calls for a new window when too little context is left on one side. In [280, 360),
    // 291 has 11 tokens before it and stays, 289 has 9 and does not; 329 has 31 left and stays,
    // 331 has 29 and does not. 361 is outside altogether.
    struct { int at; bool rebuild; } moves[] = {{300, false}, {291, false}, {289, true}, {329, false}, {331, true}, {361, true}};
    for (const auto& m : moves)
        EXPECT_EQ(search.wantsNewWindow(w, m.at), m.rebuild) << m.at;
    EXPECT_FALSE(search.wantsNewWindow(search.window(0), 5)) << "the start of the script has nothing before it";
    // Only five tokens are left here, but the window already reaches the end of the script, so a
    // new one would gain nothing.
    EXPECT_FALSE(search.wantsNewWindow(search.window(599), 595));
    // the window's model knows the window's numbers and no others
    EXPECT_TRUE(w.arpa.contains(" s302 s303\n")) << "token 302 lies inside";
    // s360 is token 359, the last one inside the half-open range.
    EXPECT_TRUE(w.arpa.contains(" s360 </s>\n")) << "the window ends a segment";
    // s380 and s381 belong to one sentence, as do s10 and s11, so it is the window's range and not
    // a sentence end that keeps these pairs out.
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
    // Polish words are written in the phones of the English acoustic model. The "(2)" suffix is
    // the PocketSphinx dictionary's mark for another way to say the same word, here with the final
    // consonant voiced.
    EXPECT_EQ(prons.value("chleb"), "HH L EH P");
    EXPECT_EQ(prons.value("chleb(2)"), "HH L EH B");
    EXPECT_EQ(prons.value(QString::fromUtf8("łódź(2)")), "W UW JH");
    EXPECT_EQ(prons.value("++aa++"), "AA");
    // every word of the model can be said: script words, common words and garbage
    ScriptLanguageModel::Options lo;
    for (const QByteArray& line : w.arpa.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // After the split f[0] is the probability and f[1] the first word. The field count drops
        // blank lines and section headings, "ngram" drops the counts at the top, and the sentence
        // marks are left out because they are not spoken.
        if (f.size() >= 2 && f.size() <= 3 && !line.startsWith("ngram") && f[1] != "<s>" && f[1] != "</s>")
            EXPECT_TRUE(prons.contains(QString::fromUtf8(f[1]))) << line.constData();
    }
    EXPECT_TRUE(prons.contains(QString::fromUtf8("się")));
}

TEST(ScriptSearch, KeepsOnlyWordsThatReadAsTheScript)
{
    const ScriptSearch search(QString::fromUtf8("Potem idę do małej kawiarni na rogu ulicy. Wracam do pracy w bibliotece."));
    // near is the reader's token index, and -1 means it is unknown. "na rogu" is tokens 5 and 6:
    // it is kept with the reader at 5, but dropped at 0 as too far ahead and at 12 as already
    // passed. Garbage words are removed before runs are sought, so "na rogu ulicy" and "wracam do
    // pracy" join into one run.
    struct { const char* heard; int near; const char* kept; } cases[] = {
        {"potem idę do małej", -1, "potem idę do małej"},
        {"samochód idę do małej stał", -1, "idę do małej"},   // three in order
        {"na rogu", -1, ""},                                   // a short pair alone is not enough
        {"do pracy", -1, ""},                                  // common in any speech
        {"małej kawiarni", -1, "małej kawiarni"},              // a long pair is
        {"ulicy wracam", -1, "ulicy wracam"},                  // reading goes on across a sentence end
        {"ulicy potem", -1, ""},                               // not a pair of the script
        {"rogu ++aa++ ulicy bibliotece", -1, ""},              // garbage drops out, the pair stays too short
        {"na rogu ulicy ++uw++ wracam do pracy", -1, "na rogu ulicy wracam do pracy"},
        {"na rogu", 5, "na rogu"},                             // a short pair just ahead of the reader
        {"na rogu", 0, ""},                                    // but not further on
        {"na rogu", 12, ""},                                   // nor behind
        {"", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search.keepScriptRuns(words(c.heard), c.near).join(' ').toStdString(), c.kept) << c.heard << " near " << c.near;
}

TEST(ScriptSearch, LocatesTheLastScriptPairNearestToThePosition)
{
    // "raz dwa" ends at tokens 1, 4 and 7, and locate returns the end of the pair nearest to the
    // given position: from 6 that is 7, one step away, and not 4.
    const ScriptSearch search(QString::fromUtf8("raz dwa trzy raz dwa cztery raz dwa pięć"));
    EXPECT_EQ(search.locate(words("raz dwa"), 0), 1);
    EXPECT_EQ(search.locate(words("raz dwa"), 6), 7);
    EXPECT_EQ(search.locate(words("raz dwa"), 4), 4);
    // Trailing garbage and unknown words do not hide the pair before them, which ends at token 5.
    EXPECT_EQ(search.locate(words("dwa cztery ++aa++ xyz"), 0), 5);
    // Both words are in the script but never side by side, so there is no pair to find.
    EXPECT_EQ(search.locate(words("trzy cztery"), 0), -1);
}

// Layer-level following: Polish speech from espeak-ng, decoded with the English acoustic model in
// short utterances with the script's window, kept words fed to the matcher the way the engine
// does (the whole text of the run so far).
class ScriptFollowing : public ::testing::Test {
protected:
    static constexpr const char* kHmm = "/usr/share/pocketsphinx/model/en-us/en-us";

    void SetUp() override
    {
        // A missing tool or model skips the test, while a missing script file below fails it,
        // since that belongs to the test data.
        if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty()
            || !QDir(kHmm).exists())
            GTEST_SKIP() << "espeak-ng, sox or the English acoustic model is missing";
        script_ = QString::fromUtf8(TestSupport::readFile(TEKSTOR_TEST_DATA "/speech/skrypt.txt"));
        ASSERT_FALSE(script_.isEmpty());
    }

    QByteArray speech(const QString& text, int wordsPerMinute)
    {
        const QString wav = dir_.filePath("s.wav");
        const QString raw = dir_.filePath("s.raw");
        QProcess tts;
        tts.start("espeak-ng", {"-v", "pl", "-s", QString::number(wordsPerMinute), "-w", wav, text});
        EXPECT_TRUE(tts.waitForFinished(60000));
        QProcess sox;
        // The decoder is fed bare samples, so sox strips the header and converts to 16 kHz mono
        // signed 16-bit. -D turns dithering off, which keeps random noise out of the input.
        sox.start("sox", {"-D", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw});
        EXPECT_TRUE(sox.waitForFinished(60000));
        return TestSupport::readFile(raw);
    }

    // Decodes the samples; returns the matcher's cursor at the end, starting from `startToken`.
    int follow(const QByteArray& pcm, ScriptMatcher& matcher, int startToken)
    {
        const ScriptSearch search(script_);
        // One window serves the whole run: it is built around startToken and not replaced as the
        // reader moves on.
        const auto window = search.window(startToken);
        matcher.rebuild(script_);
        matcher.ustawNaTokenie(startToken);
        QByteArray dict;
        for (const auto& [word, phones] : window.pronunciations)
            dict += (word + ' ' + phones + '\n').toUtf8();
        // Both files must be on disk before ps_init, which loads them by the paths in the
        // configuration.
        TestSupport::writeFile(dir_.filePath("s.dict"), dict);
        TestSupport::writeFile(dir_.filePath("s.lm"), window.arpa);
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", kHmm, "-lm",
                                       dir_.filePath("s.lm").toUtf8().constData(), "-dict",
                                       dir_.filePath("s.dict").toUtf8().constData(), "-vad_postspeech", "30",
                                       "-logfn", "/dev/null", nullptr);
        ps_decoder_t* ps = ps_init(config);
        EXPECT_NE(ps, nullptr);
        if (!ps)
            return -1;
        QStringList done;
        // hyp captures near by reference, so each update changes how the following hypotheses are
        // filtered.
        int near = startToken;
        auto hyp = [&] {
            // ps_get_hyp returns null while nothing has been recognised; fromUtf8 turns that into
            // an empty string, and the word list is then empty.
            return search.keepScriptRuns(QString::fromUtf8(ps_get_hyp(ps, nullptr)).split(' ', Qt::SkipEmptyParts), near);
        };
        // The matcher gets all finished words plus the current guess. The guess is not stored in
        // done, so the next one replaces it instead of piling up.
        auto feed = [&](const QStringList& current) { const int before = matcher.cursor; matcher.update((done + current).join(' '));
            if (qEnvironmentVariableIsSet("DEBUGF") && before != matcher.cursor) fprintf(stderr, "   %d -> %d on '%s'\n", before, matcher.cursor, qPrintable((done + current).mid(std::max<qsizetype>(0, (done + current).size() - 6)).join(' '))); };
        const auto* samples = reinterpret_cast<const int16*>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        bool wasInSpeech = false;
        double speechSeconds = 0;
        ps_start_utt(ps);
        // Steps of 1600 samples are 0.1 s at 16 kHz, so the matcher sees partial results about as
        // often as with live sound; the last step may be shorter.
        for (qsizetype at = 0; at < count; at += 1600) {
            const qsizetype n = std::min<qsizetype>(1600, count - at);
            ps_process_raw(ps, samples + at, size_t(n), FALSE, FALSE);
            const bool inSpeech = ps_get_in_speech(ps);
            speechSeconds += inSpeech ? double(n) / 16000 : 0;
            feed(hyp());
            // An utterance ends at a pause, or after about 4 s of speech when the reader makes
            // none.
            if ((wasInSpeech && !inSpeech) || speechSeconds > 4) {
                // Ending the utterance comes first so that hyp() reads the final result. That
                // result is still filtered with the old near, which moves only afterwards, and
                // stays put when locate finds no pair.
                ps_end_utt(ps);
                done += hyp();
                if (const int at = search.locate(done, near); at >= 0)
                    near = at;
                // The words are already in done, so passing them again as the current guess would
                // double them.
                feed({});
                if (qEnvironmentVariableIsSet("DEBUGF")) fprintf(stderr, "[%.1f] %s => %s -> %d near %d\n", at / 16000.0, ps_get_hyp(ps, nullptr), qPrintable(hyp().join(' ')), matcher.cursor, near);
                ps_start_utt(ps);
                speechSeconds = 0;
                // Without this reset, silence at the start of the next utterance would look like
                // the end of speech and close it at once.
                wasInSpeech = false;
                continue;
            }
            wasInSpeech = inSpeech;
        }
        // Sound after the last pause is still in an open utterance, and its words count only once
        // it is ended and added.
        ps_end_utt(ps);
        done += hyp();
        feed({});
        // The decoder holds its own reference to the configuration, so both have to be released.
        ps_free(ps);
        cmd_ln_free_r(config);
        return matcher.cursor;
    }

    QTemporaryDir dir_;
    QString script_;
};

TEST_F(ScriptFollowing, ScriptReadAtTwoSpeedsIsFollowedPastNinetyPercent)
{
    for (int wpm : {140, 190}) {
        ScriptMatcher matcher;
        follow(speech(script_, wpm), matcher, 0);
        const int leadWords = 2;
        const double reached = double(matcher.charOffset(leadWords)) / matcher.totalChars();
        // Progress is a share of the script's characters, not of its tokens.
        EXPECT_GT(reached, 0.9) << wpm << " words per minute: cursor " << matcher.cursor;
    }
}

TEST_F(ScriptFollowing, UnrelatedSpeechMovesThePositionByAFewWordsAtMost)
{
    const QString other = QString::fromUtf8(TestSupport::readFile(TEKSTOR_TEST_DATA "/speech/obcy.txt"));
    const QByteArray pcm = speech(other, 160);
    for (int start : {0, 30}) {
        ScriptMatcher matcher;
        const int end = follow(pcm, matcher, start);
        // Drift counts in both directions: from token 30 the cursor may end anywhere from 25 to
        // 35.
        EXPECT_LE(std::abs(end - start), 5) << "from token " << start;
    }
}

} // namespace
