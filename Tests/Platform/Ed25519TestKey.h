/*
 * Makes a fresh Ed25519 key pair in memory and hands out its public half and signatures as raw
 * bytes, so a test can sign data and give the checking code the matching key. Failures show as an
 * invalid key or an empty array, never as an exception from OpenSSL.
 */
#pragma once
// An Ed25519 key pair made at test time (OpenSSL), to sign what the program checks.
#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

class Ed25519TestKey {
public:
    Ed25519TestKey()
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    {
    }
    bool valid() const { return bool(key_); }

    // The raw 32 bytes of the public half.
    QByteArray publicRaw() const
    {
        QByteArray raw(32, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        // `length` goes in as the buffer's size and comes back as the bytes written.
        if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
            return {};
        raw.resize(qsizetype(length));
        return raw;
    }
    QByteArray publicBase64() const { return publicRaw().toBase64(); }

    // The 64-byte signature of `message`.
    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, Qt::Uninitialized);
        size_t length = size_t(signature.size());
        // The digest stays null because Ed25519 hashes internally; it also needs the one-shot
        // EVP_DigestSign, not update and final calls.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1
            || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
                != 1)
            return {};
        signature.resize(qsizetype(length));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};
