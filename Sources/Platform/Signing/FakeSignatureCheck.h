#pragma once
// A signature check for tests: accepts exactly the (message, signature) pairs it was told to.
#include "Signing/SignatureCheck.h"

#include <QList>
#include <QPair>

class FakeSignatureCheck : public SignatureCheck {
public:
    bool verify(const QByteArray& message, const QByteArray& signature) const override
    {
        checked << message;
        return acceptAll || accepted.contains(qMakePair(message, signature));
    }
    void accept(const QByteArray& message, const QByteArray& signature) { accepted << qMakePair(message, signature); }

    bool acceptAll = false;
    QList<QPair<QByteArray, QByteArray>> accepted;
    mutable QList<QByteArray> checked;
};
