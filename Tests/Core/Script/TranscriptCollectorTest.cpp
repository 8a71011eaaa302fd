/*
 * Feeds recognised words to a transcript collector around a movie take and checks the subtitle
 * file it writes beside the movie. Words come in by two paths: updateCurrent takes offsets counted
 * from beginStream, while updateApproximate takes growing text and times new words by the clock.
 * Both paths end in writeSRT, which turns those times into times since beginRecording and groups
 * the words into cues. The collector and the tests share one virtual clock, so advancing it
 * between calls sets the exact stamps expected in the files.
 */
#include "Script/TranscriptCollector.h"

#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Core/QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Seg = TranscriptCollector::Segment;

QString u(const char* s) { return QString::fromUtf8(s); }

// Flushes first so that lines still buffered reach the file before it is read. The first 15
// characters of each line are cut, so expectations hold only the text after them. Tests that
// compare the whole list need a log without lines from other tests.
QStringList logLines()
{
    SyncLog::flush();
    QStringList out;
    for (const QString& line :
         QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split(u'\n', Qt::SkipEmptyParts))
        out.append(line.mid(15));
    return out;
}

QStringList texts(const QList<TranscriptCollector::Word>& words)
{
    QStringList out;
    for (const auto& w : words)
        out.append(w.text);
    return out;
}

class TranscriptCollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist before writeSRT runs, because a missing folder makes the write
        // fail.
        dir = TestSupport::home() + QStringLiteral("/Nagrania");
        QDir().mkpath(dir);
        clock.advance(100);
    }
    // Starts an older-recogniser stream, then a take `lead` seconds later.
    void streamThenTake(double lead)
    {
        // Two zero points are set here: offsets count from beginStream, subtitle times from
        // beginRecording. An offset minus `lead` is therefore the time in the movie, and with a
        // lead of 0 the two are equal.
        c.beginStream();
        clock.advance(lead);
        c.beginRecording();
    }
    // Must stay above the collector, which is built from it: members are initialised in order of
    // declaration.
    VirtualClock clock;
    TranscriptCollector c{clock};
    QString dir;
};

TEST_F(TranscriptCollectorTest, WritesTheExampleTakeByteForByte)
{
    streamThenTake(2.0); // word offsets count from 2 s before the take
    // "Dzień" at 2.5 lands at 0.5 in the movie, and "przed" is dropped, leaving nine of ten words.
    // "To" starts 1.25 s after "państwu." ends and opens a cue. "dziś." follows "film" without a
    // pause, yet the second cue closes at five words. Its own cue would end at 4.5 but is held for
    // 0.4 s, until 4.65.
    c.updateCurrent({
        {u("przed"), 1.0, 0.5}, // 1 s before the take
        {u("Dzień"), 2.5, 0.25},
        {u("dobry"), 3.0, 0.25},
        {u("państwu."), 3.5, 0.25},
        {u("To"), 5.0, 0.125},
        {u("jest"), 5.25, 0.5},
        {u("mój"), 5.5, 0.25},
        {u("pierwszy"), 5.75, 0.25},
        {u("film"), 6.0, 0.25},
        {u("dziś."), 6.25, 0.25},
    });
    const QString movie = dir + u("/Plan - podejście 1.mov");
    EXPECT_EQ(c.writeSRT(movie), 3);
    EXPECT_EQ(TestSupport::readFile(dir + u("/Plan - podejście 1.srt")),
              QByteArray("1\n00:00:00,500 --> 00:00:01,750\nDzie\xC5\x84 dobry pa\xC5\x84stwu.\n\n"
                         "2\n00:00:03,000 --> 00:00:04,250\nTo jest m\xC3\xB3j pierwszy film\n\n"
                         "3\n00:00:04,250 --> 00:00:04,650\ndzi\xC5\x9B.\n\n"));
    EXPECT_EQ(logLines(), QStringList{u("SRT saved Plan - podejście 1.srt entries=3 words=9")});
    EXPECT_EQ(c.writeSRT(movie), 0); // the take is over
}

TEST_F(TranscriptCollectorTest, NoFileForFewerThanTwoWordsOrNoTake)
{
    const QString movie = dir + u("/a.mov");
    c.updateCurrent({{u("jeden"), 0.5, 0.3}, {u("dwa"), 1.0, 0.3}});
    EXPECT_EQ(c.writeSRT(movie), 0); // no take begun

    streamThenTake(0);
    c.updateCurrent({{u("jeden"), 0.5, 0.3}});
    EXPECT_EQ(c.writeSRT(movie), 0);
    EXPECT_EQ(c.writeSRT(movie), 0);
    EXPECT_FALSE(QFile::exists(dir + u("/a.srt")));
    // Declining to write for lack of words or of a take is silent, unlike a failed write.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(TranscriptCollectorTest, CueBreaksCountShortWordsAsTwoTenths)
{
    streamThenTake(0);
    // 0.9 s apart, the first 0.05 s long: the gap from its end counted as 0.2 s is 0.7 s.
    c.updateCurrent({{u("raz"), 1.0, 0.05}, {u("dwa"), 1.9, 0.3}});
    // Measured from the real end at 1.05 the gap would be 0.85 s. One cue here means that 0.7 s
    // does not split.
    EXPECT_EQ(c.writeSRT(dir + u("/b.mov")), 1);
    EXPECT_EQ(TestSupport::readFile(dir + u("/b.srt")), QByteArray("1\n00:00:01,000 --> 00:00:02,200\nraz dwa\n\n"));
}

TEST_F(TranscriptCollectorTest, CuesSpanAtMostThreeSeconds)
{
    streamThenTake(0);
    QList<Seg> words;
    // The last word runs from 3.5 to 4.2, so joining it to the first cue would make that cue 4.2 s
    // long. It also follows a pause of 1.4 s.
    for (int i = 0; i < 4; ++i)
        words.append({QString::number(i), 0.7 * i + 0.7 * (i == 3 ? 2 : 0), 0.7}); // 0, 0.7, 1.4, 3.5
    c.updateCurrent(words);
    EXPECT_EQ(c.writeSRT(dir + u("/c.mov")), 2);
    EXPECT_EQ(TestSupport::readFile(dir + u("/c.srt")),
              QByteArray("1\n00:00:00,000 --> 00:00:02,100\n0 1 2\n\n2\n00:00:03,500 --> 00:00:04,200\n3\n\n"));
}

TEST_F(TranscriptCollectorTest, HistoryAndCurrentAreMergedInTimeOrder)
{
    streamThenTake(0);
    c.updateCurrent({{u("pierwsze"), 0.5, 0.3}, {u("drugie"), 1.0, 0.3}});
    // Each result replaces the one before it, so the two repeated words appear once in the file.
    c.updateCurrent({{u("pierwsze"), 0.5, 0.3}, {u("drugie"), 1.0, 0.3}, {u("trzecie"), 1.5, 0.3}});
    c.commitCurrent(); // the stream ends; a new one starts later
    clock.advance(3.0);
    c.beginStream();
    // These offsets count from the second stream, begun 3 s into the take: 0.25 becomes 3.25 and
    // 0.75 becomes 3.75.
    c.updateCurrent({{u("piąte"), 0.75, 0.25}, {u("czwarte"), 0.25, 0.25}}); // out of order within a result
    EXPECT_EQ(c.writeSRT(dir + u("/d.mov")), 2);
    EXPECT_EQ(TestSupport::readFile(dir + u("/d.srt")),
              QByteArray("1\n00:00:00,500 --> 00:00:01,800\npierwsze drugie trzecie\n\n"
                         "2\n00:00:03,250 --> 00:00:04,000\nczwarte pi\xC4\x85te\n\n"));
}

TEST_F(TranscriptCollectorTest, WordsBeforeTheTakeAreEmptied)
{
    c.beginStream();
    c.updateCurrent({{u("stare"), 0.1, 0.3}, {u("słowa"), 0.5, 0.3}});
    c.commitCurrent();
    c.updateApproximate(u("też stare"));
    // Both paths fill the same history: two committed words and two approximate ones.
    EXPECT_EQ(c.history().size(), 4);
    clock.advance(5);
    c.beginRecording();
    EXPECT_TRUE(c.history().isEmpty());
    EXPECT_TRUE(c.current().isEmpty());
    // The analyzer's count survives the take's start: its old words are not added again.
    c.updateApproximate(u("też stare i nowe"));
    EXPECT_EQ(texts(c.history()), (QStringList{u("i"), u("nowe")}));
}

// The newer analyzer: only the growing text, each new word timed on arrival, 0.3 s long.
TEST_F(TranscriptCollectorTest, ApproximatePathAddsEachWordOnce)
{
    c.beginApproximate();
    // The double space must not count as an empty word, or the total of six below would be wrong.
    c.updateApproximate(u("raz dwa  trzy cztery"));
    clock.advance(1.0);
    c.updateApproximate(u("raz dwa trzy cztery pięć sześć"));
    ASSERT_EQ(c.history().size(), 6);
    EXPECT_EQ(c.history()[4].date, c.history()[5].date);
    EXPECT_EQ(c.history()[4].date, clock.now());
    EXPECT_EQ(c.history()[4].duration, 0.3);

    // A revised partial result that is shorter for a moment adds nothing when it grows back.
    c.updateApproximate(u("raz dwa trzy cztery pięćset"));
    c.updateApproximate(u("raz dwa trzy cztery pięćset sześć"));
    EXPECT_EQ(c.history().size(), 6);
    c.updateApproximate(u("raz dwa trzy cztery pięćset sześć siedem"));
    // Words already added are not rewritten: "pięć" stays although the text now says "pięćset".
    EXPECT_EQ(texts(c.history()).mid(4), (QStringList{u("pięć"), u("sześć"), u("siedem")}));

    // A new session's text starts over: all of its words count, however long its first text.
    c.beginApproximate();
    c.updateApproximate(u("a b c"));
    EXPECT_EQ(texts(c.history()).mid(7), (QStringList{u("a"), u("b"), u("c")}));
    c.beginApproximate();
    c.updateApproximate(u("jeden dwa trzy cztery pięć sześć siedem osiem"));
    // 7 + 3 + 8 words. A count left at three from the session before would skip three words and
    // give 15.
    EXPECT_EQ(c.history().size(), 18);
    c.updateApproximate(QString());
    EXPECT_EQ(c.history().size(), 18);
}

TEST_F(TranscriptCollectorTest, ApproximateWordsMakeSubtitles)
{
    c.beginRecording();
    c.beginApproximate();
    clock.advance(1.0);
    // Both words get the same time, so ordering by time must keep them in text order.
    c.updateApproximate(u("witam wszystkich"));
    clock.advance(0.5);
    c.updateApproximate(u("witam wszystkich bardzo"));
    EXPECT_EQ(c.writeSRT(dir + u("/e.mov")), 1);
    EXPECT_EQ(TestSupport::readFile(dir + u("/e.srt")),
              QByteArray("1\n00:00:01,000 --> 00:00:01,800\nwitam wszystkich bardzo\n\n"));
}

TEST_F(TranscriptCollectorTest, WriteFailureIsLoggedAndReportsZero)
{
    streamThenTake(0);
    c.updateCurrent({{u("raz"), 0.5, 0.3}, {u("dwa"), 1.0, 0.3}});
    EXPECT_EQ(c.writeSRT(dir + u("/brak/folderu/f.mov")), 0);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u("SRT write fail: "))) << lines[0].toStdString();
    // The prefix is 16 characters long, so a reason has to follow it.
    EXPECT_GT(lines[0].size(), 16);
}

TEST_F(TranscriptCollectorTest, ReplacesAnExistingFile)
{
    TestSupport::writeFile(dir + u("/g.srt"), "stare napisy, o wiele dłuższe niż nowe\n");
    streamThenTake(0);
    c.updateCurrent({{u("raz"), 0.5, 0.3}, {u("dwa"), 1.0, 0.3}});
    EXPECT_EQ(c.writeSRT(dir + u("/g.mov")), 1);
    // Comparing the whole file shows that no old text remains after the new.
    EXPECT_EQ(TestSupport::readFile(dir + u("/g.srt")), QByteArray("1\n00:00:00,500 --> 00:00:01,300\nraz dwa\n\n"));
}

TEST(TranscriptCollector, TimeStampsAreCutToTheMillisecond)
{
    // The double nearest 3.4 lies just below it, so cutting gives 399 ms. Rounding 59.9999 would
    // carry into the next minute. Hours do not wrap and grow to three digits at 360000 s.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00,000"},        {3.4, "00:00:03,399"},        {3725.5, "01:02:05,500"},  {59.9999, "00:00:59,999"},
        {36000.25, "10:00:00,250"}, {4.25 + 0.4, "00:00:04,650"}, {360000, "100:00:00,000"},
    };
    for (const auto& [x, text] : cases)
        EXPECT_EQ(TranscriptCollector::srtTime(x), QLatin1String(text)) << x;
}

TEST(TranscriptCollector, SubtitlePathReplacesTheExtension)
{
    // Only the part after the last dot of the file name is replaced. A dot in a folder name does
    // not count, and a name without an extension gains one.
    const std::pair<const char*, const char*> cases[] = {
        {"/n/Plan - podejście 1.mov", "/n/Plan - podejście 1.srt"},
        {"/n/film", "/n/film.srt"},
        {"/n.d/film", "/n.d/film.srt"},
        {"/n/a.b.mp4", "/n/a.b.srt"},
        {"film.mov", "film.srt"},
    };
    for (const auto& [movie, srt] : cases)
        EXPECT_EQ(TranscriptCollector::srtPath(u(movie)), u(srt)) << movie;
}

} // namespace
