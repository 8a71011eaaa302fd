// The updater on fakes (transport, signature check, unpacker, alerts) with real folders on disk.
#include "Archive/FakeArchiveUnpacker.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Wersum/ShellTestSupport.h"
#include "Signing/FakeSignatureCheck.h"
#include "Update/AfterUpdate.h"
#include "Update/Updater.h"
#include "Wersum/Update/UpdateFakes.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace UpdateFixtures;

namespace {
const QString kFeedUrl = QStringLiteral("https://aktualizacje.example/tekstor/appcast.json");
const QString kZipUrl = QStringLiteral("https://aktualizacje.example/tekstor/Tekstor-3.25.zip");
// Not a real zip. The feed's digest is computed from these bytes, while what they unpack to is set
// by newCopy().
const QByteArray kArchive = "PK archiwum testowe";
const QString kQuestion = QStringLiteral("Zainstalować teraz? Apka podmieni się i uruchomi ponownie.");

// SetUp() prepares an update that succeeds; a test then changes the one thing it is about and
// calls check(). The places are built from `running`, and that from `root`, so the order of these
// members matters.
struct UpdaterFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    QTemporaryDir root;
    QByteArray previousTmp = qgetenv("TMPDIR");
    // A path with blanks and quotes: it reaches the new copy as one argument.
    QString running = root.filePath("Moje \"programy\"/Tekstor");
    InstallFolder::Places places{running, root.filePath("opt/Tekstor"), root.filePath("home/.local/opt/Tekstor"), {}};
    // Owned here until make() hands them to the updater.
    std::unique_ptr<FakeUpdateTransport> ownTransport;
    std::unique_ptr<FakeSignatureCheck> ownSignature;
    std::unique_ptr<FakeArchiveUnpacker> ownUnpacker;
    std::unique_ptr<FakeUpdateAlerts> ownAlerts;
    // The same objects as the owned ones above, still reachable after make() has moved them into
    // the updater. They are valid until the updater is reset.
    FakeUpdateTransport* transport = nullptr;
    FakeSignatureCheck* signature = nullptr;
    FakeArchiveUnpacker* unpacker = nullptr;
    FakeUpdateAlerts* alerts = nullptr;
    // Read through a callback whenever the updater asks, so a test can change it in the middle of
    // an update.
    bool recording = false;
    bool launchWorks = true;
    // Runs inside the launch, when the new copy is already in place and the updater does not yet
    // know whether it starts.
    std::function<void()> onLaunch;
    QList<QPair<QString, QStringList>> launched;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    // Called by the test framework and again by the loops over cases. It rewrites the running
    // copy's two files but deletes nothing, so a loop whose cases change folders has to remove
    // them itself.
    void SetUp() override
    {
        Settings::setShared(&settings);
        SettingsKeys::updateFeedURL.write(kFeedUrl);
        // The download folder goes in a temporary folder of this test's own.
        QDir().mkpath(root.filePath("tmp"));
        // The tests list this folder afterwards to see that the download was removed.
        qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
        makeInstallFolder(running, 96, QStringLiteral("3.24"), "old");
        // Each case of a table starts from here again.
        updater.reset();
        launched.clear();
        quits = 0;
        recording = false;
        launchWorks = true;
        onLaunch = nullptr;
        // An empty function: no folder is declared read-only unless a test sets its own rule.
        places.writable = nullptr;
        ownTransport = std::make_unique<FakeUpdateTransport>();
        ownSignature = std::make_unique<FakeSignatureCheck>();
        ownUnpacker = std::make_unique<FakeArchiveUnpacker>();
        ownAlerts = std::make_unique<FakeUpdateAlerts>();
        transport = ownTransport.get();
        signature = ownSignature.get();
        unpacker = ownUnpacker.get();
        alerts = ownAlerts.get();
        // The signature in feed() is 64 equal bytes, not a real one, so the fake has to be told to
        // accept it.
        signature->acceptAll = true;
        serve(feed());
        transport->answers[kZipUrl] = {std::nullopt, kArchive};
        // Agrees with the build and version of the default feed, which the updater compares with
        // the unpacked manifest.
        newCopy(97, QStringLiteral("3.25"));
    }
    void TearDown() override
    {
        updater.reset();
        qputenv("TMPDIR", previousTmp);
        Settings::setShared(nullptr);
    }

    // Moves the fakes out of the fixture, so it works once after each SetUp(). The places are
    // passed on here too, so tests set `places.writable` before the first check.
    void make()
    {
        Updater::Backends b;
        b.clock = &clock;
        b.transport = std::move(ownTransport);
        b.signature = std::move(ownSignature);
        b.unpacker = std::move(ownUnpacker);
        b.alerts = std::move(ownAlerts);
        b.recording = [this] { return recording; };
        b.launch = [this](const QString& program, const QStringList& arguments) {
            launched << qMakePair(program, arguments);
            if (onLaunch)
                onLaunch();
            return launchWorks;
        };
        b.quit = [this] { ++quits; };
        // 4242 comes back as the second argument of the launched copy.
        updater = std::make_unique<Updater>(std::move(b),
                                            Updater::Running{96, QStringLiteral("3.24"), QStringLiteral("pomoc@test"), 4242, places});
    }

    // Works on its own copy of the object, and insert() replaces a key that exists: with(feed(),
    // "build", "97") turns the number into a string and leaves the other fields valid.
    static QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value)
    {
        o.insert(key, value);
        return o;
    }
    // Has no "notes", so the question stands alone unless a test adds them. The signature is 64
    // bytes in base64, the length of an Ed25519 signature.
    static QJsonObject feed(qint64 build = 97, const QString& version = QStringLiteral("3.25"))
    {
        return QJsonObject{{"version", version},
                           {"build", build},
                           {"zip", kZipUrl},
                           {"sha256", QString::fromLatin1(QCryptographicHash::hash(kArchive, QCryptographicHash::Sha256).toHex())},
                           {"signature", QString::fromLatin1(QByteArray(64, 's').toBase64())}};
    }
    void serve(const QJsonObject& o) { transport->answers[kFeedUrl] = {std::nullopt, QJsonDocument(o).toJson()}; }
    // What the archive unpacks to.
    void newCopy(qint64 build, const QString& version, const QString& id = QStringLiteral("pl.brevik.tekstor"))
    {
        unpacker->files = {{"Tekstor/bin/tekstor", "new"}, {"Tekstor/tekstor-install.json", manifest(build, version, id)}};
    }

    // Runs a check from the menu to its end (the alerts answer at once unless held).
    void check()
    {
        // Keeps an updater the test has already made, since its fakes can be handed over just
        // once.
        if (!updater)
            make();
        updater->checkInteractive();
        // A successful update ends with the updater still busy, so the quit ends the wait as well.
        // With `alerts->hold` set neither would happen, so tests that hold the answer call
        // checkInteractive() themselves.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !updater->busy() || quits > 0; }, 30000));
    }
    // Anchored at the start of the message, so a line that merely mentions UPDATE further on is
    // left out.
    QStringList updateLog() const { return logMessages().filter(QRegularExpression("^UPDATE")); }
    QByteArray runningProgram() const { return TestSupport::readFile(running + "/bin/tekstor"); }
    // Includes hidden names, because staging folders begin with a dot.
    QStringList besideRunning() const { return namesIn(QFileInfo(running).absolutePath()); }
};

const QString kUnreadable = QStringLiteral("Nie mogę sprawdzić aktualizacji");
const QString kFailed = QStringLiteral("Aktualizacja się nie udała");
const QString kOffered = QStringLiteral("Dostępna wersja 3.25");
} // namespace

TEST_F(UpdaterFixture, FailureTable)
{
    struct Case {
        const char* what;
        std::function<void(UpdaterFixture&)> arrange;
        QStringList messages;
        QString lastText; // the last alert's informative text (its start)
        // Empty means that the row does not compare the whole log; the general rules in the loop
        // still apply.
        QStringList log;
    };
    const QString checked = QStringLiteral("UPDATE check: mam build 96, serwer ma 97 (v3.25)");
    // The start of the text when an update fails and the old copy is kept. The reason follows
    // directly, which lets the loop cut it out by length.
    const QString unchanged = QStringLiteral("Tekstor został bez zmian, możesz pracować dalej. Spróbuj ponownie za "
                                             "chwilę albo napisz na pomoc@test.\n\nSzczegóły: ");
    // The rows follow the course of an update: reading the feed, comparing builds, asking,
    // downloading, unpacking, checking the new copy, replacing. A take in progress stops it after
    // the comparison is logged but before the question, so that row has the log line and no offer.
    const Case cases[] = {
        {"no answer", [](auto& f) { f.transport->answers.remove(kFeedUrl); }, {kUnreadable},
         "Serwer aktualizacji nie odpowiada. Sprawdź internet i spróbuj ponownie.", {}},
        {"not a feed", [](auto& f) { f.transport->answers[kFeedUrl] = {std::nullopt, "<html>502</html>"}; },
         {kUnreadable}, "Serwer", {}},
        {"\"build\" a string", [](auto& f) { f.serve(with(feed(), "build", "97")); }, {kUnreadable}, "Serwer", {}},
        {"not signed by our key", [](auto& f) { f.signature->acceptAll = false; }, {kUnreadable}, "Serwer", {}},
        {"the same build", [](auto& f) { f.serve(feed(96, "3.24")); }, {"Masz najnowszą wersję"},
         "Tekstor 3.24 (build 96) jest aktualny.", {"UPDATE check: mam build 96, serwer ma 96 (v3.24)"}},
        {"an older build", [](auto& f) { f.serve(feed(90, "3.19")); }, {"Masz najnowszą wersję"},
         "Tekstor 3.24 (build 96) jest aktualny.", {"UPDATE check: mam build 96, serwer ma 90 (v3.19)"}},
        {"a take recording", [](auto& f) { f.recording = true; }, {"Trwa nagrywanie"},
         "Zakończ nagrywanie i spróbuj ponownie.", {checked}},
        {"later", [](auto& f) { f.alerts->install = false; }, {kOffered}, kQuestion, {checked}},
        {"\"zip\" not a URL", [](auto& f) { f.serve(with(feed(), "zip", "nie adres")); }, {kOffered},
         kQuestion, {checked}},
        {"download fails", [](auto& f) { f.transport->answers.remove(kZipUrl); }, {kOffered, kFailed},
         unchanged + "połączenie nie wyszło", {checked, "UPDATE szczegóły: unknown", "UPDATE fail: połączenie nie wyszło"}},
        {"unpacking fails",
         [](auto& f) {
             // The two parts go different ways: the first is shown in the alert and the second,
             // the technical detail, appears in the log alone.
             f.unpacker->failure = ArchiveUnpacker::Failure{"rozpakowanie nie wyszło", "entry \"../x\": parent"};
         },
         {kOffered, kFailed}, unchanged + "rozpakowanie nie wyszło",
         {checked, "UPDATE szczegóły: Tekstor 10: entry \"../x\": parent", "UPDATE fail: rozpakowanie nie wyszło"}},
        {"no Tekstor folder at the top", [](auto& f) { f.unpacker->files = {{"Paczka/Tekstor/bin/tekstor", "new"}}; },
         {kOffered, kFailed}, unchanged + "w archiwum nie ma folderu Tekstor",
         {checked, "UPDATE szczegóły: Tekstor 11: no folder Tekstor at the archive's top",
          "UPDATE fail: w archiwum nie ma folderu Tekstor"}},
        {"digest differs",
         [](auto& f) { f.serve(with(feed(), "sha256", QString(64, 'a'))); },
         {kOffered, kFailed}, unchanged + "archiwum nie zgadza się z podpisaną sumą kontrolną", {}},
        {"another product", [](auto& f) { f.newCopy(97, "3.25", "pl.inny.program"); }, {kOffered, kFailed},
         unchanged + "archiwum zawiera inny program niż Tekstor", {}},
        {"another build", [](auto& f) { f.newCopy(98, "3.25"); }, {kOffered, kFailed},
         unchanged + "nowa wersja nie zgadza się z zapowiedzianą", {}},
        {"another version", [](auto& f) { f.newCopy(97, "3.26"); }, {kOffered, kFailed},
         unchanged + "nowa wersja nie zgadza się z zapowiedzianą", {}},
        {"no program", [](auto& f) { f.unpacker->files.remove("Tekstor/bin/tekstor"); }, {kOffered, kFailed},
         unchanged + "w nowej wersji brakuje programu bin/tekstor", {}},
        {"not run from an install folder", [](auto& f) { QFile::remove(f.running + "/tekstor-install.json"); },
         {kOffered, kFailed}, unchanged + "ten Tekstor nie działa z folderu instalacji", {}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(*this);
        // After the arranging and right before the check, so the log holds the lines of this case
        // alone.
        SyncLog::reset();
        check();
        EXPECT_EQ(alerts->messages(), c.messages) << c.what << ": " << alerts->messages().join(" | ").toStdString();
        // back() on an empty vector is undefined, so the case must stop here if nothing was shown.
        ASSERT_FALSE(alerts->shown.empty()) << c.what;
        EXPECT_TRUE(alerts->shown.back().informative.startsWith(c.lastText)) << c.what << ": "
                                                                              << alerts->shown.back().informative.toStdString();
        if (!c.log.isEmpty())
            EXPECT_EQ(updateLog(), c.log) << c.what << ": " << updateLog().join(" | ").toStdString();
        if (c.messages.first() == kUnreadable)
            EXPECT_EQ(updateLog(), QStringList()) << c.what << ": nothing is logged for an unreadable feed";
        // Cutting off the common text leaves the reason, for example "połączenie nie wyszło", and
        // the last log line must give that same reason.
        if (c.messages.last() == kFailed)
            EXPECT_EQ(updateLog().last(), QStringLiteral("UPDATE fail: ") + alerts->shown.back().informative.mid(unchanged.size()));
        // Nothing changed, nothing left behind, nothing started.
        EXPECT_FALSE(updater->busy()) << c.what;
        // The row that deletes the manifest is left out here.
        if (QFile::exists(running + "/tekstor-install.json"))
            EXPECT_EQ(runningProgram(), QByteArray("old")) << c.what;
        EXPECT_EQ(besideRunning(), QStringList{"Tekstor"}) << c.what;
        EXPECT_EQ(namesIn(root.filePath("tmp")), QStringList()) << c.what;
        EXPECT_TRUE(launched.isEmpty()) << c.what;
        EXPECT_EQ(quits, 0) << c.what;
        updater.reset();
        // The next SetUp() rebuilds the folder from nothing, so a file one case added or removed
        // cannot affect another.
        QDir(running).removeRecursively();
    }
}

TEST_F(UpdaterFixture, ASecondCheckWhileTheFirstAsksIsIgnored)
{
    // Holding the answer keeps the first check open at its question, so the next calls meet a busy
    // updater.
    alerts->hold = true;
    make();
    updater->checkInteractive();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bool(alerts->held); }));
    updater->checkInteractive();
    updater->checkInteractive();
    // Time for a wrongly started check to show itself before the requests are counted.
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(transport->requests.size(), 1);
    EXPECT_EQ(alerts->shown.size(), 1u);
    // Empties `held` before answering. Otherwise the wait below would find the old question and
    // pass without a new one.
    std::exchange(alerts->held, nullptr)(false);
    EXPECT_FALSE(updater->busy());
    updater->checkInteractive();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bool(alerts->held); }));
    // One for the first check and one for the last; the two ignored calls added none.
    EXPECT_EQ(transport->requests.size(), 2);
}

TEST_F(UpdaterFixture, TheFeedIsAskedForUncachedAndTheNotesLeadTheQuestion)
{
    struct Case {
        const char* what;
        std::optional<QString> notes;
        QString text;
    };
    // Empty notes are not the same as none: the two line breaks that separate notes from the
    // question are kept before it.
    const Case cases[] = {
        {"no notes", std::nullopt, kQuestion},
        {"empty notes", QString(), "\n\n" + kQuestion},
        {"notes as written", QStringLiteral("Szybszy start.\n<b>nie pogrubione</b>"),
         "Szybszy start.\n<b>nie pogrubione</b>\n\n" + kQuestion},
    };
    for (const Case& c : cases) {
        SetUp();
        QJsonObject o = feed();
        if (c.notes)
            o.insert("notes", *c.notes);
        serve(o);
        // Answering "later" ends the check after the feed, so exactly one request is expected.
        alerts->install = false;
        check();
        ASSERT_EQ(alerts->shown.size(), 1u) << c.what;
        EXPECT_TRUE(alerts->shown[0].asked);
        EXPECT_EQ(alerts->shown[0].message, kOffered);
        EXPECT_EQ(alerts->shown[0].informative, c.text) << c.what;
        ASSERT_EQ(transport->requests.size(), 1);
        const QUrl asked = transport->requests.first();
        EXPECT_EQ(asked.toString(QUrl::RemoveQuery), kFeedUrl);
        // The virtual clock has not moved since the request, so the number can be compared
        // exactly.
        EXPECT_EQ(asked.query(), QStringLiteral("cb=%1").arg(clock.currentDateTime().toSecsSinceEpoch()));
        updater.reset();
    }
}

TEST_F(UpdaterFixture, InstallsInPlaceStartsTheNewCopyAndQuits)
{
    check();
    EXPECT_EQ(alerts->messages(), QStringList{kOffered});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, running + "/bin/tekstor");
    // The launcher receives a list, not a command line, so the blanks and quotes in the running
    // path need no escaping.
    EXPECT_EQ(launched[0].second, (QStringList{"--po-aktualizacji", "4242"}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(runningProgram(), QByteArray("new"));
    EXPECT_EQ(InstallFolder::Manifest::read(running)->build, 97);
    EXPECT_EQ(updateLog(), (QStringList{"UPDATE check: mam build 96, serwer ma 97 (v3.25)",
                                        "UPDATE zainstalowana v3.25 w " + running + ", restart"}));
    EXPECT_TRUE(updater->busy()) << "the program is on its way out";
    EXPECT_EQ(namesIn(root.filePath("tmp")), QStringList()) << "the download is gone";
    // The old copy waits beside the new one, until the new one has started.
    const QStringList beside = besideRunning();
    ASSERT_EQ(beside.size(), 2);
    // The end of the folder's name differs from run to run, so it is found by its beginning.
    // value(0) gives an empty string if there is none, and the next expectation then fails instead
    // of crashing.
    const QString staging = QFileInfo(running).absolutePath() + "/" + beside.filter(".tekstor-update-3.25-").value(0);
    // Replacing is a swap: the old copy now lies where the new one was unpacked, and can be
    // brought back from there.
    EXPECT_EQ(TestSupport::readFile(staging + "/Tekstor/bin/tekstor"), QByteArray("old"));
    // Called with the old process's id and the install folder, which is what the new copy knows
    // after its start.
    AfterUpdate::tidyUp(4242, running);
    EXPECT_EQ(besideRunning(), QStringList{"Tekstor"});
    EXPECT_TRUE(logMessages().contains("UPDATE usunięty folder roboczy " + staging));
}

TEST_F(UpdaterFixture, FromAFolderItCannotReplaceTheNewCopyGoesToTheSystemPlace)
{
    QDir().mkpath(root.filePath("opt"));
    // Refuses the parent of the running copy and everything under it, so neither the folder nor
    // its neighbours may be changed there; other places stay writable.
    places.writable = [this](const QString& folder) { return !folder.startsWith(QFileInfo(running).absolutePath()); };
    check();
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, places.system + "/bin/tekstor");
    EXPECT_EQ(TestSupport::readFile(places.system + "/bin/tekstor"), QByteArray("new"));
    EXPECT_EQ(runningProgram(), QByteArray("old")) << "the running copy stays where it was";
    EXPECT_EQ(namesIn(root.filePath("opt")), QStringList{"Tekstor"}) << "the empty staging folder is gone";
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdaterFixture, ATakeStartedDuringTheDownloadStopsTheReplace)
{
    // By then the check before the question has passed with no recording, so it is a later check,
    // after the download, that must stop the update.
    transport->beforeDownloadAnswer = [this] { recording = true; };
    check();
    EXPECT_EQ(alerts->messages(), (QStringList{kOffered, "Trwa nagrywanie"}));
    EXPECT_EQ(runningProgram(), QByteArray("old"));
    EXPECT_EQ(besideRunning(), QStringList{"Tekstor"});
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(updateLog().contains("UPDATE wstrzymana: trwa nagrywanie"));
}

TEST_F(UpdaterFixture, ANewCopyThatDoesNotStartIsTakenBack)
{
    // In place, the old copy has to be swapped back. Elsewhere the old copy was never touched, and
    // the new one has to disappear from the system place.
    for (const bool inPlace : {true, false}) {
        SetUp();
        QDir().mkpath(root.filePath("opt"));
        if (!inPlace)
            places.writable = [this](const QString& f) { return !f.startsWith(QFileInfo(running).absolutePath()); };
        // Set after SetUp(), which turns it back to true.
        launchWorks = false;
        check();
        ASSERT_EQ(launched.size(), 1) << inPlace;
        EXPECT_EQ(alerts->messages(), (QStringList{kOffered, kFailed})) << inPlace;
        EXPECT_TRUE(alerts->shown.back().informative.startsWith("Tekstor został bez zmian")) << inPlace;
        EXPECT_TRUE(alerts->shown.back().informative.endsWith("Szczegóły: nie udało się uruchomić nowej wersji"));
        EXPECT_EQ(runningProgram(), QByteArray("old")) << inPlace;
        EXPECT_EQ(besideRunning(), QStringList{"Tekstor"}) << inPlace;
        // Holds for both rounds: in the first nothing was put there, in the second it was removed
        // again.
        EXPECT_FALSE(QFileInfo::exists(places.system)) << inPlace;
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(updateLog().last(), "UPDATE fail: nie udało się uruchomić nowej wersji");
        updater.reset();
        launched.clear();
        QDir(running).removeRecursively();
        // The next round expects the system place to be empty, and SetUp() does not clear it.
        QDir(root.filePath("opt")).removeRecursively();
    }
}

TEST_F(UpdaterFixture, WhenTheOldCopyCannotComeBackTheAlertSaysTheNewOneIsInstalled)
{
    launchWorks = false;
    // Something takes the staging folder away before the way back.
    onLaunch = [this] {
        // At this moment the old copy is inside the staging folder. With the folder renamed there
        // is nothing to swap back, so the new copy has to stay.
        const QString parent = QFileInfo(running).absolutePath();
        const QString staging = besideRunning().filter(".tekstor-update-").value(0);
        QDir(parent).rename(staging, "zabrane");
    };
    check();
    EXPECT_EQ(alerts->messages(), (QStringList{kOffered, kFailed}));
    // The usual text says that nothing changed, which would be untrue here.
    EXPECT_TRUE(alerts->shown.back().informative.startsWith(
        "Nowa wersja jest już zainstalowana, ale nie udało się jej uruchomić. Uruchom Tekstor ponownie."));
    EXPECT_EQ(runningProgram(), QByteArray("new"));
}

TEST_F(UpdaterFixture, AVersionWithSlashesNamesOneStagingFolderBesideTheDestination)
{
    // Used as it stands in a path, this would name folders inside each other and step out of one.
    const QString version = QStringLiteral("3.24/../x");
    serve(feed(97, version));
    // The manifest must carry the same odd version, or the comparison with the feed would stop the
    // update before a launch.
    newCopy(97, version);
    QStringList seen;
    // Taken during the launch, when the new copy and the staging folder both exist.
    onLaunch = [&] { seen = besideRunning(); };
    check();
    ASSERT_EQ(seen.size(), 2) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains("Tekstor"));
    // Slashes become underscores and dots stay, followed by six characters that vary:
    // ".tekstor-update-3.24_.._x-" and, say, "AbC123".
    EXPECT_TRUE(seen.filter(QRegularExpression("^\\.tekstor-update-3\\.24_\\.\\._x-.{6}$")).size() == 1)
        << seen.join(", ").toStdString();
    // No `x` and no other new folder in the root, so the version did not lead out of the parent
    // folder.
    EXPECT_EQ(namesIn(root.path()), (QStringList{"Moje \"programy\"", "tmp"}));
}

TEST(InstallFolder, DestinationTable)
{
    QTemporaryDir root;
    const QString running = root.filePath("run/Tekstor");
    const QString system = root.filePath("opt/Tekstor");
    const QString user = root.filePath("home/.local/opt/Tekstor");
    QDir().mkpath(running);
    QDir().mkpath(root.filePath("opt"));
    struct Case {
        const char* what;
        QStringList readOnly; // folders the user may not change
        std::function<void()> arrange;
        std::optional<QString> expected;
    };
    // The rows share one disk and run in order, each finding what the earlier ones left. Replacing
    // needs both the folder and its parent to be writable, so either one being read-only moves the
    // choice to the system place. Something foreign there ends the search without falling back to
    // the user's place.
    const Case cases[] = {
        {"the running folder", {}, {}, running},
        {"its parent read-only", {root.filePath("run")}, {}, system},
        {"itself read-only", {running}, {}, system},
        {"no system place either", {running, root.filePath("opt")}, {}, user},
        {"a Tekstor already in the system place", {running}, [&] { makeInstallFolder(system, 90, "3.19"); }, system},
        {"something else in the system place", {running},
         [&] {
             // The row before put a Tekstor here. Its manifest has to go, or the folder would
             // still count as an install.
             QDir(system).removeRecursively();
             TestSupport::writeFile(system + "/notatki.txt", "moje");
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.arrange)
            c.arrange();
        // Compares whole paths: a read-only folder says nothing about the folders inside it, so
        // each row lists exactly those it means.
        InstallFolder::Places places{running, system, user,
                                     [&](const QString& folder) { return !c.readOnly.contains(folder); }};
        QString why;
        EXPECT_EQ(InstallFolder::destination(places, &why), c.expected) << c.what;
        if (!c.expected)
            EXPECT_EQ(why, "w " + system + " jest coś innego niż Tekstor");
    }
    EXPECT_TRUE(QFileInfo(root.filePath("home/.local/opt")).isDir()) << "the user's place gets its parent";
    EXPECT_EQ(InstallFolder::cleanedVersion("3.24/../x"), "3.24_.._x");
    // One underscore for each replaced character: the blank gives the first, '~' and 'ż' give the
    // two at the end.
    EXPECT_EQ(InstallFolder::cleanedVersion("3.25 beta~ż"), "3.25_beta__");
}

TEST(InstallFolder, LeftoversAreClearedOnlyBesideAnInstallFolderAndLinksAreNotFollowed)
{
    QTemporaryDir root;
    const QString install = root.filePath("opt/Tekstor");
    // The manifest written here is what makes the folder an install and allows clearing beside it.
    makeInstallFolder(install, 97, "3.25");
    TestSupport::writeFile(root.filePath("opt/.tekstor-update-3.25-abcdef/Tekstor/bin/tekstor"), "old");
    TestSupport::writeFile(root.filePath("opt/.tekstor-update-3.24-ghijkl/x"), "half");
    TestSupport::writeFile(root.filePath("precious/keep.txt"), "keep");
    // Has the prefix of a staging folder but leads to files that are not the updater's. Removing
    // its contents through the link would delete keep.txt.
    QFile::link(root.filePath("precious"), root.filePath("opt/.tekstor-update-link"));
    TestSupport::writeFile(root.filePath("opt/inne/plik"), "not ours");

    AfterUpdate::tidyUp(std::nullopt, root.filePath("nowhere/Tekstor"));
    // Five names: two staging folders, the link, Tekstor and "inne".
    EXPECT_EQ(namesIn(root.filePath("opt")).size(), 5) << "nothing removed beside a folder that is no install";

    AfterUpdate::tidyUp(std::nullopt, install);
    // The two real staging folders are gone. The link stays although its name matches, and "inne"
    // stays because its name does not.
    EXPECT_EQ(namesIn(root.filePath("opt")), (QStringList{".tekstor-update-link", "Tekstor", "inne"}));
    EXPECT_EQ(TestSupport::readFile(root.filePath("precious/keep.txt")), QByteArray("keep"));
}
