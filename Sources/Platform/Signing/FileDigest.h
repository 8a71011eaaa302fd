#pragma once
// The SHA-256 of a file, read in large pieces (OpenSSL's digest, which uses the processor's SHA
// instructions where it has them).
//
// Threads: any; blocks while it reads the file.
#include <QByteArray>
#include <QString>

#include <optional>

namespace FileDigest {
// Lower-case hexadecimal; none when the file cannot be read to its end.
std::optional<QByteArray> sha256Hex(const QString& path);
} // namespace FileDigest
