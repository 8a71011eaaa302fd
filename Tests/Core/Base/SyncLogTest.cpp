/*
 * Runs the log through its public calls and judges it by the bytes in the file: a line goes in
 * with log, flush pushes queued lines to disk, and logText reads the file back as UTF-8. The log
 * and its folder are shared by the whole process, so tests that count line feeds or match the
 * entire text need a log that starts out empty. Other tests cover reset, writers on several
 * threads, a folder that vanishes, and lines still queued at exit. The last one needs no file and
 * checks how text is sanitized.
 */
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <thread>
#include <vector>

namespace {

QString logText()
{
    // Logging only queues a line, so reading without this flush could miss the newest ones.
    SyncLog::flush();
    return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
}

TEST(SyncLog, LivesUnderXdgStateHomeAndCreatesItsFolder)
{
    // The folder has to be absent before url() is first called, otherwise its presence afterwards
    // would not prove that url() created it.
    const QString expected = qEnvironmentVariable("XDG_STATE_HOME") + "/Tekstor/sync.log";
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(expected).path()));
    EXPECT_EQ(SyncLog::url(), expected);
    EXPECT_TRUE(QFileInfo(QFileInfo(expected).path()).isDir());
    SyncLog::log("LAUNCH first line");
    EXPECT_TRUE(logText().endsWith("] LAUNCH first line\n"));
}

TEST(SyncLog, LineFormatIsBracketedLocalTimeBlankMessageLineFeed)
{
    const QTime before = QTime::currentTime();
    SyncLog::log(QStringLiteral("AUDIO zażółć gęślą jaźń"));
    const QString text = logText();
    // Anchored at the start and the end, so the file must hold this one line and nothing else.
    static const QRegularExpression re(
        QStringLiteral("^\\[(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\] AUDIO zażółć gęślą jaźń\\n$"));
    const auto m = re.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    const QTime stamped(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    // Stamped on the caller's side, in local time.
    EXPECT_LE(std::abs(before.msecsTo(stamped)), 1000);
}

TEST(SyncLog, EmbeddedLineFeedsAreWrittenUnchanged)
{
    SyncLog::log("ERR a\nb\n");
    const QString text = logText();
    // The message's own final line feed stays and the logger adds one more, which makes three in
    // total and leaves an empty line at the end.
    EXPECT_TRUE(text.endsWith("] ERR a\nb\n\n"));
    EXPECT_EQ(text.count('\n'), 3);
}

TEST(SyncLog, ResetThenLogLeavesJustThatLine)
{
    SyncLog::log("old 1");
    SyncLog::log("old 2");
    // The two old lines may still be queued here, so the reset has to take effect after them and
    // before the line that follows.
    SyncLog::reset();
    SyncLog::log("REPLAY start");
    const QString text = logText();
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_TRUE(text.endsWith("] REPLAY start\n"));
}

TEST(SyncLog, LinesFromManyThreadsNeverInterleaveAndKeepEachThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The thread number, the running number and 50 filler letters make a torn or mixed
            // line fail the pattern below.
            for (int i = 0; i < kLines; ++i)
                SyncLog::log(QStringLiteral("T%1 %2 %3").arg(t).arg(i).arg(QString(50, QChar('x'))));
        });
    }
    for (auto& th : threads)
        th.join();
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Holds the number expected next from each thread. Threads may mix freely in the file, but the
    // lines of one thread must run 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    static const QRegularExpression re(QStringLiteral("^\\[[0-9:.]{12}\\] T(\\d+) (\\d+) x{50}$"));
    for (const QString& line : lines) {
        const auto m = re.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST(SyncLog, FolderDeletedWhileRunningLosesLinesSilently)
{
    // Writing and flushing one line first ensures that the folder exists before it is removed.
    SyncLog::log("one");
    SyncLog::flush();
    const QString dir = QFileInfo(SyncLog::url()).path();
    ASSERT_TRUE(QDir(dir).removeRecursively());
    SyncLog::log("lost");
    SyncLog::reset();
    SyncLog::flush();
    EXPECT_FALSE(QFileInfo::exists(dir)); // made once per process, not again
}

TEST(SyncLog, LinesQueuedAtExitAreWritten)
{
    // A child process logs and exits at once; the flush at exit must keep the last line.
    // Forked, so the child shares this test's XDG folders.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 2000; ++i)
                SyncLog::log(QStringLiteral("line %1").arg(i));
            SyncLog::log("QUIT");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(logText().endsWith("] QUIT\n"));
}

TEST(SyncLog, SanitizedReplacesControlCharacters)
{
    // One control character becomes one U+FFFD, so the length stays the same. Of the escape
    // sequence just the escape itself is replaced, and "[31m" remains as plain text.
    EXPECT_EQ(SyncLog::sanitized(QStringLiteral("a\nb\r\tc\x1b[31m\u2028ż")),
              QStringLiteral("a\uFFFDb\uFFFD\uFFFDc\uFFFD[31m\uFFFDż"));
    EXPECT_EQ(SyncLog::sanitized(QStringLiteral("Skrypt – próba")), QStringLiteral("Skrypt – próba"));
    // Bidirectional controls would show the rest of the log line reordered.
    for (char16_t c :
         {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(SyncLog::sanitized(QStringLiteral("a") + QChar(c) + QStringLiteral("b")), QStringLiteral("a\uFFFDb"));
    }
    // Marks that only steer neutral characters stay, as does right-to-left text itself.
    EXPECT_EQ(SyncLog::sanitized(QStringLiteral("\u200F\u05E9\u05DC\u05D5\u05DD")),
              QStringLiteral("\u200F\u05E9\u05DC\u05D5\u05DD"));
}

} // namespace
