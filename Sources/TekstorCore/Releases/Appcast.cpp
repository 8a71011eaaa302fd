/*
 * Turns the bytes of an update feed into an Appcast value and back, and builds the exact text its
 * signature covers. fromJson() gives up at the first check that fails, so a caller gets a complete
 * value or none. For the signature it checks only the encoding and the length; matching it against
 * signedMessage() is a separate step.
 */
#include "Releases/Appcast.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {
// A JSON number that is a whole number a double holds exactly.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    constexpr double kExact = 9007199254740992.0; // 2^53
    // 96 and 96.0 pass, 96.5 does not. Past 2^53 neighbouring whole numbers share one double, so
    // the test for a whole number would no longer prove anything.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > kExact)
        return std::nullopt;
    return v.toInteger();
}

bool isHexDigest(const QString& s)
{
    if (s.size() != 64)
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges, because QChar::isDigit() would also let digits of other scripts
        // through.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}
} // namespace

std::optional<Appcast> Appcast::fromJson(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QStringLiteral("version"));
    const QJsonValue zip = o.value(QStringLiteral("zip"));
    const QJsonValue sha = o.value(QStringLiteral("sha256"));
    const QJsonValue signature = o.value(QStringLiteral("signature"));
    const std::optional<qint64> build = wholeNumber(o.value(QStringLiteral("build")));
    // An absent key reads as an undefined value, which isString() refuses, so missing and wrongly
    // typed keys end here alike.
    if (!version.isString() || !zip.isString() || !sha.isString() || !signature.isString() || !build)
        return std::nullopt;
    Appcast feed;
    feed.version = version.toString();
    feed.build = *build;
    feed.zip = zip.toString();
    feed.sha256 = sha.toString();
    if (!isHexDigest(feed.sha256))
        return std::nullopt;
    // Without the abort flag the decoder would skip illegal characters. A character outside
    // Latin-1 arrives as "?", which is illegal too.
    const auto decoded = QByteArray::fromBase64Encoding(signature.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return std::nullopt;
    feed.signature = decoded.decoded;
    // contains() tells absent notes, which leave the optional empty, from "notes": null, which is
    // refused.
    if (o.contains(QStringLiteral("notes"))) {
        const QJsonValue notes = o.value(QStringLiteral("notes"));
        if (!notes.isString())
            return std::nullopt;
        feed.notes = notes.toString();
    }
    return feed;
}

QJsonObject Appcast::toJson() const
{
    QJsonObject o{{QStringLiteral("version"), version},
                  {QStringLiteral("build"), build},
                  {QStringLiteral("zip"), zip},
                  {QStringLiteral("sha256"), sha256},
                  {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
    if (notes)
        o.insert(QStringLiteral("notes"), *notes);
    return o;
}

QByteArray Appcast::signedMessage() const { return signedMessage(build, version, sha256); }

QByteArray Appcast::signedMessage(qint64 build, const QString& version, const QString& sha256)
{
    // Version and digest go in through one arg() call, so a version that itself contains "%4" is
    // not expanded. The digest keeps its letter case, since a signature covers exact bytes.
    return QStringLiteral("tekstor-update-v1\nid=%1\nbuild=%2\nversion=%3\nsha256=%4\n")
        .arg(kProductId)
        .arg(build)
        .arg(version, sha256)
        .toUtf8();
}
