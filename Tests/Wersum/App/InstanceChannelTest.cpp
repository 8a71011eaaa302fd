#include "App/InstanceChannel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString path() { return InstanceChannel::socketPath(); }

// Hands off from another thread, so the listener's event loop here can answer.
InstanceChannel::HandOff handOffWhileServing(const QStringList& urls)
{
    std::atomic<int> result{-1};
    std::thread client([&] { result = int(InstanceChannel::handOff(path(), urls, 3000)); });
    TestSupport::waitUntil([&] { return result >= 0; }, 5000);
    client.join();
    return InstanceChannel::HandOff(result.load());
}
} // namespace

TEST(InstanceChannel, NobodyListening)
{
    EXPECT_EQ(InstanceChannel::handOff(path(), {QStringLiteral("tekstor://script?body=a")}, 500),
              InstanceChannel::HandOff::NoInstance);
}

TEST(InstanceChannel, UrlsArriveWholeAndInOrder)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path()));
    QSignalSpy received(&channel, &InstanceChannel::urlsReceived);
    // Line breaks, percent signs and Polish letters survive the trip unchanged.
    const QStringList urls{QStringLiteral("tekstor://script?body=a\nb"),
                           QStringLiteral("tekstor://skrypt?tresc=%C5%BC óŁ")};
    EXPECT_EQ(handOffWhileServing(urls), InstanceChannel::HandOff::Delivered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), urls);

    // No URLs: a request for the window only.
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
    ASSERT_EQ(received.count(), 2);
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST(InstanceChannel, StaleSocketOfADeadInstanceIsReplaced)
{
    // What a crashed instance leaves: a bound socket file nobody listens on.
    const QByteArray p = QFile::encodeName(path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path()));
    EXPECT_EQ(InstanceChannel::handOff(path(), {}, 500), InstanceChannel::HandOff::NoInstance);

    InstanceChannel channel;
    EXPECT_TRUE(channel.listen(path()));
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
}

TEST(InstanceChannel, SecondListenerDoesNotTakeOverALiveOne)
{
    InstanceChannel first;
    ASSERT_TRUE(first.listen(path()));
    InstanceChannel second;
    EXPECT_FALSE(second.listen(path()));
    QSignalSpy received(&first, &InstanceChannel::urlsReceived);
    EXPECT_EQ(handOffWhileServing({QStringLiteral("tekstor://?body=x")}), InstanceChannel::HandOff::Delivered);
    EXPECT_EQ(received.count(), 1);
}

TEST(InstanceChannel, OversizedMessageIsDropped)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path()));
    QSignalSpy received(&channel, &InstanceChannel::urlsReceived);
    const QString huge
        = QStringLiteral("tekstor://script?body=") + QString(int(InstanceChannel::kMaxMessageBytes), QLatin1Char('a'));
    // The sender sees it is too large before sending anything.
    EXPECT_EQ(handOffWhileServing({huge}), InstanceChannel::HandOff::TooLarge);
    EXPECT_EQ(received.count(), 0);
    // The listener still serves the next launch.
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
}
