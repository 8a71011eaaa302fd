// scripts/install-deps.sh on a machine of its own: apt, dpkg and npm are stand-ins on PATH that
// talk as much as the real ones do on a fresh machine, so what the user sees can be told from
// what goes to the log.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {
// TEKSTOR_TEST_DATA has to be a string literal: the compiler joins it with the rest, so the path
// does not depend on the folder the test runs in.
const QString kScript = QStringLiteral(TEKSTOR_TEST_DATA "/../../scripts/install-deps.sh");

struct ScriptRun {
    // Stays -1, with the other fields empty, when the script did not end in time.
    int exitCode = -1;
    QStringList out; // the lines on standard output
    QString err;
    QString log;
    QString logPath;
};

// The file needs its execute bit: a PATH search passes over a file without it and would go on to
// the machine's real tool.
void tool(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir + u'/' + name;
    TestSupport::writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// `installed`: dpkg knows every package; `aptFails`: the install step ends with an error.
ScriptRun runScript(bool installed, bool aptFails)
{
    // The flags become 0 or 1 in the folder name, so runScript(false, true) works in deps-0-1 and
    // no combination reads another's log.
    const QString base = TestSupport::home() + QStringLiteral("/deps-%1-%2").arg(installed).arg(aptFails);
    const QString bin = base + QStringLiteral("/bin");
    const QString build = base + QStringLiteral("/build");
    QDir().mkpath(bin);
    tool(bin, QStringLiteral("dpkg-query"), installed ? "printf 'install ok installed'\n" : "exit 1\n");
    // The 300 lines come on any call. In the failing variant a call whose first argument is not
    // `install` still ends with 0, so updating the lists passes and the install step is the one
    // that breaks.
    tool(bin, QStringLiteral("apt-get"),
         QByteArray("for i in $(seq 1 300); do echo \"Unpacking libexample$i (1.0) ...\"; done\n")
             + (aptFails
                    ? "[ \"$1\" = install ] || exit 0\necho 'E: Unable to locate package libexample301' >&2\nexit 100\n"
                    : "exit 0\n"));
    tool(bin, QStringLiteral("npm"), "echo 'added 1 package in 1s'\n");
    tool(bin, QStringLiteral("node"), "exit 0\n");
    tool(bin, QStringLiteral("sudo"), "exec \"$@\"\n");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {kScript});
    ScriptRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    // Empty parts are dropped, so the break after the last line does not count as a line.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.logPath = build + QStringLiteral("/install-deps.log");
    r.log = QString::fromUtf8(TestSupport::readFile(r.logPath));
    return r;
}
} // namespace

TEST(InstallDepsScript, SaysOneLinePerStepAndKeepsWhatTheToolsSayInALog)
{
    const ScriptRun fresh = runScript(false, false);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    // Must stop the test here: at(0) to at(3) below need four lines.
    ASSERT_EQ(fresh.out.size(), 4) << fresh.out.join(u'\n').toStdString();
    EXPECT_EQ(fresh.out.at(0), QStringLiteral("Updating the package lists…"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Installing [1-9][0-9]* Debian packages…$"))
                    .match(fresh.out.at(1))
                    .hasMatch())
        << fresh.out.at(1).toStdString();
    EXPECT_EQ(fresh.out.at(2), QStringLiteral("Installing the phone page tests' npm packages…"));
    EXPECT_EQ(fresh.out.at(3), QStringLiteral("Done (details in %1).").arg(fresh.logPath));
    EXPECT_TRUE(fresh.err.isEmpty()) << fresh.err.toStdString();
    EXPECT_TRUE(fresh.log.contains(QStringLiteral("Unpacking libexample1 (1.0)")));
    EXPECT_TRUE(fresh.log.contains(QStringLiteral("added 1 package")));

    const ScriptRun ready = runScript(true, false);
    ASSERT_EQ(ready.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^All [1-9][0-9]* Debian packages are installed\\.$"))
                    .match(ready.out.value(0))
                    .hasMatch())
        << ready.out.join(u'\n').toStdString();
    // One line about the packages stands where a fresh machine gets two, so three lines instead of
    // four.
    EXPECT_EQ(ready.out.size(), 3);
    EXPECT_FALSE(ready.log.contains(QStringLiteral("Unpacking")));
}

TEST(InstallDepsScript, AFailedStepShowsTheEndOfTheLog)
{
    const ScriptRun r = runScript(false, true);
    EXPECT_NE(r.exitCode, 0);
    // The update and the announced install; the npm step is not announced any more.
    ASSERT_EQ(r.out.size(), 2) << r.out.join(u'\n').toStdString();
    EXPECT_TRUE(r.out.at(1).startsWith(QStringLiteral("Installing "))) << "nothing runs after the failed step";
    EXPECT_TRUE(r.err.contains(QStringLiteral("Failed: Installing "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(r.logPath));
    // The lines that say what went wrong, not the hundreds before them.
    EXPECT_TRUE(r.err.contains(QStringLiteral("E: Unable to locate package libexample301")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Unpacking libexample300 ")));
    // The blank after the number matters: without it the text would also match libexample10 or
    // libexample100.
    EXPECT_FALSE(r.err.contains(QStringLiteral("Unpacking libexample1 ")));
    EXPECT_TRUE(r.log.contains(QStringLiteral("Unpacking libexample1 (1.0)")));
}
