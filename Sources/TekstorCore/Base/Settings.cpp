/*
 * Keeps the settings as one JSON object in memory, with the file as its copy on disk. The file is
 * read once, during construction; after that getters answer from `values_`, and each change
 * updates `values_`, rewrites the whole file and then emits `changed`. An empty `filePath_` is the
 * mark of memory-only operation, and `save` does nothing under it. No lock guards this state.
 */
#include "Base/Settings.h"

#include "Base/PlainFile.h"
#include "Base/SyncLog.h"
#include "Base/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

namespace {
Settings* g_override = nullptr;
}

Settings::Settings(QObject* parent)
    : QObject(parent)
{
}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent)
    , filePath_(filePath)
{
    load();
}

QString Settings::defaultFilePath() { return XdgPaths::configHome() + QStringLiteral("/Tekstor/settings.json"); }

Settings& Settings::shared()
{
    // Checked on every call, so an override takes effect at once, but references handed out
    // earlier still point to the previous object.
    if (g_override)
        return *g_override;
    // Never deleted, so it stays usable during static destruction.
    static Settings* s = new Settings(defaultFilePath());
    return *s;
}

void Settings::setShared(Settings* settings) { g_override = settings; }

std::optional<bool> Settings::boolValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Settings::intValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    // JSON has a single number type: a stored 25.0 reads as 25, while 25.5 or "25" reads as
    // absent.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2^53: beyond it a double no longer holds every whole number.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<double> Settings::doubleValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Settings::stringValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonValue> Settings::jsonValue(const QString& key) const
{
    // `value()` gives Undefined for a missing key; a stored null is present and is returned as a
    // value.
    if (!values_.contains(key))
        return std::nullopt;
    return values_.value(key);
}

void Settings::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    // Memory first, signal last: a slot that reads the key back sees the new value, even when the
    // write failed.
    values_.insert(key, value);
    save();
    Q_EMIT changed(key);
}

void Settings::remove(const QString& key)
{
    // Saves and signals even when the key was not there.
    values_.remove(key);
    save();
    Q_EMIT changed(key);
}

void Settings::load()
{
    const PlainFile::ReadResult file = PlainFile::read(filePath_, kMaxFileBytes);
    // The path is kept, so the first change creates the file.
    if (file.status == PlainFile::ReadResult::Status::NoFile)
        return;
    QString reason = file.reason;
    if (file.status == PlainFile::ReadResult::Status::Read) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &err);
        if (err.error == QJsonParseError::NoError && doc.isObject()) {
            values_ = doc.object();
            return;
        }
        reason = err.error != QJsonParseError::NoError
            ? QStringLiteral("not JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset)
            : QStringLiteral("not a JSON object");
    }
    // Keep the user's file: set it aside before anything can overwrite it.
    QString why;
    // On success `filePath_` still names the old place, and the next save starts a new file there.
    const std::optional<QString> aside = PlainFile::setAside(
        filePath_, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), &why);
    if (aside) {
        SyncLog::log(QStringLiteral("SETTINGS unreadable file set aside as %1: %2")
                         .arg(SyncLog::sanitized(*aside), SyncLog::sanitized(reason)));
    } else {
        // Never overwrite what could not be read: this run keeps its settings in memory.
        SyncLog::log(QStringLiteral("SETTINGS unreadable file %1 (%2) could not be set aside (%3); "
                                    "this run keeps its settings in memory")
                         .arg(SyncLog::sanitized(filePath_), SyncLog::sanitized(reason), why));
        // From here on `save` returns early and `filePath()` reports an empty path.
        filePath_.clear();
    }
}

void Settings::save()
{
    if (filePath_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    const std::optional<PlainFile::WriteError> error
        = PlainFile::writeAtomically(filePath_, QJsonDocument(values_).toJson(QJsonDocument::Indented));
    // One line per run of failures: a control dragged across a full disk writes on every step.
    if (error && lastWriteOk_)
        SyncLog::log(QStringLiteral("SETTINGS write failed: %1").arg(SyncLog::sanitized(error->detail)));
    else if (!error && !lastWriteOk_)
        SyncLog::log(QStringLiteral("SETTINGS written again"));
    // Updated after the checks above, which need the previous outcome: fail, fail, success logs
    // one failure and one recovery.
    lastWriteOk_ = !error;
}
