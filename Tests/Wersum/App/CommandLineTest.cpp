/*
 * Checks how the argument list is read: the record test's seconds, the replay path, the script
 * URLs and the process id handed over after an update. Each parser gets the same kind of full list
 * and picks out its own option, so the tests also mix options to show that one parser doesn't take
 * another's value.
 */
#include "App/CommandLine.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {
// Puts a program path in front, because the parsers get the list as the process does and the first
// element is no option.
QStringList argv(std::initializer_list<const char*> rest)
{
    QStringList a{QStringLiteral("/usr/bin/tekstor")};
    for (const char* s : rest)
        a << QString::fromUtf8(s);
    return a;
}
} // namespace

TEST(CommandLine, RecTestSeconds)
{
    struct Case {
        std::initializer_list<const char*> args;
        std::optional<qint64> seconds;
    };
    // Two outcomes must stay apart: without the option there is no value at all, while the option
    // with a missing or unreadable number gives 8. A number has to fill the whole argument, so
    // "3s" and " 3" fall back to 8 too.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--REC"}, std::nullopt},
        {{"--RecTest", "3"}, std::nullopt}, // case-sensitive
        {{"--rectest"}, 8},                 // last argument: no value
        {{"--rectest", "3"}, 3},
        {{"--rectest", "+4"}, 4},
        {{"--rectest", "-2"}, -2}, // a number; the record test decides what to do with it
        {{"--rectest", "abc"}, 8},
        {{"--rectest", "2.5"}, 8},
        {{"--rectest", ""}, 8},
        {{"--rectest", " 3"}, 8},
        {{"--rectest", "3s"}, 8},
        {{"--rectest", "+"}, 8},
        {{"--rectest", "9223372036854775807"}, 9223372036854775807LL},
        {{"--rectest", "9223372036854775808"}, 8}, // beyond 64 bits
        {{"--rectest", "5", "--rectest", "7"}, 5}, // the first occurrence counts
        {{"--replay", "a.wav", "--rectest", "12"}, 12},
    };
    for (const Case& c : cases) {
        const QStringList a = argv(c.args);
        EXPECT_EQ(CommandLine::recTestSeconds(a), c.seconds) << a.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandLine, ReplayPath)
{
    EXPECT_EQ(CommandLine::replayPath(argv({})), std::nullopt);
    EXPECT_EQ(CommandLine::replayPath(argv({"--replay"})), std::nullopt);
    EXPECT_EQ(CommandLine::replayPath(argv({"--replay", "/tmp/take.mov"})), QStringLiteral("/tmp/take.mov"));
    // Relative to the working directory; whether the file exists is the replay's business.
    EXPECT_EQ(CommandLine::replayPath(argv({"--replay", "nagrania/a.wav"})),
              QDir::current().absoluteFilePath(QStringLiteral("nagrania/a.wav")));
    // The option right after --rectest is not swallowed as its value, and a trailing --rectest
    // doesn't disturb the path.
    EXPECT_EQ(CommandLine::replayPath(argv({"--rectest", "--replay", "x.wav", "--rectest"})),
              QDir::current().absoluteFilePath(QStringLiteral("x.wav")));
}

TEST(CommandLine, UrlArgumentsSkipOptionsAndTheReplayPath)
{
    // file:/x.wav has the form of a URL but belongs to --replay, notes.txt has no scheme, and the
    // upper-case scheme must still be accepted.
    const QStringList a = argv({"tekstor://script?body=A", "--rectest", "3", "--replay", "file:/x.wav",
                                "TEKSTOR://skrypt?tresc=B", "notes.txt"});
    EXPECT_EQ(CommandLine::urlArguments(a),
              (QStringList{QStringLiteral("tekstor://script?body=A"), QStringLiteral("TEKSTOR://skrypt?tresc=B")}));
    // The program path is never a URL, whatever it looks like.
    EXPECT_TRUE(CommandLine::urlArguments(QStringList{QStringLiteral("tekstor://x")}).isEmpty());
}

TEST(CommandLine, AfterUpdatePid)
{
    struct Case {
        std::vector<const char*> args;
        std::optional<qint64> pid;
    };
    // Stricter than the seconds above, with no default to fall back on: only plain digits above
    // zero count. "+5" is refused here though --rectest takes "+4", and the last number is beyond
    // 64 bits.
    const Case cases[] = {
        {{"--po-aktualizacji", "4242"}, 4242},
        {{"tekstor://script?body=A", "--po-aktualizacji", "17"}, 17},
        {{"--po-aktualizacji"}, std::nullopt},
        {{"--po-aktualizacji", "0"}, std::nullopt},
        {{"--po-aktualizacji", "-5"}, std::nullopt},
        {{"--po-aktualizacji", "+5"}, std::nullopt},
        {{"--po-aktualizacji", "12x"}, std::nullopt},
        {{"--po-aktualizacji", "99999999999999999999"}, std::nullopt},
        {{"--rectest", "3"}, std::nullopt},
    };
    for (const Case& c : cases) {
        QStringList a{QStringLiteral("tekstor")};
        for (const char* s : c.args)
            a << QString::fromUtf8(s);
        EXPECT_EQ(CommandLine::afterUpdatePid(a), c.pid) << a.join(u' ').toStdString();
        // The id is never taken for a URL.
        EXPECT_EQ(CommandLine::urlArguments(a).filter(QStringLiteral("po-aktualizacji")), QStringList());
    }
}
