#pragma once
// An unpacker for tests: writes the files it was given (path under the destination → bytes;
// those in a "bin" folder executable), or fails as told.
#include "Archive/ArchiveUnpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

class FakeArchiveUnpacker : public ArchiveUnpacker {
public:
    std::optional<Failure> unpack(const QString& archive, const QString& destination, const QString&) const override
    {
        calls << archive;
        if (failure)
            return failure;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = destination + QLatin1Char('/') + it.key();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return Failure{QStringLiteral("rozpakowanie nie wyszło"), QStringLiteral("fake: cannot write ") + path};
            f.write(it.value());
            f.close();
            if (it.key().contains(QStringLiteral("/bin/")))
                f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        }
        return std::nullopt;
    }

    // Relative to the destination, e.g. "Tekstor/bin/tekstor".
    QMap<QString, QByteArray> files;
    std::optional<Failure> failure;
    mutable QStringList calls;
};
