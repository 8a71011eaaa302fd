#pragma once
// The credential store of this system: one file per secret in a folder of its own,
// $XDG_DATA_HOME/Tekstor/credentials. The folder is made 0700 and every file 0600 from the first
// byte (never wider, not even for a moment), and a secret is replaced atomically: a reader sees
// the old secret or the new one, never a part.
#include "System/CredentialStore.h"

class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(QString folder = defaultFolder());
    static QString defaultFolder();

    Lookup read(const QString& name) const override;
    std::optional<Failure> write(const QString& name, const QString& secret) override;

    QString folder() const { return folder_; }
    // Secrets are short; a longer file is not one of ours.
    static constexpr qint64 kMaxBytes = 4096;

private:
    std::optional<Failure> makeFolder() const;
    QString folder_;
};
