/*
 * Builds bigram models from tiny scripts and checks them in stages: the raw counts, the discounted
 * probabilities worked out by hand, and the ARPA text as the pocketsphinx library reads it back.
 * The last test joins the parts, giving the decoder a model and a dictionary made from the same
 * word list and synthetic speech of those words, then comparing what it heard with the script.
 */
#include "Speech/ScriptLanguageModel.h"
#include "Speech/PolishG2P.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pocketsphinx.h>

#include <cmath>
#include <vector>

namespace {

const QString kHmm = QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us");

QStringList words(const char* text) { return QString::fromUtf8(text).split(' ', Qt::SkipEmptyParts); }

// Two segments with a repeated pair, so counts, discounts and backoff all have something to do.
ScriptLanguageModel smallModel(double discount = 0.5)
{
    ScriptLanguageModel::Options o;
    o.discount = discount;
    return ScriptLanguageModel({words("a b a b"), words("b c")}, o);
}

TEST(ScriptLanguageModel, CountsUnigramsAndBigramsWithSegmentEnds)
{
    const auto lm = smallModel();
    EXPECT_EQ(lm.words(), words("a b c"));
    struct {
        const char* w;
        int n;
    } uni[] = {{"a", 2}, {"b", 3}, {"c", 1}, {"</s>", 2}, {"<s>", 0}};
    // The counts add up to 8, the denominator of the unigram probabilities in the next test.
    // Segment ends take part in that total and <s> does not, since it is never predicted.
    for (const auto& u : uni)
        EXPECT_EQ(lm.unigramCount(u.w), u.n) << u.w;
    struct {
        const char* v;
        const char* w;
        int n;
    } bi[] = {
        {"a", "b", 2},    {"b", "a", 1}, {"b", "</s>", 1}, {"b", "c", 1},
        {"c", "</s>", 1}, {"c", "b", 0}, {"<s>", "a", 0}, // utterances start anywhere: <s> keeps no bigrams
    };
    for (const auto& b : bi)
        EXPECT_EQ(lm.bigramCount(b.v, b.w), b.n) << b.v << " " << b.w;
    // Types count different pairs, so "a b" adds one although it occurs twice.
    EXPECT_EQ(lm.bigramTypes(), 5);
}

TEST(ScriptLanguageModel, AbsoluteDiscountingAndBackoffWeights)
{
    const auto lm = smallModel(0.5);
    // P(b|a) = (2 - D) / 2; alpha(a) = (D * 1 / 2) / (1 - P1(b)) with P1(b) = 3/8
    struct {
        const char* v;
        const char* w;
        // For b, three different successors each give up 0.5 of their count, which frees 0.5 * 3 /
        // 3 = 0.5. The unigrams of the words not seen after b sum to 3/8, so the weight is 0.5 /
        // (3/8) = 4/3 and P(b|b) is 4/3 * 3/8 = 0.5.
        double p;
    } cases[] = {
        {"a", "b", 0.75},
        {"a", "c", 0.4 * 1.0 / 8},
        {"a", "a", 0.4 * 2.0 / 8},
        {"b", "c", 0.5 / 3},
        {"b", "b", (0.5 / (3.0 / 8)) * 3.0 / 8},
        {"<s>", "c", 1.0 / 8},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(lm.bigramProb(c.v, c.w), c.p, 1e-12) << c.v << " " << c.w;
    EXPECT_NEAR(lm.backoff("a"), 0.4, 1e-12);
    // A backoff weight is a scale factor and not a probability, so it may exceed 1.
    EXPECT_NEAR(lm.backoff("b"), 4.0 / 3, 1e-12);
    // With no bigrams after <s> nothing is discounted, and a weight of 1 passes the unigram
    // probabilities through unchanged.
    EXPECT_NEAR(lm.backoff("<s>"), 1.0, 1e-12);
}

TEST(ScriptLanguageModel, EveryHistorySumsToOne)
{
    ScriptLanguageModel::Options o;
    o.discount = 0.3;
    o.fillerWords = words("nie się tak ala");
    o.fillerMass = 0.1;
    const ScriptLanguageModel lm({words("ala ma kota a kot ma ale"), words("kot ma mysz"), words("ala")}, o);
    QStringList vocab = lm.words();
    // The end mark is missing from words() but holds probability, so the sums need it. The start
    // mark serves only as a history, further down.
    vocab << ScriptLanguageModel::kEnd;
    double uniSum = 0;
    for (const QString& w : vocab)
        uniSum += lm.unigramProb(w);
    EXPECT_NEAR(uniSum, 1.0, 1e-9);
    double fillers = 0;
    // Only three of the four fillers are summed: "ala" is in the script and keeps its counted
    // probability, so the other three share the whole 0.1.
    for (const QString& f : words("nie się tak"))
        fillers += lm.unigramProb(f);
    EXPECT_NEAR(fillers, 0.1, 1e-12);
    EXPECT_EQ(lm.unigramCount("ala"), 2) << "a filler the script has stays a script word";
    for (const QString& v : lm.words() + QStringList{ScriptLanguageModel::kStart}) {
        double sum = 0;
        for (const QString& w : vocab)
            sum += lm.bigramProb(v, w);
        EXPECT_NEAR(sum, 1.0, 1e-9) << v.toStdString();
    }
}

TEST(ScriptLanguageModel, ArpaReadsBackWithTheSameProbabilities)
{
    const auto lm = smallModel(0.5);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.lm");
    TestSupport::writeFile(path, lm.arpa());
    const QByteArray text = TestSupport::readFile(path);
    // The five unigrams are a, b, c and both marks: <s> needs an entry although its count is 0.
    EXPECT_TRUE(text.startsWith("\\data\\\nngram 1=5\nngram 2=5\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("\\end\\\n"));

    logmath_t* lmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model = ngram_model_read(nullptr, path.toUtf8().constData(), NGRAM_ARPA, lmath);
    ASSERT_NE(model, nullptr);
    struct {
        const char* w;
        const char* v;
    } pairs[] = {{"b", "a"}, {"c", "a"}, {"b", "b"}, {"</s>", "c"}, {"a", "<s>"}};
    // The pairs cover both paths: "a b" and "c </s>" are stored bigrams, while the others are
    // reached through a backoff weight.
    for (const auto& p : pairs) {
        // The library takes the word first and its history after it, the reverse of bigramProb,
        // and a null ends the history.
        const double got = logmath_exp(lmath, ngram_probv(model, p.w, p.v, nullptr));
        // The tolerance is relative because the library keeps logarithms as whole steps of base
        // 1.0001, which rounds each value slightly.
        EXPECT_NEAR(got, lm.bigramProb(p.v, p.w), 1e-3 * lm.bigramProb(p.v, p.w)) << p.v << " " << p.w;
    }
    ngram_model_free(model);
    logmath_free(lmath);
}

TEST(ScriptLanguageModel, EmptyScriptGivesAnEmptyModel)
{
    const ScriptLanguageModel lm(QList<QStringList>{});
    EXPECT_TRUE(lm.words().isEmpty());
    // No counts means a total of zero; a division by it would give a value that fails this
    // comparison.
    EXPECT_EQ(lm.unigramProb("x"), 0);
    EXPECT_TRUE(lm.arpa().contains("ngram 2=0"));
}

// The generated model and dictionary drive the real decoder with Debian's English acoustic model:
// Polish speech of the script comes back as the script's words.
TEST(ScriptLanguageModel, DecodesPolishSpeechOfTheScript)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty()
        || !QDir(kHmm).exists())
        GTEST_SKIP() << "espeak-ng or the English acoustic model is missing";
    const QStringList script = words("każdego ranka chodzę na spacer nad wisłą gdzie rzeka płynie spokojnie "
                                     "pod starym mostem");
    QTemporaryDir dir;
    TestSupport::writeFile(dir.filePath("s.lm"), ScriptLanguageModel({script}).arpa());
    TestSupport::writeFile(dir.filePath("s.dict"), PolishG2P::dictionary(script));

    // espeak-ng speaks at 22.05 kHz; the model wants 16 kHz raw samples
    QProcess tts;
    tts.start("espeak-ng", {"-v", "pl", "-s", "150", "-w", dir.filePath("s.wav"), script.join(' ')});
    ASSERT_TRUE(tts.waitForFinished(30000));
    QProcess sox;
    // The -R option fixes the random numbers sox uses for dither, so repeated runs get the same
    // samples.
    sox.start("sox",
              {"-R", dir.filePath("s.wav"), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
               dir.filePath("s.raw")});
    ASSERT_TRUE(sox.waitForFinished(30000));
    const QByteArray pcm = TestSupport::readFile(dir.filePath("s.raw"));
    // At two bytes a sample this asks for more than half a second of sound, so an empty or broken
    // conversion stops here.
    ASSERT_GT(pcm.size(), 16000);

    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", kHmm.toUtf8().constData(), "-lm",
                                   dir.filePath("s.lm").toUtf8().constData(), "-dict",
                                   dir.filePath("s.dict").toUtf8().constData(), "-logfn", "/dev/null", nullptr);
    ASSERT_NE(config, nullptr);
    ps_decoder_t* ps = ps_init(config);
    ASSERT_NE(ps, nullptr);
    ps_start_utt(ps);
    // The length is in samples, hence the division by 2. The last two flags ask for the search to
    // run and say that this block is the whole utterance.
    ps_process_raw(ps, reinterpret_cast<const int16*>(pcm.constData()), size_t(pcm.size()) / 2, FALSE, TRUE);
    ps_end_utt(ps);
    // When nothing was recognised the library may return null, which becomes an empty list and
    // fails the count below.
    const QStringList hyp = QString::fromUtf8(ps_get_hyp(ps, nullptr)).split(' ', Qt::SkipEmptyParts);
    int inOrder = 0, at = 0;
    for (const QString& w : hyp) {
        // The search starts after the last match, so only words in script order count. Once
        // "rzeka" is matched, a later "nad" finds nothing and leaves the position alone.
        const int k = int(script.indexOf(w, at));
        if (k >= 0) {
            ++inOrder;
            at = k + 1;
        }
    }
    // For the 14 script words the integer arithmetic gives 42 / 4 = 10, so up to four may be
    // missed.
    EXPECT_GE(inOrder, script.size() * 3 / 4) << hyp.join(' ').toStdString();
    ps_free(ps);
    cmd_ln_free_r(config);
}

} // namespace
