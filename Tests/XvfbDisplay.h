#pragma once
// A virtual X display of the test's own, on a display number the server picks itself (so tests
// running at once never share one), with the tools that drive it: xdotool for keys and windows,
// ffmpeg's x11grab for screenshots. The server stops with the object.
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) {
                server_.kill();
                server_.waitForFinished();
            }
        }
    }

    // Starts the server with one screen of `size`; false (with the reason) when it did not come up.
    // TEKSTOR_TEST_DISPLAY (a number) asks for that display instead of the first free one, for a
    // machine whose users share out the display numbers.
    bool start(QString* why, const QString& size = QStringLiteral("1600x1000x24"))
    {
        // -displayfd 1: the server takes the first free number (or the one asked for) and writes it
        // on its standard output.
        QStringList args;
        bool fixed = false;
        const int wanted = qEnvironmentVariableIntValue("TEKSTOR_TEST_DISPLAY", &fixed);
        if (fixed && wanted >= 0)
            args << QStringLiteral(":%1").arg(wanted);
        args << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-screen") << QStringLiteral("0")
             << size << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-noreset");
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(QStringLiteral("Xvfb"), args);
        if (!server_.waitForStarted(10000)) {
            *why = QStringLiteral("Xvfb did not start: ") + server_.errorString();
            return false;
        }
        QByteArray out;
        const bool announced = TestSupport::waitUntil(
            [&] {
                out += server_.readAllStandardOutput();
                return out.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            20000);
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!announced || !ok) {
            *why = QStringLiteral("Xvfb gave no display number: ")
                + QString::fromLocal8Bit(server_.readAllStandardError());
            return false;
        }
        name_ = QStringLiteral(":%1").arg(number);
        return true;
    }

    QString name() const { return name_; }

    // Runs a tool on this display; its standard output in `out`. False when it failed or hung.
    bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 30000) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        tool.setProcessEnvironment(env);
        tool.start(program, args);
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            return false;
        }
        if (out)
            *out = tool.readAllStandardOutput();
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // The whole screen as it is now, also written to `path` (PNG); a null image on failure.
    QImage screenshot(const QString& path) const
    {
        const bool ok
            = run(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                   QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-i"),
                   name_, QStringLiteral("-frames:v"), QStringLiteral("1"), path});
        return ok ? QImage(path) : QImage();
    }

private:
    QProcess server_;
    QString name_;
};
