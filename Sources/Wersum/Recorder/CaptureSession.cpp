/*
 * Carries frames and sound from the devices' callbacks to the output callbacks by way of the
 * capture queue. The public calls record what is wanted, and startStreams and stopStreams bring
 * the devices in line with it. Callbacks made at a start carry the generation read there; a stop
 * raises that number, so work still queued from before it is discarded when its turn comes. Adding
 * a camera or microphone stops the streams without restarting them, which is why inputs are
 * changed between beginConfiguration and commitConfiguration.
 */
#include "Recorder/CaptureSession.h"

#include "Base/SerialQueue.h"
#include "Base/SyncLog.h"
#include "PlatformExceptionGuard.h"

#include <time.h>

#include <cstring>
#include <vector>

namespace {

double monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int sampleBytes(PcmView::SampleType t) { return t == PcmView::SampleType::Int16 ? 2 : 4; }

} // namespace

double CaptureSession::clockNow() { return monotonicNow(); }

CaptureSession::CaptureSession(SerialQueue& queue, AudioBackend* audio, Outputs outputs)
    : queue_(queue)
    , audio_(audio)
    , outputs_(std::move(outputs))
{
}

CaptureSession::~CaptureSession() { stopStreams(); }

void CaptureSession::beginConfiguration()
{
    configuring_ = true;
    if (running_)
        stopStreams();
}

void CaptureSession::commitConfiguration()
{
    configuring_ = false;
    if (running_)
        startStreams();
}

void CaptureSession::removeAll()
{
    // The devices are stopped while they are still held; running_ keeps its value, so a later
    // commit starts whatever has been added by then.
    stopStreams();
    camera_.reset();
    mic_.reset();
    micFormat_ = {};
    videoOutput_ = false;
    audioOutput_ = false;
}

bool CaptureSession::addCamera(std::unique_ptr<Camera> camera)
{
    if (!camera || !camera->canStream())
        return false;
    // Reached once the new camera has passed its check, so a refused one leaves the present camera
    // and its stream untouched.
    stopStreams();
    camera_ = std::move(camera);
    return true;
}

bool CaptureSession::addMicrophone(quint32 device)
{
    if (!audio_)
        return false;
    // The new engine is bound and its format read before the current microphone is given up; any
    // failure up to here changes nothing in the session.
    std::unique_ptr<AudioEngine> engine = audio_->makeEngine();
    if (!engine || !engine->setCurrentDevice(device))
        return false;
    const AudioFormat format = engine->inputFormat();
    if (format.sampleRate <= 0 || format.channels <= 0)
        return false;
    stopStreams();
    mic_ = std::move(engine);
    micFormat_ = format;
    return true;
}

bool CaptureSession::addVideoOutput()
{
    if (!camera_ || !camera_->canDeliverBgra())
        return false;
    videoOutput_ = true;
    return true;
}

void CaptureSession::startRunning()
{
    if (running_)
        return;
    running_ = true;
    // During a configuration only the wish to run is recorded, and commitConfiguration does the
    // starting.
    if (!configuring_)
        startStreams();
}

void CaptureSession::stopRunning()
{
    if (!running_)
        return;
    running_ = false;
    stopStreams();
}

bool CaptureSession::hasAudio() const { return running_ && micRecording_ && mic_ && mic_->isRunning(); }

void CaptureSession::startStreams()
{
    const quint64 gen = generation_->load();
    auto generation = generation_;
    SerialQueue& queue = queue_;

    // A camera already streaming is left alone, and micRecording_ guards the microphone likewise,
    // so a repeated call starts nothing twice.
    if (camera_ && videoOutput_ && !camera_->isStreaming()) {
        auto waiting = framesWaiting_;
        const auto frames = [this, gen, generation, waiting, &queue](const CameraFrame& frame) {
            // One frame waiting on the capture queue is enough: a later one is late and dropped.
            if (waiting->fetch_add(1) > 0) {
                waiting->fetch_sub(1);
                return;
            }
            queue.async([this, frame, gen, generation, waiting] {
                waiting->fetch_sub(1);
                // Compared on the queue rather than when the frame arrives, because a stop may
                // come while the frame waits.
                if (generation->load() == gen && outputs_.video)
                    outputs_.video(frame);
            });
        };
        const auto ended = [this, gen, generation, &queue](const CameraError& error) {
            queue.async([this, error, gen, generation] {
                if (generation->load() != gen)
                    return;
                // Stopping raises the generation, so a second end reported by the same stream
                // fails the check above, and the owner hears of it once, with the session already
                // stopped.
                stopRunning();
                if (outputs_.ended)
                    outputs_.ended(error);
            });
        };
        if (const auto error = camera_->start(frames, ended))
            SyncLog::log(QStringLiteral("REC kamera nie ruszyła: ") + error->detail);
    }

    if (mic_ && audioOutput_ && !micRecording_) {
        const AudioFormat format = micFormat_;
        const auto tap = [this, gen, generation, &queue](const PcmView& block) {
            // The block is valid only during this call: its samples travel as a copy.
            const size_t bytes
                = size_t(block.frameLength) * size_t(block.channels) * size_t(sampleBytes(block.sampleType));
            auto copy = std::make_shared<std::vector<unsigned char>>(bytes);
            if (bytes && block.data)
                std::memcpy(copy->data(), block.data, bytes);
            // The clock is read when the block is complete, so its length is taken off to get the
            // first sample's time: 1024 frames at 48000 Hz start about 21.3 ms before now.
            const double time
                = monotonicNow() - (block.sampleRate > 0 ? double(block.frameLength) / block.sampleRate : 0);
            PcmView view = block;
            // The borrowed pointer is cleared before the view is queued and set again from the
            // copy, which the queued block keeps alive.
            view.data = nullptr;
            queue.async([this, view, copy, time, gen, generation] {
                if (generation->load() != gen || !outputs_.audio)
                    return;
                PcmView v = view;
                v.data = copy->data();
                outputs_.audio(v, time);
            });
        };
        PlatformError error;
        const bool installed
            = PlatformExceptionGuard::catchException([&] { mic_->installTap(format, kAudioBlockFrames, tap); }, &error);
        QString description = QString::fromStdString(error.description);
        if (installed && mic_->start(&description)) {
            micRecording_ = true;
        } else {
            SyncLog::log(QStringLiteral("REC audio: mikrofon nie ruszył: ") + description);
            // Also reached when the tap went in but the engine failed to start; removing it lets a
            // later start install a fresh one.
            PlatformExceptionGuard::catchException([&] { mic_->removeTap(); });
        }
    }
}

void CaptureSession::stopStreams()
{
    // Raised first, so that nothing the old streams still hand over reaches the outputs.
    generation_->fetch_add(1);
    if (camera_)
        camera_->stop();
    if (mic_ && micRecording_) {
        mic_->stop();
        PlatformExceptionGuard::catchException([&] { mic_->removeTap(); });
    }
    micRecording_ = false;
}
