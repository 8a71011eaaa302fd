#pragma once
// Checks that a message was signed by the one key this check trusts (the maker's update key).
//
// Threads: any; verify() does not block beyond the arithmetic.
#include <QByteArray>

class SignatureCheck {
public:
    virtual ~SignatureCheck() = default;
    // True only when `signature` is a valid signature of exactly `message` by the trusted key.
    virtual bool verify(const QByteArray& message, const QByteArray& signature) const = 0;
};
