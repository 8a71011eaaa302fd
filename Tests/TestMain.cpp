// Test entry point: a fresh HOME and XDG folders per process, an offscreen Qt application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace {
QString g_root;
pid_t g_rootOwner = 0;
// Registered before anything else, so it runs after every later exit handler (the log's own
// flush among them) and nothing recreates the folder once it is gone.
void removeRoot()
{
    // A forked child (death tests) exits through here too: only the process that made it removes it.
    if (!g_root.isEmpty() && getpid() == g_rootOwner && qEnvironmentVariableIsEmpty("TEKSTOR_KEEP_TEST_HOME"))
        QDir(g_root).removeRecursively();
}

bool isDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    }
    return false;
}

void makeFreshHome()
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tekstor-test-XXXXXX"));
    root.setAutoRemove(false);
    g_root = root.path();
    g_rootOwner = getpid();
    std::atexit(removeRoot);
    const QByteArray base = root.path().toUtf8();
    const QByteArray runtime = base + "/run";
    QDir().mkpath(QString::fromUtf8(runtime));
    QFile::setPermissions(QString::fromUtf8(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", base.constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace

int main(int argc, char** argv)
{
    // A re-executed death-test child keeps its parent's folders, as a forked one would.
    if (!isDeathTestChild(argc, argv))
        makeFreshHome();

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tekstor"));
    const int rc = RUN_ALL_TESTS();
    std::exit(rc); // the exit handlers run in order; main's locals would go first on a return
}
