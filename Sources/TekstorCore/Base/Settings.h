#pragma once
// The user's stored settings: typed values under short keys, kept in
// $XDG_CONFIG_HOME/Tekstor/settings.json (rewritten atomically on every change) or, for tests,
// in memory only. A stored value of another type than the one asked for reads as absent, so
// every reader falls back to its own default.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

class Settings : public QObject {
    Q_OBJECT
public:
    // In memory only (tests).
    explicit Settings(QObject* parent = nullptr);
    // Backed by a JSON file. Only a regular file of at most kMaxFileBytes is read; anything else
    // there (unreadable, not JSON, a pipe, a device) is set aside and the settings start empty,
    // or, when it cannot be moved, this run keeps its settings in memory and never writes it.
    explicit Settings(const QString& filePath, QObject* parent = nullptr);

    // The process-wide settings the app uses; created file-backed on first use unless a test
    // installed its own with setShared().
    static Settings& shared();
    static void setShared(Settings* settings); // not owned; nullptr restores the default
    static QString defaultFilePath();
    static constexpr qint64 kMaxFileBytes = 16 << 20;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;    // whole JSON numbers only
    std::optional<double> doubleValue(const QString& key) const; // finite JSON numbers
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QJsonValue> jsonValue(const QString& key) const; // any stored value

    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback) const { return stringValue(key).value_or(fallback); }

    bool contains(const QString& key) const { return values_.contains(key); }
    void setValue(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setInt(const QString& key, qint64 v) { setValue(key, double(v)); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
    void setString(const QString& key, const QString& v) { setValue(key, v); }
    void remove(const QString& key);

    QString filePath() const { return filePath_; }
    // False while writes to the file fail (each run of failures is logged once, with the reason).
    bool lastWriteOk() const { return lastWriteOk_; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    void load();
    void save();

    QString filePath_;
    QJsonObject values_;
    bool lastWriteOk_ = true;
};
