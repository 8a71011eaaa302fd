// The whole update over HTTPS with real parts: a feed and an archive made and signed at test
// time, served from 127.0.0.1, downloaded, checked, unpacked, swapped in and started; only the
// alerts answer by themselves and the quit is counted.
#include "Archive/ZipUnpacker.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Platform/Ed25519TestKey.h"
#include "Platform/ZipMaker.h"
#include "Releases/Appcast.h"
#include "Signing/Ed25519SignatureCheck.h"
#include "TestCa.h"
#include "Update/HttpUpdateTransport.h"
#include "Update/Updater.h"
#include "Wersum/ShellTestSupport.h"
#include "Wersum/Update/HttpsTestServer.h"
#include "Wersum/Update/UpdateFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

using namespace UpdateFixtures;

namespace {
// A test writes an archive with fill(), serves it with publish() and runs check(). The paths are
// initialised from `root`, which therefore has to be declared before them.
struct EndToEndFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    QTemporaryDir root;
    // Read while the fixture is constructed, before SetUp() changes the variable, so TearDown()
    // can put it back.
    QByteArray previousTmp = qgetenv("TMPDIR");
    std::optional<TestCa> ca;
    HttpsTestServer server;
    Ed25519TestKey key;
    QString running = root.filePath("opt/Tekstor");
    QString argumentsFile = root.filePath("helper-arguments.txt");
    QString archivePath = root.filePath("served.zip");
    // Owned by the updater and set by make(); it must not be used once the updater is reset.
    FakeUpdateAlerts* alerts = nullptr;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    void SetUp() override
    {
        // Comes before the feed address is written, so that the setting lands in this test's own
        // settings.
        Settings::setShared(&settings);
        QDir().mkpath(root.filePath("tmp"));
        // Qt takes its temporary folder from TMPDIR on Unix. With a folder of the test's own, what
        // an update leaves behind shows up as a name in it.
        qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
        QString error;
        ca = TestCa::make(root.filePath("ca"), QStringLiteral("Tekstor Test CA"), &error);
        ASSERT_TRUE(ca) << error.toStdString();
        const auto leaf = ca->issue(QStringLiteral("localhost"), &error);
        ASSERT_TRUE(leaf) << error.toStdString();
        ASSERT_TRUE(server.listen(*leaf));
        ASSERT_TRUE(key.valid());
        // The address contains the port, which the system picks in listen(), so this cannot come
        // earlier.
        SettingsKeys::updateFeedURL.write(server.url("/tekstor/appcast.json"));
        // "old" is no runnable program, just content that can be told from the new copy's script.
        makeInstallFolder(running, 96, QStringLiteral("3.24"), "old");
    }
    void TearDown() override
    {
        updater.reset();
        qputenv("TMPDIR", previousTmp);
        Settings::setShared(nullptr);
    }

    // The new copy's bin/tekstor: writes the arguments it was started with, one a line.
    QByteArray helper() const
    {
        // The script writes to a .part file and then renames it. The test waits for the final name
        // to exist, so it cannot read a half-written list.
        return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsFile) + ".part'\nmv '"
            + QFile::encodeName(argumentsFile) + ".part' '" + QFile::encodeName(argumentsFile) + "'\n";
    }
    // The archive as a release would have it.
    void fill(ZipMaker& zip, qint64 build = 97, const QString& version = "3.25", const QString& id = "pl.brevik.tekstor")
    {
        // The defaults agree with the feed that publish() makes, build 97 and version 3.25; any
        // other value gives an archive that contradicts its feed.
        zip.folder("Tekstor/")
            .folder("Tekstor/bin/")
            .file("Tekstor/bin/tekstor", helper(), 0755)
            .file("Tekstor/tekstor-install.json", manifest(build, version, id))
            .file("Tekstor/share/applications/tekstor.desktop", "[Desktop Entry]\nName=Tekstor\n");
    }
    // Serves the archive at `archivePath` and a feed for it, signed by `signer`.
    void publish(const Ed25519TestKey& signer, std::optional<QString> digest = std::nullopt)
    {
        // Reads the archive from disk, so it must have been written before. The feed announces
        // 3.25 and build 97 whatever the archive holds.
        const QByteArray zip = TestSupport::readFile(archivePath);
        server.routes["/tekstor/Tekstor-3.25.zip"] = {200, zip, {}, -1};
        Appcast feed;
        feed.version = "3.25";
        feed.build = 97;
        feed.zip = server.url("/tekstor/Tekstor-3.25.zip");
        feed.sha256 = digest.value_or(QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()));
        feed.notes = "Nowości: aktualizacja przez https.";
        // Signed last, because the message is built from the feed's fields: a field changed
        // afterwards would no longer match the signature.
        feed.signature = signer.sign(feed.signedMessage());
        server.routes["/tekstor/appcast.json"] = {200, QJsonDocument(feed.toJson()).toJson(), {}, -1};
    }

    void make()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(ca->certificate());
        Updater::Backends b;
        b.clock = &clock;
        b.transport = std::make_unique<HttpUpdateTransport>(clock, tls);
        // The updater knows the public half of the fixture's key, so a feed signed with another
        // key is refused.
        b.signature = Ed25519SignatureCheck::fromRawKey(key.publicRaw());
        b.unpacker = std::make_unique<ZipUnpacker>();
        auto fakeAlerts = std::make_unique<FakeUpdateAlerts>();
        // The plain pointer is taken before ownership moves to the updater, so the tests can still
        // read what was shown.
        alerts = fakeAlerts.get();
        b.alerts = std::move(fakeAlerts);
        b.recording = [] { return false; };
        b.launch = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
        // Counting instead of quitting keeps the test process alive to look at the result.
        b.quit = [this] { ++quits; };
        updater = std::make_unique<Updater>(
            std::move(b), Updater::Running{96, "3.24", "pomoc@test", QCoreApplication::applicationPid(),
                                           {running, root.filePath("system/Tekstor"), root.filePath("user/Tekstor"), {}}});
    }
    // Makes a new updater each time, with new alerts, so a loop over cases sees just the messages
    // of its own case.
    void check()
    {
        make();
        updater->checkInteractive();
        // After a successful install the updater stays busy until the program ends, so the quit
        // has to count as an end too.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !updater->busy() || quits > 0; }, 120000));
    }
};
} // namespace

TEST_F(EndToEndFixture, ChecksInstallsAndStartsTheNewCopy)
{
    {
        // The block ends the writer's life before publish() reads the file.
        ZipMaker zip(archivePath);
        fill(zip);
        ASSERT_TRUE(zip.write());
    }
    publish(key);
    check();

    EXPECT_EQ(alerts->messages(), QStringList{"Dostępna wersja 3.25"});
    EXPECT_EQ(alerts->shown[0].informative,
              "Nowości: aktualizacja przez https.\n\nZainstalować teraz? Apka podmieni się i uruchomi ponownie.");
    EXPECT_EQ(quits, 1);
    // One request for the feed and one for the archive.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[0].startsWith("/tekstor/appcast.json?cb=")) << server.requests[0].toStdString();
    EXPECT_EQ(server.requests[1], "/tekstor/Tekstor-3.25.zip");
    // Installed in place, and the new copy started with this process's id.
    EXPECT_EQ(InstallFolder::Manifest::read(running)->build, 97);
    EXPECT_EQ(TestSupport::readFile(running + "/bin/tekstor"), helper());
    // The new copy is a detached process and runs at its own pace, so its file may appear well
    // after the quit was asked for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(argumentsFile); }, 60000));
    EXPECT_EQ(TestSupport::readFile(argumentsFile),
              "--po-aktualizacji\n" + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    EXPECT_EQ(logMessages().filter("UPDATE"),
              (QStringList{"UPDATE check: mam build 96, serwer ma 97 (v3.25)",
                           "UPDATE zainstalowana v3.25 w " + running + ", restart"}));
    EXPECT_EQ(namesIn(root.filePath("tmp")), QStringList());
}

TEST_F(EndToEndFixture, NothingIsReplacedWhenAnyCheckFails)
{
    // A second key, whose public half the updater is never given.
    const Ed25519TestKey stranger;
    struct Case {
        const char* what;
        std::function<void(ZipMaker&)> archive;
        const Ed25519TestKey* signer;
        std::optional<QString> digest;
        QString failure; // empty: the feed itself is refused
    };
    // Each row spoils one thing and leaves the rest valid, so the failure names the check that
    // caught it. The digest of 64 times 'c' has the right length and is valid hex, so it fails
    // when compared, not when the feed is read.
    const Case cases[] = {
        {"signed by another key", [&](ZipMaker& z) { fill(z); }, &stranger, {}, {}},
        {"digest of another archive", [&](ZipMaker& z) { fill(z); }, &key, QString(64, 'c'),
         "archiwum nie zgadza się z podpisaną sumą kontrolną"},
        {"another product", [&](ZipMaker& z) { fill(z, 97, "3.25", "pl.inny.program"); }, &key, {},
         "archiwum zawiera inny program niż Tekstor"},
        {"another build", [&](ZipMaker& z) { fill(z, 98); }, &key, {}, "nowa wersja nie zgadza się z zapowiedzianą"},
        {"a folder inside a folder", [&](ZipMaker& z) { z.file("Paczka/Tekstor/bin/tekstor", helper(), 0755); }, &key,
         {}, "w archiwum nie ma folderu Tekstor"},
        {"an entry out of the folder",
         [&](ZipMaker& z) {
             // The valid entries come first, so the bad one is what fails. Its path climbs two
             // levels above the unpacking folder: from a folder directly in tmp it would land at
             // `x` in the root, which is looked for below.
             fill(z);
             z.file("Tekstor/../../../x", "x");
         },
         &key, {}, "rozpakowanie nie wyszło"},
    };
    for (const Case& c : cases) {
        {
            ZipMaker zip(archivePath);
            c.archive(zip);
            ASSERT_TRUE(zip.write()) << c.what;
        }
        publish(*c.signer, c.digest);
        // The cases share one process and one log, so the lines of the previous case are dropped
        // first.
        SyncLog::reset();
        check();
        if (c.failure.isEmpty()) {
            EXPECT_EQ(alerts->messages(), QStringList{"Nie mogę sprawdzić aktualizacji"}) << c.what;
            EXPECT_EQ(logMessages().filter("UPDATE"), QStringList()) << c.what;
        } else {
            EXPECT_EQ(alerts->messages(), (QStringList{"Dostępna wersja 3.25", "Aktualizacja się nie udała"})) << c.what;
            EXPECT_EQ(logMessages().filter("UPDATE fail:"), QStringList{"UPDATE fail: " + c.failure}) << c.what;
        }
        EXPECT_EQ(quits, 0) << c.what;
        EXPECT_EQ(TestSupport::readFile(running + "/bin/tekstor"), QByteArray("old")) << c.what;
        // A staging folder left beside the running copy would be listed here, as namesIn()
        // includes hidden names.
        EXPECT_EQ(namesIn(root.filePath("opt")), QStringList{"Tekstor"}) << c.what;
        EXPECT_EQ(namesIn(root.filePath("tmp")), QStringList()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(root.filePath("x"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(argumentsFile)) << c.what;
        updater.reset();
    }
}
