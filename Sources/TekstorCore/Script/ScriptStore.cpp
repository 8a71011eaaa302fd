/*
 * Keeps an ordered list of scripts in memory with a selected id, and writes the whole list to one
 * JSON file. Construction reads that file once: a missing or empty list gives way to the welcome
 * script, while an unreadable file must first be moved aside, or saving stays blocked. Adding,
 * deleting and importing change the list and selection, then save, and only then emit, so
 * listeners see a finished state. Title and body edits emit but leave saving to the caller. The
 * selection is held by id, so prepending a script does not shift it.
 */
#include "Script/ScriptStore.h"

#include "Base/PlainFile.h"
#include "Base/SyncLog.h"
#include "Base/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

const QString ScriptStore::kWelcomeTitle = QStringLiteral("Zacznij tutaj");
const QString ScriptStore::kImportedTitle = QStringLiteral("Skrypt z generatora");
const QString ScriptStore::kWelcomeBody = QString::fromUtf16(
    u"Witaj w Tekstorze. Ten tekst jest jednocześnie instrukcją. Kliknij przycisk Prompter na dole i zacznij czytać na "
    u"głos dokładnie to, co widzisz.\n\n"
    u"Mówisz normalnie, a tekst przewija się sam, w tempie Twojej mowy. Bez myszki, bez klawiatury, bez pilota. Kiedy "
    u"zwolnisz, przewijanie zwolni. Kiedy przyspieszysz, tekst nadąży. Możesz powtórzyć zdanie albo zaimprowizować, "
    u"pozycja sama się dostroi.\n\n"
    u"Wszystko dzieje się lokalnie, na tym komputerze. Twój głos nigdzie nie wychodzi.\n\n"
    u"Zanim nagrasz pierwszy materiał, trzy rzeczy w panelu NAGRYWANIE po lewej: wybierz kamerę, wybierz mikrofon "
    u"(pasek obok pokazuje, czy Cię słychać) i sprawdź folder zapisu. Nadaj też skryptowi tytuł, bo z niego powstają "
    u"nazwy plików nagrań.\n\n"
    u"Skróty w trybie promptera: spacja startuje i zatrzymuje, litera D oznacza dubel podczas nagrania, litera M "
    u"włącza lustro. Rozmiar czcionki zmienisz suwakiem albo klawiszami Ctrl plus i Ctrl minus.\n\n"
    u"Masz lampy Elgato Key Light? Przycisk z żarówką sam ustawi jasność i barwę pod Twoją twarz. Chcesz prompter na "
    u"iPhonie? Włącz opcję iPhone w panelu i zeskanuj kod QR.\n\n"
    u"To tyle. Skasuj ten skrypt, napisz własny i nagrywaj.");

// Only builds the path; the folder itself is made by the constructor.
QString ScriptStore::defaultFilePath() { return XdgPaths::dataHome() + QStringLiteral("/Tekstor/scripts.json"); }

ScriptStore::ScriptStore(QObject* parent)
    : ScriptStore(defaultFilePath(), parent)
{
}

ScriptStore::ScriptStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , url_(filePath)
{
    // Already there is the usual case; a real failure shows up as a failed save later.
    QDir().mkpath(QFileInfo(url_).absolutePath());

    QString reason;
    // load() fills scripts_ only when it returns Scripts, so after the other three results the
    // list is still empty and the welcome script goes in below.
    const Loaded loaded = load(&reason);
    bool writeNow = loaded == Loaded::NoFile || loaded == Loaded::Empty;
    if (loaded == Loaded::Unreadable) {
        // The user's file is never replaced by a failed read: it goes aside first, and if it cannot,
        // nothing is written over it for the rest of this run.
        writeNow = setAside(reason);
        saveBlocked_ = !writeNow;
    }
    if (scripts_.isEmpty()) {
        scripts_.append(ScriptDoc::make(kWelcomeTitle, kWelcomeBody));
        selectedID_ = scripts_.first().id;
        // With a blocked file the welcome script lives in memory only, and lastSaveOk_ stays true
        // until a later save() reports the block.
        if (writeNow)
            save();
    }
    // The file holds no selection, so after a successful load the first script is picked here. No
    // signal is needed, as nothing can be connected during construction.
    selectFirstIfNeeded();
}

// Collects the scripts in a local list and moves it into scripts_ only once every element has
// parsed, so a failure midway leaves the member untouched. The reason is written for Unreadable
// alone.
ScriptStore::Loaded ScriptStore::load(QString* reason)
{
    // Only a regular file is read, and only up to the cap: a pipe or device there would block or never end.
    PlainFile::ReadResult file = PlainFile::read(url_, kMaxFileBytes);
    if (file.status == PlainFile::ReadResult::Status::NoFile)
        return Loaded::NoFile;
    if (file.status != PlainFile::ReadResult::Status::Read) {
        *reason = file.reason;
        return Loaded::Unreadable;
    }
    const QByteArray bytes = std::move(file.bytes);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("not JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset);
        return Loaded::Unreadable;
    }
    if (!doc.isArray()) {
        *reason = QStringLiteral("not a list of scripts");
        return Loaded::Unreadable;
    }
    const QJsonArray array = doc.array();
    QList<ScriptDoc> loaded;
    loaded.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        std::optional<ScriptDoc> doc = ScriptDoc::fromJson(array.at(i));
        if (!doc) {
            // One bad element spoils the whole file: a partial notebook saved back would lose the rest.
            *reason = QStringLiteral("element %1 is not a valid script").arg(i);
            return Loaded::Unreadable;
        }
        loaded.append(std::move(*doc));
    }
    // Empty means a valid array with no elements. A zero-byte file is not JSON and has already
    // left as Unreadable.
    if (loaded.isEmpty())
        return Loaded::Empty;
    scripts_ = std::move(loaded);
    return Loaded::Scripts;
}

// Returns true only when the old file has left url_, which is what allows the constructor to write
// a new notebook there.
bool ScriptStore::setAside(const QString& reason)
{
    QString why;
    // A rename within the folder keeps the bytes as they are and never replaces an existing file.
    const std::optional<QString> target
        = PlainFile::setAside(url_, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), &why);
    if (target) {
        setAsidePath_ = *target;
        SyncLog::log(QStringLiteral("SCRIPTS unreadable notebook file (%1) set aside as %2")
                         .arg(SyncLog::sanitized(reason), SyncLog::sanitized(*target)));
        return true;
    }
    SyncLog::log(QStringLiteral("SCRIPTS unreadable notebook file (%1) could not be set aside (%2); "
                                "it stays in place and is not overwritten")
                     .arg(SyncLog::sanitized(reason), why));
    return false;
}

void ScriptStore::selectFirstIfNeeded()
{
    if (scripts_.isEmpty())
        return;
    // An id that matches no script counts as no selection.
    if (!selectedID_ || !selectedIndex())
        selectedID_ = scripts_.first().id;
}

// Accepts an id that no script has; selectedIndex() then finds nothing. The return on an equal id
// lets a listener set the same selection back without starting a loop.
void ScriptStore::setSelectedID(std::optional<QUuid> id)
{
    if (id == selectedID_)
        return;
    selectedID_ = id;
    Q_EMIT selectedIDChanged();
}

std::optional<int> ScriptStore::selectedIndex() const
{
    if (!selectedID_)
        return std::nullopt;
    for (qsizetype i = 0; i < scripts_.size(); ++i) {
        if (scripts_.at(i).id == *selectedID_)
            return int(i);
    }
    return std::nullopt;
}

std::optional<ScriptDoc> ScriptStore::selected() const
{
    const std::optional<int> index = selectedIndex();
    if (!index)
        return std::nullopt;
    return scripts_.at(*index);
}

// Log lines and the signal mark changes of outcome, not single saves. From a working state, fail,
// fail, success gives two log lines and two signals: one pair at the first failure, one at the
// recovery.
void ScriptStore::save()
{
    std::optional<PlainFile::WriteError> error;
    // A blocked save takes the same path as a disk error, with errno 0, so callers read both
    // through lastSaveError().
    if (saveBlocked_) {
        error = PlainFile::WriteError{0, QStringLiteral("the unreadable notebook file could not be set aside")};
    } else {
        QJsonArray array;
        for (const ScriptDoc& doc : scripts_)
            array.append(doc.toJson());
        // Written beside the file and renamed over it: a crash leaves the old file or the new one.
        error = PlainFile::writeAtomically(url_, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    // Must be read before lastSaveOk_ is assigned below, or no change of outcome would be noticed.
    const bool wasOk = lastSaveOk_;
    if (!error) {
        if (!wasOk)
            SyncLog::log(QStringLiteral("SCRIPTS notebook saved again"));
        lastSaveOk_ = true;
        lastSaveError_ = {};
    } else {
        // Every keystroke saves; one line per run of failures keeps the log readable.
        if (wasOk)
            SyncLog::log(QStringLiteral("SCRIPTS notebook not saved: %1").arg(SyncLog::sanitized(error->detail)));
        lastSaveOk_ = false;
        // Replaced on every failure, although a new cause during a run of failures raises no
        // signal.
        lastSaveError_ = *error;
    }
    if (wasOk != lastSaveOk_)
        Q_EMIT saveStatusChanged();
}

void ScriptStore::add()
{
    scripts_.prepend(ScriptDoc::make(QString(), QString()));
    selectedID_ = scripts_.first().id;
    save();
    // The list signal goes first, so a listener that follows the selection finds the new script
    // already in the list.
    Q_EMIT scriptsChanged();
    Q_EMIT selectedIDChanged();
}

void ScriptStore::deleteScript(const QUuid& id)
{
    const bool wasSelected = selectedID_ == id;
    const qsizetype removed = scripts_.removeIf([&](const ScriptDoc& d) { return d.id == id; });
    const std::optional<QUuid> before = selectedID_;
    // Removing the selected A from A, B, C selects B; removing an unselected script leaves the
    // selection alone. Removing the last one leaves no selection and saves an empty array, so the
    // next construction brings the welcome script back.
    if (wasSelected && removed > 0)
        selectedID_ = scripts_.isEmpty() ? std::nullopt : std::optional<QUuid>(scripts_.first().id);
    save();
    if (removed > 0)
        Q_EMIT scriptsChanged();
    if (selectedID_ != before)
        Q_EMIT selectedIDChanged();
}

void ScriptStore::importScript(const QString& title, const QString& body)
{
    const QString trimmed = title.trimmed();
    scripts_.prepend(ScriptDoc::make(trimmed.isEmpty() ? kImportedTitle : trimmed, body));
    selectedID_ = scripts_.first().id;
    save();
    Q_EMIT scriptsChanged();
    Q_EMIT selectedIDChanged();
}

void ScriptStore::importScripts(const QList<ScriptInbox::Incoming>& received)
{
    // An empty batch stops here: it would cause a save and signals for no change.
    if (received.isEmpty())
        return;
    QList<ScriptDoc> fresh;
    fresh.reserve(received.size());
    for (const ScriptInbox::Incoming& in : received) {
        const QString trimmed = in.title.trimmed();
        fresh.append(ScriptDoc::make(trimmed.isEmpty() ? kImportedTitle : trimmed, in.body));
    }
    // The same order as importing them one by one from the last to the first.
    scripts_ = fresh + scripts_;
    // Receiving A, B into a list holding X gives A, B, X with A selected.
    selectedID_ = scripts_.first().id;
    save();
    Q_EMIT scriptsChanged();
    Q_EMIT selectedIDChanged();
}

void ScriptStore::setTitleAt(int index, const QString& title)
{
    // Unchanged text returns without a signal, so an editor refreshed by scriptsChanged can write
    // the same title back without a loop.
    if (index < 0 || index >= scripts_.size() || scripts_.at(index).title == title)
        return;
    scripts_[index].title = title;
    Q_EMIT scriptsChanged();
}

void ScriptStore::setBodyAt(int index, const QString& body)
{
    if (index < 0 || index >= scripts_.size() || scripts_.at(index).body == body)
        return;
    // Non-const access detaches a shared list, so copies of it taken earlier keep the old body.
    scripts_[index].body = body;
    Q_EMIT scriptsChanged();
}
