/*
 * Plays both ends of the single-instance socket inside one process: a channel listens on the test
 * thread while a hand-off or a bare socket client runs on a second one. The test thread has to
 * keep its event loop turning meanwhile, or the listener could not accept, read or answer.
 * Hand-offs are judged by the outcome they return and by the signal the listener emits, bare
 * clients by the bytes that come back. The tests take their path from one helper, so a channel has
 * to be gone before the next one can listen there. Where time matters, the channel gets a
 * VirtualClock that the test moves by hand.
 */
#include "App/InstanceChannel.h"

#include "Base/Clock.h"
#include "TestSupport.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString path() { return InstanceChannel::socketPath(); }

// Hands off from another thread, so the listener's event loop here can answer.
InstanceChannel::HandOff handOffWhileServing(const QStringList& urls)
{
    // -1 means no outcome yet, which works as long as the HandOff values are not negative. It is
    // atomic because the client thread writes it while this one polls.
    std::atomic<int> result{-1};
    std::thread client([&] { result = int(InstanceChannel::handOff(path(), urls, 3000)); });
    // Longer than the client's own 3000 ms, so the client normally gives up first. After the join
    // the result is set in either case.
    TestSupport::waitUntil([&] { return result >= 0; }, 5000);
    client.join();
    return InstanceChannel::HandOff(result.load());
}
} // namespace

TEST(InstanceChannel, NobodyListening)
{
    // Called straight from this thread: with no listener there is no event loop to keep turning.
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
    // Two URLs, one signal: a launch arrives as one list.
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), urls);

    // No URLs: a request for the window only.
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
    // An empty list still emits the signal; the receiver must not take it for no message.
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
    // The address was zeroed, so the copied path stays null-terminated as long as it is shorter
    // than sun_path, 108 bytes on Linux.
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // Closing a bound socket does not remove its file; that takes an unlink.
    ASSERT_TRUE(QFile::exists(path()));
    EXPECT_EQ(InstanceChannel::handOff(path(), {}, 500), InstanceChannel::HandOff::NoInstance);

    InstanceChannel channel;
    // The file alone would make a plain bind fail with "address in use", so listen has to find out
    // that nobody answers and replace it.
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
    // The message reached the first channel, so the refused listen left its socket file alone.
    EXPECT_EQ(received.count(), 1);
}

TEST(InstanceChannel, OversizedMessageIsDropped)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path()));
    QSignalSpy received(&channel, &InstanceChannel::urlsReceived);
    // The letters alone fill the cap, so the 22 characters in front put the message 22 bytes over
    // it.
    const QString huge
        = QStringLiteral("tekstor://script?body=") + QString(int(InstanceChannel::kMaxMessageBytes), QLatin1Char('a'));
    // The sender sees it is too large before sending anything.
    EXPECT_EQ(handOffWhileServing({huge}), InstanceChannel::HandOff::TooLarge);
    EXPECT_EQ(received.count(), 0);
    // The listener still serves the next launch.
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
}

namespace {
// A client on the bare socket, as other programs (or a broken one) may write to it: sends
// `bytes`, closes its sending side if asked, and reads what comes back until the listener
// closes or `timeoutMs` passes. Runs on its own thread while this one serves.
QByteArray rawExchange(const QByteArray& bytes, bool halfClose, int timeoutMs = 5000)
{
    // Written by the client thread and read here after the join, so it needs no lock.
    QByteArray answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const QByteArray p = QFile::encodeName(path());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // send may take just a part of a large message, so the loop goes on from what was
            // sent.
            for (qsizetype sent = 0; sent < bytes.size();) {
                // MSG_NOSIGNAL turns writing to a closed socket into an error; a SIGPIPE would end
                // the whole test program.
                const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                // Not the end of the exchange: the listener may have answered before it closed, so
                // what it wrote is still read below.
                if (n <= 0)
                    break;
                sent += n;
            }
            // Closes one direction: the listener sees the end of the input while this side can
            // still read an answer.
            if (halfClose)
                ::shutdown(fd, SHUT_WR);
            pollfd pfd{fd, POLLIN, 0};
            char buf[256];
            // The time limit starts anew for each piece that arrives. A read of 0 bytes means the
            // listener has closed.
            while (::poll(&pfd, 1, timeoutMs) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                answer.append(buf, n);
            }
        }
        ::close(fd);
        done = true;
    });
    TestSupport::waitUntil([&] { return done.load(); }, timeoutMs + 20000);
    client.join();
    return answer;
}

// Gives a connected socket or -1. On a Unix socket connect succeeds once the connection is queued,
// before the listener accepts it; being non-blocking, it fails at once on a full queue instead of
// waiting.
int rawConnect()
{
    const QByteArray p = QFile::encodeName(path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// recv gives 0 at the end of the stream and -1 on an open connection with nothing to read. A
// waiting byte would be consumed and count as open, so this suits clients that expect no data.
bool closedByPeer(int fd)
{
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}
} // namespace

TEST(InstanceChannel, WhatOtherSendersWriteIsUnderstood)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool halfClose;
        // An empty list differs from none: it is a message that asks for the window.
        std::optional<QStringList> urls; // none: no message
        // Empty in the cases that close their sending side: there the URLs are passed on without
        // an answer.
        QByteArray answer;
    } cases[] = {
        {"lines ended with CR LF", "tekstor://?body=a\r\ntekstor://?body=b\r\n\r\n", false,
         QStringList{"tekstor://?body=a", "tekstor://?body=b"}, "ok\n"},
        {"only the window, with CR LF", "\r\n", false, QStringList{}, "ok\n"},
        {"closed after its last full line", "tekstor://?body=a\ntekstor://?body=b\n", true,
         QStringList{"tekstor://?body=a", "tekstor://?body=b"}, ""},
        {"closed inside a line", "tekstor://?body=a\ntekstor://?bo", true, QStringList{"tekstor://?body=a"}, ""},
        {"closed before saying anything", "", true, std::nullopt, ""},
        {"over the cap", QByteArray(InstanceChannel::kMaxMessageBytes + 1, 'a'), false, std::nullopt, "too-large\n"},
    };
    // One channel serves the whole table, so a case also shows that the client before it did no
    // lasting harm.
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, so the count starts from zero.
        QSignalSpy received(&channel, &InstanceChannel::urlsReceived);
        EXPECT_EQ(rawExchange(c.bytes, c.halfClose, 3000), c.answer);
        // Waits until the listener has let go of this client, so that nothing of it reaches the
        // next case.
        TestSupport::waitUntil([&] { return channel.openConnections() == 0; });
        if (c.urls) {
            ASSERT_EQ(received.count(), 1);
            EXPECT_EQ(received.at(0).at(0).toStringList(), *c.urls);
        } else {
            EXPECT_EQ(received.count(), 0);
        }
    }
    EXPECT_TRUE(logMessages().contains(QStringLiteral("URL przekazanie większe niż 16777216 bajtów, odrzucone")));
    EXPECT_EQ(handOffWhileServing({}), InstanceChannel::HandOff::Delivered);
}

TEST(InstanceChannel, TheAnswerWaitsUntilTheReceiverHasDealtWithTheMessage)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path()));
    std::function<void(InstanceChannel::Answer)> reply;
    // The handler just keeps the reply function, which leaves it to the test when the client hears
    // anything.
    channel.setHandler([&](const QStringList&, std::function<void(InstanceChannel::Answer)> r) { reply = r; });
    for (auto [answer, expected] : {std::pair{InstanceChannel::Answer::NotSaved, InstanceChannel::HandOff::NotSaved},
                                    std::pair{InstanceChannel::Answer::Ok, InstanceChannel::HandOff::Delivered}}) {
        // Cleared so that the wait below sees this round's reply and not the one left from the
        // round before.
        reply = nullptr;
        std::atomic<int> result{-1};
        std::thread client([&] {
            result = int(InstanceChannel::handOff(path(), {QStringLiteral("tekstor://?body=x")}, 3000, 20000));
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return bool(reply); }));
        // A condition that is never true keeps the event loop turning for 300 ms, time enough for
        // a premature answer to show.
        TestSupport::waitUntil([] { return false; }, 300);
        EXPECT_EQ(result.load(), -1) << "no answer before the receiver gives one";
        reply(answer);
        TestSupport::waitUntil([&] { return result >= 0; }, 20000);
        client.join();
        EXPECT_EQ(InstanceChannel::HandOff(result.load()), expected);
    }
}

TEST(InstanceChannel, IdleClientsAreCappedAndTimedOutAndNobodyElseIsKeptOut)
{
    // The client timeout runs on this clock, so a slow machine cannot let it expire while the
    // connections are being made.
    VirtualClock clock;
    InstanceChannel channel(clock);
    ASSERT_TRUE(channel.listen(path()));
    std::vector<int> idle;
    for (int i = 0; i < 3 * InstanceChannel::kMaxConnections; ++i) {
        idle.push_back(rawConnect());
        // Without this the connections would pile up in the listener's queue and rawConnect would
        // return -1 once it was full.
        QCoreApplication::processEvents(); // accepted as they come, as a running program would
    }
    ASSERT_TRUE(std::all_of(idle.begin(), idle.end(), [](int fd) { return fd >= 0; }));
    // The oldest make room for the newest; the listener never holds more than its cap.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // With a cap of N, 3N clients connect and 2N of them have to be closed. A closed one gives
        // 0 on every further recv, so counting again and again is harmless.
        return std::count_if(idle.begin(), idle.end(), closedByPeer) == 2 * InstanceChannel::kMaxConnections;
    })) << channel.openConnections();
    EXPECT_EQ(channel.openConnections(), InstanceChannel::kMaxConnections);
    EXPECT_TRUE(closedByPeer(idle.front()));
    EXPECT_FALSE(closedByPeer(idle.back()));
    // A launch that does send its message is still served.
    EXPECT_EQ(handOffWhileServing({QStringLiteral("tekstor://?body=x")}), InstanceChannel::HandOff::Delivered);

    // The log line below gives the timeout as 5 s, so the clock stands at 4.9 s here, with the
    // client still connected, and at 5.1 s after the next step.
    clock.advance(InstanceChannel::kClientTimeoutSeconds - 0.1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(closedByPeer(idle.back()));
    clock.advance(0.2);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closedByPeer(idle.back()); }));
    EXPECT_EQ(channel.openConnections(), 0);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("URL gniazdo: klient nie wysłał wiadomości w 5 s, rozłączam")));
    for (int fd : idle)
        ::close(fd);
}

TEST(InstanceChannel, AListenerClosedUnderItListensAgain)
{
    VirtualClock clock;
    InstanceChannel channel(clock);
    ASSERT_TRUE(channel.listen(path()));
    // What Qt does when accept() fails (out of file descriptors): close the server, socket file and all.
    channel.findChild<QLocalServer*>()->close();
    EXPECT_FALSE(channel.isListening());
    // The check has to run inside advance: the next line looks at once, with no event loop turning
    // between.
    clock.advance(InstanceChannel::kListenerCheckSeconds);
    EXPECT_TRUE(channel.isListening());
    EXPECT_TRUE(logMessages().filter(QStringLiteral("URL gniazdo przestało nasłuchiwać")).size() == 1)
        << logMessages().join(u'\n').toStdString();
    EXPECT_EQ(handOffWhileServing({QStringLiteral("tekstor://?body=x")}), InstanceChannel::HandOff::Delivered);

    // Another instance that has taken the place meanwhile keeps it, and this one stops trying.
    channel.findChild<QLocalServer*>()->close();
    // Has to listen before the clock moves, or the next check would let the first channel take the
    // path back.
    InstanceChannel other(clock);
    ASSERT_TRUE(other.listen(path()));
    // Three checks but one log line below: after the first has found the place taken, the channel
    // no longer tries.
    for (int check = 0; check < 3; ++check)
        clock.advance(InstanceChannel::kListenerCheckSeconds);
    EXPECT_FALSE(channel.isListening());
    EXPECT_TRUE(other.isListening());
    EXPECT_EQ(logMessages().filter(QStringLiteral("zajął je inny Tekstor")).size(), 1)
        << logMessages().join(u'\n').toStdString();
    EXPECT_EQ(handOffWhileServing({QStringLiteral("tekstor://?body=y")}), InstanceChannel::HandOff::Delivered);
}

TEST(InstanceChannel, ABusyListenerIsNeitherTakenOverNorMistakenForNobody)
{
    // A live listener that does not accept now: its queue fills and connects wait.
    const QByteArray p = QFile::encodeName(path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    // Connects until the full queue refuses one; the limit of 64 ends the loop should the system
    // allow a longer queue.
    for (int fd = rawConnect(); fd >= 0 && queued.size() < 64; fd = rawConnect())
        queued.push_back(fd);

    // Failed and not NoInstance: the socket cannot be reached now, but somebody holds it.
    EXPECT_EQ(InstanceChannel::handOff(path(), {QStringLiteral("tekstor://?body=x")}, 500),
              InstanceChannel::HandOff::Failed);
    InstanceChannel channel;
    // A path whose listener is merely slow has to be refused like one that answers.
    EXPECT_FALSE(channel.listen(path()));
    EXPECT_TRUE(QFileInfo(path()).exists()) << "the live socket stays where it is";
    for (int fd : queued)
        ::close(fd);
    ::close(listener);
}
