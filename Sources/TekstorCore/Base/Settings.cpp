#include "Base/Settings.h"

#include "Base/SyncLog.h"
#include "Base/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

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
    if (g_override)
        return *g_override;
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
    values_.insert(key, value);
    save();
    Q_EMIT changed(key);
}

void Settings::remove(const QString& key)
{
    values_.remove(key);
    save();
    Q_EMIT changed(key);
}

void Settings::load()
{
    QFile f(filePath_);
    if (!f.exists())
        return;
    if (f.open(QIODevice::ReadOnly)) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error == QJsonParseError::NoError && doc.isObject()) {
            values_ = doc.object();
            return;
        }
    }
    // Keep the user's file: set it aside before anything can overwrite it.
    const QString aside = filePath_ + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    f.close();
    if (QFile::rename(filePath_, aside))
        SyncLog::log(QStringLiteral("SETTINGS unreadable file set aside as %1").arg(aside));
    else {
        // Never overwrite what could not be read: this run keeps its settings in memory.
        SyncLog::log(QStringLiteral("SETTINGS unreadable file %1 could not be set aside").arg(filePath_));
        filePath_.clear();
    }
}

void Settings::save()
{
    if (filePath_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile f(filePath_);
    const bool written = f.open(QIODevice::WriteOnly)
        && f.write(QJsonDocument(values_).toJson(QJsonDocument::Indented)) >= 0 && f.commit();
    if (!written)
        SyncLog::log(QStringLiteral("SETTINGS write failed: %1").arg(f.errorString()));
}
