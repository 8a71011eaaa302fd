// The phone output's position broadcast under load: 32 screens on loopback, on a thread of their
// own, while the reading position changes ten times a second. Reports the latency from the
// broadcasting tick to each screen's arrival, the wait from a change to its tick (up to 0.1 s
// by design, apart), what one tick costs with 32 screens and with none, and the main thread's
// CPU share. Usage: bench_phone_broadcast [seconds] (60 unless told).
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Following/SpeechSync.h"
#include "Phone/WebPrompter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace {
using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double us(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// The system clock, with the broadcast timer's firings timed on the way through.
class TimingClock : public Clock {
public:
    double now() const override { return system.now(); }
    QDateTime currentDateTime() const override { return system.currentDateTime(); }
    TimerId after(double s, QObject* c, std::function<void()> fn) override { return system.after(s, c, std::move(fn)); }
    TimerId every(double s, QObject* c, std::function<void()> fn) override
    {
        if (s != WebPrompter::kBroadcastSeconds)
            return system.every(s, c, std::move(fn));
        return system.every(s, c, [this, fn] {
            const Steady::time_point start = Steady::now();
            fn();
            if (onTick)
                onTick(start, Steady::now());
        });
    }
    void cancel(TimerId id) override { system.cancel(id); }

    SystemClock system;
    std::function<void(Steady::time_point, Steady::time_point)> onTick;
};

// The screens: 32 WebSocket clients living on the thread they were made on.
class Screens : public QObject {
public:
    void open(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            connect(ws, &QWebSocket::connected, this, [this] { ++connected; });
            connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString& m) {
                const Steady::time_point at = Steady::now();
                const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
                if (o.value(QStringLiteral("type")).toString() != QLatin1String("pos"))
                    return;
                std::lock_guard lock(mutex);
                arrivals.emplace_back(o.value(QStringLiteral("charIndex")).toInt(), at);
            });
            ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        }
    }
    std::atomic<int> connected{0};
    std::mutex mutex;
    std::vector<std::pair<int, Steady::time_point>> arrivals;
};
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(v, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    constexpr int kScreens = 32;

    TimingClock clock;
    SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
    QStringList words;
    for (int i = 0; i < 3000; ++i)
        words << QStringLiteral("słowo%1").arg(i);
    const QString text = words.join(QLatin1Char(' '));
    engine.setScript(text);

    WebPrompter::Backends b;
    b.clock = &clock;
    b.listenAddress = QHostAddress::LocalHost;
    b.httpPort = 0;
    b.wsPort = 0;
    WebPrompter web(std::move(b));
    web.setEngine(&engine);
    web.setScriptText(text);

    // The cost of a tick with nobody listening, called directly.
    web.start();
    {
        constexpr int kCalls = 2000000;
        const Steady::time_point t0 = Steady::now();
        for (int i = 0; i < kCalls; ++i)
            web.tick();
        const double perTick = us(Steady::now() - t0) / kCalls;
        std::printf("tick with no screen and no relay screen: %.4f us per tick (goal <= 5 us)\n", perTick);
    }

    QThread screenThread;
    screenThread.start();
    auto* screens = new Screens;
    screens->moveToThread(&screenThread);
    const quint16 port = web.wsPort();
    QMetaObject::invokeMethod(screens, [screens, port] { screens->open(port, kScreens); });
    {
        // Wait (in the event loop, not spinning) until every screen is in.
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (web.clientCount() >= kScreens && screens->connected >= kScreens)
                wait.quit();
        });
        poll.start(10);
        wait.exec();
    }

    std::map<int, Steady::time_point> changedAt; // charIndex -> when the engine moved there
    std::map<int, Steady::time_point> sentAt;    // charIndex -> the tick that broadcast it
    std::vector<double> sendingTicks, idleTicks;
    clock.onTick = [&](Steady::time_point start, Steady::time_point end) {
        const int sent = web.lastSent().first;
        if (!sentAt.count(sent) && changedAt.count(sent)) {
            sentAt[sent] = start;
            sendingTicks.push_back(us(end - start));
        } else {
            idleTicks.push_back(us(end - start));
        }
    };
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    int token = 0;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        token = (token + 1) % int(engine.matcher().startChar().size());
        engine.matcher().cursor = token;
        engine.poRecznymRuchu();
        changedAt.emplace(engine.charIndex(), Steady::now());
    });

    // The position moves half a period after a tick: the mean case of the wait, which depends on
    // how the two timers fall against each other.
    bool moving = false;
    const auto ticked = clock.onTick;
    clock.onTick = [&](Steady::time_point start, Steady::time_point end) {
        ticked(start, end);
        if (!moving) {
            moving = true;
            QTimer::singleShot(50, Qt::PreciseTimer, &mover, [&] { mover.start(100); });
        }
    };
    const double cpu0 = threadCpuSeconds();
    const Steady::time_point wall0 = Steady::now();
    QEventLoop run;
    QTimer::singleShot(int(seconds * 1000), &run, [&] {
        mover.stop();
        run.quit();
    });
    run.exec();
    const double cpu = threadCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Steady::now() - wall0).count();
    // Let the last messages arrive.
    QEventLoop drain;
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();

    std::vector<double> latency, waits;
    size_t received = 0;
    {
        std::lock_guard lock(screens->mutex);
        for (const auto& [charIndex, at] : screens->arrivals) {
            const auto sent = sentAt.find(charIndex);
            if (sent == sentAt.end())
                continue; // the position every screen got on connecting
            latency.push_back(ms(at - sent->second));
            ++received;
        }
    }
    for (const auto& [charIndex, at] : sentAt)
        waits.push_back(ms(at - changedAt[charIndex]));

    std::printf("%d screens, %.1f s, %zu position changes broadcast, %zu of %zu messages received\n", kScreens, wall,
                sentAt.size(), received, sentAt.size() * kScreens);
    std::printf("latency tick -> arrival: p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 <= 20 ms)\n",
                percentile(latency, 0.5), percentile(latency, 0.99), percentile(latency, 1.0));
    std::printf("wait change -> tick (by design up to 100 ms): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0));
    std::printf("tick sending to %d screens: p50 %.1f us, p99 %.1f us, max %.1f us (goal <= 1000 us)\n", kScreens,
                percentile(sendingTicks, 0.5), percentile(sendingTicks, 0.99), percentile(sendingTicks, 1.0));
    std::printf("tick with the position unchanged: p50 %.2f us, max %.2f us\n", percentile(idleTicks, 0.5),
                percentile(idleTicks, 1.0));
    std::printf("main thread CPU: %.2f %% of one core (%.3f s over %.1f s)\n", 100.0 * cpu / wall, cpu, wall);

    web.stop();
    QMetaObject::invokeMethod(
        screens, [screens] { delete screens; }, Qt::BlockingQueuedConnection);
    screenThread.quit();
    screenThread.wait();
    return 0;
}
