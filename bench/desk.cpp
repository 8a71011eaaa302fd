// The prompter screen's desk with both panels open, offscreen at 1600 × 1000: the cost of one
// published microphone level (the engine publishes about twenty a second) from the sound block
// to the finished repaint, and which widgets that repaint touches (the level meter alone is the
// goal; its parents only paint their background under its small rectangle). Prints the median,
// the 95th percentile and the maximum over 400 level changes, in wall time and in this thread's
// CPU time.
#include "Audio/FakeAudioBackend.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Prompter/TeleprompterView.h"
#include "Wersum/ShellFakes.h"

#include <QApplication>
#include <QEvent>
#include <QMap>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
using Steady = std::chrono::steady_clock;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Stats {
    double median, p95, max;
};
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// Counts the paint events of every widget while `counting`.
class PaintCounter : public QObject {
public:
    bool counting = false;
    QMap<QString, int> painted;
    QMap<QString, QRect> area; // the largest region painted, in the widget's own coordinates

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (counting && event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString name = watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                                 : watched->objectName();
            ++painted[name];
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            QRect& biggest = area[name];
            if (r.width() * r.height() > biggest.width() * biggest.height())
                biggest = r;
        }
        return false;
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);

    VirtualClock clock;
    FakeAudioBackend audio;
    audio.addDevice(1, QStringLiteral("usb-mic"), QStringLiteral("Mikrofon USB"));
    audio.defaultDevice = 1;
    SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, &audio, &clock});
    engine.setScript(QStringLiteral("Dzisiaj opowiem wam o górach, o rzekach płynących doliną i o ludziach."));
    FakeTakeRecorder recorder(false);
    recorder.setCameras({{QStringLiteral("cam"), QStringLiteral("Kamera USB")}});
    recorder.setSelectedCameraID(QStringLiteral("cam"));
    recorder.setAvailableFrameRates({24, 25, 30});
    FakeExternalOutput external;
    FakeStripOutput strip;
    FakePhoneOutput web;
    web.address = QStringLiteral("http://192.168.1.5:9124");
    FakeLightCalibration calibration;
    SettingsKeys::webEnabled.write(true);

    PrompterServices s;
    s.engine = &engine;
    s.recorder = &recorder;
    s.external = &external;
    s.strip = &strip;
    s.web = &web;
    s.calibration = &calibration;
    s.clock = &clock;
    s.audio = &audio;
    TeleprompterView view(s, QStringLiteral("Dzień dobry"), [] {}, [] {});
    view.resize(1600, 1000);
    view.show();
    view.appear();
    view.setShowSetupPanel(true);
    view.setShowTunePanel(true);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    PaintCounter counter;
    app.installEventFilter(&counter);
    std::vector<float> block(1024);
    std::vector<double> wall, cpu;
    int changes = 0;
    const int rounds = 400;
    for (int i = 0; i < rounds + 20; ++i) {
        // A level that rises and falls, so that every block publishes a new value.
        const float amplitude = float(0.05 + 0.45 * (0.5 + 0.5 * std::sin(i * 0.7)));
        std::fill(block.begin(), block.end(), amplitude);
        const double before = engine.inputLevel();
        counter.counting = i >= 20;
        const auto t0 = Steady::now();
        const double c0 = cpuMs();
        audio.push(PcmView::monoFloat(block.data(), qint64(block.size())));
        QApplication::processEvents();
        QApplication::processEvents(); // the update request posted by the first pass
        const double c1 = cpuMs();
        const double w = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        counter.counting = false;
        if (i < 20 || engine.inputLevel() == before)
            continue;
        ++changes;
        wall.push_back(w);
        cpu.push_back(c1 - c0);
    }
    if (wall.empty()) {
        std::printf("no level change was published\n");
        return 1;
    }
    const Stats ws = stats(wall);
    const Stats cs = stats(cpu);
    std::printf("desk, both panels open, 1600x1000, %d published level changes\n", changes);
    std::printf("  one level change, wall: median %.3f ms, p95 %.3f ms, max %.3f ms\n", ws.median, ws.p95, ws.max);
    std::printf("  one level change, cpu:  median %.3f ms, p95 %.3f ms, max %.3f ms\n", cs.median, cs.p95, cs.max);
    std::printf("  widgets painted over all changes:\n");
    for (auto it = counter.painted.cbegin(); it != counter.painted.cend(); ++it)
        std::printf("    %-28s %d times, largest area %dx%d\n", qPrintable(it.key()), it.value(),
                    counter.area[it.key()].width(), counter.area[it.key()].height());
    Settings::setShared(nullptr);
    return 0;
}
