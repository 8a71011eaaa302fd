#pragma once
// An Ed25519 public key (OpenSSL EVP) and the check of detached signatures made with its private
// half.
#include "Signing/SignatureCheck.h"

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

class Ed25519SignatureCheck : public SignatureCheck {
public:
    // The key from its raw 32 bytes; null when they do not make an Ed25519 public key.
    static std::unique_ptr<Ed25519SignatureCheck> fromRawKey(const QByteArray& raw);
    // The key as base64 of its raw 32 bytes (how the build names it); null when that is not one.
    static std::unique_ptr<Ed25519SignatureCheck> fromBase64(const QByteArray& base64);

    bool verify(const QByteArray& message, const QByteArray& signature) const override;

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    explicit Ed25519SignatureCheck(std::unique_ptr<EVP_PKEY, KeyFree> key);
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};
