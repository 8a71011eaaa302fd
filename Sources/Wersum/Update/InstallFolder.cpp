/*
 * Decides which folder an update may replace and clears what earlier updates left beside it. A
 * folder is recognised by its manifest: Manifest::read parses it, isInstallFolder compares the id,
 * and destination() uses that to refuse a foreign folder. Staging folders share one name start,
 * which stagingPrefix writes and removeStaleStaging searches for.
 */
#include "Update/InstallFolder.h"

#include "Base/Grapheme.h"
#include "Releases/Appcast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <unistd.h>

namespace InstallFolder {

namespace {
constexpr qint64 kManifestMaxBytes = 64 * 1024;
const QString kStagingStart = QStringLiteral(".tekstor-update-");

// Adding, renaming or removing entries in a folder takes both the write and the search permission.
bool systemWritable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0; }

// cleanPath drops a trailing slash; without it the parent of "/opt/Tekstor/" would come out as
// "/opt/Tekstor" instead of "/opt".
QString parentOf(const QString& folder) { return QFileInfo(QDir::cleanPath(folder)).absolutePath(); }

} // namespace

std::optional<Manifest> Manifest::read(const QString& folder)
{
    QFile file(folder + QLatin1Char('/') + kManifestName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kManifestMaxBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kManifestMaxBytes));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue build = o.value(QStringLiteral("build"));
    const QJsonValue version = o.value(QStringLiteral("version"));
    // JSON numbers are doubles, exact for whole numbers up to 2^53. So 12 is accepted, while 12.5
    // or anything larger makes the whole manifest invalid.
    if (!id.isString() || !version.isString() || !build.isDouble() || build.toDouble() != std::floor(build.toDouble())
        || std::fabs(build.toDouble()) > 9007199254740992.0)
        return std::nullopt;
    return Manifest{id.toString(), build.toInteger(), version.toString()};
}

Places Places::ofThisProgram()
{
    Places p;
    // For a program in /x/bin this gives /x.
    p.running = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    p.system = QStringLiteral("/opt/Tekstor");
    p.user = QDir::homePath() + QStringLiteral("/.local/opt/Tekstor");
    return p;
}

bool isInstallFolder(const QString& folder)
{
    const auto manifest = Manifest::read(folder);
    return manifest && manifest->id == Appcast::kProductId;
}

std::optional<QString> destination(const Places& places, QString* why)
{
    const auto writable = [&](const QString& folder) {
        return places.writable ? places.writable(folder) : systemWritable(folder);
    };
    // A folder that can be renamed away (it and its parent writable), or made where it is missing.
    const auto replaceableOrMakeable = [&](const QString& folder) {
        const QFileInfo info(folder);
        // A missing folder needs only a writable parent, an existing one must be writable itself
        // too.
        if (!info.exists())
            return QFileInfo(parentOf(folder)).isDir() && writable(parentOf(folder));
        return info.isDir() && writable(folder) && writable(parentOf(folder));
    };
    // The running folder is accepted without a manifest check; the other two places are checked if
    // they already exist.
    QString chosen;
    if (QFileInfo(places.running).isDir() && writable(places.running) && writable(parentOf(places.running)))
        chosen = places.running;
    else if (replaceableOrMakeable(places.system))
        chosen = places.system;
    else {
        // A failure to make the parent shows when the staging folder cannot be made there.
        QDir().mkpath(parentOf(places.user));
        chosen = places.user;
    }
    // Never put an update in the place of a folder that is not a Tekstor install.
    if (QFileInfo(chosen).exists() && chosen != places.running && !isInstallFolder(chosen)) {
        if (why)
            *why = QStringLiteral("w %1 jest coś innego niż Tekstor").arg(chosen);
        return std::nullopt;
    }
    return chosen;
}

QString cleanedVersion(const QString& version)
{
    // Character by character as the user sees them: "é" written as e plus an accent is one "_".
    QString out;
    for (const QString& c : Grapheme::clusters(version)) {
        // A cluster longer than one UTF-16 unit becomes 0, which matches no allowed character.
        // "2.0 beta/1" gives "2.0_beta_1".
        const char16_t u = c.size() == 1 ? c.at(0).unicode() : 0;
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-' || u == '_';
        out += keep ? c : QStringLiteral("_");
    }
    return out;
}

// Cleaning leaves no slash, so the name stays a single folder.
QString stagingPrefix(const QString& version) { return kStagingStart + cleanedVersion(version) + QLatin1Char('-'); }

QStringList removeStaleStaging(const QString& installFolder)
{
    QStringList removed;
    const QDir parent(parentOf(installFolder));
    // Hidden is needed because the names start with a dot; the pattern matches staging of every
    // version.
    const QFileInfoList found = parent.entryInfoList({kStagingStart + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : found) {
        // Folders of another user are left alone, even where the parent is shared.
        if (info.isSymLink() || info.ownerId() != ::geteuid())
            continue;
        // Only complete removals are listed; a folder that could not be fully deleted is found
        // again next time.
        if (QDir(info.absoluteFilePath()).removeRecursively())
            removed << info.absoluteFilePath();
    }
    return removed;
}

} // namespace InstallFolder
