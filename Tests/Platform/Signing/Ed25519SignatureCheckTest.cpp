/*
 * Signs a short update text with a test key and expects the checker, which is built from the
 * public key alone, to accept that exact pair and turn down altered ones. The checker is then
 * given a key and signature made by the openssl program, so both must agree on the raw key and
 * signature bytes. File hashing is tested on its own, against fixed SHA-256 values and Qt's own
 * hash.
 */
#include "Platform/Ed25519TestKey.h"
#include "Signing/Ed25519SignatureCheck.h"
#include "Signing/FileDigest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

TEST(Ed25519SignatureCheck, AcceptsOnlyTheKeysOwnSignatureOfTheExactMessage)
{
    const Ed25519TestKey key;
    const Ed25519TestKey other;
    ASSERT_TRUE(key.valid() && other.valid());
    const auto check = Ed25519SignatureCheck::fromBase64(key.publicBase64());
    // A refused key gives an empty result, so the test has to stop here before check is
    // dereferenced.
    ASSERT_TRUE(check);
    const QByteArray message = "tekstor-update-v1\nid=pl.brevik.tekstor\nbuild=97\n";
    const QByteArray signature = key.sign(message);
    // Ed25519 signatures are 64 bytes long, which makes index 10 below valid and left(63) exactly
    // one byte short.
    ASSERT_EQ(signature.size(), 64);

    QByteArray flipped = signature;
    // XOR always changes the byte, whereas writing a fixed value could happen to match what was
    // there.
    flipped[10] = char(flipped[10] ^ 0x01);
    struct Case {
        const char* what;
        QByteArray message;
        QByteArray signature;
        bool valid;
    };
    const Case cases[] = {
        {"good", message, signature, true},
        {"message changed", message + "x", signature, false},
        {"one bit of the signature", message, flipped, false},
        {"another key", message, other.sign(message), false},
        {"cut short", message, signature.left(63), false},
        {"empty", message, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check->verify(c.message, c.signature), c.valid) << c.what;
}

TEST(Ed25519SignatureCheck, RefusesWhatIsNotAKey)
{
    const Ed25519TestKey key;
    EXPECT_TRUE(Ed25519SignatureCheck::fromRawKey(key.publicRaw()));
    EXPECT_FALSE(Ed25519SignatureCheck::fromBase64(""));
    EXPECT_FALSE(Ed25519SignatureCheck::fromBase64("nie*base64"));
    // This is sound base64 but decodes to 31 bytes, one short of a key; the last case is one byte
    // too long at 33.
    EXPECT_FALSE(Ed25519SignatureCheck::fromBase64(QByteArray(31, 'k').toBase64()));
    EXPECT_FALSE(Ed25519SignatureCheck::fromRawKey(key.publicRaw() + "!"));
}

TEST(Ed25519SignatureCheck, TakesWhatTheOpensslToolMakes)
{
    // The maker signs feeds with the command-line tool, as the README says.
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem");
    const QString message = dir.filePath("message");
    const QString signature = dir.filePath("signature");
    const QByteArray text = "tekstor-update-v1\nid=pl.brevik.tekstor\nbuild=97\nversion=3.25\nsha256=00\n";
    TestSupport::writeFile(message, text);
    const auto run = [](const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start("openssl", args);
        // The exit code means something only after a normal exit, so a crash is ruled out first. A
        // program that cannot be started fails in waitForFinished.
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        return ok;
    };
    ASSERT_TRUE(run({"genpkey", "-algorithm", "ED25519", "-out", key}));
    // With -rawin the tool takes the message itself as input, not a digest made beforehand.
    ASSERT_TRUE(run({"pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", message, "-out", signature}));
    QByteArray der;
    ASSERT_TRUE(run({"pkey", "-in", key, "-pubout", "-outform", "DER"}, &der));
    // The DER form of an Ed25519 public key is a short header followed by the 32 key bytes, so the
    // tail is the raw key.
    const auto check = Ed25519SignatureCheck::fromBase64(der.right(32).toBase64());
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->verify(text, TestSupport::readFile(signature)));
    EXPECT_FALSE(check->verify(text + "x", TestSupport::readFile(signature)));
}

TEST(FileDigest, Sha256OfFiles)
{
    QTemporaryDir dir;
    const QString abc = dir.filePath("abc");
    const QString empty = dir.filePath("empty");
    const QString big = dir.filePath("big");
    TestSupport::writeFile(abc, "abc");
    TestSupport::writeFile(empty, "");
    // More than one read of the digest's buffer.
    TestSupport::writeFile(big, QByteArray(3 * 1024 * 1024 + 5, 'a'));
    EXPECT_EQ(FileDigest::sha256Hex(abc), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(FileDigest::sha256Hex(empty),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(FileDigest::sha256Hex(big),
              QCryptographicHash::hash(QByteArray(3 * 1024 * 1024 + 5, 'a'), QCryptographicHash::Sha256).toHex());
    // A file that is not there must give no digest, which differs from the digest of an empty file
    // above.
    EXPECT_FALSE(FileDigest::sha256Hex(dir.filePath("missing")));
}
