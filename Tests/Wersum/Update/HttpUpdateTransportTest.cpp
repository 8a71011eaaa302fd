// The update transport against an HTTPS server of the test's own on 127.0.0.1.
#include "Base/Clock.h"
#include "TestCa.h"
#include "TestSupport.h"
#include "Update/HttpUpdateTransport.h"
#include "Wersum/Update/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Each test gets a fresh authority, server and transport. The transport is declared last and so
// destroyed first, before the clock it was given and the server it talks to.
struct TransportFixture : ::testing::Test {
    QTemporaryDir dir;
    VirtualClock clock;
    std::optional<TestCa> ca;
    HttpsTestServer server;
    std::unique_ptr<HttpUpdateTransport> transport;

    // The order matters: the authority issues the server's certificate, and the transport must be
    // told to trust that authority before its first request. A failed ASSERT here also keeps the
    // test body from running, so the bodies use the transport without checking it.
    void SetUp() override
    {
        QString error;
        ca = TestCa::make(dir.filePath("ca"), QStringLiteral("Tekstor Test CA"), &error);
        ASSERT_TRUE(ca) << error.toStdString();
        const auto leaf = ca->issue(QStringLiteral("localhost"), &error);
        ASSERT_TRUE(leaf) << error.toStdString();
        ASSERT_TRUE(server.listen(*leaf));
        // A copy of the default configuration is extended, so the test authority is trusted by
        // this transport alone and a transport built without it still refuses the server.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(ca->certificate());
        transport = std::make_unique<HttpUpdateTransport>(clock, tls);
    }

    // Turns the callback into a return value: starts the request, then waits up to 60 seconds for
    // the reply. Gives nothing if no reply came, which callers must check first. `through`
    // replaces the fixture's transport for one call.
    std::optional<UpdateTransport::Reply> fetch(const QString& url, qint64 max = 64 * 1024,
                                                HttpUpdateTransport* through = nullptr)
    {
        std::optional<UpdateTransport::Reply> reply;
        (through ? through : transport.get())->fetch(QUrl(url), max, [&](UpdateTransport::Reply r) { reply = r; });
        TestSupport::waitUntil([&] { return reply.has_value(); }, 60000);
        return reply;
    }
};
} // namespace

TEST_F(TransportFixture, FetchTable)
{
    server.routes["/tekstor/appcast.json"] = {200, "{\"version\":\"3.25\"}", {}, -1};
    server.routes["/stary/appcast.json"] = {301, {}, server.url("/tekstor/appcast.json").toUtf8(), -1};
    // Nothing has to listen at the target: the expected message is about leaving https, not about
    // a failed connection.
    server.routes["/do-http"] = {302, {}, "http://127.0.0.1:9/tekstor/appcast.json", -1};
    server.routes["/awaria"] = {503, "przerwa", {}, -1};
    server.routes["/nic"] = {204, {}, {}, -1};
    // 64 * 1024 + 1 is 65537 bytes, one more than the default limit of fetch(), so this is the
    // smallest body that must be refused.
    server.routes["/duzy"] = {200, QByteArray(64 * 1024 + 1, 'x'), {}, -1};
    struct Case {
        const char* what;
        QString url;
        std::optional<QByteArray> body; // none: a failure with this message
        QString message;
    };
    // "/brak" has no route, so the server answers it with its own 404. The last row has a query
    // but no scheme, and is refused with the same message as plain http.
    const Case cases[] = {
        {"the feed", server.url("/tekstor/appcast.json?cb=1767268800"), "{\"version\":\"3.25\"}", {}},
        {"an https redirect is followed", server.url("/stary/appcast.json"), "{\"version\":\"3.25\"}", {}},
        {"no content is still 2xx", server.url("/nic"), QByteArray(), {}},
        {"a redirect to http", server.url("/do-http"), std::nullopt, "serwer przekierował poza https"},
        {"not found", server.url("/brak"), std::nullopt, "serwer odpowiedział kodem 404"},
        {"server error", server.url("/awaria"), std::nullopt, "serwer odpowiedział kodem 503"},
        {"over the cap", server.url("/duzy"), std::nullopt, "plik jest za duży"},
        {"plain http", "http://127.0.0.1:9/tekstor/appcast.json", std::nullopt, "adres nie zaczyna się od https"},
        {"no address", "?cb=1767268800", std::nullopt, "adres nie zaczyna się od https"},
    };
    for (const Case& c : cases) {
        const auto reply = fetch(c.url);
        ASSERT_TRUE(reply) << c.what;
        if (c.body) {
            // The streamed detail is evaluated only when the expectation fails, that is when there
            // is a failure to read it from.
            EXPECT_FALSE(reply->failure) << c.what << ": " << reply->failure->detail.toStdString();
            EXPECT_EQ(reply->body, *c.body) << c.what;
        } else {
            ASSERT_TRUE(reply->failure) << c.what;
            EXPECT_EQ(reply->failure->message, c.message) << c.what << ": " << reply->failure->detail.toStdString();
            EXPECT_TRUE(reply->body.isEmpty()) << c.what;
        }
    }
    // Routes are found by path alone, so a good reply would not show that the query was sent; the
    // recorded request does.
    EXPECT_TRUE(server.requests.contains("/tekstor/appcast.json?cb=1767268800"));
}

TEST_F(TransportFixture, AServerWithoutATrustedCertificateIsRefused)
{
    server.routes["/tekstor/appcast.json"] = {200, "{}", {}, -1};
    HttpUpdateTransport system(clock); // the system's authorities only
    // The same server and route as a working fetch; the authorities the client trusts are what
    // differs.
    const auto reply = fetch(server.url("/tekstor/appcast.json"), 64 * 1024, &system);
    ASSERT_TRUE(reply && reply->failure);
    EXPECT_EQ(reply->failure->message, QStringLiteral("połączenie z serwerem aktualizacji nie wyszło"));
}

TEST_F(TransportFixture, DownloadsIntoANewFileAndGivesUpOnAStall)
{
    const QByteArray archive(300 * 1024, 'z');
    server.routes["/Tekstor-3.25.zip"] = {200, archive, {}, -1};
    // The headers still announce 307200 bytes, but 1000 are sent and the connection stays open, so
    // neither a full body nor a disconnect can end this download.
    server.routes["/stoi.zip"] = {200, archive, {}, 1000};
    // Shared by the three downloads. It is reset before each further one, or the wait would end at
    // once on the previous reply.
    std::optional<UpdateTransport::Reply> done;
    const QString path = dir.filePath("Tekstor.zip");
    transport->download(QUrl(server.url("/Tekstor-3.25.zip")), path, 512 << 20, [&](auto r) { done = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.has_value(); }, 60000));
    EXPECT_FALSE(done->failure);
    EXPECT_EQ(TestSupport::readFile(path), archive);

    // The file must be new.
    done.reset();
    transport->download(QUrl(server.url("/Tekstor-3.25.zip")), path, 512 << 20, [&](auto r) { done = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.has_value(); }, 60000));
    ASSERT_TRUE(done->failure);
    EXPECT_EQ(done->failure->message, QStringLiteral("nie mogę zapisać pobieranego pliku"));

    // Headers and a little of the body, then silence: a minute later it is given up.
    done.reset();
    transport->download(QUrl(server.url("/stoi.zip")), dir.filePath("stoi.zip"), 512 << 20, [&](auto r) { done = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requests.contains("/stoi.zip"); }, 60000));
    // A condition that is never true: this just lets events run for 200 ms, so the first bytes can
    // arrive before the clock moves.
    TestSupport::waitUntil([] { return false; }, 200);
    clock.advance(59);
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(done.has_value()) << "not before a minute";
    // The few bytes may reach the client only after that advance on a loaded machine; they
    // restart the minute, so the giving up comes one more minute later at most.
    for (int minute = 0; minute < 3 && !done; ++minute) {
        // 59 + 2 = 61 seconds is past the minute if the bytes came before the first advance. If
        // they came after it, the next step of 61 is enough by itself.
        clock.advance(minute == 0 ? 2 : 61);
        TestSupport::waitUntil([&] { return done.has_value(); }, 5000);
    }
    ASSERT_TRUE(done.has_value());
    ASSERT_TRUE(done->failure);
    EXPECT_EQ(done->failure->message, QStringLiteral("pobieranie stanęło na dłużej niż minutę"));
}
