/*
 * Gathers raw frames from the recorder one at a time, measures them together and sets the result
 * as the recorder's tune. next() asks for a frame, the answer arms a timer and the timer calls
 * next() again, until enough were asked for and finish() measures. Each run keeps its state in its
 * own shared Run, held alive by the pending callbacks, so overlapping runs never mix their frames.
 * The finder from twarzeZ() borrows detectors from a pool that all copies of it share.
 */
#include "Lights/AutoZKadru.h"

#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Recorder/TakeRecorder.h"
#include "Vision/BgraImage.h"
#include "Vision/FaceDetector.h"

#include <QImage>
#include <QPointer>

#include <mutex>
#include <vector>

struct AutoZKadru::Run {
    QPointer<TakeRecorder> recorder;
    QPointer<QObject> context;
    Opis opis;
    std::vector<QImage> klatki;
    // Counts requests, not frames received: after two null answers out of five, klatki holds three
    // images and the run still ends.
    int asked = 0;
};

AutoZKadru::AutoZKadru(Clock& clock, AutoPomiar::FaceFinder twarze, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , twarze_(std::move(twarze))
{
}

AutoZKadru::~AutoZKadru() = default;

AutoPomiar::FaceFinder AutoZKadru::twarzeZ(MakeDetector make)
{
    if (!make)
        return {};
    struct Pool {
        MakeDetector make;
        std::mutex lock;
        std::vector<std::unique_ptr<FaceDetector>> idle;
    };
    auto pool = std::make_shared<Pool>();
    pool->make = std::move(make);
    return [pool](const cv::Mat& bgra) {
        std::unique_ptr<FaceDetector> detector;
        {
            // The lock covers only the list of idle detectors. Building one and searching with it
            // happen outside, or simultaneous searches would wait for each other.
            std::lock_guard hold(pool->lock);
            if (!pool->idle.empty()) {
                detector = std::move(pool->idle.back());
                pool->idle.pop_back();
            }
        }
        if (!detector)
            detector = pool->make();
        std::vector<QRectF> boxes;
        if (!detector)
            return boxes;
        for (const DetectedFace& face : detector->detect(bgra)) {
            // Turns the box upside down: a top edge at 0.2 with height 0.3 gives 1 - 0.2 - 0.3 =
            // 0.5 as the distance from the bottom.
            const QRectF& b = face.box; // origin at the top left
            boxes.emplace_back(b.x(), 1 - b.y() - b.height(), b.width(), b.height());
        }
        std::lock_guard hold(pool->lock);
        pool->idle.push_back(std::move(detector));
        return boxes;
    };
}

void AutoZKadru::run(TakeRecorder& recorder, QObject* context, Opis opis)
{
    auto r = std::make_shared<Run>();
    r->recorder = &recorder;
    r->context = context;
    r->opis = std::move(opis);
    next(r);
}

void AutoZKadru::next(const std::shared_ptr<Run>& run)
{
    if (!run->recorder)
        return;
    if (run->asked == kKlatki) {
        finish(*run);
        return;
    }
    ++run->asked;
    // The recorder answers exactly once, with a null image when no frame came within its time-out.
    QPointer<AutoZKadru> self(this);
    run->recorder->surowaKlatkaDoPomiaru([self, run](const QImage& frame) {
        if (!self)
            return;
        if (!frame.isNull())
            run->klatki.push_back(frame);
        self->clock_.after(kOdstep, self, [self, run] { self->next(run); });
    });
}

void AutoZKadru::finish(const Run& run)
{
    std::vector<cv::Mat> frames;
    frames.reserve(run.klatki.size());
    for (const QImage& image : run.klatki)
        frames.push_back(BgraImage::toMat(image));
    const std::optional<AutoPomiar::Wynik> wynik = AutoPomiar::zmierz(frames, twarze_);

    QString text = kBrakKlatki;
    if (wynik) {
        // next() checked the recorder just before calling finish() on the same thread, so it is
        // not tested again here.
        run.recorder->setTune(wynik->tune);
        text = wynik->opis;
        SyncLog::log(QStringLiteral("TUNE auto: ") + wynik->opis
                     + QString::asprintf(" | skora Y=%.3f kat=%.1f klatek=%d", wynik->skoraY, wynik->skoraKat,
                                         int(run.klatki.size())));
    }
    if (run.context && run.opis)
        run.opis(text);
}
