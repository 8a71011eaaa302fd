/*
 * Resolves the base folders from environment variables, with no caching. The three home-based
 * folders share one helper that only builds a path string, while the runtime folder's fallback is
 * also created on disk.
 */
#include "Base/XdgPaths.h"

#include <QDir>

#include <unistd.h>

namespace {
QString fromEnv(const char* name, const QString& fallbackUnderHome)
{
    const QString v = qEnvironmentVariable(name);
    // The XDG rules ignore relative paths.
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return QDir::cleanPath(v);
    // Joined by plain concatenation, so the fallback must start with a slash: "/.config" with home
    // "/home/x" gives "/home/x/.config".
    return QDir::homePath() + fallbackUnderHome;
}
} // namespace

namespace XdgPaths {
QString configHome() { return fromEnv("XDG_CONFIG_HOME", QStringLiteral("/.config")); }
QString dataHome() { return fromEnv("XDG_DATA_HOME", QStringLiteral("/.local/share")); }
QString stateHome() { return fromEnv("XDG_STATE_HOME", QStringLiteral("/.local/state")); }
QString runtimeDir()
{
    const QString v = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return QDir::cleanPath(v);
    const QString dir = QStringLiteral("/tmp/tekstor-%1").arg(getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}
} // namespace XdgPaths
