// The notebook file: what loads, what is written, and that a file we cannot read is never lost.
#include "Script/ScriptStore.h"
#include "Base/SyncLog.h"
#include "Base/XdgPaths.h"
#include "PrivateMounts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The place a store uses when it is made without a path. Tests write here before they create the
// store, because the file is read in the constructor.
QString notebookPath() { return XdgPaths::dataHome() + QStringLiteral("/Tekstor/scripts.json"); }

// The data folder is a string literal from the build, joined to "/scripts/" by the compiler, so
// the macro must expand to a quoted string.
QByteArray fixture(const char* name)
{
    return TestSupport::readFile(QStringLiteral(TEKSTOR_TEST_DATA "/scripts/") + QString::fromLatin1(name));
}

// Bytes that are no JSON, or JSON with something else than an array at the top, come out as an
// empty array. The size checks in the tests therefore catch a damaged file too.
QJsonArray fileArray(const QString& path) { return QJsonDocument::fromJson(TestSupport::readFile(path)).array(); }

QString logText()
{
    SyncLog::flush();
    return QString::fromUtf8(TestSupport::readFile(SyncLog::url()));
}

// Every other file in the notebook's folder (set-aside copies end up there).
QStringList otherFiles()
{
    QDir dir(QFileInfo(notebookPath()).absolutePath());
    // Folders and system entries are listed as well, since a folder or a pipe in the notebook's
    // place can be set aside too, and a plain file listing would leave them out.
    QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("scripts.json"));
    return names;
}

QUuid uuid(const char* text) { return QUuid::fromString(QLatin1StringView(text)); }

} // namespace

TEST(ScriptStore, FileLocationIsUnderXdgDataHome)
{
    // Creating the store is enough to put a file on disk: with none there, the constructor writes
    // the welcome notebook.
    ScriptStore store;
    EXPECT_EQ(store.url(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tekstor/scripts.json"));
    EXPECT_TRUE(QFileInfo::exists(store.url()));
}

// What a notebook file at start gives. `file` none = no file at all.
struct LoadCase {
    // Also used as the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::optional<QByteArray> file;
    QStringList titles; // expected titles in order; {"Zacznij tutaj"} = the welcome notebook alone
    // When false, the file must keep its exact bytes, so such a row needs a `file`.
    bool rewritten;     // the file holds the welcome notebook afterwards
    bool setAside;      // the original bytes were moved to a file beside it
};

// GoogleTest finds this by its name and signature and prints the short name of a row instead of
// its raw content.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ScriptStoreLoad : public ::testing::TestWithParam<LoadCase> { };

TEST_P(ScriptStoreLoad, StartsFromTheFile)
{
    const LoadCase& c = GetParam();
    // A row without `file` leaves the place empty, which is a different start from a file of zero
    // bytes.
    if (c.file)
        TestSupport::writeFile(notebookPath(), *c.file);

    ScriptStore store;

    QStringList titles;
    for (const ScriptDoc& d : store.scripts())
        titles << d.title;
    EXPECT_EQ(titles, c.titles);
    // Stops here if nothing is selected, as the next line reads through the optional.
    ASSERT_TRUE(store.selectedID());
    EXPECT_EQ(*store.selectedID(), store.scripts().first().id) << "the first script is selected at start";

    const QJsonArray onDisk = fileArray(notebookPath());
    if (c.rewritten) {
        ASSERT_EQ(onDisk.size(), 1);
        EXPECT_EQ(onDisk.at(0).toObject().value(QStringLiteral("title")).toString(), ScriptStore::kWelcomeTitle);
        EXPECT_EQ(onDisk.at(0).toObject().value(QStringLiteral("body")).toString(), ScriptStore::kWelcomeBody);
    } else {
        // Bytes are compared, not parsed scripts, so even an equal notebook in another key order
        // or spacing would fail.
        EXPECT_EQ(TestSupport::readFile(notebookPath()), *c.file) << "a good file is not rewritten at start";
    }

    const QStringList others = otherFiles();
    if (c.setAside) {
        ASSERT_EQ(others.size(), 1);
        EXPECT_TRUE(others.first().contains(QStringLiteral("unreadable"))) << others.first().toStdString();
        // The store's own path must name the one extra file found in the folder, so the user can
        // be told where the old content went.
        EXPECT_EQ(QFileInfo(store.setAsidePath()).fileName(), others.first());
        EXPECT_EQ(TestSupport::readFile(store.setAsidePath()), *c.file) << "set aside byte for byte";
        EXPECT_TRUE(logText().contains(QStringLiteral("SCRIPTS unreadable notebook file")));
    } else {
        EXPECT_TRUE(others.isEmpty()) << others.join(u',').toStdString();
        EXPECT_TRUE(store.setAsidePath().isEmpty());
    }
}

const QStringList kWelcome{QStringLiteral("Zacznij tutaj")};

// An empty list is a valid notebook and is simply replaced by the welcome one, while zero bytes
// are not JSON and are set aside. The rest shows how strict loading is: an absent date, a date in
// quotes, a null title, or an id in braces or without hyphens spoils the whole file. Lower-case
// ids and empty titles are fine.
INSTANTIATE_TEST_SUITE_P(
    Files, ScriptStoreLoad,
    ::testing::Values(
        LoadCase{"Missing", std::nullopt, kWelcome, true, false},
        LoadCase{"EmptyList", QByteArray("[]"), kWelcome, true, false},
        LoadCase{"ThreeScripts",
                 fixture("three-scripts.json"),
                 {QStringLiteral("Odcinek 1: Dzień dobry"), QString(), QStringLiteral("Zażółć gęślą jaźń")},
                 false,
                 false},
        LoadCase{"LowerCaseId", fixture("lower-case-id.json"), {QStringLiteral("Małe litery")}, false, false},
        LoadCase{"ElementWithoutUpdated", fixture("missing-updated.json"), kWelcome, true, true},
        LoadCase{"ZeroBytes", QByteArray(), kWelcome, true, true},
        LoadCase{"BrokenJson", QByteArray("[{\"id\":"), kWelcome, true, true},
        LoadCase{"ObjectAtTop", QByteArray("{\"scripts\":[]}"), kWelcome, true, true},
        LoadCase{"UpdatedAsString",
                 QByteArray(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","body":"b","updated":"1"}])"),
                 kWelcome, true, true},
        LoadCase{"TitleNull",
                 QByteArray(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":null,"body":"b","updated":1}])"),
                 kWelcome, true, true},
        LoadCase{"BracedId",
                 QByteArray(R"([{"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","title":"t","body":"b","updated":1}])"),
                 kWelcome, true, true},
        LoadCase{"IdWithoutHyphens",
                 QByteArray(R"([{"id":"E621E1F8C36C495A93FC0C247A3E6E5F","title":"t","body":"b","updated":1}])"),
                 kWelcome, true, true},
        LoadCase{"ElementNotAnObject", QByteArray(R"(["text"])"), kWelcome, true, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(ScriptStore, ReadsEveryFieldOfAnotherInstallationsFile)
{
    TestSupport::writeFile(notebookPath(), fixture("three-scripts.json"));
    ScriptStore store;
    // Stops the test before the fixed indices below would reach past the end of a shorter list.
    ASSERT_EQ(store.count(), 3);
    const ScriptDoc& first = store.scripts().at(0);
    EXPECT_EQ(first.id, uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(first.body,
              QStringLiteral("Pierwsza linia\nDruga linia z \"cudzysłowem\" i ukośnikiem / tu.\n\n— koniec"));
    // Compared exactly, without a tolerance: the date must come through parsing with no digit
    // lost.
    EXPECT_EQ(first.updated, 787834567.12345695);
    // `updated` counts seconds from the start of 2001 in UTC, and the fraction is cut to
    // milliseconds, here .12345695 to 123. A negative value lies before that moment: -12.5 gives
    // 23:59:47.500 on the last day of 2000.
    EXPECT_EQ(first.updatedAt(), QDateTime(QDate(2025, 12, 19), QTime(10, 56, 7, 123), Qt::UTC));
    EXPECT_TRUE(store.scripts().at(1).id.isNull()) << "the all-zero id is a valid one";
    EXPECT_EQ(store.scripts().at(2).updated, -12.5);
    EXPECT_EQ(store.scripts().at(2).updatedAt(), QDateTime(QDate(2000, 12, 31), QTime(23, 59, 47, 500), Qt::UTC));
    // A number far beyond what a date can hold must give an invalid date and not some wrapped one.
    EXPECT_FALSE((ScriptDoc{QUuid(), {}, {}, 1e300}).updatedAt().isValid());
}

TEST(ScriptStore, SaveKeepsTheFormatAndEveryValue)
{
    TestSupport::writeFile(notebookPath(), fixture("three-scripts.json"));
    // Parked under another name for the last part of the test, where it takes the notebook's
    // place.
    TestSupport::writeFile(notebookPath() + QStringLiteral(".lower"), fixture("lower-case-id.json"));
    QList<ScriptDoc> before;
    {
        ScriptStore store;
        // Copied out, because the store is gone at the end of this block and the comparison below
        // is made with a second one.
        before = store.scripts();
        store.save();
    }
    const QByteArray bytes = TestSupport::readFile(notebookPath());
    EXPECT_FALSE(bytes.contains('\n')) << "compact: line feeds only as escapes";
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 3);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        // The third script carries a key of another version, which a save here keeps.
        EXPECT_EQ(o.keys(),
                  i == 2 ? (QStringList{"body", "extra", "id", "title", "updated"})
                         : (QStringList{"body", "id", "title", "updated"}));
        // A date written as a string would be refused at the next load and the whole file set
        // aside.
        EXPECT_TRUE(o.value(QStringLiteral("updated")).isDouble());
    }
    EXPECT_EQ(array.at(0).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(array.at(1).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("00000000-0000-0000-0000-000000000000"));

    ScriptStore again;
    // Compares complete scripts, so a value that changed on its way through the file shows up
    // whichever field it is in.
    EXPECT_EQ(again.scripts(), before) << "ids, texts and dates survive a rewrite exactly";

    // A lower-case id reads as the same id and is written back in upper case.
    QFile::remove(notebookPath());
    // QFile::rename does not replace an existing file, which is why the notebook is removed just
    // before.
    QFile::rename(notebookPath() + QStringLiteral(".lower"), notebookPath());
    ScriptStore lower;
    EXPECT_EQ(lower.scripts().at(0).id, uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    lower.save();
    EXPECT_TRUE(TestSupport::readFile(notebookPath()).contains("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""));
}

TEST(ScriptStore, KeysOfANewerVersionSurviveEditsAndSaves)
{
    // What another installation or a newer version may keep beside the four keys.
    const QJsonObject folder{{QStringLiteral("name"), QStringLiteral("Odcinki")}, {QStringLiteral("depth"), 2}};
    const QJsonArray tags{QStringLiteral("wideo"), QStringLiteral("próba")};
    // Four known keys plus an object and an array, so that nested values must be carried along and
    // not only plain ones.
    QJsonObject element{{QStringLiteral("id"), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
                        {QStringLiteral("title"), QStringLiteral("t")},
                        {QStringLiteral("body"), QStringLiteral("b")},
                        {QStringLiteral("updated"), 12.5},
                        {QStringLiteral("folder"), folder},
                        {QStringLiteral("tags"), tags}};
    TestSupport::writeFile(notebookPath(), QJsonDocument(QJsonArray{element}).toJson());
    {
        ScriptStore store;
        // This edit alone would stay in memory. The import after it saves, and it writes the
        // edited script along with the new one.
        store.setBodyAt(0, QStringLiteral("nowy tekst"));
        store.importScript(QStringLiteral("nowy"), QStringLiteral("x"));
    }
    const QJsonArray saved = fileArray(notebookPath());
    ASSERT_EQ(saved.size(), 2);
    // The import went on top, so the old script is now at 1. The new one must have the four keys
    // only and pick up nothing from its neighbour.
    EXPECT_EQ(saved.at(0).toObject().keys(), (QStringList{"body", "id", "title", "updated"}));
    const QJsonObject kept = saved.at(1).toObject();
    EXPECT_EQ(kept.value(QStringLiteral("folder")).toObject(), folder);
    EXPECT_EQ(kept.value(QStringLiteral("tags")).toArray(), tags);
    EXPECT_EQ(kept.value(QStringLiteral("body")).toString(), QStringLiteral("nowy tekst"));
    // A known key of the wrong type still spoils the file: only unknown keys ride along.
    element.insert(QStringLiteral("title"), 5);
    TestSupport::writeFile(notebookPath(), QJsonDocument(QJsonArray{element}).toJson());
    // Getting the welcome title from a fresh store means that the file was refused as a whole.
    EXPECT_EQ(ScriptStore().scripts().first().title, ScriptStore::kWelcomeTitle);
}

TEST(ScriptStore, NewScriptsAreDatedInSecondsSince2001)
{
    ScriptStore store;
    store.add();
    // 978307200 is the first second of 2001 in Unix time, so the difference is on the same scale
    // as `updated`.
    const double expected = double(QDateTime::currentSecsSinceEpoch() - 978307200);
    const QJsonObject o = fileArray(store.url()).at(0).toObject();
    // Five seconds of room for the time that passes between add() and the clock reading above.
    EXPECT_NEAR(o.value(QStringLiteral("updated")).toDouble(), expected, 5.0);
    const QString id = o.value(QStringLiteral("id")).toString();
    EXPECT_EQ(id, id.toUpper());
    // 32 hex digits and 4 hyphens; the braces that QUuid::toString() adds by default would make it
    // 38.
    EXPECT_EQ(id.size(), 36);
}

TEST(ScriptStore, RoundTripOfEveryOperation)
{
    QList<ScriptDoc> expected;
    {
        ScriptStore store;
        store.importScript(QStringLiteral("  Odcinek\n"), QStringLiteral("  Treść z odstępami\r\nna początku"));
        // add() puts an empty script on top, so the imported one moves to 1 and the welcome script
        // to 2. The two setters below work on the new one at 0.
        store.add();
        store.setTitleAt(0, QStringLiteral("Nowy tytuł"));
        // Characters that JSON must escape, among them a NUL, which would end the text early if it
        // were handled as a C string. It is therefore added as a QChar. The emoji needs two UTF-16
        // units.
        store.setBodyAt(0, QStringLiteral("tab\tcudzysłów \" ukośnik \\ NUL") + QChar(0) + QStringLiteral("😀"));
        // setTitleAt() and setBodyAt() do not write the file, so without this the reloaded store
        // would lack both edits.
        store.save();
        expected = store.scripts();
    }
    ScriptStore reloaded;
    EXPECT_EQ(reloaded.scripts(), expected);
    ASSERT_EQ(reloaded.count(), 3);
    EXPECT_EQ(reloaded.scripts().at(1).title, QStringLiteral("Odcinek"));
    EXPECT_EQ(reloaded.scripts().at(1).body, QStringLiteral("  Treść z odstępami\r\nna początku"));
    EXPECT_EQ(reloaded.scripts().at(2).title, ScriptStore::kWelcomeTitle);
}

TEST(ScriptStore, ImportTrimsTheTitleOnly)
{
    // Blanks, tabs and line breaks are cut from the ends of the title only, and a title with
    // nothing left gets the default one. Double blanks inside stay.
    const struct {
        QString title, expected;
    } cases[] = {
        {QStringLiteral(" \n\t \r\n"), QStringLiteral("Skrypt z generatora")},
        {QString(), QStringLiteral("Skrypt z generatora")},
        {QStringLiteral("  słowo  "), QStringLiteral("słowo")},
        {QStringLiteral("dwa  słowa"), QStringLiteral("dwa  słowa")},
    };
    ScriptStore store;
    for (const auto& c : cases) {
        // A new spy for each row, so the count of 1 below means one notice for one import. The
        // store itself goes on filling up from row to row.
        QSignalSpy changed(&store, &ScriptStore::scriptsChanged);
        store.importScript(c.title, QStringLiteral("  ciało\n"));
        EXPECT_EQ(store.scripts().first().title, c.expected);
        EXPECT_EQ(store.scripts().first().body, QStringLiteral("  ciało\n"));
        EXPECT_EQ(store.selectedIndex(), 0);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(fileArray(store.url()).size(), store.count()) << "saved at once";
    }
}

TEST(ScriptStore, AddPutsNewScriptsOnTopAndSelectsThem)
{
    ScriptStore store;
    store.add();
    // Remembered by id, as the index changes when the next script goes on top.
    const QUuid first = store.scripts().at(0).id;
    store.add();
    ASSERT_EQ(store.count(), 3);
    EXPECT_EQ(store.scripts().at(1).id, first);
    EXPECT_EQ(store.selectedIndex(), 0);
    EXPECT_TRUE(store.scripts().at(0).title.isEmpty());
    EXPECT_TRUE(store.scripts().at(0).body.isEmpty());
    EXPECT_EQ(fileArray(store.url()).size(), 3);
}

TEST(ScriptStore, DeleteMovesOnlyARemovedSelection)
{
    // The selection follows the script and not its place: with 2 selected, removing 0 leaves the
    // same script selected at 1. Only when the selected script itself goes does the selection jump
    // to the top.
    const struct {
        const char* name;
        int selectBefore; // index selected before the delete
        int remove;       // index removed; -1 = an id in no script
        int selectedAfter;
    } cases[] = {
        {"selected at 2 of 4", 2, 2, 0},
        {"another than the selected", 2, 0, 1}, // same script, one place up
        {"unknown id", 1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder. Without the old file each starts with the welcome script
        // alone, and three more make the 4 that the indices count on.
        QFile::remove(notebookPath());
        ScriptStore store;
        store.add();
        store.add();
        store.add();
        ASSERT_EQ(store.count(), 4);
        const QList<ScriptDoc> before = store.scripts();
        store.setSelectedID(before.at(c.selectBefore).id);
        // The file is written in every case, even when nothing matched.
        TestSupport::writeFile(store.url(), "[]");
        // A random id stands for one that no script has. The file was just replaced by an empty
        // list, so finding `count()` scripts in it afterwards proves that this call wrote it, in
        // the unmatched case too.
        store.deleteScript(c.remove < 0 ? QUuid::createUuid() : before.at(c.remove).id);
        EXPECT_EQ(store.count(), c.remove < 0 ? 4 : 3);
        EXPECT_EQ(store.selectedIndex(), c.selectedAfter);
        EXPECT_EQ(fileArray(store.url()).size(), store.count());
    }
}

TEST(ScriptStore, DeletingTheLastScriptLeavesNothingSelectedUntilTheNextStart)
{
    {
        ScriptStore store;
        // Created after the constructor has chosen the welcome script, so only the change made by
        // the deletion is counted.
        QSignalSpy selection(&store, &ScriptStore::selectedIDChanged);
        store.deleteScript(store.scripts().first().id);
        EXPECT_EQ(store.count(), 0);
        EXPECT_FALSE(store.selectedID());
        EXPECT_FALSE(store.selected());
        EXPECT_FALSE(store.selectedIndex());
        EXPECT_EQ(selection.count(), 1);
        // The empty list is really written. A running store does not bring the welcome script
        // back; that happens when the next one reads this "[]".
        EXPECT_EQ(TestSupport::readFile(store.url()), QByteArray("[]"));
    }
    ScriptStore next;
    ASSERT_EQ(next.count(), 1);
    EXPECT_EQ(next.scripts().first().title, ScriptStore::kWelcomeTitle);
}

TEST(ScriptStore, SelectionNamingNoScriptGivesNone)
{
    ScriptStore store;
    // An id that no script has may be set. The two lookups then return nothing instead of falling
    // back to the first script.
    store.setSelectedID(QUuid::createUuid());
    EXPECT_FALSE(store.selected());
    EXPECT_FALSE(store.selectedIndex());
    store.setSelectedID(std::nullopt);
    EXPECT_FALSE(store.selected());
}

TEST(ScriptStore, EditsChangeOneFieldInPlaceAndKeepTheDate)
{
    TestSupport::writeFile(notebookPath(), fixture("three-scripts.json"));
    ScriptStore store;
    // A copy, so that the edits below do not change what they are compared with.
    const ScriptDoc before = store.scripts().at(1);
    QSignalSpy changed(&store, &ScriptStore::scriptsChanged);
    store.setTitleAt(1, QStringLiteral("Inny"));
    store.setTitleAt(1, QStringLiteral("Inny")); // no change, no notice
    store.setBodyAt(1, QStringLiteral("Nowa treść"));
    store.setBodyAt(7, QStringLiteral("out of range is ignored"));
    // Four calls, two notices: the repeated title changes nothing, and index 7 lies outside the
    // three scripts.
    EXPECT_EQ(changed.count(), 2);
    const ScriptDoc after = store.scripts().at(1);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.updated, before.updated);
    EXPECT_EQ(after.title, QStringLiteral("Inny"));
    EXPECT_EQ(after.body, QStringLiteral("Nowa treść"));
    EXPECT_EQ(TestSupport::readFile(store.url()), fixture("three-scripts.json")) << "edits do not save by themselves";
}

TEST(ScriptStore, ASetAsideFileIsNeverReplacedAndANameIsNeverReused)
{
    // The start of a notebook that breaks off into something that is not JSON, so loading must
    // fail and the file be set aside.
    const QByteArray broken("[{\"id\": not json");
    TestSupport::writeFile(notebookPath(), broken);
    QString firstAside;
    {
        ScriptStore store;
        firstAside = store.setAsidePath();
        // Saves a new notebook in the original place, as in normal use; the copy beside it must
        // not be touched by that.
        store.add();
    }
    // Broken again within the same second: the second copy gets its own name.
    TestSupport::writeFile(notebookPath(), broken + "2");
    // The contents differ by one "2", so the checks below can tell which copy holds which bytes
    // and would notice if the second had replaced the first.
    ScriptStore again;
    EXPECT_NE(again.setAsidePath(), firstAside);
    EXPECT_EQ(TestSupport::readFile(firstAside), broken);
    EXPECT_EQ(TestSupport::readFile(again.setAsidePath()), broken + "2");
    EXPECT_EQ(otherFiles().size(), 2);
}

TEST(ScriptStore, AFolderInPlaceOfTheFileIsSetAsideWhole)
{
    // Makes a folder named scripts.json, with a file in it to show that the content moves along.
    QDir().mkpath(notebookPath());
    TestSupport::writeFile(notebookPath() + QStringLiteral("/inside.txt"), "keep me");
    ScriptStore store;
    EXPECT_EQ(store.scripts().first().title, ScriptStore::kWelcomeTitle);
    // After the folder has been moved away, its name is free and the welcome notebook is written
    // there as a plain file.
    EXPECT_TRUE(QFileInfo(notebookPath()).isFile());
    EXPECT_EQ(TestSupport::readFile(store.setAsidePath() + QStringLiteral("/inside.txt")), QByteArray("keep me"));
}

TEST(ScriptStore, APipeInPlaceOfTheFileDoesNotHangTheStart)
{
    // mkfifo creates only the last part of the path, so the folder around it has to exist.
    QDir().mkpath(QFileInfo(notebookPath()).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(notebookPath()).constData(), 0644), 0);
    ScriptStore store; // opening the pipe for reading would wait for a writer forever
    EXPECT_EQ(store.scripts().first().title, ScriptStore::kWelcomeTitle);
    EXPECT_TRUE(QFileInfo(notebookPath()).isFile());
    // isFile() and exists() look at the entry without opening it, so these checks cannot block on
    // the pipe either.
    EXPECT_FALSE(QFileInfo(store.setAsidePath()).isFile()) << "the pipe itself was moved aside";
    EXPECT_TRUE(QFileInfo(store.setAsidePath()).exists());
}

// A file that can be neither read nor moved: nothing may be written over it. Run in a child process
// as an unprivileged user when we are root (root reads and renames anything).
TEST(ScriptStore, AFileThatCannotBeReadOrMovedIsNeverOverwritten)
{
    const QByteArray original = fixture("three-scripts.json");
    TestSupport::writeFile(notebookPath(), original);
    const QString dir = QFileInfo(notebookPath()).absolutePath();
    // Let the other user reach the folder, but neither read the file nor change the folder.
    for (QString p = dir; p.startsWith(TestSupport::home()) && p.size() >= TestSupport::home().size();
         p = QFileInfo(p).absolutePath())
        ::chmod(QFile::encodeName(p).constData(), 0711);
    ::chmod(QFile::encodeName(dir).constData(), 0555);
    ::chmod(QFile::encodeName(notebookPath()).constData(), 0000);

    // Changing the user cannot be undone by an ordinary process, so it happens in a child, and the
    // parent keeps the rights it needs to restore the permissions and read the result.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid() the process would no longer be allowed to
        // change it. Exit code 3 tells a failed switch from a failed check, which gives 1.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        ScriptStore store;
        store.add();
        store.importScript(QStringLiteral("t"), QStringLiteral("b"));
        // The store must go on in memory, with the welcome script last since newer ones go on top.
        // It must also report the failed save and name no set-aside file, because nothing was
        // moved.
        const bool ok = store.scripts().last().title == ScriptStore::kWelcomeTitle && !store.lastSaveSucceeded()
            && store.setAsidePath().isEmpty();
        // _exit() ends the child at once. A normal return would let it run on through the
        // remaining tests and the exit handlers it copied from the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    ::chmod(QFile::encodeName(notebookPath()).constData(), 0644);
    // Checked first, since a child killed by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TestSupport::readFile(notebookPath()), original);
    EXPECT_TRUE(otherFiles().isEmpty());
}

TEST(ScriptStore, AFailedSaveIsLoggedOnceUntilSavingWorksAgain)
{
    // A plain file where the folder should be: nobody, root included, can write below it.
    const QString blocker = TestSupport::home() + QStringLiteral("/blocker");
    TestSupport::writeFile(blocker, "x");
    // A path given here replaces the default place. The constructor already tries to save the
    // welcome script and fails, so lastSaveSucceeded() is false before the first edit.
    ScriptStore store(blocker + QStringLiteral("/scripts.json"));
    EXPECT_EQ(store.count(), 1) << "the welcome script is there in memory";
    EXPECT_FALSE(store.lastSaveSucceeded());
    store.add();
    store.save();
    EXPECT_EQ(store.count(), 2) << "the list in memory stays";
    // Three saves have failed by now, in the constructor, in add() and in save(), but only the
    // first of them is logged.
    EXPECT_EQ(logText().count(QStringLiteral("SCRIPTS notebook not saved: ")), 1);

    // The plain file makes room for a folder of the same name, and the next save can work without
    // a new store.
    QFile::remove(blocker);
    QDir().mkpath(blocker);
    store.save();
    EXPECT_TRUE(store.lastSaveSucceeded());
    EXPECT_EQ(fileArray(store.url()).size(), 2);
    // The return to working saves is logged as well. The list written then has both scripts, so
    // what was added during the failure is not lost.
    EXPECT_EQ(logText().count(QStringLiteral("SCRIPTS notebook saved again")), 1);
}

// A full disk and a read-only folder: the last good file stays whole, nothing half-written is left
// beside it, the scripts stay in memory, and the reason is the system's own.
TEST(ScriptStore, AFullDiskOrAReadOnlyFolderKeepsTheLastGoodFileAndSaysWhy)
{
    TEKSTOR_IN_PRIVATE_MOUNTS();
    struct Case {
        const char* name;
        const char* folder;
        int errnoCode;
        const char* reason;
    } cases[] = {
        {"full disk", "full", ENOSPC, "No space left on device (ENOSPC)"},
        {"read-only folder", "frozen", EROFS, "Read-only file system (EROFS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = TestSupport::home() + u'/' + QString::fromLatin1(c.folder);
        QString why;
        // 64 KiB, enough for the small notebook saved first but soon filled by the large scripts
        // below.
        ASSERT_TRUE(PrivateMounts::tmpfs(dir, 64 * 1024, &why)) << why.toStdString();
        ScriptStore store(dir + QStringLiteral("/scripts.json"));
        store.importScript(QStringLiteral("zapisany"), QStringLiteral("mieści się"));
        // The test needs one good file to fall back on, so it stops here if even the small
        // notebook could not be saved.
        ASSERT_TRUE(store.lastSaveSucceeded());
        const QByteArray good = TestSupport::readFile(store.url());
        if (c.errnoCode == EROFS)
            ASSERT_TRUE(PrivateMounts::readOnly(dir, &why)) << why.toStdString();
        // Created after the successful save, so it counts only the change from working to failing
        // and not the later failures.
        QSignalSpy status(&store, &ScriptStore::saveStatusChanged);
        // The log is shared by both cases; lines before this byte belong to the earlier one.
        const qint64 from = TestSupport::readFile(SyncLog::url()).size();
        // Each body is 20000 times a two-byte letter, about 40000 bytes. One fits into 65536
        // bytes, two do not, so on the full disk the first of these imports is still saved and the
        // second fails. In the read-only folder the very first one fails.
        for (int i = 0; i < 4; ++i)
            store.importScript(QStringLiteral("za duży %1").arg(i), QString(20000, u'ż'));
        EXPECT_FALSE(store.lastSaveSucceeded());
        EXPECT_EQ(store.lastSaveError().code, c.errnoCode);
        EXPECT_EQ(status.count(), 1) << "told once, when saving stopped working";
        // The welcome script, the small one and the four large ones.
        EXPECT_EQ(store.count(), 6) << "every script is still in memory";
        // The file is the last complete notebook that fitted, and nothing else was left there.
        const QJsonArray onDisk = fileArray(store.url());
        ASSERT_FALSE(onDisk.isEmpty());
        // Seven characters are enough to tell the titles apart: the newest script that could be
        // saved is on top, "zapisany" in the read-only folder and a "za duży" on the full disk.
        EXPECT_EQ(onDisk.at(0).toObject().value(QStringLiteral("title")).toString().left(7),
                  c.errnoCode == EROFS ? QStringLiteral("zapisan") : QStringLiteral("za duży"));
        if (c.errnoCode == EROFS)
            EXPECT_EQ(TestSupport::readFile(store.url()), good);
        // A failed save must clean up after itself, so no partly written file may be left next to
        // the notebook.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("scripts.json")});
        SyncLog::flush();
        const QString log = QString::fromUtf8(TestSupport::readFile(SyncLog::url()).mid(from));
        EXPECT_EQ(log.count(QStringLiteral("SCRIPTS notebook not saved: ")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.reason))) << log.toStdString();
        EXPECT_TRUE(log.contains(dir)) << "the log names the place" << log.toStdString();
    }
}

TEST(ScriptStore, ABatchImportSavesOnceAndLeavesTheFirstReceivedOnTop)
{
    ScriptStore store;
    // The welcome script's title, expected below the whole batch at the end.
    const QString before = store.scripts().first().title;
    QSignalSpy changed(&store, &ScriptStore::scriptsChanged);
    // The order of the list is kept, unlike with three single imports, where the last one would
    // end on top. Titles are trimmed or replaced by the default one as in a single import, and
    // bodies keep their blanks.
    store.importScripts({{QStringLiteral("  pierwszy "), QStringLiteral(" a")},
                         {QString(), QStringLiteral("b")},
                         {QStringLiteral("trzeci"), QString()}});
    EXPECT_EQ(changed.count(), 1);
    QStringList titles;
    // Reads the titles from the file and not from the store, so the order is checked as it was
    // saved.
    for (const QJsonValue& v : fileArray(store.url()))
        titles << v.toObject().value(QStringLiteral("title")).toString();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("pierwszy"), ScriptStore::kImportedTitle, QStringLiteral("trzeci"), before}));
    // The first of the batch is selected, which is also the one on top.
    EXPECT_EQ(store.selected()->title, QStringLiteral("pierwszy"));
    EXPECT_EQ(store.selected()->body, QStringLiteral(" a"));
    store.importScripts({});
    EXPECT_EQ(changed.count(), 1) << "an empty batch changes nothing";
}

TEST(ScriptStore, WelcomeTextIsSevenParagraphsWithoutATrailingBreak)
{
    const QString& body = ScriptStore::kWelcomeBody;
    // Paragraphs are parted by one empty line, so seven parts mean six such breaks. An extra break
    // anywhere would add a part and fail here.
    EXPECT_EQ(body.split(QStringLiteral("\n\n")).size(), 7);
    EXPECT_FALSE(body.contains(u'\r'));
    EXPECT_FALSE(body.endsWith(u'\n'));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Witaj w Tekstorze.")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("napisz własny i nagrywaj.")));
}
