/*
 * Creates scripts and converts them to and from the notebook's JSON form. fromJson() puts keys it
 * does not know into `extra`, and toJson() starts from `extra`, so the two must agree on which
 * four keys are known. The time stays a plain number on that way; only updatedAt() makes a
 * calendar date of it.
 */
#include "Script/ScriptDoc.h"

#include <QJsonValue>

#include <cmath>

ScriptDoc ScriptDoc::make(const QString& title, const QString& body)
{
    return ScriptDoc{QUuid::createUuid(), title, body, nowSeconds(), {}};
}

QDateTime ScriptDoc::referenceDate() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

// Whole milliseconds are the finest step here, and moments before 2001 give negative numbers.
double ScriptDoc::referenceSeconds(const QDateTime& moment) { return double(referenceDate().msecsTo(moment)) / 1000.0; }

double ScriptDoc::nowSeconds() { return referenceSeconds(QDateTime::currentDateTimeUtc()); }

QDateTime ScriptDoc::updatedAt() const
{
    // Beyond a few million years a file's number names no real moment.
    if (!std::isfinite(updated) || std::fabs(updated) > 1e14)
        return {};
    // The limit above keeps the product within 1e17, far inside 64 bits. Rounding matters: 1.005 *
    // 1000.0 is slightly below 1005 as a double, and truncation would lose a millisecond.
    return referenceDate().addMSecs(qint64(std::llround(updated * 1000.0)));
}

QString ScriptDoc::uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> ScriptDoc::parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    // The shape is checked by hand because QUuid::fromString() also takes braces and answers bad
    // text with the null id, which here counts as a valid one.
    for (int i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    // Checked above, so a null result here is the all-zero id, which is a valid one.
    return QUuid::fromString(text);
}

QJsonObject ScriptDoc::toJson() const
{
    // The unknown keys go in first, so that the script's own fields win should `extra` hold one of
    // the same names.
    QJsonObject o = extra;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("body"), body);
    o.insert(QStringLiteral("updated"), updated);
    return o;
}

std::optional<ScriptDoc> ScriptDoc::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue title = o.value(QStringLiteral("title"));
    const QJsonValue body = o.value(QStringLiteral("body"));
    const QJsonValue updated = o.value(QStringLiteral("updated"));
    if (!id.isString() || !title.isString() || !body.isString() || !updated.isDouble())
        return std::nullopt;
    const std::optional<QUuid> uuid = parseUuid(id.toString());
    if (!uuid || !std::isfinite(updated.toDouble()))
        return std::nullopt;
    QJsonObject extra = o;
    // Leaves only foreign keys, so `extra` carries no stale second copy of a field that may be
    // edited later.
    for (const char* known : {"id", "title", "body", "updated"})
        extra.remove(QLatin1String(known));
    return ScriptDoc{*uuid, title.toString(), body.toString(), updated.toDouble(), std::move(extra)};
}
