/*
 * Runs real recognition on synthesised English speech, through single recognition requests and
 * through analyzer sessions. The fixture speaks one fixed text into a sample buffer; the tests
 * feed it in small blocks, and results come back through callbacks on another thread, where a
 * mutex guards them until the test has waited for a final result or an error. Both routes borrow
 * decoders from one shared pool, so several tests also watch its busy count to see that each
 * decoder is given back. Settings and the pool's script adapter are shared state, set up before a
 * task starts and cleared before the objects they refer to are gone.
 */
#include "Speech/SphinxRecognizer.h"
#include "Speech/SphinxAnalyzer.h"

#include "Base/Settings.h"
#include "SynthSpeech.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The checks rely on this wording: "weather" occurs once, so counting it in the final texts counts
// how often the text was read.
const QString kText = QStringLiteral("Good evening. Tonight we talk about the weather in the mountains.");

// How long a wait for the real decoder may take. Loading the model and decoding a few seconds of
// speech takes a few seconds here, but several times that on a machine busy with other tests.
constexpr int kDecodeWaitMs = 120000;

// Collects what a recognition task reports on its own thread.
struct Collected {
    // Guards both vectors, which the task's thread fills while the test thread polls them.
    std::mutex m;
    std::vector<RecognitionResult> results;
    std::vector<QString> errors;
    // The handler keeps a pointer to this object, so a Collected has to outlive the task it
    // serves; the tests declare it before the task for that reason.
    RecognitionHandler handler()
    {
        return [this](const std::optional<RecognitionResult>& r, const std::optional<RecognitionError>& e) {
            std::lock_guard lock(m);
            if (r)
                results.push_back(*r);
            if (e)
                errors.push_back(e->localizedDescription);
        };
    }
    // Errors count too, so a wait for "anything reported" also ends when the task fails.
    size_t count()
    {
        std::lock_guard lock(m);
        return results.size() + errors.size();
    }
    // An error counts as the end, otherwise a failed task would hold the test for the whole decode
    // timeout. Callers therefore still have to check that results arrived.
    bool hasFinal()
    {
        std::lock_guard lock(m);
        return !errors.empty() || (!results.empty() && results.back().isFinal);
    }
};

// Wraps samples as 48 kHz mono without copying them: the view points into the caller's buffer,
// which must stay alive while the view is used. With one channel, frames and samples are the same
// number.
PcmView view(const float* p, size_t n)
{
    PcmView b;
    b.sampleRate = 48000;
    b.channels = 1;
    b.frameLength = qint64(n);
    b.data = p;
    return b;
}

// Sends the samples from "from" up to but not including "to" in blocks of 1024, the last one
// shorter: 2500 samples go out as 1024, 1024 and 452. The default end is clamped to the buffer
// size. Nothing paces the blocks, so audio arrives faster than it would be spoken.
void feedAll(RecognitionRequest& r, const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    for (size_t i = from; i < to; i += 1024)
        r.append(view(s.data() + i, std::min<size_t>(1024, to - i)));
}

class SphinxRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves the test body out, but TearDown still runs; clearing a pointer that
        // was never set does no harm.
        if (!SynthSpeech::toolsPresent())
            GTEST_SKIP() << "flite and sox are needed";
        Settings::setShared(&settings);
        // Letter-to-sound is what an absent setting means, so the dictionary has to be asked for
        // explicitly.
        settings.setString("sphinxPronunciation", "dictionary");
        speech = SynthSpeech::speak(kText, dir.path());
        ASSERT_FALSE(speech.empty());
    }
    // Runs before the settings member is destroyed, so the shared pointer never outlives its
    // object.
    void TearDown() override { Settings::setShared(nullptr); }

    Settings settings;
    QTemporaryDir dir;
    std::vector<float> speech;
};

} // namespace

// Audio of any rate goes in; partial results grow with the running text, the final result has
// the words with their times, and no filler word shows.
TEST_F(SphinxRecognizerTest, PartialResultsGrowThenAFinalResultWithTimedWords)
{
    SphinxRecognizer rec;
    ASSERT_TRUE(rec.isAvailable());
    auto request = std::make_shared<RecognitionRequest>();
    Collected got;
    auto task = rec.recognitionTask(request, got.handler());
    feedAll(*request, speech);
    request->endAudio();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got.hasFinal(); }, kDecodeWaitMs));

    std::lock_guard lock(got.m);
    ASSERT_TRUE(got.errors.empty()) << got.errors.front().toStdString();
    // At least two partial results must come before the final one.
    ASSERT_GE(got.results.size(), 3u);
    const RecognitionResult& fin = got.results.back();
    EXPECT_TRUE(fin.isFinal);
    EXPECT_TRUE(fin.formattedString.contains("weather")) << fin.formattedString.toStdString();
    EXPECT_TRUE(fin.formattedString.contains("evening")) << fin.formattedString.toStdString();
    // The first partial covers only the beginning of the speech, so it must be shorter than the
    // whole text.
    EXPECT_LT(got.results.front().formattedString.size(), fin.formattedString.size());
    for (size_t i = 0; i + 1 < got.results.size(); ++i)
        EXPECT_FALSE(got.results[i].isFinal);
    const double seconds = speech.size() / 48000.0;
    // Starts below zero so that a first word at time 0 passes the order check.
    double last = -1;
    ASSERT_FALSE(fin.segments.isEmpty());
    for (const RecognitionSegment& s : fin.segments) {
        // Sentence marks, noise tokens and variant numbers such as "(2)" must not reach the
        // segments either.
        EXPECT_FALSE(s.substring.startsWith('<') || s.substring.startsWith('[') || s.substring.contains('('));
        EXPECT_GE(s.timestamp, last);
        EXPECT_GT(s.duration, 0);
        // A word may end at most 0.1 s past the audio, which leaves room for rounding to decoder
        // frames.
        EXPECT_LE(s.timestamp + s.duration, seconds + 0.1);
        last = s.timestamp;
    }
    // One segment for each word of the text, so the two can be matched by index.
    EXPECT_EQ(fin.segments.size(), fin.formattedString.split(' ').size());
}

// After cancel() returns nothing more is reported, and the decoder goes back to the pool.
TEST_F(SphinxRecognizerTest, NoCallbackAfterCancelReturns)
{
    SphinxRecognizer rec;
    auto request = std::make_shared<RecognitionRequest>();
    Collected got;
    auto task = rec.recognitionTask(request, got.handler());
    // Only half the speech and no endAudio(), so the task is still running when it is cancelled.
    feedAll(*request, speech, 0, speech.size() / 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got.count() > 0; }, kDecodeWaitMs));
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    // Counted after cancel() has returned: a result delivered just before that is allowed, a later
    // one is not.
    const size_t seen = got.count();
    feedAll(*request, speech, speech.size() / 2);
    request->endAudio();
    // Expects the wait to fail, so a passing run spends the full 1.5 seconds here.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return got.count() > seen; }, 1500));
    EXPECT_TRUE(TestSupport::waitUntil([] { return SphinxDecoderPool::shared().busyCount() == 0; }, kDecodeWaitMs));
}

// The voice session and the command stream decode at the same time on decoders of their own.
TEST_F(SphinxRecognizerTest, TwoRequestsAtOnceEachGetTheirText)
{
    SphinxRecognizer rec;
    rec.prewarm();
    auto r1 = std::make_shared<RecognitionRequest>();
    auto r2 = std::make_shared<RecognitionRequest>();
    Collected a;
    Collected b;
    auto t1 = rec.recognitionTask(r1, a.handler());
    auto t2 = rec.recognitionTask(r2, b.handler());
    EXPECT_GE(SphinxDecoderPool::shared().size(), 2);
    // Read without waiting: each recognitionTask() call must have claimed its decoder by the time
    // it returns.
    EXPECT_EQ(SphinxDecoderPool::shared().busyCount(), 2);
    // Blocks alternate between the requests, so neither can finish before the other has started.
    for (size_t i = 0; i < speech.size(); i += 1024) {
        const auto buf = view(speech.data() + i, std::min<size_t>(1024, speech.size() - i));
        r1->append(buf);
        r2->append(buf);
    }
    r1->endAudio();
    r2->endAudio();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.hasFinal() && b.hasFinal(); }, kDecodeWaitMs));
    // Holding both locks is harmless, as each handler takes only the mutex of its own collector.
    std::lock_guard l1(a.m);
    std::lock_guard l2(b.m);
    ASSERT_FALSE(a.results.empty());
    ASSERT_FALSE(b.results.empty());
    // Each decoder keeps its own running noise estimate, so the texts may differ in a word.
    EXPECT_TRUE(a.results.back().formattedString.contains("weather")) << a.results.back().formattedString.toStdString();
    EXPECT_TRUE(b.results.back().formattedString.contains("weather")) << b.results.back().formattedString.toStdString();
}

TEST_F(SphinxRecognizerTest, WithoutAUsableModelFolderTheRecogniserIsNotAvailable)
{
    // The temporary folder exists but holds no model parts.
    settings.setString("sphinxModelDir", dir.path());
    SphinxRecognizer rec;
    EXPECT_FALSE(rec.isAvailable());
    auto request = std::make_shared<RecognitionRequest>();
    Collected got;
    // A task can still be started; it answers through the handler with a single error and no
    // result, so callers need no separate path for this case.
    auto task = rec.recognitionTask(request, got.handler());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got.count() > 0; }, kDecodeWaitMs));
    std::lock_guard lock(got.m);
    EXPECT_TRUE(got.results.empty());
    ASSERT_EQ(got.errors.size(), 1u);

    SphinxAnalyzer analyzer;
    // Starts non-empty, so the check below also proves that the callback ran, and ran before
    // supportedLocales() returned.
    QStringList supported{"x"};
    analyzer.supportedLocales([&](QStringList l) { supported = l; });
    EXPECT_TRUE(supported.isEmpty());
}

// With letter-to-sound pronunciations chosen, the request's script reaches the adapter, whose
// language model then decodes; with "dictionary" the adapter is never asked.
TEST_F(SphinxRecognizerTest, TheScriptReachesTheScriptAdapter)
{
    // The adapter captures these locals by reference; the counter is atomic because the adapter
    // need not run on the test's thread.
    std::atomic<int> calls{0};
    SphinxContext seen;
    SphinxDecoderPool::shared().setScriptAdapter([&](const SphinxContext& context, const SphinxModel& model) {
        ++calls;
        seen = context;
        const QString script = context.script + ' ' + context.phrases.join(' ');
        EXPECT_TRUE(model.usable());
        // A unigram model of the script's words only.
        QStringList words;
        // Lower-cases the words, strips full stops and drops repeats, since the header count must
        // equal the entries listed. Script and phrase give 13 words, "the" appears twice, so 12
        // remain.
        for (QString w : script.toLower().split(' ', Qt::SkipEmptyParts)) {
            w.remove('.');
            if (!words.contains(w))
                words << w;
        }
        // Two more than the words, for the sentence marks: 12 words give "ngram 1=14".
        QByteArray arpa = "\\data\\\nngram 1=" + QByteArray::number(words.size() + 2) + "\n\n\\1-grams:\n";
        // ARPA weights are base-10 logarithms. The start mark gets -99, practically zero, because
        // it is never predicted; the words below share -1.0, so the model prefers none of them.
        arpa += "-1.0 </s>\n-99 <s>\n";
        for (const QString& w : words)
            arpa += "-1.0 " + w.toUtf8() + "\n";
        arpa += "\n\\end\\\n";
        return std::optional<SphinxAdaptation>(SphinxAdaptation{{}, arpa});
    });
    // The setting changes before each recogniser is made, so one loop covers both the mode that
    // skips the adapter and the one that asks it.
    for (const char* mode : {"dictionary", "pl-g2p"}) {
        settings.setString("sphinxPronunciation", mode);
        SphinxRecognizer rec;
        auto request = std::make_shared<RecognitionRequest>();
        request->contextualText = kText;
        request->contextualStrings = QStringList{"stop now"};
        Collected got;
        auto task = rec.recognitionTask(request, got.handler());
        feedAll(*request, speech);
        request->endAudio();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return got.hasFinal(); }, kDecodeWaitMs));
        std::lock_guard lock(got.m);
        ASSERT_FALSE(got.results.empty());
        if (QString(mode) == "pl-g2p") {
            // Only the script's own words are left to choose from.
            for (const QString& w : got.results.back().formattedString.split(' '))
                EXPECT_TRUE(kText.toLower().contains(w) || w == "stop" || w == "now") << w.toStdString();
        }
    }
    // A single call over both rounds shows that "dictionary" did not ask and that the other mode
    // asked just once.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.script, kText);
    EXPECT_EQ(seen.phrases, QStringList{"stop now"});
    // The shared pool would otherwise keep an adapter that refers to this test's locals after they
    // are gone.
    SphinxDecoderPool::shared().setScriptAdapter({});
}

// Analyzer sessions: volatile text while a stretch of speech runs, a final result when the
// decoder hears it end, and one more final when the input is finished.
TEST_F(SphinxRecognizerTest, AnalyzerSessionGivesVolatileThenFinalResults)
{
    SphinxAnalyzer analyzer;
    QStringList supported;
    QStringList installed;
    analyzer.supportedLocales([&](QStringList l) { supported = l; });
    analyzer.installedLocales([&](QStringList l) { installed = l; });
    EXPECT_EQ(supported, QStringList{"pl-PL"});
    EXPECT_EQ(installed, QStringList{"pl-PL"});
    // Shows that the callback really ran; a null request with no error means there is nothing to
    // install.
    bool asked = false;
    analyzer.assetInstallationRequest("pl-PL",
                                      [&](std::shared_ptr<AssetInstallationRequest> r, std::optional<QString> e) {
                                          asked = true;
                                          EXPECT_EQ(r, nullptr);
                                          EXPECT_FALSE(e.has_value());
                                      });
    EXPECT_TRUE(asked);
    std::optional<AudioStreamFormat> best;
    analyzer.bestAudioFormat("pl-PL", [&](std::optional<AudioStreamFormat> f) { best = f; });
    ASSERT_TRUE(best);
    // This is only the preferred rate: the session below is fed 48 kHz audio and has to cope with
    // it.
    EXPECT_EQ(best->sampleRate, 16000);

    std::mutex m;
    std::vector<TranscriptionResult> results;
    auto session = analyzer.makeSession("pl-PL", {},
                                        {[&](const TranscriptionResult& r) {
                                             std::lock_guard lock(m);
                                             results.push_back(r);
                                         },
                                         {}});
    // 0 means still waiting, 1 started and -1 failed, so the wait ends on failure as well and the
    // next check tells the two apart.
    std::atomic<int> started{0};
    session->start([&](std::optional<QString> e) { started = e ? -1 : 1; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started != 0; }, kDecodeWaitMs));
    ASSERT_EQ(started.load(), 1);
    std::vector<float> twice = speech;
    twice.insert(twice.end(), 48000 * 2, 0.0f); // two seconds of silence between the readings
    twice.insert(twice.end(), speech.begin(), speech.end());
    for (size_t i = 0; i < twice.size(); i += 1024)
        session->feed(view(twice.data() + i, std::min<size_t>(1024, twice.size() - i)));
    std::atomic<bool> done{false};
    session->finalizeAndFinish([&] { done = true; });
    // The results are examined right after this, so the last final result must be delivered before
    // the completion callback.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load(); }, kDecodeWaitMs));

    std::lock_guard lock(m);
    int finals = 0;
    int volatiles = 0;
    int readings = 0;
    for (const auto& r : results) {
        finals += r.isFinal ? 1 : 0;
        volatiles += r.isFinal ? 0 : 1;
        if (r.isFinal) {
            EXPECT_FALSE(r.text.isEmpty());
            // Counted in final results only, because volatile texts repeat the same words as they
            // grow.
            readings += r.text.count("weather");
        }
    }
    // a stretch of speech also ends after a few seconds without a pause
    EXPECT_GE(finals, 2);
    // Each reading must come through once: a lost stretch would give fewer, one reported as final
    // twice would give more.
    EXPECT_EQ(readings, 2);
    EXPECT_GE(volatiles, 2);
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results.back().isFinal);
    // Times run from the start of the session, not of the stretch, so the last result must begin
    // later than the first reading lasts.
    EXPECT_GT(results.back().start, speech.size() / 48000.0);
}

// Decoders go back to the pool however a request ends: cancelled, dropped unfinished, or an
// analyzer session cancelled mid-speech, which then reports nothing more.
TEST_F(SphinxRecognizerTest, DecodersReturnToThePoolHoweverARequestEnds)
{
    SphinxRecognizer rec;
    SphinxAnalyzer analyzer;
    auto& pool = SphinxDecoderPool::shared();
    // Lives outside the block below because its handler may still be called after the task is
    // dropped.
    Collected got; // a dropped task still reports what it had queued
    {
        auto request = std::make_shared<RecognitionRequest>();
        auto task = rec.recognitionTask(request, got.handler());
        feedAll(*request, speech, 0, speech.size() / 3);
        EXPECT_EQ(pool.busyCount(), 1);
        // The task goes first, then the request, so the decoder must be released without
        // endAudio() or cancel().
        task.reset();
        request.reset(); // neither ended nor cancelled
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pool.busyCount() == 0; }, kDecodeWaitMs));

    std::mutex m;
    int results = 0;
    auto session = analyzer.makeSession("pl-PL", {},
                                        {[&](const TranscriptionResult&) {
                                             std::lock_guard lock(m);
                                             ++results;
                                         },
                                         {}});
    std::atomic<bool> started{false};
    session->start([&](std::optional<QString>) { started = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.load(); }, kDecodeWaitMs));
    for (size_t i = 0; i < speech.size() / 2; i += 1024)
        session->feed(view(speech.data() + i, 1024));
    // Waiting for a first result makes sure the cancel falls while a decoder is at work.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            std::lock_guard lock(m);
            return results > 0;
        },
        kDecodeWaitMs));
    session->cancel();
    int seen = 0;
    {
        // Locked only for the copy; a callback would otherwise block while the rest is fed.
        std::lock_guard lock(m);
        seen = results;
    }
    // Stops before a block could run past the buffer, as each view here is a full 1024 samples.
    for (size_t i = speech.size() / 2; i + 1024 < speech.size(); i += 1024)
        session->feed(view(speech.data() + i, 1024));
    std::atomic<bool> done{false};
    session->finalizeAndFinish([&] { done = true; });
    // No wait here: the callback must have run before finalizeAndFinish() returned.
    EXPECT_TRUE(done.load()) << "a cancelled session finishes at once";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pool.busyCount() == 0; }, kDecodeWaitMs));
    std::lock_guard lock(m);
    // Compared only after the pool is idle, when no decoder is left that could add a result.
    EXPECT_EQ(results, seen);
}
