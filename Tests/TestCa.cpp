/*
 * Makes a short-lived certificate authority and server certificates by running the openssl
 * program, then loads the results into Qt's types. make() leaves the CA's key and certificate in a
 * folder, and issue() signs with those files, so the folder must last as long as certificates are
 * issued. A Leaf turns its certificate and key into a server configuration. Failure comes back as
 * an empty optional.
 */
#include "TestCa.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace {
// Failing to start, running past 60 seconds, crashing and a non-zero exit all count as failure.
// Channels are merged so that openssl's own complaint ends up in the error text; error may be
// null.
bool runOpenssl(const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error
                = QStringLiteral("openssl %1: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// An unreadable file gives no bytes, which the callers then notice as a missing certificate or a
// null key.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Used for the CA and the leaves alike. The -nodes option leaves the key unencrypted, as no
// passphrase is supplied anywhere here. issue() loads the key as EC, so another key type must be
// changed there too.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
} // namespace

QSslConfiguration TestCa::Leaf::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The server does not ask its clients for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

std::optional<TestCa> TestCa::make(const QString& folder, const QString& commonName, QString* error)
{
    QDir().mkpath(folder);
    TestCa ca;
    ca.folder_ = folder;
    // With -x509, req writes a self-signed certificate instead of a signing request. CA:TRUE and
    // keyCertSign below are what let verifiers accept it as an issuer.
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509")};
    arguments << kEcKey
              << QStringList{QStringLiteral("-keyout"), folder + QStringLiteral("/ca.key"),
                             QStringLiteral("-out"),    ca.certificatePath(),
                             QStringLiteral("-days"),   QStringLiteral("2"),
                             QStringLiteral("-subj"),   QStringLiteral("/CN=") + commonName,
                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                             QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    if (!runOpenssl(arguments, error))
        return std::nullopt;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(readAll(ca.certificatePath()), QSsl::Pem);
    if (certificates.isEmpty()) {
        if (error)
            *error = QStringLiteral("no CA certificate in %1").arg(ca.certificatePath());
        return std::nullopt;
    }
    ca.certificate_ = certificates.first();
    return ca;
}

std::optional<TestCa::Leaf> TestCa::issue(const QString& hostName, QString* error) const
{
    // The random suffix keeps files apart when one host gets several certificates, as in
    // localhost-1a2b3c4d.key. The host name becomes part of a path, the subject and the extension
    // list, so it must be a plain DNS name.
    const QString base = folder_ + QStringLiteral("/") + hostName + QStringLiteral("-")
        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString keyPath = base + QStringLiteral(".key");
    const QString requestPath = base + QStringLiteral(".csr");
    const QString leafPath = base + QStringLiteral(".pem");
    const QString extensionsPath = base + QStringLiteral(".ext");
    {
        // The inner scope closes the file, flushing it before openssl reads it.
        QFile extensions(extensionsPath);
        if (!extensions.open(QIODevice::WriteOnly))
            return std::nullopt;
        extensions.write(QStringLiteral("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%1,IP:127.0.0.1\n")
                             .arg(hostName)
                             .toUtf8());
    }
    QStringList request{QStringLiteral("req")};
    request << kEcKey << QStringList{QStringLiteral("-keyout"), keyPath,
                                     QStringLiteral("-out"),    requestPath,
                                     QStringLiteral("-subj"),   QStringLiteral("/CN=") + hostName};
    // The extensions are passed at signing because the request does not carry them.
    // -CAcreateserial makes the serial file if the folder has none yet.
    const QStringList sign{QStringLiteral("x509"),
                           QStringLiteral("-req"),
                           QStringLiteral("-in"),
                           requestPath,
                           QStringLiteral("-CA"),
                           certificatePath(),
                           QStringLiteral("-CAkey"),
                           folder_ + QStringLiteral("/ca.key"),
                           QStringLiteral("-CAcreateserial"),
                           QStringLiteral("-out"),
                           leafPath,
                           QStringLiteral("-days"),
                           QStringLiteral("2"),
                           QStringLiteral("-extfile"),
                           extensionsPath};
    // The order matters: the first command writes the key and the request, and the second signs
    // that request.
    if (!runOpenssl(request, error) || !runOpenssl(sign, error))
        return std::nullopt;
    Leaf leaf;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(readAll(leafPath), QSsl::Pem);
    leaf.key = QSslKey(readAll(keyPath), QSsl::Ec, QSsl::Pem);
    if (certificates.isEmpty() || leaf.key.isNull()) {
        if (error)
            *error = QStringLiteral("no certificate or key in %1").arg(base);
        return std::nullopt;
    }
    leaf.certificate = certificates.first();
    return leaf;
}
