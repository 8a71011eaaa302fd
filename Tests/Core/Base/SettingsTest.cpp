/*
 * Exercises the settings store from typed reads in memory to a file on disk that is odd, broken,
 * read-only or out of room. A file-backed Settings loads in its constructor and saves as values
 * are set, so the tests prepare the path first, then construct, write, and open the path again to
 * see what was kept. Failures are checked through the log, which is flushed before it is read.
 * Some cases note the log's size beforehand and look only at what was added after it.
 */
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "PrivateMounts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {

struct Stored {
    const char* label;
    QJsonValue value;
    // The four expected readings; an empty one means that the typed reader has to refuse the
    // value.
    std::optional<bool> asBool;
    std::optional<qint64> asInt;
    std::optional<double> asDouble;
    std::optional<QString> asString;
};

TEST(Settings, ValuesOfAnotherTypeReadAsAbsent)
{
    // JSON has one kind of number, so 130.0 reads both as a whole number and as a double. 0.045
    // has a fraction and 1e300 does not fit in qint64, so these two read only as doubles.
    const Stored table[] = {
        {"bool", true, true, {}, {}, {}},
        {"whole number", 130.0, {}, 130, 130.0, {}},
        {"fraction", 0.045, {}, {}, 0.045, {}},
        {"number as text", QStringLiteral("130"), {}, {}, {}, QStringLiteral("130")},
        {"bool as text", QStringLiteral("true"), {}, {}, {}, QStringLiteral("true")},
        {"number 1 is no bool", 1.0, {}, 1, 1.0, {}},
        {"array", QJsonArray{1, 2}, {}, {}, {}, {}},
        {"null", QJsonValue::Null, {}, {}, {}, {}},
        {"huge", 1e300, {}, {}, 1e300, {}},
    };
    Settings s;
    for (const auto& row : table) {
        SCOPED_TRACE(row.label);
        s.setValue("k", row.value);
        EXPECT_EQ(s.boolValue("k"), row.asBool);
        EXPECT_EQ(s.intValue("k"), row.asInt);
        EXPECT_EQ(s.doubleValue("k"), row.asDouble);
        EXPECT_EQ(s.stringValue("k"), row.asString);
        // The raw value is there even where every typed reader refuses it, JSON null included:
        // stored null is not the same as no entry.
        EXPECT_TRUE(s.jsonValue("k").has_value());
    }
    EXPECT_FALSE(s.intValue("missing").has_value());
    EXPECT_FALSE(s.doubleValue("missing").has_value());
    s.setString("stalaPredkosc", "fast");
    EXPECT_FALSE(s.doubleValue("stalaPredkosc").has_value());
}

TEST(Settings, EveryWriteSignalsItsKey)
{
    Settings s;
    // The spy has to be connected before the first write, as it records only signals sent from
    // then on.
    QSignalSpy spy(&s, &Settings::changed);
    s.setBool("setupDone", true);
    s.setBool("setupDone", true); // same value again still signals: a write is a write
    s.setDouble("fontScale", 0.05);
    s.remove("setupDone");
    // Two writes of setupDone, one of fontScale and the removal, which signals as well.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), "setupDone");
    EXPECT_EQ(spy.at(2).at(0).toString(), "fontScale");
    EXPECT_EQ(spy.at(3).at(0).toString(), "setupDone");
    EXPECT_FALSE(s.contains("setupDone"));
}

TEST(Settings, FileBackedValuesSurviveAReopen)
{
    const QString path = Settings::defaultFilePath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tekstor/"));
    {
        // The inner scope destroys this object before the path is opened again, so the values
        // below can only come from the file.
        Settings s(path);
        s.setString("micUID", "alsa_input.usb-Rode");
        s.setInt("stalaPredkosc", 150);
        s.setBool("webEnabled", false);
    }
    Settings again(path);
    EXPECT_EQ(again.stringValue("micUID"), QStringLiteral("alsa_input.usb-Rode"));
    EXPECT_EQ(again.intValue("stalaPredkosc"), 150);
    EXPECT_EQ(again.boolValue("webEnabled"), false);
    // Written atomically: no temporary file left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"settings.json"});
}

TEST(Settings, UnreadableFileIsSetAsideNotOverwritten)
{
    const QString path = Settings::defaultFilePath();
    const QByteArray broken = "{\"fontScale\": 0.05, oops";
    TestSupport::writeFile(path, broken);
    Settings s(path);
    // Nothing is salvaged from a broken file, not even the pair that stands whole before the
    // damage.
    EXPECT_FALSE(s.contains("fontScale"));
    // This write creates a new settings.json, which together with the broken one set aside makes
    // the two files counted below.
    s.setBool("setupDone", true);
    const QStringList files = QDir(QFileInfo(path).path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
    const QString aside = files.filter("unreadable").value(0);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(TestSupport::readFile(QFileInfo(path).path() + "/" + aside), broken);
    SyncLog::flush();
    EXPECT_TRUE(TestSupport::readFile(SyncLog::url()).contains("SETTINGS unreadable file set aside"));
}

// What may stand where settings.json should be. Only a regular file of bounded size is read: a
// pipe would hang the start before anything else runs, a link to a device would be read forever.
struct OddFile {
    const char* name;
    // Puts the odd thing at the path. An ASSERT in here leaves only this function, not the test
    // that calls it.
    std::function<void(const QString& path)> make;
    const char* reason; // as the log gives it
    bool aside = true;  // moved to a name beside it (else it simply cannot be read)
};

TEST(Settings, AnythingButARegularFileOfBoundedSizeIsSetAsideUnread)
{
    // The size reason spells out 16777216, which is 16 * 1024 * 1024, so a change to kMaxFileBytes
    // has to be made in that text too.
    const OddFile cases[] = {
        {"named pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
         "a named pipe (FIFO)"},
        {"link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); },
         "a character device"},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/inside"))); }, "a folder"},
        {"link to nothing", [](const QString& p) { ASSERT_TRUE(QFile::link(p + QStringLiteral(".gone"), p)); },
         "a link to nothing"},
        {"too large",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("{}");
             ASSERT_TRUE(f.resize(Settings::kMaxFileBytes + 1)); // sparse: costs no disk
         },
         "16777217 bytes, more than the 16777216"},
    };
    for (const OddFile& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir
            = TestSupport::home() + QStringLiteral("/odd-") + QString::fromLatin1(c.name).replace(u' ', u'-');
        const QString path = dir + QStringLiteral("/settings.json");
        // Only blanks were replaced, so "link to /dev/zero" keeps its slashes and gives nested
        // folders; mkpath creates the whole chain.
        QDir().mkpath(dir);
        c.make(path);
        const qint64 logBefore = TestSupport::readFile(SyncLog::url()).size();

        // On a thread, so that a start that would hang fails the test instead of stopping it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto keys = std::make_shared<QStringList>();
        // Everything is captured by value. The thread is detached and may outlive this test when
        // loading hangs, so references to locals would dangle.
        std::thread([path, done, keys] {
            Settings s(path);
            *keys = s.contains("x") ? QStringList{"x"} : QStringList{};
            s.setBool("setupDone", true);
            // Set last, so that the wait below ends only after the load and the write are both
            // through.
            done->store(true);
        }).detach();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return done->load(); }, 20000))
            << "the settings never finished loading";

        // The odd thing went aside whole (a link stays a link), and a plain file took its place.
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        EXPECT_EQ(Settings(path).boolValue("setupDone"), true);
        // QDir::System is needed here: without it Qt leaves pipes, devices and links to nothing
        // out of the listing.
        const QStringList aside = QDir(dir)
                                      .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                      .filter(QStringLiteral("unreadable"));
        ASSERT_EQ(aside.size(), 1) << QDir(dir).entryList().join(u',').toStdString();
        SyncLog::flush();
        const QString log = QString::fromUtf8(TestSupport::readFile(SyncLog::url()).mid(logBefore));
        EXPECT_TRUE(log.contains(QStringLiteral("SETTINGS unreadable file set aside as ") + dir + u'/' + aside.first()
                                 + QStringLiteral(": ") + QString::fromLatin1(c.reason)))
            << log.toStdString();
    }
}

TEST(Settings, ALinkToARegularFileIsFollowedAndKept)
{
    const QString real = TestSupport::home() + QStringLiteral("/dotfiles/tekstor.json");
    TestSupport::writeFile(real, "{\"fontScale\": 0.05}");
    const QString path = TestSupport::home() + QStringLiteral("/linked/settings.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Saving by renaming a new file onto the link's own path would replace the link, so the store
    // has to write to where it leads.
    ASSERT_TRUE(QFile::link(real, path));
    Settings s(path);
    EXPECT_EQ(s.doubleValue("fontScale"), 0.05);
    s.setBool("setupDone", true);
    EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays, its target is rewritten";
    // Opened by the target's own path, which shows that the write arrived there and not in a copy.
    EXPECT_EQ(Settings(real).boolValue("setupDone"), true);
}

TEST(Settings, WhatCannotBeMovedIsLeftAloneAndEveryFailureGivesTheSystemsReason)
{
    TEKSTOR_IN_PRIVATE_MOUNTS();
    QString why;
    // Gives what was logged after a byte offset. The cut is made on the raw bytes, before
    // decoding, because the offset is a file size and not a count of characters.
    const auto logSince = [](qint64 from) {
        SyncLog::flush();
        return QString::fromUtf8(TestSupport::readFile(SyncLog::url()).mid(from));
    };
    {
        // A pipe in a read-only folder: it cannot go aside, so it is never opened or written.
        const QString dir = TestSupport::home() + QStringLiteral("/read-only");
        const QString path = dir + QStringLiteral("/settings.json");
        QDir().mkpath(dir);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        // The pipe has to be made first, since nothing can be created in the folder once it is
        // read-only.
        ASSERT_TRUE(PrivateMounts::readOnly(dir, &why)) << why.toStdString();
        const qint64 from = TestSupport::readFile(SyncLog::url()).size();
        Settings s(path);
        s.setBool("setupDone", true);
        EXPECT_EQ(s.boolValue("setupDone"), true) << "kept in memory for this run";
        struct stat st { };
        // lstat looks at the entry without opening it; opening a pipe that has no other end could
        // block the test.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(
            logSince(from).contains(QStringLiteral("SETTINGS unreadable file %1 (a named pipe (FIFO)) could not be "
                                                   "set aside (Read-only file system (EROFS)); this run keeps its "
                                                   "settings in memory")
                                        .arg(path)))
            << logSince(from).toStdString();
    }
    {
        // A good file in a folder that became read-only: read, but not written.
        const QString dir = TestSupport::home() + QStringLiteral("/frozen");
        const QString path = dir + QStringLiteral("/settings.json");
        TestSupport::writeFile(path, "{\"fontScale\": 0.05}");
        ASSERT_TRUE(PrivateMounts::readOnly(dir, &why)) << why.toStdString();
        const qint64 from = TestSupport::readFile(SyncLog::url()).size();
        Settings s(path);
        EXPECT_EQ(s.doubleValue("fontScale"), 0.05);
        s.setBool("setupDone", true);
        s.setBool("webEnabled", true);
        EXPECT_FALSE(s.lastWriteOk());
        const QString log = logSince(from);
        // Both writes fail for the same reason, yet the line may appear only once, so a lasting
        // fault does not fill the log.
        EXPECT_EQ(log.count(QStringLiteral("SETTINGS write failed: cannot create a file in %1: Read-only file system "
                                           "(EROFS)\n")
                                .arg(dir)),
                  1)
            << log.toStdString();
    }
    {
        // A full disk.
        const QString dir = TestSupport::home() + QStringLiteral("/full");
        const QString path = dir + QStringLiteral("/settings.json");
        ASSERT_TRUE(PrivateMounts::tmpfs(dir, 64 * 1024, &why)) << why.toStdString();
        Settings s(path);
        // A small value is saved while there is room, so that there is a good file to lose.
        s.setString("micUID", QStringLiteral("usb"));
        ASSERT_TRUE(s.lastWriteOk());
        // The filler is as large as the whole file system, so it uses up whatever is left, and the
        // 8192 letters that follow cannot fit.
        TestSupport::writeFile(dir + QStringLiteral("/filler"), QByteArray(64 * 1024, 'x'));
        const qint64 from = TestSupport::readFile(SyncLog::url()).size();
        s.setString("micUID", QString(8192, u'a'));
        EXPECT_FALSE(s.lastWriteOk());
        EXPECT_TRUE(logSince(from).contains(QStringLiteral("No space left on device (ENOSPC)")))
            << logSince(from).toStdString();
        EXPECT_EQ(Settings(path).stringValue("micUID"), QStringLiteral("usb")) << "the last good file stays whole";
        // The two are settings.json and the filler.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2) << "no half-written file left beside it";
    }
}

TEST(Settings, SharedCanBeReplacedForTests)
{
    Settings mine;
    Settings::setShared(&mine);
    Settings::shared().setBool("x", true);
    EXPECT_EQ(mine.boolValue("x"), true);
    // The shared store points at a local object, so it has to be reset before that object goes out
    // of scope; otherwise later users of shared() would reach a destroyed one.
    Settings::setShared(nullptr);
    EXPECT_NE(&Settings::shared(), &mine);
}

} // namespace
