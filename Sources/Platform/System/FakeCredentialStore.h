#pragma once
// A credential store in memory for tests: holds what was written, counts the writes and can be
// told to fail its reads or writes.
#include "System/CredentialStore.h"

#include <QHash>

class FakeCredentialStore : public CredentialStore {
public:
    Lookup read(const QString& name) const override
    {
        if (failReads)
            return {std::nullopt,
                    Failure{QStringLiteral("Nie udało się odczytać klucza."), QStringLiteral("fake read failure")}};
        const auto it = secrets.find(name);
        if (it == secrets.end())
            return {};
        return {*it, std::nullopt};
    }
    std::optional<Failure> write(const QString& name, const QString& secret) override
    {
        ++writes;
        if (failWrites)
            return Failure{QStringLiteral("Nie udało się zapisać klucza."), QStringLiteral("fake write failure")};
        secrets.insert(name, secret);
        return std::nullopt;
    }

    QHash<QString, QString> secrets;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
};
