// The real program in its own processes, each with its own HOME and XDG folders.
#include "App/InstanceChannel.h"
#include "AvahiTestDaemon.h"
#include "PrivateNetwork.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <csignal>

namespace {
class TekstorProcess {
public:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = TestSupport::privateEnvironment(dir_.path());
        e.insert(extra_);
        return e;
    }
    void setEnvironmentValue(const QString& name, const QString& value) { extra_.insert(name, value); }

    // Starts the program and waits until its event loop answers on its socket.
    bool start(const QStringList& args = {})
    {
        process_.setProcessEnvironment(environment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TEKSTOR_BINARY), args);
        if (!process_.waitForStarted(10000))
            return false;
        return TestSupport::waitUntil(
            [&] { return InstanceChannel::handOff(socketPath(), {}, 500) == InstanceChannel::HandOff::Delivered; },
            20000);
    }

    // A second launch with the same folders; returns its exit code.
    int launchAgain(const QStringList& args)
    {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(TEKSTOR_BINARY), args);
        if (!second.waitForFinished(20000)) {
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
    QString logText() const
    {
        return QString::fromUtf8(TestSupport::readFile(dir_.path() + QStringLiteral("/state/Tekstor/sync.log")));
    }
    QString dataPath(const QString& name) const { return dir_.path() + QStringLiteral("/data/Tekstor/") + name; }
    QProcess& process() { return process_; }

    ~TekstorProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tekstor-proc-XXXXXX")};
    QProcessEnvironment extra_;
    QProcess process_;
};
} // namespace

TEST(TekstorProcess, SigtermQuitsInOrderAndLogsIt)
{
    TekstorProcess app;
    ASSERT_TRUE(app.start());
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_TRUE(app.logText().contains(QStringLiteral("] SIGTERM -> eleganckie zamknięcie\n")))
        << app.logText().toStdString();
}

TEST(TekstorProcess, SecondLaunchWithoutUrlsBringsTheWindowForwardAndKeepsTheLog)
{
    TekstorProcess app;
    ASSERT_TRUE(app.start());
    EXPECT_EQ(app.launchAgain({}), 0);
    // The second launch must not have emptied the running instance's log.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().count(QStringLiteral("OKNO glowne wysuniete na wierzch")) >= 2; }));
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

namespace {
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
    ASSERT_TRUE(app.start({QStringLiteral("tekstor://script?title=Z%20wiersza%20polece%C5%84&body=Pierwszy")}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Z wiersza poleceń"); }));

    EXPECT_EQ(app.launchAgain({QStringLiteral("tekstor://skrypt?tytul=Z%20generatora&tresc=Dzie%C5%84%20dobry")}), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notebookTitles(app).value(0) == QStringLiteral("Z generatora"); }))
        << notebookTitles(app).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notebookTitles(app).value(1), QStringLiteral("Z wiersza poleceń"));
    const QString log = app.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("] LAUNCH Tekstor v"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("] URL skrypt \"Z generatora\", 11 znaków\n"))) << log.toStdString();

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(TekstorProcess, RecordTestRunsTheSyntheticCameraAndMeasuresIt)
{
    TekstorProcess app;
    app.setEnvironmentValue(QStringLiteral("TEKSTOR_CAMERA"), QStringLiteral("synthetic"));
    ASSERT_TRUE(app.start({QStringLiteral("--rectest"), QStringLiteral("1")}));
    // The take cannot be written yet, but its start configures and runs the capture; the camera's
    // measured 30 fps then replace the default 25 and the running capture is rebuilt for them.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().contains(QStringLiteral("] REC klatkaz zmieniony w locie: 30 kl/s\n")); }, 60000))
        << app.logText().toStdString();
    const QString log = app.logText();
    for (const char* line :
         {"] CAMERAS backend synthetic\n", "] CAMERAS found=1\n", "] RECTEST start 1s\n",
          "] REC format 1920x1080 @ 25 fps HEVC 16 Mbps (16:9 (poziomo)) (Kamera testowa)\n",
          "] REC klatkaz 25 poza zgloszonym zakresem, zostaje sama bramka klatek\n",
          "] REC start fail: zapis filmu jeszcze niedostępny\n", "] FPS wybor 25 niedostepny, schodze na 30\n",
          "] REC klatkaz ustawiony na urzadzeniu: 30 kl/s\n"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral(R"(\] FPS pomiar \d+\.\d kl/s \(zrodlo: 30\), do wyboru: 30, wybrane: 25\n)"))))
        << log.toStdString();

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(TekstorProcess, WithThePhoneOutputOnServesThePageAndTheSocketAndIsAdvertised)
{
    TEKSTOR_IN_PRIVATE_NETWORK();
    AvahiTestDaemon avahi;
    QString why;
    ASSERT_TRUE(avahi.start(&why)) << why.toStdString();
    TekstorProcess app;
    app.writeSettings(QJsonObject{{"setupDone", true}, {"webEnabled", true}});
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return app.logText().contains(QStringLiteral("] WEB listener WS 9125 gotowy\n")); }, 20000))
        << app.logText().toStdString();
    EXPECT_TRUE(app.logText().contains(QStringLiteral("] WEB listener HTTP 9124 gotowy\n")));

    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, 9124);
    ASSERT_TRUE(page.waitForConnected(5000));
    page.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    TestSupport::waitUntil([&] {
        reply += page.readAll();
        return page.state() == QAbstractSocket::UnconnectedState;
    });
    reply += page.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(reply.contains("<title>Tekstor</title>"));

    QWebSocket socket;
    QString first;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) {
        if (first.isEmpty())
            first = m;
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:9125")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !first.isEmpty(); }));
    EXPECT_EQ(QJsonDocument::fromJson(first.toUtf8()).object().value(QStringLiteral("type")).toString(),
              QStringLiteral("init"));

    const QString name = QStringLiteral("Tekstor na ") + QSysInfo::machineHostName();
    EXPECT_TRUE(avahi.waitForBrowse(QStringLiteral("_tekstor._tcp"), [&](const auto& found) {
        for (const auto& f : found) {
            if (f.port == 9125 && f.name.startsWith(name.left(63)))
                return true;
        }
        return false;
    })) << app.logText().toStdString();

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(20000));
    EXPECT_EQ(app.process().exitCode(), 0);
}
