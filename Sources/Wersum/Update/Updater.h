#pragma once
// "Sprawdź aktualizacje…": reads the signed update feed, compares its build with the running one,
// asks, downloads the zip archive, checks it against the signed digest, unpacks it beside the
// install folder, checks the new copy's manifest, puts it in place of the old one and starts it,
// then quits in order. There is no automatic check; the menu command is the only way in.
//
// Every step talks to the user through the alerts and logs its outcome. The running copy stays
// untouched until the new one is complete and checked, and comes back when the new one cannot be
// started.
//
// Threads: main thread only; the digest and the unpacking run on a worker of the updater's own
// and report back to the main thread.
#include "Update/InstallFolder.h"
#include "Update/UpdateTransport.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

class ArchiveUnpacker;
class Clock;
class QTemporaryDir;
class SignatureCheck;
class UpdateAlerts;
struct Appcast;

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFeedMaxBytes = 64 * 1024;
    static constexpr qint64 kArchiveMaxBytes = qint64(512) << 20;

    struct Backends {
        Clock* clock = nullptr;
        std::unique_ptr<UpdateTransport> transport;
        // Null when this build trusts no key: then no feed is readable.
        std::unique_ptr<SignatureCheck> signature;
        std::unique_ptr<ArchiveUnpacker> unpacker;
        std::unique_ptr<UpdateAlerts> alerts;
        // A take is being recorded now.
        std::function<bool()> recording;
        // Starts a program detached with these arguments (no shell); false when it did not start.
        std::function<bool(const QString& program, const QStringList& arguments)> launch;
        // The program's orderly quit.
        std::function<void()> quit;
    };
    struct Running {
        qint64 build = 0;
        QString version;        // appVersion()
        QString supportAddress; // named in the failure alert
        qint64 pid = 0;
        InstallFolder::Places places;
    };

    Updater(Backends backends, Running running, QObject* parent = nullptr);
    ~Updater() override;

    // The menu command: starts a check unless one is under way (then does nothing).
    void checkInteractive();
    // A check started from the menu has not ended yet.
    bool busy() const { return busy_; }

private:
    struct Staged;
    struct Error {
        QString description; // Polish; logged after "UPDATE fail: " and shown after "Szczegóły: "
        QString detail;      // English, logged when not empty
    };

    // Off the main thread: the digest, the unpacking and the new copy's manifest, all before
    // anything the user has is touched.
    static std::shared_ptr<Staged> stage(const QString& archive, const Appcast& feed, const QString& destination,
                                         const ArchiveUnpacker& unpacker);
    void onFeed(UpdateTransport::Reply reply);
    void unreadable();
    void install(const QUrl& zip, const Appcast& feed);
    void onDownloaded(const Appcast& feed, const QString& destination, UpdateTransport::Reply reply);
    void onStaged(const Appcast& feed, const QString& destination, const std::shared_ptr<Staged>& staged);
    void fail(const Error& error, bool changed = false);
    void finish();
    void removeWorkFolders();

    Backends b_;
    Running running_;
    bool busy_ = false;
    // The private folder the archive is downloaded into, and the staging folder beside the
    // destination; both go when the attempt ends, unless the old copy waits in the staging folder
    // for the new one to remove it.
    std::unique_ptr<QTemporaryDir> download_;
    QString staging_;
    QThreadPool worker_;
};
