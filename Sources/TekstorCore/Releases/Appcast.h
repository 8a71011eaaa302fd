#pragma once
// The update feed: one JSON object naming the newest release and its zip archive, signed by the
// maker. Reading it is strict: a missing required key or a value of another JSON type makes the
// whole document unreadable; other keys are ignored.
//
//   "version"   string, shown to the user and named in the staging folder
//   "build"     whole number, compared with the running build
//   "zip"       string, the https address of the archive
//   "sha256"    64 hexadecimal digits, the archive's SHA-256
//   "signature" base64 of the 64-byte Ed25519 signature of signedMessage()
//   "notes"     string, optional, shown in the confirmation
//
// The signature covers what decides what gets installed (product, build, version and the
// archive's digest); the archive's address and the notes are not signed, the digest pins the
// archive wherever it comes from.
//
// Threads: any (plain values).
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

struct Appcast {
    // The product every feed, archive and install folder names.
    static inline const QString kProductId = QStringLiteral("pl.brevik.tekstor");

    QString version;
    qint64 build = 0;
    QString zip;
    QString sha256;       // as written in the feed (either case)
    QByteArray signature; // the raw 64 bytes
    std::optional<QString> notes;

    // None when `body` is not such a record.
    static std::optional<Appcast> fromJson(const QByteArray& body);
    // The record as JSON with the same keys ("notes" only when present).
    QJsonObject toJson() const;

    // "tekstor-update-v1\nid=<id>\nbuild=<b>\nversion=<v>\nsha256=<hex>\n", in UTF-8.
    QByteArray signedMessage() const;
    static QByteArray signedMessage(qint64 build, const QString& version, const QString& sha256);
};
