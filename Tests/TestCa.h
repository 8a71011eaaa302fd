#pragma once
// A certificate authority made at test time with the openssl command-line tool, and server
// certificates it signs, so TLS clients can be tested with verification on against a server in
// the test process. Keys are small EC keys; everything lives in the folder given.
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

class TestCa {
public:
    struct Leaf {
        QSslCertificate certificate;
        QSslKey key;
        // A server configuration presenting this certificate (no client certificates asked).
        QSslConfiguration serverConfiguration() const;
    };

    // A new authority named `commonName` in `folder`; none (with `error` set) when openssl fails.
    static std::optional<TestCa> make(const QString& folder,
                                      const QString& commonName = QStringLiteral("Tekstor Test CA"),
                                      QString* error = nullptr);

    // A server certificate for `hostName` (also valid for 127.0.0.1), signed by this authority.
    std::optional<Leaf> issue(const QString& hostName = QStringLiteral("localhost"), QString* error = nullptr) const;

    const QSslCertificate& certificate() const { return certificate_; }
    QString certificatePath() const { return folder_ + QStringLiteral("/ca.pem"); }

private:
    QString folder_;
    QSslCertificate certificate_;
};
