#pragma once
// Puts one folder in the place of another on the same file system, the way an update replaces
// an install folder: in one step where the file system can (renameat2 RENAME_EXCHANGE), else in
// renames that put everything back when one fails.
//
// Threads: any; blocks only on the renames.
#include <QString>

#include <optional>

namespace FolderSwap {
enum class Way { Exchange, Renames };

// `a` and `b` (both existing) trade places. None on success, else why not (English, naming the
// system's reason); on failure both are where they were, unless putting one back failed too,
// which the text says. `way` Renames skips the one-step exchange (file systems without it).
std::optional<QString> exchange(const QString& a, const QString& b, Way way = Way::Exchange);

// `from` moves to `to`, which must not exist.
std::optional<QString> move(const QString& from, const QString& to);
} // namespace FolderSwap
