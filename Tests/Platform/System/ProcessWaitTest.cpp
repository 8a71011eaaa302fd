/*
 * Checks a wait with a time limit on processes that end in time, outlast the limit, or have exited
 * without being reaped. True means the process is gone, false that the limit in milliseconds ran
 * out.
 */
#include "System/ProcessWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessWait, WaitsForAnotherProcessToEnd)
{
    QProcess brief;
    brief.start("sleep", {"0.3"});
    ASSERT_TRUE(brief.waitForStarted());
    EXPECT_TRUE(ProcessWait::untilGone(brief.processId(), 60000));
    brief.waitForFinished();

    QProcess longer;
    longer.start("sleep", {"60"});
    ASSERT_TRUE(longer.waitForStarted());
    EXPECT_FALSE(ProcessWait::untilGone(longer.processId(), 200));
    longer.kill();
    longer.waitForFinished();
}

TEST(ProcessWait, AnEndedProcessCountsAsGoneBeforeItIsReaped)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Not reaped yet: a zombie.
    EXPECT_TRUE(ProcessWait::untilGone(child, 60000));
    // Reaping removes the zombie's entry, so the next wait starts with a pid that has already been
    // released.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gone altogether (and a pid that was never given out).
    EXPECT_TRUE(ProcessWait::untilGone(child, 1000));
    EXPECT_TRUE(ProcessWait::untilGone(0, 1000));
}
