// Following Polish speech out of the box: Debian's English acoustic model, the script's own
// language model and Polish letter-to-sound pronunciations, through the whole engine.
#include "Following/SpeechSync.h"

#include "Audio/FakeAudioBackend.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

class PolishFollowing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SynthSpeech::polishToolsPresent())
            GTEST_SKIP() << "espeak-ng and sox are needed";
        Settings::setShared(&settings);
        script = QString::fromUtf8(TestSupport::readFile(TEKSTOR_TEST_DATA "/speech/skrypt.txt"));
        ASSERT_FALSE(script.isEmpty());
    }
    void TearDown() override { Settings::setShared(nullptr); }

    // Reads the speech into the engine from token `start` and returns the cursor at the end.
    int follow(const std::vector<float>& speech, int start)
    {
        SphinxRecognizer recognizer;
        FakeAudioBackend audio;
        audio.addDevice(1, "mic-1", "Mikrofon");
        SpeechSync engine(SpeechSync::Backends{&recognizer, nullptr, &audio, &Clock::system()});
        engine.setScript(script);
        engine.matcher().ustawNaTokenie(start);
        engine.start();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return engine.isRunning(); }, 60000)) << engine.status().toStdString();
        std::thread mic([&] {
            audio.pushSamples(speech);
            // a second of room tone, so the last words are heard out
            audio.pushSamples(std::vector<float>(48000, 0.0f));
        });
        mic.join();
        // The decoder runs at a small fraction of real time behind the fed audio: wait until what
        // the engine heard has stood still for several seconds (long enough for a decoder starved
        // by a loaded machine to be seen as still working).
        QString seen;
        int still = 0;
        for (int i = 0; i < 180 && still < 16; ++i) {
            TestSupport::waitUntil([] { return false; }, 500);
            const QString now = engine.lastHeard() + QString::number(engine.matcher().cursor);
            still = now == seen && i >= 6 ? still + 1 : 0;
            seen = now;
        }
        reached = double(engine.charIndex()) / engine.matcher().totalChars();
        heard = engine.lastHeard();
        engine.stop();
        return engine.matcher().cursor;
    }

    Settings settings;
    QTemporaryDir dir;
    QString script;
    double reached = 0;
    QString heard;
};

TEST_F(PolishFollowing, ScriptReadAtTwoSpeedsMovesThePositionPastNinetyPercent)
{
    for (int wpm : {140, 170}) {
        follow(SynthSpeech::speakPolish(script, dir.path(), wpm), 0);
        RecordProperty(("reached" + std::to_string(wpm)).c_str(), std::to_string(reached));
        EXPECT_GT(reached, 0.9) << wpm << " words per minute, heard: " << heard.toStdString();
    }
}

TEST_F(PolishFollowing, UnrelatedSpeechMovesThePositionByAFewWordsAtMost)
{
    const QString other = QString::fromUtf8(TestSupport::readFile(TEKSTOR_TEST_DATA "/speech/obcy.txt"));
    const auto speech = SynthSpeech::speakPolish(other, dir.path(), 160);
    for (int start : {0, 30}) {
        const int end = follow(speech, start);
        RecordProperty(("moved" + std::to_string(start)).c_str(), std::to_string(end - start));
        EXPECT_LE(std::abs(end - start), 5) << "from token " << start << ", heard: " << heard.toStdString();
    }
}

// The spoken commands are heard, by the command stream (commands alone) and in a session (the
// script and the commands), and other Polish speech does not turn into a command.
TEST_F(PolishFollowing, CommandsAreHeardAndNothingElseBecomesOne)
{
    const QString other = QString::fromUtf8(TestSupport::readFile(TEKSTOR_TEST_DATA "/speech/obcy.txt"));
    struct {
        QString said;
        QString context;
        bool command;
    } cases[] = {
        {QString::fromUtf8("Tekstor, zacznij nagrywanie."), QString(), true},
        {other, QString(), false},
        {script, QString(), false},
        {QString::fromUtf8("Tekstor, zakończ nagrywanie."), script, true},
        {other, script, false},
    };
    for (const auto& c : cases) {
        const auto speech = SynthSpeech::speakPolish(c.said, dir.path(), 150);
        SphinxRecognizer recognizer;
        auto request = std::make_shared<RecognitionRequest>();
        request->contextualText = c.context;
        request->contextualStrings = QStringList{QString::fromUtf8("Tekstor zacznij nagrywanie"),
                                                 QString::fromUtf8("Tekstor zakończ nagrywanie"),
                                                 QString::fromUtf8("Tekstor stop"),
                                                 QString::fromUtf8("Tekstor koniec"),
                                                 QString::fromUtf8("Tekstor dalej"),
                                                 QString::fromUtf8("Tekstor kolejny skrypt"),
                                                 QString::fromUtf8("Tekstor przewiń do początku")};
        std::mutex m;
        QString text;
        bool final = false;
        auto task = recognizer.recognitionTask(
            request, [&](const std::optional<RecognitionResult>& r, const std::optional<RecognitionError>&) {
                std::lock_guard lock(m);
                if (r)
                    text = r->formattedString;
                final = final || !r || r->isFinal;
            });
        for (size_t i = 0; i < speech.size(); i += 1024)
            request->append(PcmView::monoFloat(speech.data() + i, qint64(std::min<size_t>(1024, speech.size() - i))));
        request->endAudio();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                std::lock_guard lock(m);
                return final;
            },
            120000));
        std::lock_guard lock(m);
        EXPECT_EQ(text.contains("tekstor"), c.command) << c.said.left(30).toStdString() << ": " << text.toStdString();
        if (c.command)
            EXPECT_TRUE(text.contains("nagrywanie")) << text.toStdString();
    }
}

} // namespace
