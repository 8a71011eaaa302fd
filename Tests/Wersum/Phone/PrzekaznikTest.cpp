/*
 * Checks the relay client from its stored room code and key up to its behaviour on a live
 * connection. The first tests fill the settings and a credential store, start a client and look at
 * what it kept, drew anew or logged. The later ones share a fixture that starts a local TLS relay
 * stub, writes its address, code and key into the backends and counts the client's callbacks.
 * Network traffic is real and has to be awaited, while timeouts and retries run on a virtual clock
 * that moves only when a test advances it. So each test waits for the network step it depends on
 * before it moves the clock.
 */
#include "Phone/Przekaznik.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "System/FakeCredentialStore.h"
#include "System/FileCredentialStore.h"
#include "TestCa.h"
#include "Wersum/Phone/RelayStub.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>
#include <QWebSocket>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A valid pair: 12 characters for the code and 32 for the key. The key holds all 31 characters of
// the alphabet once and then a second 2, so a client that wrongly refuses any one character fails
// the reuse cases.
const QString kKod = QStringLiteral("abcdefghjkmn");
const QString kKlucz = QStringLiteral("23456789abcdefghjkmnpqrstuvwxyz2");

// Keeps only the log lines with the client's prefix, so tests can compare the whole list and
// notice an extra line without being disturbed by other parts of the program.
QStringList relayLines()
{
    QStringList out;
    for (const QString& line : logMessages()) {
        if (line.startsWith(QStringLiteral("PRZEKAZNIK")))
            out << line;
    }
    return out;
}

// Gives 0 when stat fails, so a missing file fails the comparison with 0600 instead of passing
// unnoticed. The mask drops the file type bits but keeps setuid, setgid and sticky.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes and the result can be
// compared with the text the stub received.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// --- Code, key and where they are kept --------------------------------------------------------------

TEST(PrzekaznikLosowy, DrawsEveryCharacterOfTheAlphabetEvenly)
{
    const QLatin1StringView alphabet(Przekaznik::kAlfabet);
    ASSERT_EQ(alphabet.size(), 31);
    // Length 0 is included: it must give an empty text, which counts as valid for length 0.
    for (const int n : {0, 1, 12, 32}) {
        const QString text = Przekaznik::losowy(n);
        EXPECT_EQ(text.size(), n);
        EXPECT_TRUE(Przekaznik::wAlfabecie(text, n)) << text.toStdString();
    }

    // 20,000 draws: a chi-square over 31 bins (30 degrees of freedom) stays far below 80 unless
    // some characters are favoured (p of a fair generator passing 80 is about 1e-6).
    constexpr int draws = 20000;
    const QString text = Przekaznik::losowy(draws);
    QHash<QChar, int> counts;
    for (const QChar c : text)
        ++counts[c];
    EXPECT_EQ(counts.size(), 31);
    // About 645.2 per character. A character that is 50 off adds 2500 / 645.2, or about 3.9, to
    // the sum.
    const double expected = double(draws) / 31;
    double chi2 = 0;
    // Runs over the alphabet and not over the counts, so a character that was never drawn still
    // adds its full 645.2.
    for (const QChar c : alphabet)
        chi2 += (counts.value(c) - expected) * (counts.value(c) - expected) / expected;
    EXPECT_LT(chi2, 80.0);
}

// One state of the stores before a start. An empty optional means that nothing is written to that
// place at all.
struct StartCase {
    const char* name;
    std::optional<QString> kod;       // in the settings
    std::optional<QString> fileKey;   // in the credential file
    std::optional<QString> legacyKey; // in the settings, as older installations kept it
    bool reused;                      // the stored code and key stay (else both are new)
    QString expectedKey;              // when reused
};

class PrzekaznikStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override { oldMask_ = ::umask(0); } // nothing may rely on the umask for its modes
    // The umask belongs to the whole process, so without this the tests that follow would create
    // their files with mask 0.
    void TearDown() override { ::umask(oldMask_); }
    mode_t oldMask_ = 022;
};

TEST_P(PrzekaznikStart, KeepsAValidPairAndMakesBothAnewOtherwise)
{
    const StartCase& c = GetParam();
    const QString settingsPath = TestSupport::home() + QStringLiteral("/config/Tekstor/settings.json");
    FileCredentialStore files;
    const QString keyPath = files.folder() + QStringLiteral("/przekaznikKlucz");
    {
        // Written through a separate Settings object that is gone before the client starts, so the
        // client depends on what reached the file.
        Settings seed(settingsPath);
        if (c.kod)
            SettingsKeys::przekaznikKod.write(*c.kod, seed);
        if (c.legacyKey)
            SettingsKeys::przekaznikKlucz.write(*c.legacyKey, seed);
        // The result of write() tests as true when it failed, hence ASSERT_FALSE for a successful
        // write.
        if (c.fileKey)
            ASSERT_FALSE(files.write(QStringLiteral("przekaznikKlucz"), *c.fileKey));
    }

    Settings settings(settingsPath);
    Przekaznik client({&settings, std::make_shared<FileCredentialStore>()});

    // Read straight from the file and not through the store: the length check below then also
    // catches a line end or any wrapping around the key.
    const QString storedKey = QString::fromUtf8(TestSupport::readFile(keyPath));
    EXPECT_TRUE(Przekaznik::wAlfabecie(client.kod(), 12)) << client.kod().toStdString();
    EXPECT_TRUE(Przekaznik::wAlfabecie(storedKey, 32)) << storedKey.toStdString();
    // A fresh Settings object reads the path again, which shows that the code has been saved while
    // the client's own settings object is still open.
    EXPECT_EQ(SettingsKeys::przekaznikKod.read(Settings(settingsPath)), client.kod());
    if (c.reused) {
        EXPECT_EQ(client.kod(), *c.kod);
        EXPECT_EQ(storedKey, c.expectedKey);
    } else {
        // Both halves must change even if only one was bad. With codeTooShort the stored key is
        // valid, yet it has to be replaced together with the code.
        EXPECT_NE(client.kod(), c.kod.value_or(QString()));
        EXPECT_NE(storedKey, c.fileKey.value_or(QString()));
        EXPECT_NE(storedKey, c.legacyKey.value_or(QString()));
    }
    // With the umask at 0 these modes can only come from the store itself; a file created with
    // 0666 would show up here as 0666.
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(modeOf(files.folder()), 0700u);
    // No key stays in clear in the settings file.
    const QByteArray settingsFile = TestSupport::readFile(settingsPath);
    // The name is checked as well as the value: in legacyKeyMalformed the old key differs from the
    // new one, so looking for the new value alone would miss a leftover entry.
    EXPECT_FALSE(settingsFile.contains("przekaznikKlucz")) << settingsFile.toStdString();
    EXPECT_FALSE(settingsFile.contains(storedKey.toUtf8()));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartCase. Failures then show the case name instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// 32 characters, all from the alphabet, so in fileKeyBeforeLegacy it can lose only because the
// credential file goes first, not because it is malformed.
const QString kOtherKey = QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");

// Each malformed case breaks one rule and leaves the rest valid: 11 characters instead of 12,
// upper case, 32 characters ending in an l that the alphabet lacks, or 33 instead of 32. The last
// argument turns the case name into the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Stored, PrzekaznikStart,
    ::testing::Values(StartCase{"fresh", {}, {}, {}, false, {}}, StartCase{"onlyCode", kKod, {}, {}, false, {}},
                      StartCase{"onlyKey", {}, kKlucz, {}, false, {}},
                      StartCase{"bothStored", kKod, kKlucz, {}, true, kKlucz},
                      StartCase{"codeTooShort", kKod.left(11), kKlucz, {}, false, {}},
                      StartCase{"codeUpperCase", kKod.toUpper(), kKlucz, {}, false, {}},
                      StartCase{"keyWithLetterL", kKod, kKlucz.left(31) + QLatin1Char('l'), {}, false, {}},
                      StartCase{"keyTooLong", kKod, kKlucz + QLatin1Char('a'), {}, false, {}},
                      StartCase{"legacyKeyMoved", kKod, {}, kKlucz, true, kKlucz},
                      StartCase{"legacyKeyMalformed", kKod, {}, kKlucz.left(20), false, {}},
                      StartCase{"fileKeyBeforeLegacy", kKod, kKlucz, kOtherKey, true, kKlucz}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrzekaznikStartAgain, ASecondStartReusesTheRoom)
{
    const QString settingsPath = TestSupport::home() + QStringLiteral("/config/Tekstor/settings.json");
    QString first;
    {
        Settings settings(settingsPath);
        // No credential store is passed here, so the client falls back to its default one; the key
        // is then looked for in the default folder. The temporary client is gone at the end of
        // this statement.
        first = Przekaznik({&settings}).kod();
    }
    const QByteArray key
        = TestSupport::readFile(FileCredentialStore::defaultFolder() + QStringLiteral("/przekaznikKlucz"));
    Settings settings(settingsPath);
    EXPECT_EQ(Przekaznik({&settings}).kod(), first);
    // Compares the bytes of the key file, since an unchanged code alone would not show that the
    // key was drawn again.
    EXPECT_EQ(TestSupport::readFile(FileCredentialStore::defaultFolder() + QStringLiteral("/przekaznikKlucz")), key);
}

// A failed read is not the same as a missing key. Taking it for one would overwrite a good key and
// change the room although the store may be readable again at the next start.
TEST(PrzekaznikStartAgain, AnUnreadableKeyIsNeitherReplacedNorItsCodeChanged)
{
    Settings settings;
    SettingsKeys::przekaznikKod.write(kKod, settings);
    auto credentials = std::make_shared<FakeCredentialStore>();
    credentials->secrets.insert(QStringLiteral("przekaznikKlucz"), kKlucz);
    credentials->failReads = true;

    Przekaznik client({&settings, credentials});
    // Only the form of the code is checked here, not that it equals the stored one. What must stay
    // untouched are the stores, which the next two checks cover.
    EXPECT_TRUE(Przekaznik::wAlfabecie(client.kod(), 12));
    EXPECT_EQ(credentials->writes, 0);
    EXPECT_EQ(SettingsKeys::przekaznikKod.read(settings), kKod);
}

// --- Relay host and page address --------------------------------------------------------------------

struct HostCase {
    const char* name;
    const char* setting;
    const char* logLine;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class PrzekaznikRelayOff : public ::testing::TestWithParam<HostCase> { };

// The second polacz() must not log again, and the exact list comparison at the end fails on a
// repeated line.
TEST_P(PrzekaznikRelayOff, OpensNoSocketAndLogsOnce)
{
    VirtualClock clock;
    Settings settings;
    SettingsKeys::przekaznikHost.write(QString::fromUtf8(GetParam().setting), settings);
    Przekaznik client({&settings, std::make_shared<FakeCredentialStore>(), &clock});

    client.polacz();
    client.polacz();
    // Four times the longest retry delay of 30 s, so a retry that had been scheduled by mistake
    // would have come due.
    clock.advance(120);
    QCoreApplication::processEvents();

    // findChildren searches all levels below the client, so a socket owned by one of its helpers
    // would be found too.
    EXPECT_TRUE(client.findChildren<QWebSocket*>().isEmpty());
    EXPECT_EQ(client.stan(), Przekaznik::Stan::BezAdresu);
    EXPECT_FALSE(client.stronaPokoju());
    EXPECT_EQ(relayLines(), QStringList{QString::fromUtf8(GetParam().logLine)});
}

// An empty setting gets a message of its own; every other case counts as malformed. 70000 has the
// form of a port but lies above 65535, the highest there is.
INSTANTIATE_TEST_SUITE_P(
    Settings, PrzekaznikRelayOff,
    ::testing::Values(HostCase{"empty", "", "PRZEKAZNIK wyłączony: brak adresu przekaźnika"},
                      HostCase{"scheme", "https://x", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"path", "x/y", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"blank", "a b", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"query", "x?y", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"userInfo", "u@x", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"fragment", "x#y", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"emptyPort", "x:", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"wordPort", "x:abc", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"},
                      HostCase{"portTooLarge", "x:70000", "PRZEKAZNIK wyłączony: nieprawidłowy adres przekaźnika"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrzekaznikPage, IsTheRoomsAddressOnTheRelayHost)
{
    Settings settings;
    SettingsKeys::przekaznikKod.write(kKod, settings);
    auto credentials = std::make_shared<FakeCredentialStore>();
    credentials->secrets.insert(QStringLiteral("przekaznikKlucz"), kKlucz);
    // The client is built once, before any host is written. The loop below changes the setting
    // under it, so stronaPokoju() has to read the host at each call and not keep the one from the
    // start.
    Przekaznik client({&settings, credentials});

    // The expected pages carry the code but not the key. A port is kept as given, and an IPv6
    // address keeps its brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"relay.example", "https://relay.example/p/abcdefghjkmn"},
        {"relay.example:8443", "https://relay.example:8443/p/abcdefghjkmn"},
        {"[::1]:9", "https://[::1]:9/p/abcdefghjkmn"},
    };
    for (const auto& [host, page] : cases) {
        SettingsKeys::przekaznikHost.write(QString::fromUtf8(host), settings);
        ASSERT_TRUE(client.stronaPokoju()) << host;
        EXPECT_EQ(client.stronaPokoju()->toString(), QString::fromUtf8(page)) << host;
    }
}

TEST(PrzekaznikDelay, GrowsToThirtySecondsAndStaysThereForAnyCount)
{
    // The delay doubles from 2 s: four attempts give 16, and the fifth would give 32 but is capped
    // at 30. The counts 31, 32, 64 and the largest int are those at which a plain shift or power
    // would overflow, so the cap has to take effect before the calculation can.
    const std::pair<int, double> cases[]
        = {{1, 2},  {2, 4},   {3, 8},   {4, 16},  {5, 30},
           {6, 30}, {31, 30}, {32, 30}, {64, 30}, {std::numeric_limits<int>::max(), 30}};
    for (const auto& [proby, delay] : cases)
        EXPECT_EQ(Przekaznik::opoznienie(proby), delay) << proby;
}

// --- Against a relay ---------------------------------------------------------------------------------

class PrzekaznikRelay : public ::testing::Test {
protected:
    // The order matters: the leaf needs the CA, the stub needs the leaf, and the host can be
    // written only after listen(), because the system picks the port. No client is built yet, so a
    // test can still change the stub or the settings first.
    void SetUp() override
    {
        QString error;
        ca = TestCa::make(TestSupport::home() + QStringLiteral("/ca"), QStringLiteral("Tekstor Test CA"), &error);
        ASSERT_TRUE(ca) << error.toStdString();
        leaf = ca->issue(QStringLiteral("localhost"), &error);
        ASSERT_TRUE(leaf) << error.toStdString();
        ASSERT_TRUE(stub.listen(*leaf));
        SettingsKeys::przekaznikHost.write(stub.host(), settings);
        SettingsKeys::przekaznikKod.write(kKod, settings);
        credentials->secrets.insert(QStringLiteral("przekaznikKlucz"), kKlucz);
    }

    // Builds the client with the given CAs and hooks up the counters. It does not connect, so a
    // test can look at the time before polacz().
    void make(QList<QSslCertificate> trusted)
    {
        client = std::make_unique<Przekaznik>(Przekaznik::Backends{&settings, credentials, &clock, std::move(trusted)});
        client->naPolaczenie = [this] { ++connects; };
        client->naRozlaczenie = [this] { ++disconnects; };
        client->naWiadomosc = [this](const QString& type, const QJsonObject& message) {
            received.append({type, message});
        };
    }
    void make() { make({ca->certificate()}); }

    // Connects and waits for the relay's first pong.
    void connectToStub()
    {
        // A client the test has already built, perhaps with other CAs, is kept.
        if (!client)
            make();
        client->polacz();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    }

    // A failed ASSERT in a helper leaves only the helper. The test goes on, so its later checks
    // may fail as well; the first failure is the one to read.
    void waitForState(Przekaznik::Stan stan)
    {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return client->stan() == stan; }, 20000)) << int(client->stan());
    }

    // A message through the client to the relay: once it arrives, everything sent before it has.
    void roundTrip(const QString& marker)
    {
        // wyslij() drops messages while the client is not connected, so call this only on a live
        // connection. Use a marker not yet sent on it: the stub keeps all texts, and an old one
        // would end the wait at once.
        client->wyslij({{QStringLiteral("type"), marker}});
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return stub.last() && stub.last()->texts.contains(json({{QStringLiteral("type"), marker}}));
            },
            20000));
    }

    // Members are destroyed in reverse order. The clock, settings and stub stand before the client
    // so that they outlive it, and the clock stands before the stub, which holds a reference to
    // it.
    VirtualClock clock;
    Settings settings;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::optional<TestCa> ca;
    std::optional<TestCa::Leaf> leaf;
    RelayStub stub{clock};
    std::unique_ptr<Przekaznik> client;
    int connects = 0;
    int disconnects = 0;
    QList<std::pair<QString, QJsonObject>> received;
};

TEST_F(PrzekaznikRelay, OpensTheRoomWithItsKeyAndSendsOnlyOnceThePingIsAnswered)
{
    stub.answerPings = false;
    make();
    client->polacz();
    // The ping arrives without the clock having moved, so the client sends it as soon as the
    // socket is open and not at the first timer tick.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.last() && stub.last()->pings == 1; }, 20000));
    EXPECT_EQ(stub.last()->path, QStringLiteral("/ws/") + kKod);
    EXPECT_EQ(stub.last()->query, QStringLiteral("rola=mac&klucz=") + kKlucz);

    // Before the pong: not connected, nothing goes out.
    client->wyslij({{QStringLiteral("type"), QStringLiteral("early")}});
    EXPECT_FALSE(client->polaczony());
    EXPECT_EQ(connects, 0);

    // The stub's hand-made pong has an empty payload, and it is enough to make the client
    // connected.
    stub.sendPong(stub.last());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    roundTrip(QStringLiteral("after"));
    // The whole list is compared: the early message was dropped, not queued until the pong came.
    EXPECT_EQ(stub.last()->texts, QStringList{json({{QStringLiteral("type"), QStringLiteral("after")}})});
    EXPECT_EQ(connects, 1);

    // Later pongs keep it connected without announcing it again.
    stub.answerPings = true;
    // One interval brings exactly the second ping; the first was sent on opening.
    clock.advance(Przekaznik::kPingSeconds);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.last()->pings == 2; }, 20000));
    roundTrip(QStringLiteral("later"));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(relayLines(), QStringList{QStringLiteral("PRZEKAZNIK polaczony, kod ") + kKod});
}

TEST_F(PrzekaznikRelay, HandsOnTypedJsonObjectsAndDropsEverythingElse)
{
    connectToStub();
    RelayStub::Connection* c = stub.last();
    const QJsonObject ekrany{{QStringLiteral("type"), QStringLiteral("ekrany")}, {QStringLiteral("n"), 2}};
    const QJsonObject seek{{QStringLiteral("type"), QStringLiteral("seek")}, {QStringLiteral("charIndex"), 5}};
    // Exactly at the cap: still taken.
    QJsonObject large{{QStringLiteral("type"), QStringLiteral("large")}, {QStringLiteral("pad"), QString()}};
    // With an empty pad the object takes 25 bytes, and each x adds one more. A pad of the cap
    // minus 25 therefore lands exactly on the cap.
    large[QStringLiteral("pad")] = QString(int(Przekaznik::kMaxMessageBytes - json(large).size()), QLatin1Char('x'));
    ASSERT_EQ(json(large).size(), Przekaznik::kMaxMessageBytes);

    stub.sendText(c, json(ekrany));
    // The same JSON as the last text frame. It must be dropped for being a binary frame, which
    // shows in the large message coming second.
    stub.sendBinary(c, json(seek));
    stub.sendText(c, "not json");
    stub.sendText(c, "[1,2]");
    stub.sendText(c, R"({"type":3})");
    stub.sendText(c, R"({"n":1})");
    stub.sendText(c, json(large));
    stub.sendText(c, json(seek));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return received.size() >= 3; }, 20000));
    // Gives a wrongly accepted extra message the chance to arrive before the count is checked.
    QCoreApplication::processEvents();

    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].first, QStringLiteral("ekrany"));
    EXPECT_EQ(received[0].second, ekrany);
    EXPECT_EQ(received[1].first, QStringLiteral("large"));
    EXPECT_EQ(received[2].first, QStringLiteral("seek"));
    EXPECT_EQ(received[2].second, seek);
    // Malformed messages are ignored one by one and do not cost the connection, unlike one over
    // the cap.
    EXPECT_TRUE(client->polaczony());
}

TEST_F(PrzekaznikRelay, AMessageOverTheCapIsNotHandedOn)
{
    connectToStub();
    QJsonObject large{{QStringLiteral("type"), QStringLiteral("large")}, {QStringLiteral("pad"), QString()}};
    // The same sum as for a message at the cap, plus one x: 25 + (cap - 25 + 1) is one byte too
    // many.
    large[QStringLiteral("pad")]
        = QString(int(Przekaznik::kMaxMessageBytes - json(large).size() + 1), QLatin1Char('x'));
    stub.sendText(stub.last(), json(large));
    stub.sendText(stub.last(), R"({"type":"seek","charIndex":1})");

    // The client refuses the message (closing the connection); nothing of it reaches the callback.
    waitForState(Przekaznik::Stan::Czeka);
    QCoreApplication::processEvents();
    // Tests only that the large message is absent. Whether the small one sent after it still gets
    // through is left open.
    for (const auto& [type, message] : received)
        EXPECT_NE(type, QStringLiteral("large"));
}

TEST_F(PrzekaznikRelay, ALostConnectionIsReportedOnceAndRetriedAfterTwoThenFourSeconds)
{
    connectToStub();
    // Set before the close, because the stub looks at the mode when a connection comes in. Every
    // retry then fails right after the TLS handshake.
    stub.mode = RelayStub::Mode::DropAtOnce;
    stub.sendClose(stub.last(), 1011, "restart");
    waitForState(Przekaznik::Stan::Czeka);

    EXPECT_FALSE(client->polaczony());
    EXPECT_EQ(disconnects, 1);
    const QStringList lines = relayLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("PRZEKAZNIK rozlaczony: połączenie zamknięte (kod 1011): restart"));

    for (const double delay : {2.0, 4.0}) {
        const size_t before = stub.attempts.size();
        // Stopping 0.01 s short shows that the retry does not come early; the next step shows that
        // it comes on time.
        clock.advance(delay - 0.01);
        EXPECT_EQ(client->stan(), Przekaznik::Stan::Czeka);
        clock.advance(0.01);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.attempts.size() == before + 1; }, 20000));
        // The stub stamps attempts with the same virtual clock, which stands still while the
        // handshake runs, so the times can be compared directly.
        EXPECT_DOUBLE_EQ(stub.attempts.back(), clock.now());
        // The next delay starts when this attempt fails. Advancing the clock before that would
        // leave the new wait out of the count.
        waitForState(Przekaznik::Stan::Czeka);
    }
    // Attempts that never got through are neither logged nor reported.
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(relayLines().size(), 2);
}

TEST_F(PrzekaznikRelay, ARelayThatFallsSilentCountsAsLostSixtySecondsAfterItWasLastHeard)
{
    connectToStub();
    stub.answerPings = false;
    clock.advance(30);
    stub.sendText(stub.last(), R"({"type":"ekrany","n":1})");
    // The message must have arrived while the clock stands at 30 s, since the client's 60 s run
    // from the time it hears something.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return received.size() == 1; }, 20000));

    // Pings at 25, 50 and 75 s go unanswered; the message at 30 s was the last sign of life.
    clock.advance(59.9);
    // Four pings: the one on opening and those at 25, 50 and 75 s. The clock is now at 89.9 s,
    // just short of 30 + 60.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.last()->pings == 4; }, 20000));
    EXPECT_TRUE(client->polaczony());
    clock.advance(0.1);
    // No waiting here: the timeout runs inside advance(), so the state has changed when it
    // returns.
    EXPECT_FALSE(client->polaczony());
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Czeka);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(relayLines().last(), QStringLiteral("PRZEKAZNIK rozlaczony: brak odpowiedzi na ping"));

    // The relay comes back: the retry after 2 s connects again.
    stub.answerPings = true;
    clock.advance(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(stub.connections.size(), 2u);
}

TEST_F(PrzekaznikRelay, AnAttemptTheRelayNeverAnswersIsGivenUpAfterSixtySeconds)
{
    // TLS comes up but the upgrade request gets no reply, so the client stays in Laczy and no
    // socket error ends the attempt.
    stub.silent = true;
    make();
    client->polacz();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.connections.size() == 1; }, 20000));
    clock.advance(59.9);
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Laczy);
    clock.advance(0.1);
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Czeka);
    // The room was not open yet, so there is no loss to report or log.
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(relayLines().isEmpty());

    stub.silent = false;
    clock.advance(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
}

TEST_F(PrzekaznikRelay, RozlaczClosesAsGoingAwayWithoutCallbackOrRetry)
{
    connectToStub();
    client->rozlacz();
    // The close frame has to travel to the stub, while the client's own state changes without
    // waiting for a reply.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.last()->closeCode.has_value(); }, 20000));
    EXPECT_EQ(*stub.last()->closeCode, 1001);
    EXPECT_FALSE(client->polaczony());
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Bezczynny);

    // Longer than the 30 s cap on delays and the 60 s silence limit, so a leftover timer of either
    // kind would have fired.
    clock.advance(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(stub.connections.size(), 1u);
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(relayLines().size(), 1); // only "polaczony"
}

TEST_F(PrzekaznikRelay, RozlaczAndPolaczDuringARetryWaitLeaveOneConnection)
{
    connectToStub();
    stub.sendClose(stub.last(), 1012);
    waitForState(Przekaznik::Stan::Czeka);
    client->rozlacz();
    // Connects at once, while the retry set after the loss is still due at 2 s.
    client->polacz();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));

    // The retry that was waiting finds nothing to do when its time comes.
    clock.advance(2);
    clock.advance(30);
    roundTrip(QStringLiteral("marker"));
    // The first connection and the one from polacz(). A stale retry would have opened a third.
    EXPECT_EQ(stub.connections.size(), 2u);
    EXPECT_EQ(stub.openCount(), 1);
}

TEST_F(PrzekaznikRelay, PolaczTwiceGivesOneConnectionAndOnePingTimer)
{
    make();
    client->polacz();
    client->polacz();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    clock.advance(Przekaznik::kPingSeconds);
    roundTrip(QStringLiteral("marker"));
    EXPECT_EQ(stub.connections.size(), 1u);
    // Two timers would have made it three. The marker was sent after the pings, so all of them
    // have been counted by now.
    EXPECT_EQ(stub.last()->pings, 2); // the first ping and one from the timer
}

TEST_F(PrzekaznikRelay, AnUnreachableRelayIsTriedAgainForeverAndFoundWhenItComesBack)
{
    // A port nobody listens on.
    quint16 port = 0;
    {
        // Lets the system choose a free port and gives it up again at the end of the block, so
        // that connecting to it is refused.
        QTcpServer reserve;
        ASSERT_TRUE(reserve.listen(QHostAddress::LocalHost));
        port = reserve.serverPort();
    }
    // The stub must stop listening here, as it is to listen on the reserved port further down and
    // a server can listen on only one at a time.
    stub.close();
    SettingsKeys::przekaznikHost.write(QStringLiteral("localhost:%1").arg(port), settings);
    make();
    client->polacz();
    waitForState(Przekaznik::Stan::Czeka);

    for (const double delay : {2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
        clock.advance(delay - 0.01);
        EXPECT_EQ(client->stan(), Przekaznik::Stan::Czeka) << delay;
        clock.advance(0.01);
        // Checked before events are processed: the refusal arrives through the event loop, so the
        // attempt still counts as running.
        EXPECT_EQ(client->stan(), Przekaznik::Stan::Laczy) << delay;
        waitForState(Przekaznik::Stan::Czeka);
    }
    // The first attempt and six retries. The count goes on rising although the delay has reached
    // its cap.
    EXPECT_EQ(client->proby(), 7);
    EXPECT_TRUE(relayLines().isEmpty());
    // Both counters only go up, so a sum of 0 means that neither callback ran.
    EXPECT_EQ(connects + disconnects, 0);

    // The relay is back on that port: the next attempt connects and the count starts again.
    ASSERT_TRUE(stub.listen(*leaf, port));
    clock.advance(30);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    EXPECT_EQ(client->proby(), 0);
    stub.sendClose(stub.last(), 1012);
    waitForState(Przekaznik::Stan::Czeka);
    // The next wait is 2 s again and not 30, because the successful connection reset the count.
    clock.advance(1.99);
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Czeka);
    clock.advance(0.01);
    EXPECT_EQ(client->stan(), Przekaznik::Stan::Laczy);
}

struct TrustCase {
    enum class Trust { SystemOnly, AnotherCa, TheRelaysCa };
    const char* name;
    Trust trust;         // what the client trusts besides the system's CAs
    const char* certFor; // the host the relay's certificate names (signed by the relay's CA)
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// Takes over the relay fixture with its SetUp and adds the parameter. WithParamInterface is used
// because the fixture already derives from testing::Test.
class PrzekaznikTrust : public PrzekaznikRelay, public ::testing::WithParamInterface<TrustCase> { };

TEST_P(PrzekaznikTrust, ARelayWhoseCertificateDoesNotCheckOutIsNeverConnected)
{
    const TrustCase& c = GetParam();
    const std::optional<TestCa> otherCa = TestCa::make(TestSupport::home() + QStringLiteral("/other-ca"));
    ASSERT_TRUE(otherCa);
    const std::optional<TestCa::Leaf> relayLeaf = ca->issue(QString::fromUtf8(c.certFor));
    ASSERT_TRUE(relayLeaf);
    // A relay of its own with the certificate under test. The host setting written in SetUp is
    // replaced below, so the fixture's stub is not contacted.
    RelayStub relay{clock};
    ASSERT_TRUE(relay.listen(*relayLeaf));
    SettingsKeys::przekaznikHost.write(relay.host(), settings);
    switch (c.trust) {
    case TrustCase::Trust::SystemOnly:
        make({});
        break;
    case TrustCase::Trust::AnotherCa:
        make({otherCa->certificate()});
        break;
    case TrustCase::Trust::TheRelaysCa:
        make({ca->certificate()});
        break;
    }

    client->polacz();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return relay.handshakeErrors >= 1; }, 20000));
    waitForState(Przekaznik::Stan::Czeka);
    // The retry must be refused just like the first attempt: a failed check must not lead to a
    // laxer second try.
    clock.advance(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return relay.handshakeErrors >= 2; }, 20000));
    waitForState(Przekaznik::Stan::Czeka);

    EXPECT_EQ(connects, 0);
    // The stub lists a connection only after a completed handshake, so it has not read any
    // request, and the key travels in the request's query.
    EXPECT_TRUE(relay.connections.empty());
    EXPECT_TRUE(relayLines().isEmpty());
}

// In the first two cases the name fits but the issuer is not trusted; in the third the issuer is
// trusted but the certificate names another host than localhost.
INSTANTIATE_TEST_SUITE_P(Certificates, PrzekaznikTrust,
                         ::testing::Values(TrustCase{"systemCasOnly", TrustCase::Trust::SystemOnly, "localhost"},
                                           TrustCase{"fromAnotherCa", TrustCase::Trust::AnotherCa, "localhost"},
                                           TrustCase{"forAnotherHost", TrustCase::Trust::TheRelaysCa, "relay.invalid"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything written to the process's stderr while it lives.
class CapturedStderr {
public:
    // Swaps descriptor 2 itself, so output from libraries that write past stdio is caught too. The
    // flush comes first so that text buffered earlier still goes to the old target.
    CapturedStderr()
    {
        std::fflush(stderr);
        path_ = TestSupport::home() + QStringLiteral("/stderr.txt");
        saved_ = ::dup(2);
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Flushes before switching back, or buffered text would go to the real stderr and be missing
    // from the result. Setting saved_ to -1 makes a second call skip the restore and only read the
    // file again.
    QByteArray take()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        return TestSupport::readFile(path_);
    }
    // Restores stderr even when a failed ASSERT leaves the test early.
    ~CapturedStderr() { take(); }

private:
    QString path_;
    int saved_ = -1;
};

TEST_F(PrzekaznikRelay, TheKeyReachesNeitherTheLogNorStderr)
{
    CapturedStderr captured;
    connectToStub();
    // A relay that quotes the address back in its close reason.
    stub.sendClose(stub.last(), 1008, "bad room /ws/" + kKod.toUtf8() + "?rola=mac&klucz=" + kKlucz.toUtf8());
    waitForState(Przekaznik::Stan::Czeka);
    stub.mode = RelayStub::Mode::RejectUpgrade;
    // Only 2 s after the first loss. The rejected upgrade is then the second failure in a row, so
    // the next wait is 4 s.
    clock.advance(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.connections.size() == 2; }, 20000));
    waitForState(Przekaznik::Stan::Czeka);
    stub.mode = RelayStub::Mode::Serve;
    clock.advance(4);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    // Ends the connection without a close frame, which takes the client through another way of
    // losing it.
    stub.drop(stub.last());
    waitForState(Przekaznik::Stan::Czeka);
    clock.advance(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->polaczony(); }, 20000));
    client->rozlacz();

    const QByteArray err = captured.take();
    SyncLog::flush();
    const QByteArray log = TestSupport::readFile(SyncLog::url());
    // Connected three times: at the start, after the rejected upgrade and after the drop.
    EXPECT_EQ(relayLines().count(QStringLiteral("PRZEKAZNIK polaczony, kod ") + kKod), 3);
    // The quoted reason is still logged with the room's path, so the key is not kept out by
    // dropping the whole reason. The loop below also looks for the parameter name, which must be
    // gone along with its value.
    EXPECT_TRUE(log.contains("bad room /ws/" + kKod.toUtf8())) << log.toStdString();
    for (const QByteArray& secret : {kKlucz.toUtf8(), QByteArray("klucz=")}) {
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        EXPECT_FALSE(err.contains(secret)) << err.toStdString();
    }
}

} // namespace
