#pragma once
// One script of the notebook. A plain value: lists and selections refer to it by `id`.
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

struct ScriptDoc {
    QUuid id;
    QString title;
    QString body;
    // The creation moment, in seconds since 2001-01-01 00:00:00 UTC, exactly as the notebook file
    // holds it: kept as the number itself so that rewriting a file never rounds anyone's dates.
    double updated = 0.0;
    // Keys of the file this program does not know ("folder", "tags" of another installation or a
    // newer version), written back unchanged so a save here does not drop them.
    QJsonObject extra;

    // A new script: fresh random id, created now.
    static ScriptDoc make(const QString& title, const QString& body);

    // 2001-01-01 00:00:00 UTC, the epoch of `updated`.
    static QDateTime referenceDate();
    static double referenceSeconds(const QDateTime& moment);
    static double nowSeconds();
    QDateTime updatedAt() const; // invalid for a number no calendar can hold

    // The file form: {"id": upper-case canonical UUID, "title", "body", "updated": number}, plus `extra`.
    QJsonObject toJson() const;
    // Strict: all four keys with their JSON types and a canonical 36-character UUID (either case);
    // other keys are kept in `extra`. Anything else gives none.
    static std::optional<ScriptDoc> fromJson(const QJsonValue& value);
    // The 8-4-4-4-12 hexadecimal form only (no braces, no other lengths); none otherwise.
    static std::optional<QUuid> parseUuid(const QString& text);
    static QString uuidText(const QUuid& id); // upper case, no braces

    // Identity and content: the four fields, as everywhere a script is compared.
    friend bool operator==(const ScriptDoc& a, const ScriptDoc& b)
    {
        return a.id == b.id && a.title == b.title && a.body == b.body && a.updated == b.updated;
    }
};

inline size_t qHash(const ScriptDoc& doc, size_t seed = 0)
{
    return qHashMulti(seed, doc.id, doc.title, doc.body, doc.updated);
}
