// The prompter screen at full-HD in constant-tempo mode, offscreen: the whole screen's repaint
// (desk, camera picture and text column) frame after frame, and how many frames the text column
// really paints per second over 5 s on the event loop, with the camera delivering 30 pictures a
// second.
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "BenchFigures.h"
#include "Following/SpeechSync.h"
#include "Prompter/PrompterCanvas.h"
#include "Prompter/TeleprompterView.h"
#include "Wersum/ShellFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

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

QString script(int words) { return bench::polishScript(words, 7, false); }

// A camera-like picture: a gradient with a bright disc, 1280 × 720.
QImage cameraPicture(int shift)
{
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1280, 720);
    g.setColorAt(0, QColor(60, 50, 40));
    g.setColorAt(1, QColor(150, 130, 110));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(220, 190, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(640 + shift % 40, 330), 170, 210);
    return image;
}

// The camera's pictures are made on its own thread; here they are made ahead, and handed over in
// turn (each a picture of its own, so the screen scales every one of them anew).
std::vector<QImage> cameraPictures()
{
    std::vector<QImage> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(cameraPicture(5 * i));
    return pictures;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);
    SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo);
    SettingsKeys::stalaPredkosc.write(220);
    const QString text = script(10000);
    const QSize size(1920, 1080);
    const std::vector<QImage> pictures = cameraPictures();

    // 1. The whole screen's repaint, paced like the display, the clock moving 1/60 s a frame.
    {
        VirtualClock clock;
        SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
        engine.setScript(text);
        FakeTakeRecorder recorder(false);
        recorder.setPreviewImage(cameraPicture(0));
        PrompterServices services;
        services.engine = &engine;
        services.recorder = &recorder;
        services.clock = &clock;
        TeleprompterView view(services, text, {}, {});
        view.resize(size);
        view.show();
        QApplication::processEvents();
        view.appear();
        engine.start();
        clock.advance(60); // well into the script
        const auto t0 = Steady::now();
        view.repaint();
        std::printf("first repaint (layout and track built): %.2f ms\n", ms(t0));

        std::vector<double> frames, framesCpu, framesAllCpu, withPicture, withoutPicture, withPictureCpu,
            withoutPictureCpu;
        const auto paceStart = Steady::now();
        for (int i = 0; i < 600; ++i) {
            std::this_thread::sleep_until(paceStart + std::chrono::microseconds(16667) * i);
            clock.advance(1.0 / 60);
            if (i % 2 == 0)
                recorder.setPreviewImage(pictures[i / 2 % pictures.size()]); // a new camera picture every other frame
            const auto f0 = Steady::now();
            const double c0 = cpuMs(), a0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
            view.repaint();
            framesCpu.push_back(cpuMs() - c0);
            framesAllCpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - a0);
            frames.push_back(ms(f0));
            (i % 2 == 0 ? withPicture : withoutPicture).push_back(frames.back());
            (i % 2 == 0 ? withPictureCpu : withoutPictureCpu).push_back(framesCpu.back());
            QApplication::processEvents();
        }
        const Stats f = stats(frames), fc = stats(framesCpu), fa = stats(framesAllCpu);
        std::printf("whole screen 1920x1080, tempo:   median %7.3f ms  p95 %7.3f  max %7.3f   (goal median <= 8, "
                    "p95 <= 16)\n",
                    f.median, f.p95, f.max);
        std::printf("  CPU time of the main thread:    median %7.3f ms  p95 %7.3f  max %7.3f\n", fc.median, fc.p95,
                    fc.max);
        // Qt scales a large picture on helper threads as well: their time counts here.
        std::printf("  CPU time of all its threads:    median %7.3f ms  p95 %7.3f  max %7.3f\n", fa.median, fa.p95,
                    fa.max);
        const Stats wp = stats(withPicture), np = stats(withoutPicture), wpc = stats(withPictureCpu),
                    npc = stats(withoutPictureCpu);
        std::printf("  frames with a new camera picture: median %7.3f ms  p95 %7.3f  (CPU %.3f, %.3f)\n", wp.median,
                    wp.p95, wpc.median, wpc.p95);
        std::printf("  frames without:                   median %7.3f ms  p95 %7.3f  (CPU %.3f, %.3f)\n", np.median,
                    np.p95, npc.median, npc.p95);
        view.disappear();
        engine.stop();
    }

    // 2. Frames the text column paints per second on the event loop, with the system clock.
    {
        Clock& clock = Clock::system();
        SpeechSync engine(SpeechSync::Backends{nullptr, nullptr, nullptr, &clock});
        engine.setScript(text);
        FakeTakeRecorder recorder(false);
        recorder.setPreviewImage(cameraPicture(0));
        PrompterServices services;
        services.engine = &engine;
        services.recorder = &recorder;
        services.clock = &clock;
        TeleprompterView view(services, text, {}, {});
        view.resize(size);
        view.show();
        QApplication::processEvents();
        view.appear();

        int paints = 0;
        struct Counter : QObject {
            int* n;
            explicit Counter(int* count)
                : n(count)
            {
            }
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*n;
                return false;
            }
        } counter(&paints);
        view.canvas()->installEventFilter(&counter);
        int delivered = 0;
        QTimer camera;
        QObject::connect(&camera, &QTimer::timeout,
                         [&] { recorder.setPreviewImage(pictures[++delivered % pictures.size()]); });
        camera.start(33);

        engine.start();
        QElapsedTimer warmUp;
        warmUp.start();
        while (warmUp.elapsed() < 500)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        paints = 0;
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double seconds = run.elapsed() / 1000.0;
        std::printf("text column frames over %.1f s: %d, %.1f per second (goal >= 55; display %.0f Hz, %d camera "
                    "pictures)\n",
                    seconds, paints, paints / seconds, view.canvas()->screen()->refreshRate(), delivered);
        camera.stop();
        view.disappear();
        engine.stop();
    }
    Settings::setShared(nullptr);
    return 0;
}
