// "tekstor --replay FILE" end to end: the real program in its own process and folders, an
// English script in its notebook, Debian's English model, and FILE flite reading that script;
// the log ends with the share of the script reached, on both recogniser generations.
#include "Script/ScriptDoc.h"
#include "TestSupport.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <csignal>

namespace {
const QString kScript = QStringLiteral(
    "Good evening. Tonight we talk about the weather in the mountains, and why the rivers are so cold in "
    "spring. The snow melts slowly, and the water runs down into the valley. Farmers wait for the warm "
    "days, and children play by the river until the sun goes down.");

bool englishModelPresent()
{
    return QFileInfo::exists(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"));
}

class ReplayProcess {
public:
    explicit ReplayProcess(bool forceLegacy)
    {
        const QString base = dir_.path();
        QJsonObject settings{{QStringLiteral("sphinxPronunciation"), QStringLiteral("dictionary")},
                             {QStringLiteral("forceLegacy"), forceLegacy},
                             {QStringLiteral("setupDone"), true}};
        TestSupport::writeFile(base + QStringLiteral("/config/Tekstor/settings.json"),
                               QJsonDocument(settings).toJson());
        ScriptDoc doc;
        doc.id = QUuid::createUuid();
        doc.title = QStringLiteral("Evening");
        doc.body = kScript;
        doc.updated = ScriptDoc::nowSeconds();
        TestSupport::writeFile(base + QStringLiteral("/data/Tekstor/scripts.json"),
                               QJsonDocument(QJsonArray{doc.toJson()}).toJson());
    }

    QString folder() const { return dir_.path(); }

    bool start(const QString& file)
    {
        const QString base = dir_.path();
        QProcessEnvironment env = TestSupport::privateEnvironment(base);
        // No sound server for this program: the replay needs none, and none may be spawned.
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + base + QStringLiteral("/run/no-pulse"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TEKSTOR_BINARY), {QStringLiteral("--replay"), file});
        return process_.waitForStarted(10000);
    }

    QString logText() const
    {
        return QString::fromUtf8(TestSupport::readFile(dir_.path() + QStringLiteral("/state/Tekstor/sync.log")));
    }

    QProcess& process() { return process_; }

    ~ReplayProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tekstor-replay-XXXXXX")};
    QProcess process_;
};
} // namespace

TEST(ReplayProcess, FollowsFliteReadingTheScriptOnBothGenerations)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty() || !englishModelPresent())
        GTEST_SKIP() << "flite and pocketsphinx-en-us are needed";
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "older recogniser" : "newer analyzer");
        ReplayProcess app(legacy);
        const QString wav = app.folder() + QStringLiteral("/evening reading.wav");
        QProcess flite;
        flite.start(QStringLiteral("flite"),
                    {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), kScript,
                     QStringLiteral("-o"), wav});
        ASSERT_TRUE(flite.waitForFinished(60000));
        ASSERT_EQ(flite.exitCode(), 0);

        ASSERT_TRUE(app.start(wav));
        const QRegularExpression done(QStringLiteral("REPLAY-DONE progress=([0-9.]+)"));
        // About 15 s of speech: 7.5 s of reading, the 2-s tail, the launch and the model.
        const auto over = [&] {
            const QString log = app.logText();
            return done.match(log).hasMatch() || log.contains(QStringLiteral("REPLAY niedostępny"))
                || log.contains(QStringLiteral("REPLAY-FAIL")) || app.process().state() == QProcess::NotRunning;
        };
        TestSupport::waitUntil(over, 90000);
        ASSERT_TRUE(done.match(app.logText()).hasMatch()) << app.logText().toStdString();
        const QString log = app.logText();
        EXPECT_TRUE(log.contains(QStringLiteral("REPLAY start evening reading.wav"))) << log.toStdString();
        if (legacy)
            EXPECT_FALSE(log.contains(QStringLiteral("MODERN analyzer started"))) << log.toStdString();
        else
            EXPECT_TRUE(log.contains(QStringLiteral("MODERN analyzer started fmt="))) << log.toStdString();
        const double progress = done.match(log).captured(1).toDouble();
        EXPECT_GT(progress, 0.8) << log.toStdString();
        // The replay leaves the program running, as it was.
        EXPECT_EQ(app.process().state(), QProcess::Running);
    }
}

namespace {
// Sends SIGTERM and waits for the orderly quit; false when the process is still there after
// `ms` (it is then killed, so the test goes on).
bool quitsOnSigterm(QProcess& process, int ms = 30000)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    if (process.waitForFinished(ms))
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    process.kill();
    process.waitForFinished(5000);
    return false;
}
} // namespace

// A quit whose end meets the end of a replay: the services must go while their last posted work
// can still be delivered, never from the queue the event loop leaves behind.
TEST(ReplayProcess, SigtermAcrossTheEndOfAReplayQuitsEveryTime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty() || !englishModelPresent())
        GTEST_SKIP() << "flite and pocketsphinx-en-us are needed";
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tekstor-replay-wav-XXXXXX"));
    const QString wav = dir.path() + QStringLiteral("/short.wav");
    QProcess flite;
    flite.start(QStringLiteral("flite"),
                {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"),
                 QStringLiteral("Good evening. Tonight we talk about the weather."), QStringLiteral("-o"), wav});
    ASSERT_TRUE(flite.waitForFinished(60000));
    ASSERT_EQ(flite.exitCode(), 0);

    // How long this machine, now, takes from the replay's start to its end.
    const auto seenAfterStart = [](ReplayProcess& app, const QString& what, int timeoutMs) -> double {
        if (!TestSupport::waitUntil([&] { return app.logText().contains(QStringLiteral("REPLAY start ")); }, 60000))
            return -1;
        QElapsedTimer t;
        t.start();
        if (!TestSupport::waitUntil([&] { return app.logText().contains(what); }, timeoutMs))
            return -1;
        return double(t.elapsed()) / 1000.0;
    };
    double toEnd = 0;
    {
        ReplayProcess app(false);
        ASSERT_TRUE(app.start(wav));
        toEnd = seenAfterStart(app, QStringLiteral("REPLAY-DONE progress="), 90000);
        ASSERT_GT(toEnd, 0) << app.logText().toStdString();
        EXPECT_TRUE(quitsOnSigterm(app.process())) << app.logText().toStdString();
    }
    // SIGTERM from two seconds before the end to just after it, in steps of 0.2 s.
    QStringList hung;
    for (int step = 0; step <= 12; ++step) {
        const double at = std::max(0.0, toEnd - 2.0 + 0.2 * step);
        ReplayProcess app(false);
        ASSERT_TRUE(app.start(wav));
        ASSERT_GE(seenAfterStart(app, QStringLiteral("REPLAY start "), 1000), 0) << app.logText().toStdString();
        QElapsedTimer t;
        t.start();
        TestSupport::waitUntil([&] { return double(t.elapsed()) / 1000.0 >= at; }, 60000);
        if (!quitsOnSigterm(app.process()))
            hung << QStringLiteral("%1 s after the start (end at %2 s)").arg(at, 0, 'f', 1).arg(toEnd, 0, 'f', 1);
    }
    EXPECT_TRUE(hung.isEmpty()) << "no orderly quit for SIGTERM at " << hung.join(QStringLiteral(", ")).toStdString();
}

// A WAV header followed by a gigabyte of zeros (a sparse file) keeps the demuxer busy for
// minutes: SIGTERM must still end the program at once.
TEST(ReplayProcess, SigtermEndsAReplayStuckInOpeningAnEndlessFile)
{
    ReplayProcess app(true);
    const QString wav = app.folder() + QStringLiteral("/endless.wav");
    ASSERT_TRUE(WavFile::write(wav, 16000, 1, 16000, [](int64_t, int) { return 0.0; }));
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    ASSERT_TRUE(app.start(wav));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().contains(QStringLiteral("REPLAY start endless.wav")); }, 60000))
        << app.logText().toStdString();
    QThread::msleep(1000); // well inside the open
    EXPECT_TRUE(quitsOnSigterm(app.process(), 20000)) << app.logText().toStdString();
    const QString log = app.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("SIGTERM -> eleganckie zamknięcie"))) << log.toStdString();
}
