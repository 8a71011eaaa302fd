#pragma once
// A private PulseAudio server for one test process: an ordinary child process on the test's
// own XDG_RUNTIME_DIR and HOME (see TestMain.cpp), with a null sink "vsink" whose monitor is
// remapped into the microphone "vmic" ("VirtualMic"). Everything it waits for is bounded.
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cmath>

class PulseTestServer {
public:
    ~PulseTestServer() { stop(); }

    // Starts the server with the sink and the virtual microphone; false (with `why`) on failure.
    bool start(QString* why)
    {
        // The client library must find this server only, through XDG_RUNTIME_DIR.
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_RUNTIME_PATH");
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            return fail(why, QStringLiteral("pulseaudio is not installed"));
        // pactl asked too early must not spawn a server of the default configuration (with the
        // machine's real devices) in this one's place.
        const QString home = qEnvironmentVariable("HOME");
        QDir().mkpath(home + QStringLiteral("/.config/pulse"));
        QFile conf(home + QStringLiteral("/.config/pulse/client.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || conf.write("autospawn = no\n") < 0)
            return fail(why, QStringLiteral("cannot write client.conf"));
        conf.close();
        // Its log goes to a file: an unread pipe could fill and stall the server.
        logPath_ = qEnvironmentVariable("HOME") + QStringLiteral("/pulseaudio.log");
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(logPath_);
        // Root (CI) gets a warning only, as long as --system=false is explicit.
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                       // Containers often lack shared memory, real-time scheduling and a bus.
                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--realtime=no"),
                       QStringLiteral("--high-priority=no"), QStringLiteral("--load=module-native-protocol-unix"),
                       QStringLiteral("--load=module-null-sink sink_name=vsink rate=48000 channels=2")});
        if (!server_.waitForStarted(5000))
            return fail(why, QStringLiteral("pulseaudio did not start"));
        QDeadlineTimer deadline(15000);
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        while (!QFile::exists(socket) || !pactl({QStringLiteral("info")})) {
            if (deadline.hasExpired() || server_.state() != QProcess::Running)
                return fail(why, QStringLiteral("pulseaudio never answered: ") + serverLog());
            QThread::msleep(50);
        }
        if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                    QStringLiteral("master=vsink.monitor"), QStringLiteral("source_name=vmic"),
                    QStringLiteral("source_properties=device.description=VirtualMic")}))
            return fail(why, QStringLiteral("could not add the virtual microphone"));
        return true;
    }

    // Runs pactl with a bounded wait; true on exit code 0.
    bool pactl(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Plays a WAV file into the null sink (and so into vmic); the process runs on its own.
    void play(const QString& wav, QProcess& player)
    {
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=vsink"), QStringLiteral("--latency-msec=30"), wav});
    }

    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        QProcess kill;
        kill.start(QStringLiteral("pulseaudio"), {QStringLiteral("-k")});
        kill.waitForFinished(3000);
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }

    // A 16-bit mono WAV of `seconds` of a sine (amplitude 0 gives silence).
    static bool writeToneWav(const QString& path, double seconds, double amplitude, int rate = 48000,
                             double frequency = 440)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const quint32 frames = quint32(seconds * rate);
        QDataStream s(&f);
        s.setByteOrder(QDataStream::LittleEndian);
        s.writeRawData("RIFF", 4);
        s << quint32(36 + frames * 2);
        s.writeRawData("WAVEfmt ", 8);
        s << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
        s.writeRawData("data", 4);
        s << quint32(frames * 2);
        for (quint32 i = 0; i < frames; ++i)
            s << qint16(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * i / rate)));
        return s.status() == QDataStream::Ok;
    }

    QString serverLog() const
    {
        QFile f(logPath_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }
    QProcess server_;
    QString logPath_;
};
