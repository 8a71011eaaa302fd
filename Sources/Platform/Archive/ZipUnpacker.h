#pragma once
// The unpacker of zip archives, on libzip. Entry checks: a name is relative, made of non-empty
// components other than "." and "..", with no backslash and no NUL (libzip already hands a NUL
// over as a blank); no two entries share a path; an entry is a plain file or a folder (links,
// devices, fifos and sockets are refused); nothing is encrypted; the limits hold. Files are
// created O_EXCL|O_NOFOLLOW below a folder handle, mode 0755 when the archive gives any execute
// bit, else 0644; folders 0755.
#include "Archive/ArchiveUnpacker.h"

class ZipUnpacker : public ArchiveUnpacker {
public:
    explicit ZipUnpacker(Limits limits = {});
    std::optional<Failure> unpack(const QString& archive, const QString& destination,
                                  const QString& top) const override;

private:
    Limits limits_;
};
