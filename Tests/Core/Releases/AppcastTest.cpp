/*
 * Checks the reading of a JSON update feed and the exact text that goes with its signature. The
 * table starts from one good feed and changes it, so a refusal can be traced to the altered field.
 * One bad field makes the whole feed unreadable; only the notes may be absent, and unknown keys
 * are ignored.
 */
#include "Releases/Appcast.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kSha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// 64 raw bytes. The feed carries them as base64, and the reader is expected to hand back the
// decoded bytes.
const QByteArray kSignature(64, '\x07');

QJsonObject goodFeed()
{
    return QJsonObject{{"version", "3.25"},
                       {"build", 97},
                       {"zip", "https://aktualizacje.example/tekstor/Tekstor-3.25.zip"},
                       {"sha256", kSha},
                       {"signature", QString::fromLatin1(kSignature.toBase64())},
                       {"notes", "Poprawki."}};
}

QByteArray bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Takes the object by value, so the caller's feed stays as it was and calls can be nested to
// change two keys. An undefined value removes the key.
QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}
} // namespace

TEST(Appcast, ReadsAGoodFeed)
{
    const auto feed = Appcast::fromJson(bytes(goodFeed()));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->version, QStringLiteral("3.25"));
    EXPECT_EQ(feed->build, 97);
    EXPECT_EQ(feed->zip, QStringLiteral("https://aktualizacje.example/tekstor/Tekstor-3.25.zip"));
    EXPECT_EQ(feed->sha256, kSha);
    EXPECT_EQ(feed->signature, kSignature);
    EXPECT_EQ(feed->notes, QStringLiteral("Poprawki."));
    // Written back, it reads the same.
    const auto again = Appcast::fromJson(bytes(feed->toJson()));
    ASSERT_TRUE(again);
    // Compares JSON objects rather than bytes, so the order of keys plays no part.
    EXPECT_EQ(again->toJson(), feed->toJson());
}

TEST(Appcast, FeedTable)
{
    struct Case {
        const char* what;
        QByteArray body;
        bool readable;
        // Tells absent notes (nullopt) from notes that are present but empty. Not looked at in
        // rows that must be refused.
        std::optional<QString> notes;
    };
    const QJsonObject good = goodFeed();
    // Near misses differ in one respect: 63 signature bytes are valid base64 but one byte short,
    // and 63 digits plus "g" have the right length but one character that is not hex. The build
    // must be a JSON number, whole and small enough to be held exactly, so "97", 97.5 and 1e300
    // are all refused.
    const Case cases[] = {
        {"notes absent", bytes(with(good, "notes", QJsonValue::Undefined)), true, std::nullopt},
        {"notes empty", bytes(with(good, "notes", "")), true, QString()},
        {"unknown keys", bytes(with(with(good, "extra", QJsonArray{1, 2}), "minOS", "12")), true, "Poprawki."},
        {"build as a string", bytes(with(good, "build", "97")), false, {}},
        {"build with a fraction", bytes(with(good, "build", 97.5)), false, {}},
        {"build beyond exact", bytes(with(good, "build", 1e300)), false, {}},
        {"no build", bytes(with(good, "build", QJsonValue::Undefined)), false, {}},
        {"no zip", bytes(with(good, "zip", QJsonValue::Undefined)), false, {}},
        {"zip a number", bytes(with(good, "zip", 5)), false, {}},
        {"no version", bytes(with(good, "version", QJsonValue::Undefined)), false, {}},
        {"notes a number", bytes(with(good, "notes", 3)), false, {}},
        {"no signature", bytes(with(good, "signature", QJsonValue::Undefined)), false, {}},
        {"signature not base64", bytes(with(good, "signature", "!!nie-base64!!")), false, {}},
        {"signature too short", bytes(with(good, "signature", QString::fromLatin1(QByteArray(63, 'x').toBase64()))),
         false, {}},
        {"no sha256", bytes(with(good, "sha256", QJsonValue::Undefined)), false, {}},
        {"sha256 too short", bytes(with(good, "sha256", kSha.left(63))), false, {}},
        {"sha256 not hex", bytes(with(good, "sha256", kSha.left(63) + "g")), false, {}},
        {"sha256 upper case", bytes(with(good, "sha256", kSha.toUpper())), true, "Poprawki."},
        {"an array", "[1, 2]", false, {}},
        {"not JSON", "<html>503</html>", false, {}},
        {"empty", "", false, {}},
    };
    for (const Case& c : cases) {
        const auto feed = Appcast::fromJson(c.body);
        EXPECT_EQ(bool(feed), c.readable) << c.what;
        // A wrong outcome has already been reported above; this guard keeps an empty result from
        // being dereferenced, and the remaining rows still run.
        if (feed && c.readable)
            EXPECT_EQ(feed->notes, c.notes) << c.what;
    }
}

// The version is written as UTF-8. It may itself contain "%1", which a later round of placeholder
// filling would replace.
TEST(Appcast, SignedMessageNamesProductBuildVersionAndDigest)
{
    // A signature holds for exact bytes, so the order of the lines, the lower-case digest and the
    // final newline are all part of the format.
    EXPECT_EQ(Appcast::signedMessage(97, QStringLiteral("3.25"), kSha),
              QByteArray("tekstor-update-v1\nid=pl.brevik.tekstor\nbuild=97\nversion=3.25\nsha256=") + kSha.toLatin1()
                  + "\n");
    // Placeholders in the version stay as written.
    EXPECT_TRUE(Appcast::signedMessage(1, QStringLiteral("%1 żółw"), kSha).contains("version=%1 \xc5\xbc\xc3\xb3\xc5\x82w\n"));
}
