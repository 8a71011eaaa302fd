// The prompter canvas at full-HD: one constant-tempo frame of a 10,000-word script, the script
// layout's rebuild, and the batch line-top query for every token that builds the tempo track.
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "BenchFigures.h"
#include "Following/SpeechSync.h"
#include "Prompter/PrompterRenderer.h"
#include "Prompter/ScriptLayout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {
using bench::cpuMs;
using bench::ms;
using bench::Stats;
using bench::stats;
using bench::Steady;

QString script(int words) { return bench::polishScript(words, 11, true); }
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);

    const QString text = script(10000);
    const QSize size(1920, 1080);
    const double fontSize = size.width() * SettingsKeys::fontScale.read();
    const double column = size.width() * SettingsKeys::textWidthFrac.read();

    // Rebuild of the whole layout (a new layout each time, as a new script or size does).
    std::vector<double> rebuilds;
    for (int i = 0; i < 15; ++i) {
        ScriptLayout layout;
        const auto t0 = Steady::now();
        layout.rebuildIfNeeded(text, column, fontSize + (i % 2) * 0.5);
        rebuilds.push_back(ms(t0));
    }

    VirtualClock clock;
    SpeechSync::Backends backends;
    backends.clock = &clock;
    SpeechSync engine(backends);
    engine.setScript(text);
    const QList<int>& starts = engine.matcher().startChar();

    ScriptLayout layout;
    layout.rebuildIfNeeded(text, column, fontSize);
    std::vector<double> batches;
    double sink = 0;
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Steady::now();
        const QList<double> tops = layout.yOffsety(starts);
        batches.push_back(ms(t0));
        sink += tops.last();
    }

    // Constant-tempo frames: the clock runs, the canvas draws every 1/60 s (10 s of reading).
    SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo);
    engine.start();
    PrompterRenderer renderer(&engine, clock, PrompterRenderer::Options::external(false));
    renderer.setText(text);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    {
        // The first frame builds the layout and the track.
        frame.fill(Qt::black);
        QPainter p(&frame);
        const auto t0 = Steady::now();
        renderer.paint(p, QSizeF(size));
        std::printf("first tempo frame (layout + track built): %.2f ms\n", ms(t0));
    }
    clock.advance(60); // well into the script
    std::vector<double> frames, framesWithFill, framesCpu;
    // Paced like the display, so the line painter gets the time between frames it gets in the app.
    const auto paceStart = Steady::now();
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_until(paceStart + std::chrono::microseconds(16667) * i);
        clock.advance(1.0 / 60);
        const auto f0 = Steady::now();
        frame.fill(Qt::black); // what a host's black background costs on top
        QPainter p(&frame);
        const auto t0 = Steady::now();
        const double c0 = cpuMs();
        renderer.paint(p, QSizeF(size));
        p.end();
        framesCpu.push_back(cpuMs() - c0);
        frames.push_back(ms(t0));
        framesWithFill.push_back(ms(f0));
    }
    engine.stop();

    // Voice mode, for comparison: the same text at rest on one line.
    SettingsKeys::trybPrzewijania.write(QStringLiteral("glos"));
    renderer.reloadSettings();
    std::vector<double> voiceFrames;
    for (int i = 0; i < 300; ++i) {
        frame.fill(Qt::black);
        QPainter p(&frame);
        const auto t0 = Steady::now();
        renderer.paint(p, QSizeF(size));
        p.end();
        voiceFrames.push_back(ms(t0));
    }

    const Stats r = stats(rebuilds), b = stats(batches), f = stats(frames), ff = stats(framesWithFill),
                fc = stats(framesCpu), v = stats(voiceFrames);
    std::printf("script: %lld words (tokens), %lld characters, %.0f px text height, column %.0f px, font %.1f px\n",
                qlonglong(starts.size()), qlonglong(text.size()), layout.height(), column, fontSize);
    std::printf("ScriptLayout rebuild:            median %7.2f ms  p95 %7.2f  max %7.2f   (goal <= 100 ms)\n", r.median,
                r.p95, r.max);
    std::printf("line tops of every token (batch): median %7.3f ms  p95 %7.3f  max %7.3f   (goal <= 5 ms)\n", b.median,
                b.p95, b.max);
    std::printf("tempo frame 1920x1080:            median %7.3f ms  p95 %7.3f  max %7.3f   (goal median <= 4 ms)\n",
                f.median, f.p95, f.max);
    std::printf("  its CPU time:                   median %7.3f ms  p95 %7.3f  max %7.3f\n", fc.median, fc.p95, fc.max);
    // The first paced frame jumps a minute into the script and draws every visible line itself;
    // after that the lines coming into view were painted ahead.
    auto over8 = [](const std::vector<double>& v) {
        return int(std::count_if(v.begin() + 1, v.end(), [](double f) { return f > 8; }));
    };
    std::printf("  frames after the first over 8 ms: %d by the clock, %d by CPU time, of %d\n", over8(frames),
                over8(framesCpu), int(frames.size()) - 1);
    std::printf("  with the host's black fill:     median %7.3f ms  p95 %7.3f  max %7.3f\n", ff.median, ff.p95, ff.max);
    std::printf("voice frame 1920x1080 (at rest):  median %7.3f ms  p95 %7.3f  max %7.3f   [%g]\n", v.median, v.p95,
                v.max, sink > 0 ? 1.0 : 0.0);
    Settings::setShared(nullptr);
    return 0;
}
