/*
 * Wraps an OpenSSL Ed25519 public key and verifies detached signatures with it. Both factories end
 * in fromRawKey(), the base64 one merely decoding first, so an object is built only around a key
 * OpenSSL accepted. Each verify() call makes its own digest context and leaves no state behind for
 * the next.
 */
#include "Signing/Ed25519SignatureCheck.h"

#include <openssl/evp.h>

namespace {
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;
} // namespace

void Ed25519SignatureCheck::KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Ed25519SignatureCheck::Ed25519SignatureCheck(std::unique_ptr<EVP_PKEY, KeyFree> key)
    : key_(std::move(key))
{
}

std::unique_ptr<Ed25519SignatureCheck> Ed25519SignatureCheck::fromRawKey(const QByteArray& raw)
{
    if (raw.size() != kKeyBytes)
        return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.constData()), size_t(raw.size())));
    if (!key)
        return nullptr;
    return std::unique_ptr<Ed25519SignatureCheck>(new Ed25519SignatureCheck(std::move(key)));
}

std::unique_ptr<Ed25519SignatureCheck> Ed25519SignatureCheck::fromBase64(const QByteArray& base64)
{
    // Trimmed first because strict decoding rejects characters outside the alphabet, and a
    // trailing newline would be one.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return nullptr;
    return fromRawKey(decoded.decoded);
}

bool Ed25519SignatureCheck::verify(const QByteArray& message, const QByteArray& signature) const
{
    if (signature.size() != kSignatureBytes)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself (no separate digest), in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may return a negative value on error, which a plain truth
    // test would take for success.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
        == 1;
}
