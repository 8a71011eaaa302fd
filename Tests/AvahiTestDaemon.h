#pragma once
// A private system bus and an Avahi daemon on the loopback interface, for a test running in a
// private network namespace (PrivateNetwork.h; starting refuses anywhere else: a daemon in the
// host's namespace would announce on the machine's real networks). The test process is pointed
// at the private bus (DBUS_SYSTEM_BUS_ADDRESS), so clients made afterwards talk to this daemon.
// browse() asks the daemon what it sees through avahi-browse. Everything it waits for is bounded.
#include "PrivateNetwork.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cctype>
#include <functional>

class AvahiTestDaemon {
public:
    struct Found {
        QString name;
        QString type;
        QString address;
        int port = 0;
    };

    AvahiTestDaemon()
        : dir_(TestSupport::home() + QStringLiteral("/avahi-test"))
    {
    }
    ~AvahiTestDaemon() { stop(); }

    // The bus, then the daemon. False with why.
    bool start(QString* why)
    {
        if (!PrivateNetwork::inside())
            return fail(why, QStringLiteral("refusing to start avahi-daemon outside a private network namespace"));
        return startBus(why) && startDaemon(why);
    }

    bool startBus(QString* why)
    {
        QDir().mkpath(dir_);
        const QString socket = dir_ + QStringLiteral("/system_bus_socket");
        // The system bus's shape, on a socket of its own, open to this test's processes.
        TestSupport::writeFile(dir_ + QStringLiteral("/bus.conf"),
                               QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                              "Configuration 1.0//EN\" "
                                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                              "<busconfig>\n  <type>system</type>\n"
                                              "  <listen>unix:path=%1</listen>\n  <auth>EXTERNAL</auth>\n"
                                              "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                                              "    <allow own=\"*\"/>\n    <allow send_destination=\"*\"/>\n"
                                              "    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n")
                                   .arg(socket)
                                   .toUtf8());
        bus_.setProcessChannelMode(QProcess::MergedChannels);
        bus_.setStandardOutputFile(dir_ + QStringLiteral("/bus.log"));
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + dir_ + QStringLiteral("/bus.conf"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile")});
        if (!bus_.waitForStarted(5000))
            return fail(why, QStringLiteral("dbus-daemon did not start"));
        if (!waitFor([&] { return QFile::exists(socket); }, 10000))
            return fail(why, QStringLiteral("the private bus never opened its socket"));
        address_ = QStringLiteral("unix:path=") + socket;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
        return true;
    }

    bool startDaemon(QString* why)
    {
        if (!PrivateNetwork::inside())
            return fail(why, QStringLiteral("refusing to start avahi-daemon outside a private network namespace"));
        QDir().mkpath(QStringLiteral("/run/avahi-daemon")); // the pid file's place, on the private /run
        QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
        TestSupport::writeFile(dir_ + QStringLiteral("/avahi.conf"),
                               "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                               "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                               "[wide-area]\nenable-wide-area=no\n"
                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        logPath_ = dir_ + QStringLiteral("/avahi.log");
        QFile::remove(logPath_);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.setStandardOutputFile(logPath_);
        daemon_.setProcessEnvironment(environment());
        daemon_.start(QStringLiteral("avahi-daemon"),
                      {QStringLiteral("-f"), dir_ + QStringLiteral("/avahi.conf"), QStringLiteral("--no-drop-root"),
                       QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                       QStringLiteral("--no-proc-title")});
        if (!daemon_.waitForStarted(5000))
            return fail(why, QStringLiteral("avahi-daemon did not start"));
        if (!waitFor([&] { return daemonLog().contains(QStringLiteral("Server startup complete")); }, 20000))
            return fail(why, QStringLiteral("avahi-daemon never came up: ") + daemonLog());
        return true;
    }

    void stopDaemon() { end(daemon_); }
    void stop()
    {
        end(daemon_);
        end(bus_);
    }

    QString busAddress() const { return address_; }
    QString daemonLog() const { return QString::fromUtf8(TestSupport::readFile(logPath_)); }

    // The resolved services of a type the daemon knows now.
    QList<Found> browse(const QString& type) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), type});
        QList<Found> out;
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished(1000);
            return out;
        }
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // =;iface;proto;name;type;domain;host;address;port;txt
            const QStringList f = line.split(QLatin1Char(';'));
            if (f.size() < 9 || f[0] != QLatin1String("="))
                continue;
            out << Found{unescape(f[3]), f[4], f[7], f[8].toInt()};
        }
        return out;
    }

    // Waits until what the daemon sees satisfies `ok`.
    bool waitForBrowse(const QString& type, const std::function<bool(const QList<Found>&)>& ok,
                       int timeoutMs = 30000) const
    {
        return waitFor([&] { return ok(browse(type)); }, timeoutMs);
    }

    // Starts a program with this bus in its environment (avahi-publish and the like).
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        return env;
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs)
    {
        return TestSupport::waitUntil(done, timeoutMs);
    }

private:
    // avahi-browse -p writes "\032" for a blank: decimal escapes of single bytes.
    static QString unescape(const QString& s)
    {
        QByteArray out;
        const QByteArray in = s.toUtf8();
        for (qsizetype i = 0; i < in.size(); ++i) {
            if (in[i] == '\\' && i + 3 < in.size() && std::isdigit(uchar(in[i + 1])) && std::isdigit(uchar(in[i + 2]))
                && std::isdigit(uchar(in[i + 3]))) {
                out += char(in.mid(i + 1, 3).toInt());
                i += 3;
            } else if (in[i] == '\\' && i + 1 < in.size()) {
                out += in[++i];
            } else {
                out += in[i];
            }
        }
        return QString::fromUtf8(out);
    }

    static void end(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(2000);
        }
    }

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    QString dir_;
    QString address_;
    QString logPath_;
    QProcess bus_;
    QProcess daemon_;
};
