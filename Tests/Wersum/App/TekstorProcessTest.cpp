// The real program in its own processes, each with its own HOME and XDG folders.
#include "App/InstanceChannel.h"
#include "AvahiTestDaemon.h"
#include "MovieProbe.h"
#include "Platform/PulseTestServer.h"
#include "PrivateMounts.h"
#include "PrivateNetwork.h"
#include "System/ProcessWait.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// One running program and the private folders it lives in. The setters and writeSettings have to
// come before start, which passes on environment, limits and program path. launchAgain uses the
// same environment, so it finds the same socket and meets the running instance.
class TekstorProcess {
public:
    QProcessEnvironment environment() const
    {
        // The test's own values go in last, so they win over the private defaults, as
        // QT_QPA_PLATFORM does in the display test.
        QProcessEnvironment e = TestSupport::privateEnvironment(dir_.path());
        e.insert(extra_);
        return e;
    }
    void setEnvironmentValue(const QString& name, const QString& value) { extra_.insert(name, value); }
    // Another copy of the program (one in an install folder of the test's own).
    void setProgram(const QString& path) { program_ = path; }

    // Limits for the program (what a desktop session may impose; a guard for the machine).
    void setOpenFileLimit(rlim_t n) { openFiles_ = n; }
    // Counts bytes: rlim_t(3) << 30 is 3 GiB, and the cast keeps the shift from overflowing an
    // int.
    void setAddressSpaceLimit(rlim_t bytes) { addressSpace_ = bytes; }

    // Starts the program and waits until its event loop answers on its socket.
    bool start(const QStringList& args = {})
    {
        process_.setProcessEnvironment(environment());
        // The modifier runs in the child between fork and exec, so the limits bind the program and
        // leave the test process as it is. The values are captured by copy.
        process_.setChildProcessModifier([files = openFiles_, space = addressSpace_] {
            if (files) {
                // Soft and hard limit are the same, so an unprivileged program cannot raise it
                // again.
                const rlimit l{files, files};
                ::setrlimit(RLIMIT_NOFILE, &l);
            }
            if (space) {
                const rlimit l{space, space};
                ::setrlimit(RLIMIT_AS, &l);
            }
        });
        // What the program writes to standard error shows in the test's own output.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program_, args);
        if (!process_.waitForStarted(10000))
            return false;
        // The empty hand-off is a real request for the window, so a successful start has already
        // brought it forward once. Tests that count such requests have to include it.
        return TestSupport::waitUntil(
            [&] { return InstanceChannel::handOff(socketPath(), {}, 500) == InstanceChannel::HandOff::Delivered; },
            20000);
    }

    // A second launch with the same folders; returns its exit code.
    int launchAgain(const QStringList& args, int timeoutMs = 20000)
    {
        // Runs the built program even after setProgram. A launch that hangs gives -1 and one that
        // crashes -2; neither can be an exit code, which lies between 0 and 255.
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(TEKSTOR_BINARY), args);
        if (!second.waitForFinished(timeoutMs)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    void writeSettings(const QJsonObject& values) const
    {
        TestSupport::writeFile(dir_.path() + QStringLiteral("/config/Tekstor/settings.json"),
                               QJsonDocument(values).toJson());
    }
    QString socketPath() const { return dir_.path() + QStringLiteral("/run/tekstor.sock"); }
    // Reads the file anew on each call, so a waitUntil around it sees the log grow.
    QString logText() const
    {
        return QString::fromUtf8(TestSupport::readFile(dir_.path() + QStringLiteral("/state/Tekstor/sync.log")));
    }
    QString dataPath(const QString& name) const { return dir_.path() + QStringLiteral("/data/Tekstor/") + name; }
    QProcess& process() { return process_; }

    ~TekstorProcess()
    {
        // A failed ASSERT leaves the test early, and this ends the program then. The wait belongs
        // here because the destructor body runs before dir_ removes the folder the program writes
        // to.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    QString base() const { return dir_.path(); }

private:
    // The socket lies under this folder and its whole path has to fit in sun_path, 108 bytes on
    // Linux, so the name is kept short.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tekstor-proc-XXXXXX")};
    QProcessEnvironment extra_;
    QProcess process_;
    // Zero sets no limit: the program keeps the one it inherits from the test.
    rlim_t openFiles_ = 0;
    rlim_t addressSpace_ = 0;
    QString program_ = QStringLiteral(TEKSTOR_BINARY);
};
} // namespace

TEST(TekstorProcess, SigtermQuitsInOrderAndLogsIt)
{
    TekstorProcess app;
    ASSERT_TRUE(app.start());
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));
    // NormalExit shows that the program handled the signal itself; dying of SIGTERM would count as
    // a crash exit.
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_TRUE(app.logText().contains(QStringLiteral("] SIGTERM -> eleganckie zamknięcie\n")))
        << app.logText().toStdString();
}

TEST(TekstorProcess, WithFreshSettingsOpensOnTheSetupWizard)
{
    TekstorProcess app;
    app.setEnvironmentValue(QStringLiteral("TEKSTOR_CAMERA"), QStringLiteral("synthetic"));
    // No settings file was written, so the program finds none and has to take this for its first
    // run.
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().contains(QStringLiteral("] SETUP kreator pokazany\n")); }, 20000))
        << app.logText().toStdString();
    // On Unix terminate sends SIGTERM, so the program quits here with the wizard still open.
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_FALSE(app.logText().contains(QStringLiteral("SETUP zakończony"))) << "quitting is not finishing";
}

TEST(TekstorProcess, SecondLaunchWithoutUrlsBringsTheWindowForwardAndKeepsTheLog)
{
    TekstorProcess app;
    ASSERT_TRUE(app.start());
    // The probe in start logged the window line once and this launch adds the second. Had it
    // emptied the log, the count below would stay under 2.
    EXPECT_EQ(app.launchAgain({}), 0);
    // The second launch must not have emptied the running instance's log.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().count(QStringLiteral("OKNO glowne wysuniete na wierzch")) >= 2; }));
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

namespace {
// Titles in the order of the file, top of the notebook first. A missing or incomplete file gives
// an empty list, which waiting callers simply take as not there yet.
QStringList notebookTitles(const TekstorProcess& app)
{
    QStringList titles;
    const QJsonArray list
        = QJsonDocument::fromJson(TestSupport::readFile(app.dataPath(QStringLiteral("scripts.json")))).array();
    for (const QJsonValue& v : list)
        titles << v.toObject().value(QStringLiteral("title")).toString();
    return titles;
}
} // namespace

TEST(TekstorProcess, SecondLaunchHandsItsUrlToTheRunningInstance)
{
    TekstorProcess app;
    // The values are percent-encoded UTF-8: %20 is a blank and %C5%84 is ń.
    ASSERT_TRUE(app.start({QStringLiteral("tekstor://script?title=Z%20wiersza%20polece%C5%84&body=Pierwszy")}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Z wiersza poleceń"); }));

    // Uses the Polish names `skrypt`, `tytul` and `tresc` where the first launch had `script`,
    // `title` and `body`; both forms have to work.
    EXPECT_EQ(app.launchAgain({QStringLiteral("tekstor://skrypt?tytul=Z%20generatora&tresc=Dzie%C5%84%20dobry")}), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Z generatora"); }))
        << notebookTitles(app).join(QLatin1Char('|')).toStdString();
    // The newer script went on top and moved the first one down instead of replacing it.
    EXPECT_EQ(notebookTitles(app).value(1), QStringLiteral("Z wiersza poleceń"));
    const QString log = app.logText();
    // Written at the first start, so it also tells that the second launch did not begin the log
    // anew. The next line counts characters, not bytes: "Dzień dobry" has 11, but takes 12 bytes
    // in UTF-8.
    EXPECT_TRUE(log.contains(QStringLiteral("] LAUNCH Tekstor v"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("] URL skrypt \"Z generatora\", 11 znaków\n"))) << log.toStdString();

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(TekstorProcess, ACopyStartedByAnUpdateWaitsForTheOldOneAndClearsWhatTheUpdateLeft)
{
    // An install folder with this build's program, and what an update leaves beside it.
    QTemporaryDir place(QDir::tempPath() + QStringLiteral("/tekstor-install-XXXXXX"));
    const QString install = place.filePath(QStringLiteral("Tekstor"));
    const QString program = install + QStringLiteral("/bin/tekstor");
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("/bin")));
    // A copy, so the program runs from a folder the test can surround with an update's leftovers.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEKSTOR_BINARY), program));
    TestSupport::writeFile(install + QStringLiteral("/tekstor-install.json"),
                           R"({"id": "pl.brevik.tekstor", "build": 96, "version": "3.24"})");
    // Lies beside the install folder, not in it, and its name carries the version.
    const QString oldCopy = place.filePath(QStringLiteral(".tekstor-update-3.24-Ab12Cd"));
    TestSupport::writeFile(oldCopy + QStringLiteral("/Tekstor/bin/tekstor"), "old");

    // Any live process will do. It has to be still running when the new copy starts and gone well
    // within the 20 s that start allows.
    QProcess previous; // the copy that started it, still quitting
    previous.start(QStringLiteral("sleep"), {QStringLiteral("1.5")});
    ASSERT_TRUE(previous.waitForStarted());
    // Read while the process runs: QProcess gives 0 once it has ended.
    const qint64 pid = previous.processId();

    TekstorProcess app;
    app.setProgram(program);
    // start returns when the socket answers, so what the next check finds is the state after the
    // new copy took its place.
    ASSERT_TRUE(app.start({QStringLiteral("--po-aktualizacji"), QString::number(pid)}));
    // It took the single-instance place only once the previous copy had gone.
    EXPECT_TRUE(ProcessWait::untilGone(pid, 0));
    // Waited for, since the clearing need not be done by the time the socket answers.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(oldCopy); }));
    const QString log = app.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("] UPDATE nowa wersja uruchomiona (poprzednia: pid %1)\n").arg(pid)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("] UPDATE usunięty folder roboczy %1\n").arg(oldCopy)))
        << log.toStdString();
    // The clearing removed the leftover and not the installation next to it.
    EXPECT_TRUE(QFileInfo::exists(program));

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    previous.waitForFinished();
}

namespace {
// A private sound server with a tone playing into "VirtualMic", the program's default input.
struct ToneServer {
    // The order counts: the server has to run before its source can be made the default, and the
    // file has to be written before it is played. `why` is handed to the server's start alone.
    bool start(QString* why)
    {
        if (!pulse.start(why) || !pulse.pactl({"set-default-source", "vmic"}))
            return false;
        wav = sound.filePath(QStringLiteral("tone.wav"));
        if (!PulseTestServer::writeToneWav(wav, 120, 0.3))
            return false;
        pulse.play(wav, player);
        return player.waitForStarted(5000);
    }
    QString address() const
    {
        // The server's socket is in the test's own runtime folder while the program gets another
        // one, so the program finds it just through PULSE_SERVER.
        return QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    }
    ~ToneServer()
    {
        // The player is stopped before the members are destroyed, so it is gone before the server
        // it plays into.
        player.kill();
        player.waitForFinished(3000);
    }
    PulseTestServer pulse;
    QTemporaryDir sound;
    QString wav;
    QProcess player;
};

// The number of pictures ffmpeg can decode from a movie (-1 when it cannot be read at all).
int decodedPictures(const QString& path)
{
    // -count_frames makes ffprobe decode the whole stream instead of trusting a number in the
    // header, so a damaged end lowers the count. csv=p=0 leaves the bare number.
    const MovieProbe::Run r = MovieProbe::run(QStringLiteral("ffprobe"),
                                              {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    bool ok = false;
    // Empty output or "N/A" is no number, which gives -1 and keeps an unreadable file apart from
    // one with 0 pictures.
    const int n = QString::fromUtf8(r.out).trimmed().toInt(&ok);
    return ok ? n : -1;
}
} // namespace

TEST(TekstorProcess, RecordTestLeavesAPlayableMovieOfTheSyntheticCamera)
{
    ToneServer tone;
    QString why;
    ASSERT_TRUE(tone.start(&why)) << why.toStdString();
    TekstorProcess app;
    app.setEnvironmentValue(QStringLiteral("TEKSTOR_CAMERA"), QStringLiteral("synthetic"));
    app.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), tone.address());
    // A folder for this take alone, so the listing at the end shows whatever else the program may
    // have left.
    QTemporaryDir takes;
    // Past the first-run wizard, whose camera preview would start the capture first.
    app.writeSettings({{"setupDone", true}, {"recordFolder", takes.path()}, {"aspectRatio", "vertical"}});
    // The program records for 3 s and then quits by itself, so nothing here asks it to.
    ASSERT_TRUE(app.start({QStringLiteral("--rectest"), QStringLiteral("3")}));
    ASSERT_TRUE(app.process().waitForFinished(120000)) << app.logText().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.logText().toStdString();

    const QString log = app.logText();
    for (const char* line : {"] CAMERAS backend synthetic\n", "] CAMERAS found=1\n", "] RECTEST start 3s\n",
                             "] REC klatkaz 25 poza zgloszonym zakresem, zostaje sama bramka klatek\n",
                             "] REC start rectest - podejście 1.mov filter=none\n", "] RECTEST done, zamykam\n"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    // The group captures the number of sound samples; the dot of the file name is escaped to match
    // just a dot.
    const QRegularExpressionMatch finish
        = QRegularExpression(QStringLiteral(R"(\] REC finish ok rectest - podejście 1\.mov audioSamples=(\d+)\n)"))
              .match(log);
    ASSERT_TRUE(finish.hasMatch()) << log.toStdString();
    // The line would also say "ok" with a count of 0, so this is what shows that sound reached the
    // writer.
    EXPECT_GT(finish.captured(1).toInt(), 0);
    // The rate is the camera's measured 30 fps once it was measured before the take, else 25.
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral(R"(\] REC writer 606x1080 @ (25 fps bitrate=16|30 fps bitrate=19)Mbps filter=none\n)"))))
        << log.toStdString();
    // The measured rate varies with the machine, so any number with one decimal is accepted; the
    // choice offered and the one taken are fixed.
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral(R"(\] FPS pomiar \d+\.\d kl/s \(zrodlo: 30\), do wyboru: 30, wybrane: 25\n)"))))
        << log.toStdString();

    const QString movie = takes.filePath(QStringLiteral("rectest - podejście 1.mov"));
    const QJsonObject video = MovieProbe::stream(movie, QStringLiteral("video"));
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("hevc"));
    // The tag matters beside the codec: QuickTime plays HEVC marked hvc1 but not the same stream
    // marked hev1.
    EXPECT_EQ(video.value("codec_tag_string").toString(), QStringLiteral("hvc1"));
    // 606 is the largest even width within 1080 × 9 / 16 = 607.5.
    EXPECT_EQ(video.value("width").toInt(), 606);
    EXPECT_EQ(video.value("height").toInt(), 1080);
    const QJsonObject sound = MovieProbe::stream(movie, QStringLiteral("audio"));
    EXPECT_EQ(sound.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(sound.value("channels").toInt(), 1);
    // ffprobe writes the sample rate as a JSON string, unlike width and channels, hence toString.
    EXPECT_EQ(sound.value("sample_rate").toString(), QStringLiteral("48000"));
    const MovieProbe::Run format = MovieProbe::run(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie});
    // Half a second either way leaves room for the start and the end of the take.
    EXPECT_NEAR(QString::fromUtf8(format.out).trimmed().toDouble(), 3.0, 0.5);
    EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
    // The record test recognises nothing and marks nothing: the movie stands alone.
    EXPECT_EQ(QDir(takes.path()).entryList(QDir::Files), QStringList{QStringLiteral("rectest - podejście 1.mov")});
}

TEST(TekstorProcess, AKilledTakeStillPlaysUpToItsLastFragment)
{
    ToneServer tone;
    QString why;
    ASSERT_TRUE(tone.start(&why)) << why.toStdString();
    TekstorProcess app;
    app.setEnvironmentValue(QStringLiteral("TEKSTOR_CAMERA"), QStringLiteral("synthetic"));
    app.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), tone.address());
    QTemporaryDir takes;
    // The narrow frame keeps the software encoder in real time on a busy machine: a fragment
    // closes after a fragment's worth of encoded pictures.
    // Past the first-run wizard, whose camera preview would start the capture first.
    app.writeSettings({{"setupDone", true}, {"recordFolder", takes.path()}, {"aspectRatio", "vertical"}});
    // Asks for far more than is needed, so the take is still running when it is killed.
    ASSERT_TRUE(app.start({QStringLiteral("--rectest"), QStringLiteral("30")}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return app.logText().contains(QStringLiteral("] REC start rectest")); }, 60000))
        << app.logText().toStdString();
    // Killed once two whole fragments are on disk, however fast the encoder runs on this machine:
    // each fragment reaches the file with its header as it closes.
    const QString movie = takes.filePath(QStringLiteral("rectest - podejście 1.mov"));
    // Counts the fragment headers: in the MP4 and MOV family each fragment begins with a "moof"
    // box. The file is opened anew each time, and one that is not there yet counts as 0.
    const auto wholeFragments = [&] {
        QFile file(movie);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("moof")) : 0;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return wholeFragments() >= 2; }, 90000)) << app.logText().toStdString();
    const pid_t pid = pid_t(app.process().processId());
    // The pid is 0 once the program has ended, and kill(0, SIGKILL) would hit the test's own
    // process group.
    ASSERT_GT(pid, 0) << "the take ended before it could be killed\n" << app.logText().toStdString();
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so the program had no chance to finish the file; what plays below
    // was on disk already.
    ASSERT_TRUE(app.process().waitForFinished(20000));

    // 150 pictures are 6 s at 25 fps or 5 s at 30 fps.
    EXPECT_GE(decodedPictures(movie), 150) << QFileInfo(movie).size() << " bytes\n" << app.logText().toStdString();
    // The sound track has to be readable too, not just the pictures.
    EXPECT_EQ(MovieProbe::stream(movie, QStringLiteral("audio")).value("codec_name").toString(), QStringLiteral("aac"));
}

TEST(TekstorProcess, ARecordTestWithoutACameraEndsWithFailureAfterItsPolls)
{
    // QDir::System is needed because device nodes are not regular files and would otherwise be
    // left out of the list. With a node present the program might record after all.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a capture node";
    TekstorProcess app;
    app.setEnvironmentValue(QStringLiteral("TEKSTOR_CAMERA"), QStringLiteral("v4l2"));
    app.writeSettings(QJsonObject{{"setupDone", true}});
    ASSERT_TRUE(app.start({QStringLiteral("--rectest"), QStringLiteral("3")}));
    // Twice the 120 s after which the program gives up, as its log line below says.
    ASSERT_TRUE(app.process().waitForFinished(240000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    // The failure has to show in the exit code while the program still ends in order.
    EXPECT_EQ(app.process().exitCode(), 1);
    EXPECT_TRUE(app.logText().contains(
        QStringLiteral("] RECTEST: nagranie nie ruszyło w 120 s (status: Nie widzę kamery.), zamykam\n")))
        << app.logText().toStdString();
}

TEST(TekstorProcess, WithThePhoneOutputOnServesThePageAndTheSocketAndIsAdvertised)
{
    // The two ports are fixed, so a network of the test's own keeps out other listeners on 9124
    // and 9125.
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    // Runs before the program does, so there is a daemon to announce the service to.
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();
    TekstorProcess app;
    app.writeSettings(QJsonObject{{"setupDone", true}, {"webEnabled", true}});
    ASSERT_TRUE(app.start());
    // Waits for the WebSocket listener; the line of the HTTP one has to be in the log by then
    // without a further wait.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().contains(QStringLiteral("] WEB listener WS 9125 gotowy\n")); }, 20000))
        << app.logText().toStdString();
    EXPECT_TRUE(app.logText().contains(QStringLiteral("] WEB listener HTTP 9124 gotowy\n")));

    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, 9124);
    ASSERT_TRUE(page.waitForConnected(5000));
    page.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // The server closes the connection after the page, and that is the sign that the reply is
    // whole.
    TestSupport::waitUntil([&] {
        reply += page.readAll();
        return page.state() == QAbstractSocket::UnconnectedState;
    });
    // Takes what came in between the last read and the close.
    reply += page.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(reply.contains("<title>Tekstor</title>"));

    QWebSocket socket;
    QString first;
    // Connected before the socket opens, so the first message cannot be missed; later ones are
    // ignored.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) {
        if (first.isEmpty())
            first = m;
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:9125")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !first.isEmpty(); }));
    EXPECT_EQ(QJsonDocument::fromJson(first.toUtf8()).object().value(QStringLiteral("type")).toString(),
              QStringLiteral("init"));

    // A DNS-SD name holds at most 63 bytes, so a long host name is cut. Comparing just the
    // beginning also accepts a number added when the name is taken.
    const QString name = QStringLiteral("Tekstor na ") + QSysInfo::machineHostName();
    EXPECT_TRUE(avahi.waitForBrowse(QStringLiteral("_tekstor._tcp"), [&](const auto& found) {
        for (const auto& f : found) {
            // The port announced is that of the WebSocket, not of the page.
            if (f.port == 9125 && f.name.startsWith(name.left(63)))
                return true;
        }
        return false;
    })) << app.logText().toStdString();

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

namespace {
// Both values go into one arg call. Chained calls would go wrong with a title such as "+": it is
// encoded as %2B, whose %2 would then be taken for the body's place.
QString scriptUrl(const QString& title, const QString& body = QStringLiteral("x"))
{
    return QStringLiteral("tekstor://script?title=%1&body=%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(title)), QString::fromLatin1(QUrl::toPercentEncoding(body)));
}

// A client that connects and then says nothing; -1 when the listener is not there.
int idleClient(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    // At most 500 tries with 10 ms between them, so about 5 s before it gives up.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        // Kept before the close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        // Another error, such as a refused connection, means that no listener is there, and
        // waiting would not help.
        if (e != EAGAIN)
            return -1;
        ::usleep(10000); // the listener's queue is full: it accepts in a moment
    }
    return -1;
}
} // namespace

TEST(TekstorProcess, ASettingsFileThatIsNoFileNeitherHangsNorFloodsTheStart)
{
    // Both look like a file to the program but cannot be read to an end: opening a pipe waits for
    // a writer that never comes, and /dev/zero never stops giving bytes.
    for (const char* kind : {"pipe", "link to /dev/zero"}) {
        SCOPED_TRACE(kind);
        TekstorProcess app;
        // A guard for the machine should the reading run away again.
        app.setAddressSpaceLimit(rlim_t(3) << 30);
        const QString settings = app.base() + QStringLiteral("/config/Tekstor/settings.json");
        // The program has not run yet, so the folder for its settings has to be made first.
        QDir().mkpath(QFileInfo(settings).absolutePath());
        if (qstrcmp(kind, "pipe") == 0)
            ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0644), 0);
        else
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), settings));
        // A hang shows here: start gives up after 20 s without an answer.
        ASSERT_TRUE(app.start()) << "the program never answered on its socket";
        EXPECT_TRUE(app.logText().contains(QStringLiteral("SETTINGS unreadable file set aside as ")))
            << app.logText().toStdString();
        // Later launches hand over as usual.
        EXPECT_EQ(app.launchAgain({scriptUrl(QStringLiteral("Po starcie"))}), 0);
        ::kill(pid_t(app.process().processId()), SIGTERM);
        // After a start with such a file the program also has to quit in order.
        ASSERT_TRUE(app.process().waitForFinished(20000));
        EXPECT_EQ(app.process().exitCode(), 0);
    }
}

TEST(TekstorProcess, IdleClientsDoNotTakeTheChannelAwayFromTheNextLaunch)
{
    TekstorProcess app;
    // A few times what the program itself holds open, far less than the clients below.
    app.setOpenFileLimit(128);
    ASSERT_TRUE(app.start());
    // The clients stay open to the end, so the listener cannot gain descriptors from clients that
    // leave.
    std::vector<int> idle;
    // 300 clients against a limit of 128 descriptors: the listener has to drop old ones to go on
    // accepting.
    for (int i = 0; i < 300; ++i) {
        const int fd = idleClient(app.socketPath());
        // Stops at the first failure; the count below then tells how many got through.
        if (fd < 0)
            break;
        idle.push_back(fd);
    }
    EXPECT_EQ(idle.size(), 300u) << "the listener went away under idle clients";
    // The next launch is served by the running program, not started as a second one.
    EXPECT_EQ(app.launchAgain({scriptUrl(QStringLiteral("Po tłoku"))}, 30000), 0) << app.logText().toStdString();
    // The exit code alone does not say who took the script; its title in the notebook does.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Po tłoku"); }));
    for (int fd : idle)
        ::close(fd);
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(TekstorProcess, AnAnsweredHandOffIsOnDiskEvenWhenTheProgramIsKilledAtOnce)
{
    TekstorProcess app;
    QStringList lost;
    // The rounds share one home, so from the second on the program also has to start over the
    // socket file and notebook that a killed one left.
    for (int round = 1; round <= 10; ++round) {
        ASSERT_TRUE(app.start());
        const QString title = QStringLiteral("Runda %1").arg(round);
        // Exit code 0 means the running program has answered. The kill follows with no pause, so a
        // save put off until later would be lost.
        ASSERT_EQ(app.launchAgain({scriptUrl(title)}), 0);
        ::kill(pid_t(app.process().processId()), SIGKILL);
        ASSERT_TRUE(app.process().waitForFinished(20000));
        // Collected instead of asserted, so one run shows how many rounds went wrong.
        if (!notebookTitles(app).contains(title))
            lost << title;
    }
    EXPECT_TRUE(lost.isEmpty()) << "answered but not saved: " << lost.join(u',').toStdString();
}

TEST(TekstorProcess, AFullDiskIsToldToTheSenderAndNothingAnsweredIsLost)
{
    // The small file system is mounted for this test alone and does not touch the machine's own
    // mounts.
    TEKSTOR_IN_PRIVATE_MOUNTS();
    TekstorProcess app;
    QString why;
    // Mounted before the start, so the program's first file is already written there. The size is
    // 160 × 1024 = 163840 bytes.
    ASSERT_TRUE(PrivateMounts::tmpfs(app.base() + QStringLiteral("/data/Tekstor"), 160 * 1024, &why))
        << why.toStdString();
    ASSERT_TRUE(app.start());
    QStringList answered;
    int refused = 0;
    for (int i = 0; i < 8; ++i) {
        const QString title = QStringLiteral("Duży %1").arg(i);
        // The body alone takes 30000 bytes. Five come to 150000 and six to 180000, so at most five
        // of the eight can fit.
        const int rc = app.launchAgain({scriptUrl(title, QString(30000, u'a'))});
        if (rc == 0) {
            EXPECT_EQ(refused, 0) << "once the disk is full nothing more fits";
            answered << title;
        } else {
            // Exactly 1, the code for a refusal; -1 or -2 would mean that the launch hung or
            // crashed.
            EXPECT_EQ(rc, 1);
            ++refused;
        }
    }
    EXPECT_GT(answered.size(), 0);
    EXPECT_GT(refused, 0) << "160 KiB cannot hold 240 KB of scripts";
    // Read after the failed saves, so it also shows that they did not damage what was on disk
    // before.
    const QStringList onDisk = notebookTitles(app);
    for (const QString& title : answered)
        EXPECT_TRUE(onDisk.contains(title)) << title.toStdString();
    const QString log = app.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("SCRIPTS notebook not saved: cannot write ")));
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device (ENOSPC)"))) << log.toStdString();
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(TekstorProcess, ThousandsOfUrlsArriveAsOneBatchInTheOrderOfTheLaunch)
{
    TekstorProcess app;
    ASSERT_TRUE(
        app.start({scriptUrl(QStringLiteral("L1")), scriptUrl(QStringLiteral("L2")), scriptUrl(QStringLiteral("L3"))}));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // Just the first three are compared, because a fresh notebook already holds a script of
        // its own below them.
        return notebookTitles(app).mid(0, 3) == QStringList({"L1", "L2", "L3"});
    })) << notebookTitles(app).join(u',').toStdString();
    QStringList urls;
    QStringList titles;
    for (int i = 0; i < 3000; ++i) {
        titles << QStringLiteral("T%1").arg(i);
        urls << scriptUrl(titles.last());
    }
    // Handed over the same way as given at the launch: the first given ends on top.
    EXPECT_EQ(app.launchAgain(urls, 120000), 0);
    // Read without waiting, since an answered launch is already saved. The new titles stand above
    // the older ones, and the script a fresh notebook comes with stays last.
    EXPECT_EQ(notebookTitles(app), titles + QStringList({"L1", "L2", "L3", "Zacznij tutaj"}));
    // One line for the whole launch: the URLs were taken in together and not one by one.
    EXPECT_EQ(app.logText().count(QStringLiteral("URL wczytano skryptów: 3000\n")), 1);

    // Arguments a command line can hold arrive whole, however many and long they are.
    QStringList large;
    // The letter ż becomes %C5%BC, 6 characters, so each body is 120000 long. That stays under the
    // 131072 bytes Linux allows for one argument, and ten of them make about 1.2 MB.
    for (int i = 0; i < 10; ++i)
        large << scriptUrl(QStringLiteral("Długi %1").arg(i), QString(20000, u'ż'));
    EXPECT_EQ(app.launchAgain(large, 120000), 0);
    // The tenth URL stands in the tenth place, so the end of the list was not cut off.
    EXPECT_EQ(notebookTitles(app).value(9), QStringLiteral("Długi 9"));
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

// `cmake --install` is all it takes for tekstor:// links: the program, its icon and its desktop
// entry in their XDG places, the entry naming the installed program and registered for the scheme.
TEST(TekstorProcess, OneInstallMakesTekstorLinksOpenTheProgram)
{
    TekstorProcess app;
    // Inside the test's folder, so the install leaves the machine alone and is removed with it.
    const QString prefix = app.base() + QStringLiteral("/prefix");
    QProcess install;
    // Both outputs together, so a failed install shows its messages in the order they came.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TEKSTOR_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(TEKSTOR_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/tekstor.svg")).isFile());
    const QString entry
        = QString::fromUtf8(TestSupport::readFile(prefix + QStringLiteral("/share/applications/tekstor.desktop")));
    const QString program = prefix + QStringLiteral("/bin/tekstor");
    // The absolute path lets the entry work although the prefix is not on PATH; %u stands for the
    // one link that is opened.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + program + QStringLiteral(" %u\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/tekstor;")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=tekstor\n")));

    // What xdg-open asks: the default application for the scheme.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        QProcess query;
        QProcessEnvironment env = app.environment();
        // Names just the prefix, so an entry installed on the machine cannot answer in its place.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share"));
        query.setProcessEnvironment(env);
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/tekstor")});
        ASSERT_TRUE(query.waitForFinished(20000));
        EXPECT_EQ(query.readAllStandardOutput().trimmed(), QByteArray("tekstor.desktop"));
    }

    // The installed program, started as the entry says, hands its link to the running one.
    ASSERT_TRUE(app.start());
    QProcess opened;
    // The same folders as the running program, so the installed copy finds its socket even though
    // it is another file.
    opened.setProcessEnvironment(app.environment());
    opened.start(program, {scriptUrl(QStringLiteral("Z odnośnika"))});
    ASSERT_TRUE(opened.waitForFinished(30000));
    EXPECT_EQ(opened.exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Z odnośnika"); }));
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));

    // A prefix with a blank is quoted in the entry, as the format wants.
    QProcess entryOnly;
    entryOnly.setProcessChannelMode(QProcess::MergedChannels);
    const QString blank = app.base() + QStringLiteral("/my programs");
    // Runs just the step that writes the entry. CMake wants the -D definitions before -P, or the
    // script would not see them.
    entryOnly.start(QStringLiteral(TEKSTOR_CMAKE),
                    {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + blank,
                     QStringLiteral("-DTEKSTOR_DESKTOP_SOURCE=" TEKSTOR_TEST_DATA "/../../Resources/tekstor.desktop"),
                     QStringLiteral("-DTEKSTOR_BINDIR=bin"), QStringLiteral("-DTEKSTOR_DATADIR=share"),
                     QStringLiteral("-P"), QStringLiteral(TEKSTOR_TEST_DATA "/../../cmake/InstallDesktopEntry.cmake")});
    ASSERT_TRUE(entryOnly.waitForFinished(60000));
    ASSERT_EQ(entryOnly.exitCode(), 0) << entryOnly.readAll().toStdString();
    // The quotes enclose the program's path and leave %u outside, so the link remains an argument
    // of its own.
    EXPECT_TRUE(TestSupport::readFile(blank + QStringLiteral("/share/applications/tekstor.desktop"))
                    .contains("\nExec=\"" + QFile::encodeName(blank) + "/bin/tekstor\" %u\n"));
}

namespace {
// Pixels of `image` inside `area` at least this bright in every channel.
int brightPixels(const QImage& image, const QRect& area, int threshold = 240)
{
    int n = 0;
    // Cutting the area to the image keeps pixel() inside its bounds. A failed screenshot has an
    // empty rectangle and gives 0, which a waiting caller takes as not yet.
    const QRect r = area.intersected(image.rect());
    // right() and bottom() of a QRect still belong to it, hence <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Bright in one or two channels is not enough: pure yellow (255, 255, 0) does not
            // count, near white does.
            if (qRed(p) >= threshold && qGreen(p) >= threshold && qBlue(p) >= threshold)
                ++n;
        }
    }
    return n;
}

// Long enough that the text still reaches the bottom of the column after scrolling, which the
// checks on that strip rely on.
QString longScript()
{
    const QString paragraph = QStringLiteral(
        "Dzisiaj opowiem wam o górach i rzekach płynących doliną, o ludziach, którzy mieszkają wysoko pod "
        "niebem. Zimą śnieg zasypuje drogi, a latem turyści wędrują szlakami aż do schroniska. ");
    return paragraph.repeated(40);
}
} // namespace

// The real program on a real (virtual) display: a script sent by URL, Ctrl+Return puts the prompter
// up, space counts down 3, 2, 1 and starts the constant tempo, and the text column scrolls while the
// top bar stays still. The screenshots are kept when TEKSTOR_KEEP_SCREENSHOTS names a folder.
TEST(TekstorProcess, OnARealDisplayThePrompterCountsDownAndScrollsTheScript)
{
    // Has to run before the program starts, which needs the display's name in its environment.
    XvfbDisplay display;
    QString why;
    ASSERT_TRUE(display.start(&why)) << why.toStdString();
    TekstorProcess app;
    // The program's windows on that display instead of offscreen.
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    // The strip under the camera off: shown, it would take the text out of the main window.
    app.writeSettings(QJsonObject{{"setupDone", true},
                                  {"trybPrzewijania", "tempo"},
                                  {"stalaPredkosc", 220},
                                  {"autoRecord", false},
                                  {"stripEnabled", false}});
    const QString url = QStringLiteral("tekstor://script?title=D%C5%82ugi&body=")
        + QString::fromLatin1(QUrl::toPercentEncoding(longScript()));
    ASSERT_TRUE(app.start({url}));
    // Counts whole lines: the text has to fill the line from the bracket to the break.
    auto logged = [&](const QString& line) { return app.logText().count(QStringLiteral("] ") + line + u'\n'); };
    // The log keeps growing, so a second countdown writes its line again; `times` says which one
    // to wait for.
    auto waitLogged = [&](const QString& line, int times = 1) {
        return TestSupport::waitUntil([&] { return logged(line) >= times; }, 30000);
    };
    // This line ends in a token number that depends on where the text stands, so just its
    // beginning is compared.
    auto waitStarted = [&](int times) {
        return TestSupport::waitUntil([&] { return app.logText().count(QStringLiteral("] TEMPO start ")) >= times; },
                                      30000);
    };
    ASSERT_TRUE(waitLogged(QStringLiteral("URL wczytano skryptów: 1"))) << app.logText().toStdString();

    // --sync waits until a visible window with such a title exists, so the search may begin before
    // the program has drawn it.
    QByteArray found;
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^Tekstor v")},
                            &found));
    const QString window = QString::fromLatin1(found).split(u'\n', Qt::SkipEmptyParts).value(0);
    ASSERT_FALSE(window.isEmpty());
    QByteArray geometry;
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &geometry));
    // The output has lines such as WIDTH=1280, and the map takes the part before the sign as its
    // key. A value that is missing reads as 0.
    QMap<QString, int> g;
    for (const QString& line : QString::fromLatin1(geometry).split(u'\n', Qt::SkipEmptyParts))
        g[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    const QRect win(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
    ASSERT_GT(win.width(), 800);
    // The keys below go to the window that has the focus, so it has to get it first.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    auto press = [&](const QString& keys) {
        return display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    };

    ASSERT_TRUE(press(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(waitLogged(QStringLiteral("PROMPTER ekran pokazany"))) << app.logText().toStdString();

    // The text column on the right, below the desk; the top bar under the menu bar.
    const QRect column(win.left() + int(0.7 * win.width()), win.top() + int(0.3 * win.height()),
                       int(0.3 * win.width()) - 4, int(0.7 * win.height()) - 4);
    // Measured in parts of the window, so it fits whatever size the window got. At a height of
    // 1000 the strip begins near 860; the 4 pixels keep it off the border.
    const QRect columnBottom(column.left(), win.top() + int(0.86 * win.height()), column.width(),
                             int(0.14 * win.height()) - 4);
    // From 45 to 65 percent of the height, where the countdown digit is looked for.
    const QRect columnMiddle(column.left(), win.top() + int(0.45 * win.height()), column.width(),
                             int(0.2 * win.height()));
    const QRect topBar(win.left(), win.top() + 26, win.width(), 38);

    // Removes itself at the end of the test, so the pictures last just when another folder is
    // named.
    QTemporaryDir shots(QDir::tempPath() + QStringLiteral("/tekstor-shots-XXXXXX"));
    const QString keep = qEnvironmentVariable("TEKSTOR_KEEP_SCREENSHOTS");
    const QString folder = keep.isEmpty() ? shots.path() : keep;
    QDir().mkpath(folder);

    // The screen is up under the launch curtain until the curtain lifts: wait for its text.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return brightPixels(display.screenshot(folder + QStringLiteral("/0-shown.png")), columnBottom) > 0; },
        30000));

    // The countdown lasts 2.4 s; a screenshot that came too late is taken again on a new start.
    QImage countdown;
    // 220 is the speed from the settings above, so the line also shows that the setting was used.
    const QString tempoStart = QStringLiteral("TEMPO start 220 słów/min od tokenu ");
    // Counts from 1 to match the number of lines in the log, and is declared outside the loop
    // because the checks after it need it.
    int attempt = 1;
    for (; attempt <= 3; ++attempt) {
        ASSERT_TRUE(press(QStringLiteral("space")));
        ASSERT_TRUE(waitLogged(QStringLiteral("PROMPTER odliczanie 3"), attempt));
        const QImage shot = display.screenshot(folder + QStringLiteral("/1-countdown.png"));
        ASSERT_FALSE(shot.isNull());
        // Asked after the screenshot: if the tempo has not started by now, it had not when the
        // picture was taken. Asked before, it could still start in between.
        if (app.logText().count(tempoStart) < attempt) {
            countdown = shot;
            break;
        }
        // Too late: stop and count down again.
        ASSERT_TRUE(waitStarted(attempt));
        ASSERT_TRUE(press(QStringLiteral("space")));
        ASSERT_TRUE(waitLogged(QStringLiteral("STOP"), attempt));
    }
    // The picture stays null when three countdowns in a row were missed.
    ASSERT_FALSE(countdown.isNull()) << "no screenshot fell in the countdown";
    // The digit stands white over the darkened text; below it no text is bright.
    EXPECT_GT(brightPixels(countdown, columnMiddle), 300);
    // No pixel here reaches 240 in the three channels, although the text was bright before the
    // countdown.
    EXPECT_EQ(brightPixels(countdown, columnBottom), 0);

    // `attempt` is still the number of the start that follows the captured countdown.
    ASSERT_TRUE(waitStarted(attempt));
    if (attempt == 1) // a second start goes on from where the first stopped
        EXPECT_TRUE(app.logText().contains(tempoStart + QStringLiteral("0\n"))) << app.logText().toStdString();
    QTest::qWait(500);
    const QImage first = display.screenshot(folder + QStringLiteral("/2-running.png"));
    // At 220 words a minute about 7 words pass in these 2 s, enough to shift the text visibly.
    QTest::qWait(2000);
    const QImage second = display.screenshot(folder + QStringLiteral("/3-running-2s-later.png"));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_GT(brightPixels(first, columnBottom), 0);    // the text below the reading line is lit again
    EXPECT_NE(first.copy(column), second.copy(column)); // the text moved
    // Compared pixel for pixel, which shows that the text column moved and not the whole window.
    EXPECT_EQ(first.copy(topBar), second.copy(topBar)); // the desk did not

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}
