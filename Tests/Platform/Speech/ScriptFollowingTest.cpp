// The decoder's side of script following: the window of a long script starts where the engine
// says the reader is, moves on between utterances as the reader advances, and goes away when the
// pronunciation setting asks for the model's own dictionary; what a reader says of a number and
// when each word was said.
#include "Speech/ScriptFollowing.h"
#include "Speech/SphinxDecoder.h"
#include "Speech/SphinxModel.h"
#include "Speech/SphinxRecognizer.h"

#include "Base/Settings.h"
#include "SynthSpeech.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

QString longScript(int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QStringLiteral("s%1%2").arg(i + 1).arg(i % 8 == 7 ? "." : "");
    return out.join(' ');
}

TEST(ScriptFollowingDecoder, LongScriptWindowFollowsTheReader)
{
    const SphinxModel model = SphinxModel::inFolder(SphinxModel::defaultFolder());
    if (!model.usable())
        GTEST_SKIP() << "Debian's English speech model is missing";
    const SphinxContext atStart{longScript(1000), {QStringLiteral("Tekstor stop")}, 0};
    SphinxDecoder d;
    d.queue().sync([&] {
        ASSERT_TRUE(d.load(model, nullptr, true));
        d.adapt(atStart, true, ScriptFollowing::adapter());
        ASSERT_TRUE(d.followsScript());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(0, 400));

        // the reader was found further on: the next utterance gets the window around it
        ScriptFollowing::stateFor(atStart)->position = 350;
        ASSERT_TRUE(d.startUtterance());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(250, 650));
        d.endUtterance(0);
        // a small step does not rebuild
        ScriptFollowing::stateFor(atStart)->position = 360;
        ASSERT_TRUE(d.startUtterance());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(250, 650));
        d.endUtterance(0);

        // a new request for the same script: the engine's position wins when it lies elsewhere
        SphinxContext later = atStart;
        later.position = 900;
        d.adapt(later, true, ScriptFollowing::adapter());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(600, 1000));
        later.position = -1; // no position: keep following where we are
        d.adapt(later, true, ScriptFollowing::adapter());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(600, 1000));

        // "dictionary": the model's own dictionary and general model, nothing filtered
        d.adapt(later, false, ScriptFollowing::adapter());
        EXPECT_FALSE(d.followsScript());
        EXPECT_TRUE(d.startUtterance());
        d.endUtterance(0);
    });
}

} // namespace

namespace {

// What one request of the recogniser gave at its end.
struct FinalResult {
    std::mutex m;
    std::optional<RecognitionResult> result;
    bool over = false;
};

} // namespace

// Polish speech of a script with digits, read as the reader says them: the inflected numbers come
// back as the script's own number words, one for one, and every word carries the request's own
// time, on a fresh decoder and on one the pool hands out again.
TEST(ScriptFollowingDecoder, InflectedNumbersComeBackAsTheScriptsWordsWithTheirTimes)
{
    if (!SynthSpeech::polishToolsPresent() || !SphinxModel::inFolder(SphinxModel::defaultFolder()).usable())
        GTEST_SKIP() << "espeak-ng, sox and Debian's English speech model are needed";
    Settings settings;
    Settings::setShared(&settings);
    const QString script = QString::fromUtf8("Pierwszy skład wyruszy o godzinie 6 rano. Ostatni pociąg odjedzie o "
                                             "godzinie 19. Bilety będą ważne od 21 marca.");
    const QString spoken = QString::fromUtf8("Pierwszy skład wyruszy o godzinie szóstej rano. Ostatni pociąg odjedzie "
                                             "o godzinie dziewiętnastej. Bilety będą ważne od dwudziestego pierwszego "
                                             "marca.");
    QTemporaryDir dir;
    const std::vector<float> speech = SynthSpeech::speakPolish(spoken, dir.path(), 150);
    ASSERT_FALSE(speech.empty());
    const double seconds = double(speech.size()) / 48000;
    SphinxRecognizer recognizer;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a fresh decoder" : "a decoder used before");
        auto request = std::make_shared<RecognitionRequest>();
        request->contextualText = script;
        FinalResult got;
        auto task = recognizer.recognitionTask(
            request, [&](const std::optional<RecognitionResult>& r, const std::optional<RecognitionError>&) {
                std::lock_guard lock(got.m);
                if (r)
                    got.result = r;
                got.over = got.over || !r || r->isFinal;
            });
        for (size_t i = 0; i < speech.size(); i += 1024)
            request->append(PcmView::monoFloat(speech.data() + i, qint64(std::min<size_t>(1024, speech.size() - i))));
        request->endAudio();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                std::lock_guard lock(got.m);
                return got.over;
            },
            120000));
        std::lock_guard lock(got.m);
        ASSERT_TRUE(got.result);
        const QString text = got.result->formattedString;
        for (const char* words : {"godzinie sześć rano", "godzinie dziewiętnaście", "od dwadzieścia jeden marca"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << " in: " << text.toStdString();
        // The request ran as several utterances; each word's time counts from the request's start.
        const QList<RecognitionSegment>& segments = got.result->segments;
        ASSERT_FALSE(segments.isEmpty());
        double last = 0;
        for (const RecognitionSegment& s : segments) {
            EXPECT_GE(s.timestamp, last) << s.substring.toStdString();
            EXPECT_LE(s.timestamp + s.duration, seconds + 0.1) << s.substring.toStdString();
            last = s.timestamp;
        }
        EXPECT_GT(segments.last().timestamp, seconds - 2.5) << "the last word is heard near the end";
    }
    Settings::setShared(nullptr);
}
