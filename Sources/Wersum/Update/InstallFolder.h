#pragma once
// The self-contained folder Tekstor is installed in, the way the updater sees it: a folder with
// bin/tekstor and the manifest tekstor-install.json {"id", "build", "version"} (written by the
// CMake install into a prefix of its own, never into /usr). An update replaces the whole folder.
//
// Threads: any (file-system look-ups only).
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace InstallFolder {

inline const QString kManifestName = QStringLiteral("tekstor-install.json");
inline const QString kProgram = QStringLiteral("bin/tekstor");
// The folder at the top of an update archive.
inline const QString kArchiveTop = QStringLiteral("Tekstor");

struct Manifest {
    QString id;
    qint64 build = 0;
    QString version;
    // The manifest of `folder`; none when it is missing, too big or not such a record.
    static std::optional<Manifest> read(const QString& folder);
};

// Where the running copy is and where a new one may go, in the order of preference.
struct Places {
    QString running; // the folder holding this program's bin/
    QString system;  // "/opt/Tekstor"
    QString user;    // "~/.local/opt/Tekstor"
    // Whether the user may change a folder's entries; null: the system's answer (access(2)).
    std::function<bool(const QString& folder)> writable;
    // The places of this program (applicationDirPath()/..).
    static Places ofThisProgram();
};

// `folder` holds a manifest of this product.
bool isInstallFolder(const QString& folder);

// Where the new copy goes: the running folder when it and its parent are writable, else the
// system place when it can be made or replaced there, else the user's place (its parent made).
// None, with `why` in Polish, when the place found holds something other than a Tekstor install.
std::optional<QString> destination(const Places& places, QString* why);

// The version as one harmless path component: every character but an ASCII letter, a digit, ".",
// "-" and "_" becomes "_".
QString cleanedVersion(const QString& version);
// The start of a staging folder's name beside the destination: ".tekstor-update-<cleaned>-".
QString stagingPrefix(const QString& version);

// Removes the staging folders an earlier update left beside `installFolder` (the old copy an
// update set aside among them): own real folders only, links are not followed. Returns the paths
// removed.
QStringList removeStaleStaging(const QString& installFolder);

} // namespace InstallFolder
