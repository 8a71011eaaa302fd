#pragma once
// Runs one test in a private network namespace, so that what it serves, advertises or browses
// never leaves this machine, not even onto the machine's own networks.
//
//     TEST(Suite, Name)
//     {
//         TEKSTOR_IN_PRIVATE_NETWORK();   // the rest runs in the private namespace
//         ...
//     }
//
// The test process starts itself again under `unshare --net --mount` (plus --map-root-user when
// not root) with a filter for this one test and waits for it; the copy inside brings the loopback
// interface up and mounts a private tmpfs over /run (so the host's system bus, daemons' pid files
// and sockets there are out of reach), then runs the body. The outer run reports the inner
// result; when namespaces cannot be made here the test is skipped with the reason.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace PrivateNetwork {

inline const char* const kMarker = "TEKSTOR_PRIVATE_NETWORK";

inline bool inside() { return qEnvironmentVariable(kMarker) == QLatin1String("1"); }

// Runs a program inside the namespace with a bounded wait; true on exit code 0.
inline bool run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 10000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QStringList unshareArgs()
{
    QStringList args{QStringLiteral("--net"), QStringLiteral("--mount")};
    if (::geteuid() != 0)
        args << QStringLiteral("--map-root-user");
    return args;
}

// Inside: loopback up and a private /run. False (with why) when that fails.
inline bool prepare(QString* why)
{
    QString out;
    if (!run(QStringLiteral("ip"),
             {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, &out)) {
        *why = QStringLiteral("ip link set lo up: ") + out;
        return false;
    }
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        *why = QStringLiteral("cannot mount a tmpfs over /run");
        return false;
    }
    return true;
}

// Outside: the current test again, in a namespace made by `unshare` with `unshareArguments`, with
// `marker` set in its environment. Returns the inner result as a test failure or a skip.
inline void rerunCurrentTestUnder(const QStringList& unshareArguments, const char* marker, const char* where)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QString probe;
    if (!run(QStringLiteral("unshare"), QStringList(unshareArguments) << QStringLiteral("true"), &probe)) {
        GTEST_SKIP() << "no " << where << " here: " << probe.toStdString();
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"),
                QStringList(unshareArguments)
                    << QStringLiteral("--") << QFile::symLinkTarget(QStringLiteral("/proc/self/exe")) << filter);
    ASSERT_TRUE(child.waitForStarted(10000));
    if (!child.waitForFinished(280000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the test in the " << where << " did not finish";
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the test failed in the " << where << " (its output is above)";
}

// Outside: the current test again, inside.
inline void rerunCurrentTest() { rerunCurrentTestUnder(unshareArgs(), kMarker, "private network namespace"); }

} // namespace PrivateNetwork

#define TEKSTOR_IN_PRIVATE_NETWORK()                                                                                   \
    do {                                                                                                               \
        if (!PrivateNetwork::inside()) {                                                                               \
            PrivateNetwork::rerunCurrentTest();                                                                        \
            return;                                                                                                    \
        }                                                                                                              \
        QString whyNot_;                                                                                               \
        ASSERT_TRUE(PrivateNetwork::prepare(&whyNot_)) << whyNot_.toStdString();                                       \
    } while (0)
