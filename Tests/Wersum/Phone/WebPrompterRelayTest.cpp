// The phone output with the real relay client, against a relay stub over verified TLS: what the
// relay's screens get (the text, then the position) and what the relay's messages do (the screen
// count, seeks that move the engine).
#include "PhoneTestPeers.h"

#include "Base/SettingsKeys.h"
#include "Phone/PhoneMessages.h"
#include "Phone/Przekaznik.h"
#include "System/FakeCredentialStore.h"
#include "TestCa.h"
#include "Wersum/Phone/RelayStub.h"

namespace {

class WebPrompterRelay : public WebPrompterFixture {
protected:
    void SetUp() override
    {
        WebPrompterFixture::SetUp();
        QString error;
        ca = TestCa::make(TestSupport::home() + QStringLiteral("/ca"), QStringLiteral("Tekstor Test CA"), &error);
        ASSERT_TRUE(ca) << error.toStdString();
        const std::optional<TestCa::Leaf> leaf = ca->issue(QStringLiteral("localhost"), &error);
        ASSERT_TRUE(leaf) << error.toStdString();
        ASSERT_TRUE(stub.listen(*leaf));
        SettingsKeys::przekaznikHost.write(stub.host(), settings);
    }

    // The service as the app builds it, with the real relay client in place of the fake.
    WebPrompter& makeWithRelay()
    {
        WebPrompter::Backends b;
        b.clock = &clock;
        b.publisher = publisher;
        b.network = network;
        b.relay = new Przekaznik({&settings, std::make_shared<FakeCredentialStore>(), &clock, {ca->certificate()}});
        b.listenAddress = QHostAddress::LocalHost;
        b.httpPort = 0;
        b.wsPort = 0;
        b.hostName = [] { return QStringLiteral("pracownia"); };
        b.page = kPage;
        web = std::make_unique<WebPrompter>(std::move(b));
        web->setEngine(engine.get());
        return *web;
    }

    // The relay's messages from the client, parsed.
    QList<QJsonObject> atRelay()
    {
        QList<QJsonObject> out;
        if (stub.last()) {
            for (const QString& t : stub.last()->texts)
                out << QJsonDocument::fromJson(t.toUtf8()).object();
        }
        return out;
    }
    bool waitAtRelay(qsizetype n)
    {
        return TestSupport::waitUntil([&] { return atRelay().size() >= n; }, 20000);
    }
    void sendFromRelay(const QJsonObject& message) { stub.sendText(stub.last(), QJsonDocument(message).toJson()); }

    std::optional<TestCa> ca;
    RelayStub stub{clock};
};

TEST_F(WebPrompterRelay, TheRelaysScreensGetTheTextAndThePositionAndMoveTheEngine)
{
    makeWithRelay().start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->przekaznik()->polaczony(); }, 20000));
    // On connection the relay gets what it needs: the text and the position.
    ASSERT_TRUE(waitAtRelay(2));
    EXPECT_EQ(atRelay()[0], PhoneMessages::init(QString()));
    EXPECT_EQ(atRelay()[1], PhoneMessages::pos(engine->charIndex(), 0));

    // A text change: "init" with it, then "pos".
    web->setScriptText(kText);
    ASSERT_TRUE(waitAtRelay(4));
    EXPECT_EQ(atRelay()[2], PhoneMessages::init(kText));
    EXPECT_EQ(atRelay()[3], PhoneMessages::pos(engine->charIndex(), 0));

    // Screens watching through the relay: position changes go to it.
    sendFromRelay({{QStringLiteral("type"), QStringLiteral("ekrany")}, {QStringLiteral("n"), 2}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->ekranyPrzekaznika() == 2; }, 20000));
    moveTo(3);
    const int moved = engine->charIndex();
    ASSERT_GT(moved, 0);
    clock.advance(WebPrompter::kBroadcastSeconds);
    ASSERT_TRUE(waitAtRelay(5));
    EXPECT_EQ(atRelay()[4], PhoneMessages::pos(moved, 0));

    // A seek from the relay moves the engine to the word at that character.
    const int sixth = engine->matcher().startChar().at(6);
    sendFromRelay({{QStringLiteral("type"), QStringLiteral("seek")}, {QStringLiteral("charIndex"), sixth + 1}});
    ASSERT_TRUE(waitForLog(QStringLiteral("PRZEKAZNIK seek -> %1").arg(sixth + 1)));
    EXPECT_EQ(engine->matcher().cursor, 6);
    EXPECT_NE(engine->charIndex(), moved);
    clock.advance(WebPrompter::kBroadcastSeconds);
    ASSERT_TRUE(waitAtRelay(6));
    EXPECT_EQ(atRelay()[5], PhoneMessages::pos(engine->charIndex(), 0));

    // The relay goes away: no screens are counted any more.
    stub.sendClose(stub.last(), 1012);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->ekranyPrzekaznika() == 0; }, 20000));
    EXPECT_FALSE(web->przekaznik()->polaczony());
}

TEST_F(WebPrompterRelay, StopClosesTheRelayAsGoingAwayAndASecondStartOpensNoSecondConnection)
{
    makeWithRelay().start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return web->przekaznik()->polaczony(); }, 20000));
    web->start();
    ASSERT_TRUE(waitAtRelay(2));
    EXPECT_EQ(stub.connections.size(), 1u);

    web->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stub.last()->closeCode.has_value(); }, 20000));
    EXPECT_EQ(*stub.last()->closeCode, 1001);
    EXPECT_EQ(web->ekranyPrzekaznika(), 0);
}

} // namespace
