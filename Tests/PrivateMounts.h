#pragma once
// Runs one test in a private mount namespace, where it may put a small tmpfs over a folder (a
// full disk) or make a folder read-only, without touching the machine's own mounts.
//
//     TEST(Suite, Name)
//     {
//         TEKSTOR_IN_PRIVATE_MOUNTS();   // the rest runs in the private namespace
//         ASSERT_TRUE(PrivateMounts::tmpfs(folder, 64 * 1024, &why)) << why.toStdString();
//         ...
//     }
//
// The test process starts itself again under `unshare --mount` (plus --map-root-user when not
// root) with a filter for this one test and waits for it; programs the body starts live in the
// same namespace. When namespaces cannot be made here the test is skipped with the reason.
#include "PrivateNetwork.h"

#include <QDir>

#include <sys/mount.h>

namespace PrivateMounts {

inline const char* const kMarker = "TEKSTOR_PRIVATE_MOUNTS";

inline bool inside() { return qEnvironmentVariable(kMarker) == QLatin1String("1"); }

inline QStringList unshareArgs()
{
    QStringList args{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0)
        args << QStringLiteral("--map-root-user");
    return args;
}

// A tmpfs of `bytes` over `dir` (made if missing).
inline bool tmpfs(const QString& dir, qint64 bytes, QString* why)
{
    QDir().mkpath(dir);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs over ") + dir;
        return false;
    }
    return true;
}

// `dir` and what it holds stay readable but nothing, root included, can change them.
inline bool readOnly(const QString& dir, QString* why)
{
    const QByteArray native = QFile::encodeName(dir);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        *why = QStringLiteral("cannot make read-only: ") + dir;
        return false;
    }
    return true;
}

// Outside: the current test again, inside.
inline void rerunCurrentTest()
{
    PrivateNetwork::rerunCurrentTestUnder(unshareArgs(), kMarker, "private mount namespace");
}

} // namespace PrivateMounts

#define TEKSTOR_IN_PRIVATE_MOUNTS()                                                                                    \
    do {                                                                                                               \
        if (!PrivateMounts::inside()) {                                                                                \
            PrivateMounts::rerunCurrentTest();                                                                         \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)
