#pragma once
// Unpacks one folder of an archive that came from outside (an update), refusing anything that
// could write beyond the destination or fill the disk. Every entry is checked before the first
// byte is written; an archive with one bad entry writes nothing.
//
// Threads: any; unpack() blocks while it reads and writes.
#include <QString>

#include <optional>

class ArchiveUnpacker {
public:
    struct Limits {
        qint64 maxEntries = 20000;
        qint64 maxTotalBytes = qint64(2) << 30; // unpacked, all entries together
        // Unpacked size over packed size, of the whole archive and of every entry of at least
        // `ratioFloorBytes` (small files of zeros pack far better than this, harmlessly).
        double maxRatio = 200;
        qint64 ratioFloorBytes = qint64(1) << 20;
    };

    struct Failure {
        QString message; // for the user (Polish)
        QString detail;  // for the log (English, may name an entry)
    };

    virtual ~ArchiveUnpacker() = default;

    // Unpacks the entries under "<top>/" of the archive at `archive` into `destination` (an
    // existing, empty folder of the caller's), so they land in destination/<top>/…; entries
    // outside that folder are left out. Nothing is written when the archive holds none.
    virtual std::optional<Failure> unpack(const QString& archive, const QString& destination,
                                          const QString& top) const = 0;
};
