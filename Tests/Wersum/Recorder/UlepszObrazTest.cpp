// The post-recording enhancement on stand-in scripts run by /bin/sh: when it is offered, what the
// script is given, what counts as done, and the detail shown.
#include "Recorder/UlepszObraz.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

// Gives each test its own settings, folder and movie. The interpreter setting points at /bin/sh,
// so a plain shell file stands in for the script and needs no execute permission.
class UlepszObrazTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Settings::setShared(&settings);
        settings.setString("ulepszPython", QStringLiteral("/bin/sh"));
        settings.setString("ulepszFfmpeg", QStringLiteral("/bin/sh"));
        // Spaces and both kinds of quotes are in the name on purpose: a command line put together
        // as text would split or misread it.
        movie = dir.filePath(QStringLiteral("X \"cudzysłów\" 'i' spacje - podejście 1.mov"));
        TestSupport::writeFile(movie, "movie");
    }
    // The shared pointer is cleared here because the settings it points to are a member and die
    // with the fixture.
    void TearDown() override { Settings::setShared(nullptr); }

    QString script(const QByteArray& body)
    {
        const QString path = dir.filePath(QStringLiteral("stand-in %1.sh").arg(++scripts));
        TestSupport::writeFile(path, body);
        settings.setString("ulepszSkrypt", path);
        return path;
    }
    struct Result {
        bool ok = false;
        QString copy;
        QString detail;
    };
    // Works only because run() calls back before it returns: the lambda fills a local by
    // reference. Had it not called, the result would read as a failure with no detail.
    Result runNow(const QString& python = QStringLiteral("/bin/sh"))
    {
        Result r;
        UlepszObraz::run(python, UlepszObraz::script(), movie,
                         [&](bool ok, const QString& copy, const QString& detail) { r = {ok, copy, detail}; });
        return r;
    }
    // The copy sits beside the movie, with the suffix put before the extension.
    QString copyPath() const { return dir.filePath(QStringLiteral("X \"cudzysłów\" 'i' spacje - podejście 1 (ulepszone).mov")); }

    Settings settings;
    QTemporaryDir dir;
    QString movie;
    int scripts = 0;
};

} // namespace

TEST_F(UlepszObrazTest, IsOfferedOnlyWithScriptVideoToolAndInterpreter)
{
    const QString stand = script("exit 0\n");
    const QString missing = dir.filePath(QStringLiteral("brak"));
    const QString notExecutable = dir.filePath(QStringLiteral("zwykły plik"));
    TestSupport::writeFile(notExecutable, "");
    // Each case after the first spoils one requirement and leaves the others good, so a failure
    // points at the check that was skipped.
    const struct {
        const char* what;
        QString script, ffmpeg, python;
        bool available;
    } cases[] = {
        {"all there", stand, "/bin/sh", "/bin/sh", true},
        {"no script", missing, "/bin/sh", "/bin/sh", false},
        {"video tool missing", stand, missing, "/bin/sh", false},
        {"video tool not executable", stand, notExecutable, "/bin/sh", false},
        {"no interpreter", stand, "/bin/sh", missing, false},
    };
    for (const auto& c : cases) {
        settings.setString("ulepszSkrypt", c.script);
        settings.setString("ulepszFfmpeg", c.ffmpeg);
        settings.setString("ulepszPython", c.python);
        EXPECT_EQ(UlepszObraz::dostepne(), c.available) << c.what;
    }
    // The script's default lives in the Documents folder.
    settings.remove("ulepszSkrypt");
    EXPECT_TRUE(UlepszObraz::script().endsWith(
        QStringLiteral("/Verka - robocze/montaz-wideo/scripts/poprawa_obrazu.py")));
}

TEST_F(UlepszObrazTest, TheScriptGetsThePathsAsSingleArgumentsAndAFixedPath)
{
    const QString seen = dir.filePath(QStringLiteral("seen"));
    script("printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$PATH\" > '" + seen.toUtf8() + "'\ncp \"$1\" \"$2\"\n");
    const Result r = runNow();
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.copy, copyPath());
    EXPECT_EQ(QString::fromUtf8(TestSupport::readFile(seen)),
              QStringLiteral("2\n") + movie + QLatin1Char('\n') + copyPath() + QStringLiteral("\n/usr/local/bin:/usr/bin:/bin\n"));
    EXPECT_EQ(TestSupport::readFile(copyPath()), QByteArray("movie"));
}

TEST_F(UlepszObrazTest, OnlyAFreshCopyAfterAZeroExitCounts)
{
    // 40 lines of 12 or 13 characters make 510, well over the 300 that are kept. The Polish
    // letters take two bytes each in UTF-8, so a tail cut by bytes would come out shorter than 300
    // characters.
    QByteArray noise;
    for (int i = 0; i < 40; ++i)
        noise += "wiersz " + QByteArray::number(i) + " ąę\n";
    const struct {
        const char* what;
        QByteArray body;
        bool oldCopy; // a copy of that name left by an earlier run
        bool ok;
    } cases[] = {
        {"copy written", "cp \"$1\" \"$2\"\n", false, true},
        {"copy rewritten over an old one", "sleep 0.01; echo nowa > \"$2\"\n", true, true},
        {"exit 0, no copy", "echo '" + noise + "'\n", false, false},
        {"exit 0, the old copy untouched", "echo '" + noise + "'\n", true, false},
        {"copy written, exit 3", "cp \"$1\" \"$2\"\necho '" + noise + "'\nexit 3\n", false, false},
    };
    for (const auto& c : cases) {
        // The copy of the case before must go, or a script that writes nothing would find one
        // there.
        QFile::remove(copyPath());
        // With an old copy in place, neither a zero exit nor the file's presence proves anything;
        // the script must have written it anew. The short sleep in the rewriting case puts some
        // time between the two writes.
        if (c.oldCopy)
            TestSupport::writeFile(copyPath(), "stara kopia");
        script(c.body);
        const Result r = runNow();
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (!c.ok) {
            // The tail of the output: its last 300 characters.
            EXPECT_EQ(r.detail.size(), 300) << c.what;
            // echo adds a newline of its own after the one that ends the noise, hence the extra
            // one here.
            EXPECT_TRUE(QString::fromUtf8(noise + "\n").endsWith(r.detail)) << c.what;
        }
    }
    // A script that cannot be launched.
    script("exit 0\n");
    // The interpreter is passed straight to run(), which reports the failed launch through the
    // callback like other failures.
    const Result r = runNow(dir.filePath(QStringLiteral("brak-interpretera")));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.detail.startsWith(QStringLiteral("nie da się uruchomić: "))) << r.detail.toStdString();
}

TEST_F(UlepszObrazTest, TheDetailNamesTheTimeAndTheBackground)
{
    // The background comes from the line with "tło:", wherever it stands, and loses its colon; the
    // time is rounded, 41.6 to 42.
    const QString threeLines = QStringLiteral("start\ntło: rozmyte (siła 12)\nkoniec\n");
    EXPECT_EQ(UlepszObraz::successDetail(41.6, threeLines), QStringLiteral("42 s, tło rozmyte (siła 12)"));
    // Without the colon a line doesn't count, so only the time is left.
    EXPECT_EQ(UlepszObraz::successDetail(7.2, QStringLiteral("bez tła\n\ntło rozmyte\n")), QStringLiteral("7 s"));
    // The first matching line is taken whole, both marks in it losing their colons, and the later
    // one is ignored.
    EXPECT_EQ(UlepszObraz::successDetail(3, QStringLiteral("tło: ostre, tło: bez zmian\ntło: rozmyte")),
              QStringLiteral("3 s, tło ostre, tło bez zmian"));
    EXPECT_EQ(UlepszObraz::failureDetail(QStringLiteral("krótko")), QStringLiteral("krótko"));

    // The time is measured on the clock around the script.
    script("echo 'tło: ostre'\ncp \"$1\" \"$2\"\n");
    // Nobody advances this clock, so the detail reads 0 s however long the shell really takes.
    VirtualClock clock;
    Result r;
    UlepszObraz::run(QStringLiteral("/bin/sh"), UlepszObraz::script(), movie,
                     [&](bool ok, const QString& copy, const QString& detail) { r = {ok, copy, detail}; }, &clock);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.detail, QStringLiteral("0 s, tło ostre"));
}

TEST_F(UlepszObrazTest, RunsInTheBackgroundAndNeverWithoutAnInterpreter)
{
    script("cp \"$1\" \"$2\"\n");
    // The callback runs on another thread, so what it writes must be atomic.
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{false};
    const QThread* main = QThread::currentThread();
    UlepszObraz::uruchom(movie, [&](bool ok, const QString&, const QString&) {
        // Set before the counter goes up, so once the wait below sees 1 the flag is final. It also
        // takes in ok, so a failed run fails the test too.
        onOtherThread = QThread::currentThread() != main && ok;
        ++calls;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls.load() == 1; }, 20000));
    EXPECT_TRUE(onOtherThread.load());

    settings.setString("ulepszPython", dir.filePath(QStringLiteral("brak")));
    // Here the callback isn't called at all, unlike run(), which reports a missing interpreter as
    // a failure. The pause gives a run started by mistake time to raise the count.
    UlepszObraz::uruchom(movie, [&](bool, const QString&, const QString&) { ++calls; });
    QThread::msleep(200);
    EXPECT_EQ(calls.load(), 1);
}
