// Time of "Auto z kadru"'s measurement: one AutoPomiar::zmierz of five 1920x1080 frames (the face
// fixture scaled up, its brightness a little different in each), with the Haar face detector the
// program uses, and per frame its three parts: the face detection, the reduction with the skin
// sample and the brightness percentiles, and the white-balance search. Goal: the whole
// measurement of five frames under 200 ms.
//
// Usage: bench_auto_pomiar [portrait.jpg]
#include "BenchFigures.h"
#include "Lights/AutoZKadru.h"
#include "Recording/AutoPomiar.h"
#include "Vision/BgraImage.h"
#include "Vision/FaceDetector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 40;

using bench::Figures;

Figures timeIt(const std::function<void()>& run) { return bench::timeIt(run, kRuns, 3); }

void row(const char* what, const Figures& f)
{
    std::printf("  %-60s %8.3f %8.3f %8.3f %8.3f\n", what, f.median, f.mean, f.p95, f.best);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../Tests/fixtures/faces/astronaut.jpg"));
    const QImage image(path);
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    FaceDetectorFailure failure;
    if (!FaceDetector::makeHaar(&failure)) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.detail));
        return 1;
    }
    // As the program builds it: detectors made on first need, kept for later searches.
    const AutoPomiar::FaceFinder finder
        = AutoZKadru::twarzeZ([] { return FaceDetector::makeHaar(nullptr, {}, AutoZKadru::kSzukajLinii); });

    cv::Mat large;
    cv::resize(BgraImage::toMat(image), large, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> frames;
    for (double gain : {1.0, 0.96, 1.04, 0.98, 1.02}) {
        cv::Mat f;
        large.convertTo(f, -1, gain, 0);
        frames.push_back(f);
    }

    std::printf("AutoPomiar on five 1920x1080 frames of the portrait, Haar detector; OpenCV threads %d, "
                "hardware threads %u; %d runs\n",
                cv::getNumThreads(), std::thread::hardware_concurrency(), kRuns);
    std::printf("  %-60s %8s %8s %8s %8s  (ms)\n", "", "median", "mean", "p95", "best");

    std::optional<AutoPomiar::Wynik> wynik;
    row("zmierz(klatki) of five frames (side by side)", timeIt([&] { wynik = AutoPomiar::zmierz(frames, finder); }));
    row("the same five frames one after the other", timeIt([&] {
            for (const cv::Mat& f : frames)
                (void)AutoPomiar::zmierz(f, finder);
        }));

    // One frame's parts, as zmierz does them.
    const cv::Mat& frame = frames[0];
    std::vector<QRectF> boxes;
    row("per frame: face detection (Haar on a 180-line copy)", timeIt([&] { boxes = finder(frame); }));
    {
        std::unique_ptr<FaceDetector> alone = FaceDetector::makeHaar();
        row("  for comparison: the detector on the whole frame (360 lines)",
            timeIt([&] { (void)alone->detect(frame); }));
    }
    std::optional<AutoPomiar::detail::Probka> sample;
    row("per frame: reduction to 480 px, skin sample, percentiles", timeIt([&] {
            const auto b = AutoPomiar::detail::Bitmapa::z(frame);
            const QRectF face = boxes.empty() ? QRectF(0.25, 0.25, 0.5, 0.5) : boxes.front();
            const double w = b->szerokosc, h = b->wysokosc;
            sample = b->probka(QRectF((face.x() + 0.2 * face.width()) * w,
                                      (1 - face.y() - face.height() + 0.3 * face.height()) * h, 0.6 * face.width() * w,
                                      0.38 * face.height() * h));
            (void)b->percentyleLumy();
        }));
    if (!sample) {
        std::fprintf(stderr, "no skin sample\n");
        return 1;
    }
    // The portrait's skin is already in the band, which ends the search at once; a colour cast
    // makes it run the whole grid.
    row("per frame: white-balance check, skin in the band",
        timeIt([&] { (void)AutoPomiar::detail::balans(sample->r, sample->g, sample->b); }));
    row("per frame: white-balance search (1 + 961 + 169 costs), a cast",
        timeIt([&] { (void)AutoPomiar::detail::balans(sample->r * 0.8, sample->g, sample->b * 1.3); }));
    row("per frame: zmierz(klatka)", timeIt([&] { (void)AutoPomiar::zmierz(frame, finder); }));

    if (wynik)
        std::printf("result: twarz %s, skin Y %.3f, hue %.1f°, chroma %.3f; faces in frame 1: %zu\n  %s\n",
                    wynik->twarz ? "yes" : "no", wynik->skoraY, wynik->skoraKat, wynik->skoraNasycenie, boxes.size(),
                    qPrintable(wynik->opis));
    else
        std::printf("result: none\n");
    return 0;
}
