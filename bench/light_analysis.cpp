// Time of the light calibration's measurement of one 1920x1080 preview picture, face search
// included (the Haar detector of opencv-data, searching 180 lines as the calibration does), on a
// portrait with a face and on a picture without one; beside it the statistics alone, the search
// at the recorder's 360 lines, and OpenCV on one thread. Goal: within 50 ms per picture.
#include "BenchFigures.h"
#include "Lights/LightCalibrator.h"
#include "Vision/FaceDetector.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRuns = 40;

using bench::Figures;

// All rows share this wrapper, so a change to kRuns or to the last argument applies to every
// figure alike and the rows stay comparable.
Figures timeIt(const std::function<void()>& run) { return bench::timeIt(run, kRuns, 3); }

// The widths here, 52 for the label and 7 for each figure, repeat those of the heading printed in
// main. Change both together or the columns drift apart.
void row(const char* what, const Figures& f)
{
    std::printf("  %-52s %7.2f %7.2f %7.2f %7.2f\n", what, f.median, f.mean, f.p95, f.best);
}

std::string fixture()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/../Tests/fixtures/faces/astronaut.jpg";
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    FaceDetectorFailure failure;
    const std::unique_ptr<FaceDetector> faces = FaceDetector::makeHaar(&failure, {}, LightCalibrator::kFaceSearchLines);
    if (!faces) {
        std::printf("no face detector: %s\n", failure.detail.toUtf8().constData());
        return 1;
    }
    // The picture is stretched to exactly 1920x1080 whatever its own proportions. Scaling or
    // converting a null QImage gives a null one again, so the single check after the chain also
    // catches a file that could not be read.
    const QImage portrait = QImage(QString::fromStdString(fixture()))
                                .scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    if (portrait.isNull()) {
        std::printf("cannot read %s\n", fixture().c_str());
        return 1;
    }
    // No face: gradients and patches.
    QImage plain(kW, kH, QImage::Format_ARGB32);
    {
        // The inner braces end the painter before the picture is converted or analysed.
        QPainter p(&plain);
        QLinearGradient g(0, 0, kW, kH);
        g.setColorAt(0, QColor(30, 40, 60));
        g.setColorAt(1, QColor(220, 200, 170));
        p.fillRect(plain.rect(), g);
        // The patches stay inside the picture: the last one, i = 11, starts at x = 1640 and y =
        // 600, with colour (205, 90, 90).
        for (int i = 0; i < 12; ++i)
            p.fillRect(QRect(100 + i * 140, 200 + (i % 3) * 200, 90, 90), QColor(40 + i * 15, 200 - i * 10, 90));
    }
    // Converted once, outside the timing, so its row counts only what analyze itself does with
    // this format.
    const QImage premultiplied = portrait.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    std::printf("Light measurement of one %dx%d preview, %d runs each, %d OpenCV threads\n", kW, kH, kRuns,
                cv::getNumThreads());
    // Other load on the machine distorts the times. The file exists on Linux only; elsewhere the
    // line is left out.
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        if (std::fscanf(f, "%lf", &one) == 1)
            std::printf("Load average (1 min) at start: %.2f on %u cores\n", one, std::thread::hardware_concurrency());
        std::fclose(f);
    }
    // An untimed call that shows what the timings are about to measure. The run goes on when no
    // face is found, so read this line before trusting the row for a portrait with a face.
    const auto m = LightCalibrator::analyze(portrait, faces.get());
    if (m) {
        std::printf("Portrait: face %s, luma %.3f, clip %.4f, L %.3f, R %.3f\n", m->face ? "found" : "NOT found",
                    m->luma, m->clip, m->left, m->right);
    }

    std::printf("\n  %-52s %7s %7s %7s %7s   (ms)\n", "", "median", "mean", "p95", "best");
    // This and the next result are kept in variables because the verdict at the end needs them.
    const Figures withFace = timeIt([&] { (void)LightCalibrator::analyze(portrait, faces.get()); });
    row("analyze, portrait with a face (ARGB32)", withFace);
    const Figures noFace = timeIt([&] { (void)LightCalibrator::analyze(plain, faces.get()); });
    row("analyze, picture without a face (ARGB32)", noFace);
    row("analyze, portrait, premultiplied (one conversion more)",
        timeIt([&] { (void)LightCalibrator::analyze(premultiplied, faces.get()); }));
    row("statistics only (copy and one pass, no face search)",
        timeIt([&] { (void)LightCalibrator::analyze(portrait, nullptr); }));

    const std::unique_ptr<FaceDetector> fine = FaceDetector::makeHaar(nullptr, {}, 360);
    row("analyze, portrait, searching 360 lines",
        timeIt([&] { (void)LightCalibrator::analyze(portrait, fine.get()); }));

    // The thread count is a setting of the whole process, so it is saved here and put back after
    // the one row that changes it.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    row("analyze, portrait, OpenCV on one thread",
        timeIt([&] { (void)LightCalibrator::analyze(portrait, faces.get()); }));
    cv::setNumThreads(threads);

    // The goal is judged by the slower median alone. The p95 printed beside it is the larger of
    // the two and may belong to the other picture: medians 30 and 42 with p95 60 and 45 print 42
    // and 60, and the goal counts as met.
    const double worst = std::max(withFace.median, noFace.median);
    std::printf("\nGoal: analyze of a 1920x1080 preview, face search included, within 50 ms: %s "
                "(worst median %.2f ms, p95 %.2f ms)\n",
                worst <= 50 ? "met" : "NOT met", worst, std::max(withFace.p95, noFace.p95));
    return 0;
}
