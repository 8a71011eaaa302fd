#pragma once
// What the updater's tests share: a scripted transport, alerts that record and answer, and
// install folders made on disk.
#include "TestSupport.h"
#include "Update/InstallFolder.h"
#include "Update/UpdateAlerts.h"
#include "Update/UpdateTransport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>

#include <ostream>

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{";
    for (const QString& s : list)
        *os << " \"" << s.toStdString() << "\"";
    *os << " }";
}

// Answers each request from its table (by URL without the query), a moment later as a real one
// would; a URL it does not know fails.
class FakeUpdateTransport : public UpdateTransport {
public:
    struct Answer {
        std::optional<Failure> failure;
        QByteArray body;
    };
    void fetch(const QUrl& url, qint64 maxBytes, std::function<void(Reply)> done) override
    {
        requests << url;
        answer(url, maxBytes, {}, std::move(done));
    }
    void download(const QUrl& url, const QString& path, qint64 maxBytes, std::function<void(Reply)> done) override
    {
        requests << url;
        answer(url, maxBytes, path, std::move(done));
    }
    // Runs just before a download's answer (a take starting meanwhile, say).
    std::function<void()> beforeDownloadAnswer;

    QMap<QString, Answer> answers;
    QList<QUrl> requests;

private:
    void answer(const QUrl& url, qint64 maxBytes, const QString& path, std::function<void(Reply)> done)
    {
        QUrl bare = url;
        bare.setQuery(QString());
        Answer a = answers.value(bare.toString(),
                                 Answer{Failure{QStringLiteral("połączenie nie wyszło"), QStringLiteral("unknown")}, {}});
        if (!a.failure && a.body.size() > maxBytes)
            a = Answer{Failure{QStringLiteral("plik jest za duży"), {}}, {}};
        QTimer::singleShot(0, [this, a, path, done = std::move(done)] {
            if (!path.isEmpty()) {
                if (beforeDownloadAnswer)
                    beforeDownloadAnswer();
                if (!a.failure)
                    TestSupport::writeFile(path, a.body);
            }
            done(Reply{a.failure, path.isEmpty() ? a.body : QByteArray()});
        });
    }
};

// Records every alert; answers a confirmation with `install`, or holds it when `hold` is set.
class FakeUpdateAlerts : public UpdateAlerts {
public:
    struct Shown {
        QString message;
        QString informative;
        bool asked = false;
    };
    void alert(const QString& message, const QString& informative, std::function<void()> done) override
    {
        shown.push_back({message, informative, false});
        done();
    }
    void confirm(const QString& message, const QString& informative, std::function<void(bool)> answer) override
    {
        shown.push_back({message, informative, true});
        if (hold)
            held = std::move(answer);
        else
            answer(install);
    }
    // The messages only, in order.
    QStringList messages() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.message;
        return out;
    }

    bool install = true;
    bool hold = false;
    std::function<void(bool)> held;
    std::vector<Shown> shown;
};

namespace UpdateFixtures {
inline QByteArray manifest(qint64 build, const QString& version, const QString& id = QStringLiteral("pl.brevik.tekstor"))
{
    return QJsonDocument(QJsonObject{{"id", id}, {"build", build}, {"version", version}}).toJson();
}

// An install folder: the manifest and an executable bin/tekstor with `program` in it.
inline void makeInstallFolder(const QString& folder, qint64 build, const QString& version,
                              const QByteArray& program = "#!/bin/sh\nexit 0\n")
{
    QDir().mkpath(folder + QStringLiteral("/bin"));
    TestSupport::writeFile(folder + QLatin1Char('/') + InstallFolder::kManifestName, manifest(build, version));
    const QString path = folder + QLatin1Char('/') + InstallFolder::kProgram;
    TestSupport::writeFile(path, program);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
}

// The names in a folder, hidden ones included, in code-point order.
inline QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort(Qt::CaseSensitive);
    return names;
}
} // namespace UpdateFixtures
