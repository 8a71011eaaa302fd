/*
 * Turns camera frames and sound blocks into a live preview, still pictures on request and a timed
 * movie. Tracking, stills and preview work without a take; beginTake adds a writer, which the
 * first video frame starts, fixing the time zero that sound is measured from too. Frames that need
 * a crop or effects are rendered on the processing queue, within a limited number of places, while
 * untouched ones are appended directly. Both beginTake and endTake drain that queue before the
 * writer changes hands, since queued renders use it.
 */
#include "Recorder/FramePipeline.h"

#include "Base/SyncLog.h"
#include "Vision/BgraImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A frame the pipeline may work on.
bool isPicture(const cv::Mat& frame) { return !frame.empty() && frame.type() == CV_8UC4; }

// Smaller by `factor` (below 1). Area averaging is fast only for whole halvings (at 2.25:1 it costs
// ten times as much), so the picture is halved while it is at least twice the size wanted and
// the rest of the way is bilinear.
cv::Mat scaledDown(const cv::Mat& frame, double factor)
{
    // Written as a negation so that a NaN factor also returns the frame unchanged.
    if (!(factor < 1.0))
        return frame;
    const cv::Size size(std::max(1, int(std::lround(frame.cols * factor))),
                        std::max(1, int(std::lround(frame.rows * factor))));
    cv::Mat work = frame;
    // For example, 4000x3000 at factor 0.2 wants 800x600: it is halved to 2000x1500 and 1000x750,
    // then the bilinear step below does the rest.
    while (work.cols >= 2 * size.width && work.rows >= 2 * size.height) {
        cv::Mat half;
        cv::resize(work, half, cv::Size(work.cols / 2, work.rows / 2), 0, 0, cv::INTER_AREA);
        work = half;
    }
    if (work.size() == size)
        return work;
    cv::Mat small;
    cv::resize(work, small, size, 0, 0, cv::INTER_LINEAR);
    return small;
}

QString plain(double seconds) { return QString::number(seconds, 'f', 6); }

} // namespace

FramePipeline::FramePipeline(FaceCenterTracker& tracker, std::function<double()> captureClock, Scheduler scheduler,
                             Outputs outputs)
    : tracker_(tracker)
    , captureClock_(std::move(captureClock))
    , scheduler_(std::move(scheduler))
    , outputs_(std::move(outputs))
{
}

// Queued renders hold a pointer to this object, so they must finish before its members go.
FramePipeline::~FramePipeline() { processing_.drain(); }

void FramePipeline::setSettings(const Settings& settings) { settings_ = settings; }

// Places a crop of the aspect's size around centerX, a fraction of the width, and keeps it inside
// the frame. With a width of 1920 and a crop 608 wide, centre 0.5 gives left 656, while 0.9 would
// give 1424 and is held at 1312.
QRect FramePipeline::cropRect(int w, int h, AspectRatio aspect, double centerX)
{
    if (aspect == AspectRatio::wide)
        return QRect(0, 0, w, h);
    const auto [cw, ch] = AspectRatio::outputDims(w, h, aspect);
    const double c = std::isfinite(centerX) ? std::clamp(centerX, 0.0, 1.0) : 0.5;
    double x = double(w) * c - double(cw) / 2.0;
    x = std::min(x, double(w - cw));
    // Applied after the upper limit, so a crop wider than the frame, for which that limit is
    // negative, still starts at column 0.
    x = std::max(x, 0.0);
    int left = int(std::trunc(x));
    // Rounds down to an even column: 273 becomes 272. Going down cannot push the crop past the
    // right edge.
    left -= left % 2;
    return QRect(left, 0, std::min(cw, w), std::min(ch, h));
}

// Looks for a single non-zero byte, so very faint noise counts as signal and only digital silence
// does not.
bool FramePipeline::hasSignal(const PcmView& block)
{
    if (!block.data || block.frameLength <= 0 || block.channels <= 0)
        return false;
    const size_t bytes = size_t(block.frameLength) * size_t(block.channels)
        * size_t(block.sampleType == PcmView::SampleType::Int16 ? 2 : 4);
    const auto* p = static_cast<const unsigned char*>(block.data);
    return std::any_of(p, p + bytes, [](unsigned char b) { return b != 0; });
}

cv::Mat FramePipeline::cropped(const cv::Mat& frame, AspectRatio aspect) const
{
    if (aspect == AspectRatio::wide)
        return frame;
    const QRect r = cropRect(frame.cols, frame.rows, aspect, tracker_.centerX());
    // The result is a view on the frame's own pixels, not a copy, so writing into it would change
    // the frame.
    return frame(cv::Rect(r.x(), r.y(), r.width(), r.height()));
}

void FramePipeline::beginTake(std::unique_ptr<MovieWriter> writer)
{
    // A render left from the previous take reads writer_ and raises the counters, so it must end
    // before both are replaced.
    processing_.drain();
    writer_ = std::move(writer);
    basePTS_.reset();
    lastVideoPTS_.reset();
    audioSampleCount_ = audioNonSilent_ = 0;
    videoFrameCount_ = 0;
    videoSeen_ = videoNotReady_ = videoGated_ = 0;
    videoAppendFail_ = 0;
    audioBeforeVideo_ = videoOverflow_ = 0;
    silenceWarned_ = false;
    appendFailLogged_ = false;
    arrivalLast_ = 0;
    arrivalGaps_.clear();
    tracker_.setLocked(true);
}

FramePipeline::TakeCounts FramePipeline::counts() const
{
    TakeCounts c;
    c.videoSeen = videoSeen_;
    c.videoFrameCount = videoFrameCount_;
    c.videoGated = videoGated_;
    c.videoNotReady = videoNotReady_;
    c.videoAppendFail = videoAppendFail_;
    c.videoOverflow = videoOverflow_;
    c.audioSampleCount = audioSampleCount_;
    c.audioNonSilent = audioNonSilent_;
    c.audioBeforeVideo = audioBeforeVideo_;
    c.arrivalGaps = arrivalGaps_;
    return c;
}

std::unique_ptr<MovieWriter> FramePipeline::endTake(TakeCounts* counts)
{
    tracker_.setLocked(false);
    if (!writer_)
        return nullptr;
    // Lets queued frames reach the movie and the counters before the counts are read and the
    // writer leaves.
    processing_.drain();
    if (counts)
        *counts = this->counts();
    // Leaves writer_ null, so later frames and sound stop at the writer checks.
    return std::move(writer_);
}

void FramePipeline::videoFrame(const cv::Mat& frame, double pts)
{
    const bool picture = isPicture(frame);
    const AspectRatio aspect = settings_.aspectRatio;
    if (aspect != AspectRatio::wide && picture)
        tracker_.maybeDetect(frame);
    if (picture)
        measure(frame);
    if (settings_.previewOn && picture)
        preview(frame);

    // Writer stage.
    if (!writer_)
        return;
    if (writer_->status() == MovieWriter::Status::unknown) {
        // The take's time zero is the capture clock now, not this frame's own time: the frame was
        // taken a little earlier, so it lands at zero.
        const double base = captureClock_();
        basePTS_ = base;
        writer_->startWriting();
        SyncLog::log(QStringLiteral("REC session base=%1s firstPTS=%2s").arg(plain(base), plain(pts)));
    }
    // Covers a writer that failed to start or has failed since: frames are then skipped without
    // being counted.
    if (writer_->status() != MovieWriter::Status::writing || !basePTS_)
        return;
    double rel = pts - *basePTS_;
    // The limit is half a second before time zero: a frame 0.4 s early gives -240 and is moved to
    // zero below, one 0.6 s early gives -360 and is dropped.
    if (std::llround(rel * 600) < -300)
        return;
    rel = std::max(rel, 0.0);
    // A frame that is no usable picture goes on as an empty one, so it still counts as seen and in
    // the arrival gaps.
    writeVideo(picture ? frame : cv::Mat(), rel);
}

void FramePipeline::writeVideo(const cv::Mat& frame, double rel)
{
    ++videoSeen_;
    const double now = captureClock_();
    // Zero means that no frame of this take has arrived yet, so the first one records no gap.
    if (arrivalLast_ > 0)
        arrivalGaps_.push_back((now - arrivalLast_) * 1000.0);
    arrivalLast_ = now;
    if (videoSeen_ == 1)
        SyncLog::log(QStringLiteral("REC pierwsza klatka ")
                     + (frame.empty() ? QStringLiteral("?") : QStringLiteral("%1x%2").arg(frame.cols).arg(frame.rows)));
    if (frame.empty())
        return;
    if (!writer_->isReadyForMoreVideo()) {
        ++videoNotReady_;
        return;
    }
    // Frames closer than three quarters of the target interval are skipped. At 30 fps that is 25
    // ms: from a 60 fps camera the frame after 16.7 ms is dropped and the one after 33.3 ms kept.
    // The margin lets a frame that comes slightly early through.
    if (lastVideoPTS_ && (rel - *lastVideoPTS_) < 0.75 / double(std::max(1, settings_.targetFPS))) {
        ++videoGated_;
        return;
    }
    // Set before the append, so a frame lost further down still holds its slot in the rate.
    lastVideoPTS_ = rel;

    const Settings& s = settings_;
    // With nothing to change in the picture, the camera's frame is appended as it is, without a
    // render or a place in the queue.
    const bool direct = s.filter == FilterKind::none && s.tune.isNeutral() && s.edgeFade.strength <= 0.001
        && s.aspectRatio == AspectRatio::wide;
    if (direct) {
        noteAppend(writer_->appendVideo(frame, rel));
        return;
    }
    // Taken without waiting: when rendering falls behind, the frame is dropped and counted instead
    // of holding up the caller.
    if (!places_.try_acquire()) {
        ++videoOverflow_;
        return;
    }
    --freePlaces_;
    // The settings travel as a copy, so a change made while the frame waits does not alter its
    // effects halfway.
    processing_.async([this, frame, rel, copy = settings_] {
        render(frame, rel, copy);
        ++freePlaces_;
        places_.release();
    });
}

void FramePipeline::render(const cv::Mat& frame, double rel, const Settings& copy)
{
    MovieWriter* writer = writer_.get();
    if (!writer)
        return;
    cv::Mat target = writer->makeFrame();
    bool ok = false;
    if (!target.empty()) {
        cv::Mat picture = cropped(frame, copy.aspectRatio);
        picture = copy.edgeFade.apply(copy.filter.apply(copy.tune.apply(picture)));
        if (picture.size() == target.size()) {
            picture.copyTo(target);
        } else {
            // A camera picture of another size than the take's: drawn from the corner, clipped.
            target.setTo(cv::Scalar(0, 0, 0, 255));
            const cv::Rect common(0, 0, std::min(picture.cols, target.cols), std::min(picture.rows, target.rows));
            picture(common).copyTo(target(common));
        }
        ok = writer->appendVideo(target, rel);
    } else if (copy.aspectRatio == AspectRatio::wide) {
        ok = writer->appendVideo(frame, rel);
    }
    noteAppend(ok);
}

void FramePipeline::noteAppend(bool ok)
{
    if (ok) {
        ++videoFrameCount_;
        return;
    }
    ++videoAppendFail_;
    // The exchange lets one failure per take reach the log, even when a direct append and a queued
    // render fail together; the counter still takes them all.
    if (!appendFailLogged_.exchange(true)) {
        const auto error = writer_->error();
        SyncLog::log(QStringLiteral("REC video append FAIL: ")
                     + (error && !error->message.isEmpty() ? error->message : QStringLiteral("bez opisu"))
                     + QStringLiteral(" status=") + QString::number(int(writer_->status())));
    }
}

void FramePipeline::audioBuffer(const PcmView& block, double pts)
{
    if (!writer_)
        return;
    // Sound cannot be placed before the first video frame has set time zero, so it is counted and
    // dropped.
    if (writer_->status() == MovieWriter::Status::unknown) {
        ++audioBeforeVideo_;
        return;
    }
    if (writer_->status() != MovieWriter::Status::writing || !basePTS_)
        return;
    double rel = pts - *basePTS_;
    if (std::llround(rel * 600) < -300)
        return;
    rel = std::max(rel, 0.0);
    writeAudio(block, rel);
}

void FramePipeline::writeAudio(const PcmView& block, double rel)
{
    if (!writer_->isReadyForMoreAudio())
        return;
    // Only whole milliseconds count: 80.7 becomes 80 and puts the sound 0.08 s later. A setting
    // that is not finite means no shift.
    const double delayMs = std::isfinite(settings_.avSyncMs) ? std::trunc(settings_.avSyncMs) : 0.0;
    if (!writer_->appendAudio(block, rel + delayMs / 1000.0))
        return;
    ++audioSampleCount_;
    if (hasSignal(block))
        ++audioNonSilent_;
    // One buffer with signal rules the warning out for the rest of the take; otherwise it comes
    // once, at the first buffer beyond the allowed number.
    if (!silenceWarned_ && audioNonSilent_ == 0 && audioSampleCount_ > kSilentBuffersAllowed) {
        silenceWarned_ = true;
        SyncLog::log(QStringLiteral("REC CISZA: %1 buforów bez sygnału").arg(audioSampleCount_));
        if (outputs_.warning)
            outputs_.warning(
                QStringLiteral("Mikrofon nie nagrywa dźwięku. Zatrzymaj nagranie i wybierz inny mikrofon."));
    }
}

void FramePipeline::preview(const cv::Mat& frame)
{
    ++previewTick_;
    // Every second frame is shown, which halves the cost of the steps below.
    if (previewTick_ % 2 != 0)
        return;
    cv::Mat picture = cropped(frame, settings_.aspectRatio);
    // Cropping and shrinking come before the effects, so these work on fewer pixels. A picture
    // already at or below the preview height keeps its size.
    picture = scaledDown(picture, double(kPreviewLines) / double(picture.rows));
    picture = settings_.edgeFade.apply(settings_.filter.apply(settings_.tune.apply(picture)));
    const QImage image = BgraImage::toImage(picture);
    if (!image.isNull() && outputs_.preview)
        outputs_.preview(image);
}

void FramePipeline::measure(const cv::Mat& frame)
{
    if (!waiting_->request)
        return;
    // The slot is emptied before the answer is called, so an answer that asks for another frame
    // does not have its new request wiped.
    const std::shared_ptr<Request> request = std::move(waiting_->request);
    waiting_->request.reset();
    if (request->answered)
        return;
    // Shared with the timeout, so whichever comes first answers and the other does nothing.
    request->answered = true;
    cv::Mat picture = cropped(frame, settings_.aspectRatio);
    picture = scaledDown(picture, double(kMeasureSide) / double(std::max(picture.cols, picture.rows)));
    if (request->answer)
        request->answer(BgraImage::toImage(picture));
}

// Asks for the next usable camera frame, cropped and shrunk but without effects. A newer request
// takes the slot from one still waiting, which then gets an empty image from its own timeout.
void FramePipeline::requestRawFrame(std::function<void(const QImage&)> answer)
{
    auto request = std::make_shared<Request>();
    request->id = nextRequest_++;
    request->answer = std::move(answer);
    waiting_->request = request;
    if (!scheduler_)
        return;
    // The timeout clears the waiting slot only when it still holds its own request: a newer
    // request keeps its chance of a frame.
    scheduler_(kMeasureTimeout, [waiting = waiting_, request] {
        // Works on the captured slot and request alone and does not touch the pipeline itself.
        if (request->answered)
            return;
        request->answered = true;
        if (waiting->request == request)
            waiting->request.reset();
        if (request->answer)
            request->answer(QImage());
    });
}
