#pragma once
// Reading and writing the user's small files (settings, the notebook) with the system's own
// reasons for every failure, which QFile and QSaveFile often report as "Unknown error".
//
// Reading opens only a regular file of bounded size: a pipe, a device or a link to one in its
// place would block the start or never end. Writing is atomic: the bytes go to a new file beside
// the target, are synced and renamed over it, so a crash leaves the old file or the new one.
// Callable from any thread; every call blocks on the disk.
#include <QByteArray>
#include <QString>

#include <optional>

namespace PlainFile {

struct ReadResult {
    enum class Status {
        Read,       // `bytes` holds the whole file
        NoFile,     // nothing there (a dangling link counts as something)
        NotRegular, // a folder, pipe, socket or device, or a link to one
        TooLarge,   // more than the cap
        Failed,     // the system refused (permissions, I/O error)
    };
    Status status = Status::NoFile;
    QByteArray bytes;
    // English, for the log: what is there or what the system said, e.g.
    // "a named pipe (FIFO)", "Permission denied (EACCES)".
    QString reason;
};

ReadResult read(const QString& path, qint64 maxBytes);

struct WriteError {
    int code = 0;   // the errno value
    QString detail; // English, for the log: the step, the folder and the system's reason
};

// Replaces `path` with `bytes` atomically. A link is followed: its target is replaced and the
// link stays. An existing file keeps its permissions. None on success.
std::optional<WriteError> writeAtomically(const QString& path, const QByteArray& bytes);

// Moves whatever is at `path` (file, folder, pipe, the link itself) to a new name beside it:
// "<base>.unreadable-<stamp>[-n].<suffix>", never replacing anything. The new path, or none
// (with the reason) when it cannot be moved.
std::optional<QString> setAside(const QString& path, const QString& stamp, QString* reason = nullptr);

// The system's text for an errno value with its name, in English whatever the locale:
// "No space left on device (ENOSPC)".
QString errnoText(int code);

} // namespace PlainFile
