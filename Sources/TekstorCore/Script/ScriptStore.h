#pragma once
// The notebook: the ordered list of scripts, the selection, and the file they are kept in
// ($XDG_DATA_HOME/Tekstor/scripts.json). Loaded once at construction, written whole on every change.
#include "Base/PlainFile.h"
#include "Script/ScriptDoc.h"
#include "Script/ScriptInbox.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class ScriptStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY scriptsChanged)
public:
    // The title and text of the script a fresh notebook starts with.
    static const QString kWelcomeTitle;
    static const QString kWelcomeBody;
    // Title of an imported script whose title is blank.
    static const QString kImportedTitle;

    // The notebook file of this user; its folder is made here if missing.
    static QString defaultFilePath();

    explicit ScriptStore(QObject* parent = nullptr);
    // A notebook kept in another file (tests, benchmarks).
    explicit ScriptStore(const QString& filePath, QObject* parent = nullptr);

    const QList<ScriptDoc>& scripts() const { return scripts_; }
    int count() const { return int(scripts_.size()); }
    std::optional<QUuid> selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QUuid> id);
    QString url() const { return url_; }

    // The first script whose id is `selectedID`; none when nothing (or nothing present) is selected.
    std::optional<ScriptDoc> selected() const;
    std::optional<int> selectedIndex() const;

    // Writes the whole list, atomically. A failure leaves the file as it was and is logged with the
    // system's reason (once, until a save works again); the list in memory stays and the next save
    // tries again.
    void save();
    // A new empty script at the top, selected, saved.
    void add();
    // Removes every script with this id; a removed selection moves to the first script. Saves always.
    void deleteScript(const QUuid& id);
    // A received script: title trimmed (blank gives kImportedTitle), body as it is; at the top, selected, saved.
    void importScript(const QString& title, const QString& body);
    // Scripts received together, as importScript() from the last to the first would leave them
    // (the first received on top and selected), with one save and one change signal.
    void importScripts(const QList<ScriptInbox::Incoming>& received);

    // In-place edits of one record, as the notebook's editors make them. They change only that
    // field and do not save: the editor saves after each change.
    void setTitleAt(int index, const QString& title);
    void setBodyAt(int index, const QString& body);

    // Whether the last save reached the disk (true before any save), and if not, why: the
    // system's errno (0 when the file is held back) and an English detail for the log.
    bool lastSaveSucceeded() const { return lastSaveOk_; }
    const PlainFile::WriteError& lastSaveError() const { return lastSaveError_; }
    // A notebook file larger than this is not read (it is set aside like any unreadable one).
    static constexpr qint64 kMaxFileBytes = qint64(512) << 20;
    // Where an unreadable notebook file found at construction was moved; empty when none was.
    QString setAsidePath() const { return setAsidePath_; }

Q_SIGNALS:
    void scriptsChanged();
    void selectedIDChanged();
    // A save failed after one that worked, or worked after one that failed.
    void saveStatusChanged();

private:
    enum class Loaded { NoFile, Empty, Scripts, Unreadable };
    Loaded load(QString* reason);
    bool setAside(const QString& reason);
    void selectFirstIfNeeded();

    QList<ScriptDoc> scripts_;
    std::optional<QUuid> selectedID_;
    QString url_;
    bool lastSaveOk_ = true;
    PlainFile::WriteError lastSaveError_;
    // Set when an unreadable file could not be moved out of the way: it must not be overwritten.
    bool saveBlocked_ = false;
    QString setAsidePath_;
};
