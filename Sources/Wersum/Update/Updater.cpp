/*
 * Runs one update attempt as a chain of callbacks: the feed's reply, the user's answer, the
 * download's reply and the worker's result each start the next step. busy_ is set at the start and
 * cleared in finish(), which the closing alerts call, so a second attempt cannot begin while a
 * dialog of the first is open. download_ and staging_ name the current attempt's folders and are
 * changed on the main thread; stage() gets its inputs as arguments and hands back a Staged. After
 * a successful launch the chain ends in quit, and busy_ stays set.
 */
#include "Update/Updater.h"

#include "App/CommandLine.h"
#include "Archive/ArchiveUnpacker.h"
#include "Base/Clock.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Releases/Appcast.h"
#include "Signing/FileDigest.h"
#include "Signing/SignatureCheck.h"
#include "System/FolderSwap.h"
#include "Update/UpdateAlerts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// What the worker hands to the main thread. `folder` is filled in before unpacking starts, so it
// can be set together with `error`; `incoming` is fit for use only when `error` is empty.
struct Updater::Staged {
    std::optional<Error> error;
    QString folder;   // the staging folder, once made
    QString incoming; // folder/Tekstor: the new copy
};

namespace {
const QString kArchiveName = QStringLiteral("Tekstor.zip");

// "/opt/Tekstor" gives "/opt". A path ending in a slash would give the folder itself, so pass it
// without one.
QString parentOf(const QString& folder) { return QFileInfo(folder).absolutePath(); }
} // namespace

Updater::Updater(Backends backends, Running running, QObject* parent)
    : QObject(parent)
    , b_(std::move(backends))
    , running_(std::move(running))
{
    // One thread is enough: busy_ admits one attempt at a time, and an attempt queues one job.
    worker_.setMaxThreadCount(1);
}

Updater::~Updater()
{
    // The job uses a raw pointer to the unpacker in b_ and posts its result to this object, so it
    // has to end before either is destroyed.
    worker_.waitForDone();
    removeWorkFolders();
}

void Updater::checkInteractive()
{
    if (busy_)
        return;
    busy_ = true;
    const QString feed = SettingsKeys::updateFeedURL.read();
    const qint64 seconds = b_.clock->currentDateTime().toSecsSinceEpoch();
    // The seconds make the address change from check to check, so a cache keyed by address does
    // not answer with an older feed: at second 1700000000 it ends in "?cb=1700000000". Strict
    // parsing rejects a malformed address instead of repairing it; the plain feed address is tried
    // then.
    QUrl url(feed + QStringLiteral("?cb=") + QString::number(seconds), QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl(feed, QUrl::StrictMode);
    b_.transport->fetch(url, kFeedMaxBytes, [this](UpdateTransport::Reply reply) { onFeed(std::move(reply)); });
}

// The signature is checked before the build, version, notes or archive address are used. After
// that the attempt ends in an alert (nothing newer, or a recording under way) or goes on to the
// question.
void Updater::onFeed(UpdateTransport::Reply reply)
{
    if (reply.failure) {
        unreadable();
        return;
    }
    const std::optional<Appcast> feed = Appcast::fromJson(reply.body);
    // A feed the maker did not sign offers nothing.
    if (!feed || !b_.signature || !b_.signature->verify(feed->signedMessage(), feed->signature)) {
        unreadable();
        return;
    }
    const qint64 build = running_.build;
    SyncLog::log(QStringLiteral("UPDATE check: mam build %1, serwer ma %2 (v%3)")
                     .arg(build)
                     .arg(feed->build)
                     .arg(SyncLog::sanitized(feed->version)));
    // Only the build number decides, not the version text. With build 120 running, a feed with 120
    // or 119 stops here and 121 goes on, so a signed but older feed cannot bring back an old
    // program.
    if (feed->build <= build) {
        b_.alerts->alert(QStringLiteral("Masz najnowszą wersję"),
                         QStringLiteral("Tekstor %1 (build %2) jest aktualny.").arg(running_.version).arg(build),
                         [this] { finish(); });
        return;
    }
    // An unset `recording` function counts as no recording. onStaged() asks again, because the
    // download takes time.
    if (b_.recording && b_.recording()) {
        b_.alerts->alert(QStringLiteral("Trwa nagrywanie"), QStringLiteral("Zakończ nagrywanie i spróbuj ponownie."),
                         [this] { finish(); });
        return;
    }
    QString text;
    if (feed->notes)
        text = *feed->notes + QStringLiteral("\n\n");
    text += QStringLiteral("Zainstalować teraz? Apka podmieni się i uruchomi ponownie.");
    // The lambda takes its own copy of the feed: the local one is gone by the time the user
    // answers.
    b_.alerts->confirm(QStringLiteral("Dostępna wersja ") + feed->version, text, [this, f = *feed](bool install) {
        if (!install) {
            finish();
            return;
        }
        const QUrl zip(f.zip, QUrl::StrictMode);
        if (!zip.isValid()) {
            finish();
            return;
        }
        this->install(zip, f);
    });
}

// The shared ending for a failed transfer, a feed that cannot be parsed, a missing signature
// checker and a signature that does not match. The user sees the same text for all four.
void Updater::unreadable()
{
    b_.alerts->alert(QStringLiteral("Nie mogę sprawdzić aktualizacji"),
                     QStringLiteral("Serwer aktualizacji nie odpowiada. Sprawdź internet i spróbuj ponownie."),
                     [this] { finish(); });
}

// Checks the local conditions first, so nothing is downloaded when this copy cannot be replaced.
// The destination is settled once here and handed through the later steps, so staging and swapping
// work on the same path.
void Updater::install(const QUrl& zip, const Appcast& feed)
{
    const QString running = running_.places.running;
    if (!InstallFolder::isInstallFolder(running)) {
        fail({QStringLiteral("ten Tekstor nie działa z folderu instalacji, więc nie może sam się podmienić (%1)")
                  .arg(running),
              QStringLiteral("no %1 of %2 in %3").arg(InstallFolder::kManifestName, Appcast::kProductId, running)});
        return;
    }
    QString why;
    const std::optional<QString> destination = InstallFolder::destination(running_.places, &why);
    if (!destination) {
        fail({why, {}});
        return;
    }
    // A private folder of our own, never a fixed name in the shared temporary folder.
    download_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tekstor-update-XXXXXX"));
    if (!download_->isValid()) {
        fail({QStringLiteral("nie mogę utworzyć folderu na pobieranie"), download_->errorString()});
        return;
    }
    // download_ must stay set until the archive has been read, since resetting it deletes the
    // folder. The cap is 512 << 20, that is 536,870,912 bytes.
    b_.transport->download(zip, download_->filePath(kArchiveName), kArchiveMaxBytes,
                           [this, feed, d = *destination](UpdateTransport::Reply reply) {
                               onDownloaded(feed, d, std::move(reply));
                           });
}

void Updater::onDownloaded(const Appcast& feed, const QString& destination, UpdateTransport::Reply reply)
{
    if (reply.failure) {
        fail({reply.failure->message, reply.failure->detail});
        return;
    }
    const QString archive = download_->filePath(kArchiveName);
    const ArchiveUnpacker* unpacker = b_.unpacker.get();
    worker_.start([this, archive, feed, destination, unpacker] {
        std::shared_ptr<Staged> staged = stage(archive, feed, destination, *unpacker);
        // The queued call runs onStaged() in the thread this object lives in, so the swap, the
        // alerts and the changes to members stay off the worker.
        QMetaObject::invokeMethod(
            this, [this, feed, destination, staged] { onStaged(feed, destination, staged); }, Qt::QueuedConnection);
    });
}

void Updater::onStaged(const Appcast& feed, const QString& destination, const std::shared_ptr<Staged>& staged)
{
    // Taken over before the error is looked at, so that fail() also removes a half-filled folder.
    // It is empty when stage() stopped before making one.
    staging_ = staged->folder;
    if (staged->error) {
        fail(*staged->error);
        return;
    }
    // A take may have started while the archive came in: nothing is replaced under it.
    if (b_.recording && b_.recording()) {
        SyncLog::log(QStringLiteral("UPDATE wstrzymana: trwa nagrywanie"));
        removeWorkFolders();
        b_.alerts->alert(QStringLiteral("Trwa nagrywanie"), QStringLiteral("Zakończ nagrywanie i spróbuj ponownie."),
                         [this] { finish(); });
        return;
    }
    // An existing destination trades places with the new copy, which leaves the old one at
    // staged->incoming; a free name just takes the new copy. The undo below needs the same flag to
    // pick the matching reverse step.
    const bool replacing = QFileInfo(destination).exists();
    const std::optional<QString> swapped = replacing ? FolderSwap::exchange(staged->incoming, destination)
                                                     : FolderSwap::move(staged->incoming, destination);
    if (swapped) {
        fail({QStringLiteral("nie udało się podmienić folderu %1").arg(destination), *swapped});
        return;
    }
    SyncLog::log(QStringLiteral("UPDATE zainstalowana v%1 w %2, restart").arg(SyncLog::sanitized(feed.version), destination));
    const QString program = destination + QLatin1Char('/') + InstallFolder::kProgram;
    // This process is still running at this point and passes on its own pid. It quits only after
    // the launch has succeeded, so a failed start can still be undone and reported.
    if (!b_.launch(program, {CommandLine::kAfterUpdate, QString::number(running_.pid)})) {
        // The new copy does not start: the old one goes back, so the user keeps a working program.
        const std::optional<QString> back = replacing ? FolderSwap::exchange(staged->incoming, destination)
                                                      : FolderSwap::move(destination, staged->incoming);
        QString detail = QStringLiteral("%1 did not start").arg(program);
        if (back)
            detail += QStringLiteral("; the old copy could not be put back: ") + *back;
        // `back` holds an error only when the undo failed. The new copy is then still in place,
        // and fail() must keep the staging folder; after a good undo that folder holds just the
        // rejected new copy and is deleted.
        fail({QStringLiteral("nie udało się uruchomić nowej wersji"), detail}, bool(back));
        return;
    }
    // The old copy (when there was one) waits in the staging folder; the new copy removes it.
    download_.reset();
    // After a plain move the staging folder has nothing left to keep, so it goes now.
    if (!replacing)
        removeWorkFolders();
    // Forgetting the path keeps the destructor from deleting the old copy left there by an
    // exchange.
    staging_.clear();
    if (b_.quit)
        b_.quit();
}

// `changed` means the new copy is still at the destination, which picks the text and the fate of
// the staging folder. The description is both logged and shown; the detail goes to the log alone.
void Updater::fail(const Error& error, bool changed)
{
    if (!error.detail.isEmpty())
        SyncLog::log(QStringLiteral("UPDATE szczegóły: ") + SyncLog::sanitized(error.detail));
    SyncLog::log(QStringLiteral("UPDATE fail: ") + SyncLog::sanitized(error.description));
    const QString details = QStringLiteral("\n\nSzczegóły: ") + error.description;
    QString text;
    if (changed) {
        // The staging folder may hold the only old copy: it stays for the next start to clear.
        staging_.clear();
        text = QStringLiteral("Nowa wersja jest już zainstalowana, ale nie udało się jej uruchomić. Uruchom Tekstor "
                              "ponownie.")
            + details;
    } else {
        text = QStringLiteral("Tekstor został bez zmian, możesz pracować dalej. Spróbuj ponownie za chwilę albo napisz "
                              "na %1.")
                   .arg(running_.supportAddress)
            + details;
    }
    // When `changed` is set, staging_ is already empty and only the download folder goes.
    removeWorkFolders();
    b_.alerts->alert(QStringLiteral("Aktualizacja się nie udała"), text, [this] { finish(); });
}

// The end of each attempt that does not lead to quitting. An ending that skipped it would leave
// busy_ set, and the menu command would do nothing from then on.
void Updater::finish()
{
    removeWorkFolders();
    busy_ = false;
}

// Can be called repeatedly, as fail() and then finish() do: both members are empty after the first
// call. The test for an empty path matters, because QDir takes an empty path as the current
// directory.
void Updater::removeWorkFolders()
{
    download_.reset();
    if (!staging_.isEmpty())
        QDir(staging_).removeRecursively();
    staging_.clear();
}

// Runs the checks in order and stops at the first that fails, returning the same Staged with
// `error` set. Being static, it cannot touch the updater's members from the worker thread.
std::shared_ptr<Updater::Staged> Updater::stage(const QString& archive, const Appcast& feed,
                                                const QString& destination, const ArchiveUnpacker& unpacker)
{
    auto staged = std::make_shared<Updater::Staged>();
    auto refuse = [&](const QString& description, const QString& detail) {
        staged->error = Error{description, detail};
        return staged;
    };
    const std::optional<QByteArray> digest = FileDigest::sha256Hex(archive);
    if (!digest)
        return refuse(QStringLiteral("nie mogę odczytać pobranego archiwum"), QStringLiteral("cannot read ") + archive);
    // Compared before unpacking, so an archive that does not match the signed sum is not opened.
    // The feed may write its hex digits in capitals: "AB12" is compared as "ab12".
    if (QString::fromLatin1(*digest) != feed.sha256.toLower())
        return refuse(QStringLiteral("archiwum nie zgadza się z podpisaną sumą kontrolną"),
                      QStringLiteral("sha256 %1, the feed says %2").arg(QString::fromLatin1(*digest), feed.sha256));

    // Beside the destination, so the new copy moves in with a rename on the same file system.
    QTemporaryDir folder(parentOf(destination) + QLatin1Char('/') + InstallFolder::stagingPrefix(feed.version)
                         + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        return refuse(QStringLiteral("nie mogę utworzyć folderu roboczego obok %1").arg(destination),
                      folder.errorString());
    // The QTemporaryDir object ends with this function, and would take the folder along before
    // onStaged() could use it. From here on staged->folder is what leads to its removal.
    folder.setAutoRemove(false);
    staged->folder = folder.path();
    // The program's own two errors keep their numbers in the log.
    if (const auto failed = unpacker.unpack(archive, staged->folder, InstallFolder::kArchiveTop))
        return refuse(failed->message, QStringLiteral("Tekstor 10: ") + failed->detail);

    staged->incoming = staged->folder + QLatin1Char('/') + InstallFolder::kArchiveTop;
    const QFileInfo top(staged->incoming);
    // isDir() follows links, so a link to some folder would pass it; the second test refuses that.
    if (!top.isDir() || top.isSymLink())
        return refuse(QStringLiteral("w archiwum nie ma folderu Tekstor"),
                      QStringLiteral("Tekstor 11: no folder %1 at the archive's top").arg(InstallFolder::kArchiveTop));
    const auto manifest = InstallFolder::Manifest::read(staged->incoming);
    if (!manifest)
        return refuse(QStringLiteral("nowa wersja nie ma poprawnego pliku %1").arg(InstallFolder::kManifestName), {});
    if (manifest->id != Appcast::kProductId)
        return refuse(QStringLiteral("archiwum zawiera inny program niż Tekstor"),
                      QStringLiteral("manifest id %1").arg(manifest->id));
    // Both must match exactly: an archive with build 120 under a feed announcing 121 is refused,
    // even when the version text is the same.
    if (manifest->build != feed.build || manifest->version != feed.version)
        return refuse(QStringLiteral("nowa wersja nie zgadza się z zapowiedzianą"),
                      QStringLiteral("manifest says build %1 version %2, the feed build %3 version %4")
                          .arg(QString::number(manifest->build), manifest->version, QString::number(feed.build),
                               feed.version));
    // A regular file, not a link, that its owner may execute. Found here, a missing program leaves
    // the installed copy alone; found at launch, it would cost a swap and its undo.
    const QFileInfo program(staged->incoming + QLatin1Char('/') + InstallFolder::kProgram);
    if (!program.isFile() || program.isSymLink() || !(program.permissions() & QFileDevice::ExeOwner))
        return refuse(QStringLiteral("w nowej wersji brakuje programu %1").arg(InstallFolder::kProgram), {});
    return staged;
}
