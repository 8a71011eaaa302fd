#pragma once
// Small secrets of this installation (the relay's room key), kept apart from the settings so they
// never travel with a copied settings file and are never written in clear where others can read
// them. Names are short plain words ([A-Za-z0-9_-], at most 64 characters); anything else is
// refused. Main thread; calls touch the disk and may block briefly.
#include <QString>

#include <optional>

class CredentialStore {
public:
    // Why a call failed: a Polish sentence for the user and an English detail for the log.
    struct Failure {
        QString message;
        QString detail;
    };
    // The stored secret, none when nothing is stored under the name, or why it could not be read
    // (then the secret is none as well, and the stored one must not be replaced on a guess).
    struct Lookup {
        std::optional<QString> secret;
        std::optional<Failure> failure;
    };

    virtual ~CredentialStore() = default;
    virtual Lookup read(const QString& name) const = 0;
    // Stores or replaces the secret; none on success.
    virtual std::optional<Failure> write(const QString& name, const QString& secret) = 0;

    static bool validName(const QString& name);
};
