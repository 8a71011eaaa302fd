/*
 * Runs camera and microphone capture on one serial queue while the settings and the published
 * state live on the main thread. Settings that shape the picture or the sound exist twice, as a
 * member for the main thread and as a copy in box_ for the capture queue; onCapture carries work
 * one way and onMain carries results back. Frames pass through videoFrame into the pipeline, and
 * sound passes through audioBuffer into the speech engine and the pipeline. startPreview
 * configures and starts the session, and the switch methods reconfigure it while it runs.
 */
#include "Recorder/CameraRecorder.h"

#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Microphone/AudioDevices.h"
#include "PlatformExceptionGuard.h"
#include "Recorder/CaptureSession.h"
#include "Recorder/FaceDetection.h"

#include "Audio/AudioBackend.h"
#include "Capture/CameraBackend.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Software HEVC cannot encode more than full HD in real time here: larger formats count only when
// no format of at most 1920x1080 qualifies.
constexpr int kMaxChosenWidth = 1920;
constexpr int kMaxChosenHeight = 1080;

// The format the capture uses for a target rate `fps`: among the formats with a range reaching
// the target or 24 fps, the largest wide (16:9) one, else the largest.
std::optional<CameraFormat> chooseAmong(const QList<CameraFormat>& formats, int fps, bool capped)
{
    // Two winners are kept in one pass, because a wide format is preferred even when a larger one
    // of another shape exists: 1280x720 wins over 1440x1080. With equal areas the earlier format
    // stays.
    std::optional<CameraFormat> largest;
    std::optional<CameraFormat> largestWide;
    for (const CameraFormat& f : formats) {
        if (capped && (f.width > kMaxChosenWidth || f.height > kMaxChosenHeight))
            continue;
        // The 24 fps alternative keeps slower cameras in play. For a target of 30, a range ending
        // at 29.97 misses 29.99 but still qualifies.
        const bool qualifies = std::any_of(f.ranges.begin(), f.ranges.end(), [&](const FrameRateOptions::Range& r) {
            return r.max >= fps - 0.01 || r.max >= 24;
        });
        // The height is a divisor in the shape test below, so zero must be turned away here.
        if (!qualifies || f.height <= 0)
            continue;
        const qint64 area = qint64(f.width) * f.height;
        // No format yet counts as -1, so the first one that qualifies is taken.
        const auto areaOf = [](const std::optional<CameraFormat>& g) { return g ? qint64(g->width) * g->height : -1; };
        if (area > areaOf(largest))
            largest = f;
        // The tolerance of 0.05 around 1.778 lets in nearly wide sizes such as 1366x768, but not
        // 16:10, which is 1.6.
        if (std::fabs(double(f.width) / f.height - 16.0 / 9.0) < 0.05 && area > areaOf(largestWide))
            largestWide = f;
    }
    return largestWide ? largestWide : largest;
}

std::optional<CameraFormat> chooseFormat(const QList<CameraFormat>& formats, int fps)
{
    // The size limit is dropped only when nothing within it qualifies, so a camera offering large
    // formats alone still works.
    if (auto f = chooseAmong(formats, fps, true))
        return f;
    return chooseAmong(formats, fps, false);
}

// The folder dialog used when the backends bring no chooser of their own. It blocks until the user
// answers; cancelling gives no value.
std::optional<QString> systemFolderChooser(const QString& start)
{
    QFileDialog dialog(nullptr, QString(), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Wybierz folder nagrań"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The rates offered before any frame has been measured: 25 and the stored rate, sorted, without a
// duplicate. A stored 50 gives 25 and 50. noteMeasuredFPS replaces the list later.
QList<int> creationOffer(int frameRate)
{
    QList<int> offer{25};
    if (frameRate != 25)
        offer << frameRate;
    std::sort(offer.begin(), offer.end());
    return offer;
}

} // namespace

CameraRecorder::CameraRecorder(Backends backends, QObject* parent)
    : TakeRecorder(parent)
    , backends_(std::move(backends))
    , clock_(backends_.clock ? *backends_.clock : Clock::system())
    , queue_(backends_.captureQueue ? backends_.captureQueue
                                    : std::make_shared<SerialQueue>(QStringLiteral("pl.brevik.tekstor.capture")))
{
    // Set before the pipeline and the session are built, because their callbacks reach the
    // recorder through onMain, which checks this pointer.
    self_ = this;
    if (!backends_.chooseFolder)
        backends_.chooseFolder = systemFolderChooser;
    if (backends_.faces)
        box_.faceTracker.setDetect(FaceDetection::with(backends_.faces));
    // Built before the session, whose frame and sound callbacks hand their data to the pipeline.
    pipeline_ = std::make_unique<FramePipeline>(
        box_.faceTracker, &CaptureSession::clockNow,
        // A measurement request's timeout: timed on the main thread, run on the capture queue.
        [this](double seconds, std::function<void()> work) {
            onMain([seconds, work = std::move(work)](CameraRecorder& r) mutable {
                // The timer holds its own share of the queue, so firing does not reach through the
                // recorder to find it.
                r.clock_.after(seconds, &r, [queue = r.queue_, work = std::move(work)] { queue->async(work); });
            });
        },
        FramePipeline::Outputs{
            [this](const QImage& image) {
                onMain([image](CameraRecorder& r) {
                    // An image may already be on its way when the preview is turned off; without
                    // this test it would reappear after setPreviewOn had cleared it.
                    if (r.previewOn_)
                        r.setPreviewImage(image);
                });
            },
            [this](const QString& text) { onMain([text](CameraRecorder& r) { r.setWarning(text); }); }});
    session_ = std::make_unique<CaptureSession>(
        *queue_, backends_.audio,
        CaptureSession::Outputs{[this](const CameraFrame& f) { videoFrame(f); },
                                [this](const PcmView& block, double time) { audioBuffer(block, time); },
                                [this](const CameraError& e) { cameraEnded(e.detail); }});

    // The settings, in this order; nothing is written back while they are read.
    autoRecord_ = SettingsKeys::autoRecord.read();
    // Stored values that are no longer recognised fall back further down: an unknown filter
    // becomes none and an unknown aspect becomes wide.
    previewOn_ = SettingsKeys::previewOn.read();
    folderPath_ = SettingsKeys::recordFolder.read().value_or(
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    selectedCameraID_ = SettingsKeys::cameraID.read();
    filter_ = FilterKind::fromRawValue(SettingsKeys::videoFilter.read()).value_or(FilterKind::none);
    tune_ = ImageTune::load();
    edgeFade_ = EdgeFade::load();
    frameRate_ = int(SettingsKeys::frameRate.read());
    availableFrameRates_ = creationOffer(frameRate_);
    avSyncMs_ = SettingsKeys::avSyncMs.read();
    aspectRatio_ = AspectRatio::fromRawValue(SettingsKeys::aspectRatio.read()).value_or(AspectRatio::wide);

    // The first copies for the capture queue. They are posted from the constructor, ahead of any
    // configuration, which reads the target rate from box_. The values are captured here so that
    // the queue never reads the main thread's members.
    onCapture([this, fps = frameRate_, filter = filter_, preview = previewOn_, tune = tune_, sync = avSyncMs_,
               aspect = aspectRatio_, fade = edgeFade_] {
        box_.picture.targetFPS = fps;
        box_.picture.filter = filter;
        box_.picture.previewOn = preview;
        box_.picture.tune = tune;
        box_.picture.avSyncMs = sync;
        box_.picture.aspectRatio = aspect;
        box_.picture.edgeFade = fade;
    });
    registerAsCurrent();
}

// Stops the session on its own queue and waits. Jobs on that queue use the recorder through a
// plain pointer, so the queue is also drained before the members are destroyed.
CameraRecorder::~CameraRecorder()
{
    queue_->sync([this] {
        session_->stopRunning();
        session_->removeAll();
    });
    queue_->drain();
}

// --- Helpers ----------------------------------------------------------------------------------------

void CameraRecorder::onCapture(std::function<void()> work) { queue_->async(std::move(work)); }

// Runs work on the main thread, queued even when the caller is already there, so it never runs
// inside the caller. If the recorder is destroyed first, the work is dropped, which is why it
// receives the recorder as an argument.
void CameraRecorder::onMain(std::function<void(CameraRecorder&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = self_, work = std::move(work)] {
            if (guard)
                work(*guard);
        },
        Qt::QueuedConnection);
}

void CameraRecorder::setStatus(const QString& text) { publish(status_, text, &TakeRecorder::statusChanged); }

void CameraRecorder::setWarning(const std::optional<QString>& text)
{
    publish(warning_, text, &TakeRecorder::warningChanged);
}

void CameraRecorder::setPreviewImage(const QImage& image)
{
    // Images are compared by content; a new frame is always news.
    if (image.isNull() && previewImage_.isNull())
        return;
    previewImage_ = image;
    Q_EMIT previewImageChanged();
}

void CameraRecorder::setStarting(bool on) { publish(isStarting_, on, &TakeRecorder::isStartingChanged); }

void CameraRecorder::setRecording(bool on) { publish(isRecording_, on, &TakeRecorder::isRecordingChanged); }

// Bits per second, scaled from a base at 25 fps. 1920x1080 has 2,073,600 pixels, under the limit,
// so 50 fps gives 32 Mbps; 3840x2160 starts from 40 Mbps, so 50 fps gives 80.
int CameraRecorder::bitrate(int width, int height, int fps)
{
    const double base = double(width) * double(height) > 2'100'000 ? 40'000'000.0 : 16'000'000.0;
    return int(base * fps / 25.0);
}

// Compares the wanted setup with the one last configured. The configuredFor members are written
// through onMain, so this belongs on the main thread. No stored camera means nothing usable is
// configured, and cameraEnded relies on that.
bool CameraRecorder::sessionNeedsReconfig(const QString& cameraID, const std::optional<QString>& micUID) const
{
    return !configuredForCameraID_ || *configuredForCameraID_ != cameraID || configuredForMicUID_ != micUID
        || !configuredForAspect_ || !(*configuredForAspect_ == aspectRatio_);
}

// --- Settings and their copies ----------------------------------------------------------------------

void CameraRecorder::setAutoRecord(bool on)
{
    SettingsKeys::autoRecord.write(on);
    publish(autoRecord_, on, &TakeRecorder::autoRecordChanged);
}

// The setters that feed the capture share one pattern: store the value, post a copy to the capture
// queue, then publish it. The copy is captured by value, so the queue does not read a member while
// it changes.
void CameraRecorder::setPreviewOn(bool on)
{
    SettingsKeys::previewOn.write(on);
    onCapture([this, on] { box_.picture.previewOn = on; });
    publish(previewOn_, on, &TakeRecorder::previewOnChanged);
    // The last frame would otherwise stay on screen.
    if (!on)
        setPreviewImage(QImage());
}

void CameraRecorder::setFilter(FilterKind filter)
{
    SettingsKeys::videoFilter.write(filter.rawValue());
    onCapture([this, filter] { box_.picture.filter = filter; });
    publish(filter_, filter, &TakeRecorder::filterChanged);
}

void CameraRecorder::setTune(const ImageTune& tune)
{
    tune.save();
    // The tune is replaced as a whole on the queue that reads it, so no frame is processed with
    // half of a change.
    onCapture([this, tune] { box_.picture.tune = tune; });
    publish(tune_, tune, &TakeRecorder::tuneChanged);
}

void CameraRecorder::setEdgeFade(const EdgeFade& fade)
{
    fade.save();
    onCapture([this, fade] { box_.picture.edgeFade = fade; });
    publish(edgeFade_, fade, &TakeRecorder::edgeFadeChanged);
}

void CameraRecorder::setFrameRate(int fps)
{
    // The frame gate and the bit rate divide by it.
    fps = int(std::clamp<qint64>(fps, SettingsKeys::frameRate.min, SettingsKeys::frameRate.max));
    // The limited value, not the requested one, goes to the settings, the capture copy and the
    // listeners, so the three agree. The device itself gets the new rate only through a
    // configuration.
    SettingsKeys::frameRate.write(fps);
    onCapture([this, fps] { box_.picture.targetFPS = fps; });
    publish(frameRate_, fps, &TakeRecorder::frameRateChanged);
}

void CameraRecorder::setAvSyncMs(double ms)
{
    SettingsKeys::avSyncMs.write(ms);
    onCapture([this, ms] { box_.picture.avSyncMs = ms; });
    publish(avSyncMs_, ms, &TakeRecorder::avSyncMsChanged);
}

void CameraRecorder::setAspectRatio(AspectRatio aspect)
{
    // The box takes the aspect from the next configuration only.
    SettingsKeys::aspectRatio.write(aspect.rawValue());
    publish(aspectRatio_, aspect, &TakeRecorder::aspectRatioChanged);
}

// Only records the choice. The session takes it up through switchCameraInFlight or the next
// startPreview.
void CameraRecorder::setSelectedCameraID(const std::optional<QString>& id)
{
    SettingsKeys::cameraID.write(id);
    publish(selectedCameraID_, id, &TakeRecorder::selectedCameraIDChanged);
}

void CameraRecorder::setFolderPath(const QString& path)
{
    SettingsKeys::recordFolder.write(path);
    publish(folderPath_, path, &TakeRecorder::folderPathChanged);
}

void CameraRecorder::setSpeechEngine(SpeechSync* engine)
{
    TakeRecorder::setSpeechEngine(engine);
    // The capture queue gets a guarded pointer of its own, which audioBuffer tests before each
    // use.
    onCapture([this, weak = QPointer<SpeechSync>(engine)] { box_.speech = weak; });
}

void CameraRecorder::chooseFolder()
{
    // Cancelling the dialog leaves the folder unchanged.
    if (const std::optional<QString> folder = backends_.chooseFolder(folderPath_))
        setFolderPath(*folder);
}

// --- Cameras ----------------------------------------------------------------------------------------

void CameraRecorder::refreshCameras()
{
    // The devices are listed on a pool thread, so the window does not wait for them. The job
    // carries its own copies, and the recorder is touched only back on the main thread, after the
    // guard has been tested.
    QThreadPool::globalInstance()->start([cameras = backends_.cameras, guard = self_] {
        const std::vector<CameraInfo> found = cameras ? cameras->devices() : std::vector<CameraInfo>{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, found] {
                if (!guard)
                    return;
                CameraRecorder& r = *guard;
                QList<Camera> list;
                for (const CameraInfo& c : found)
                    list << Camera{c.id, c.name};
                r.publish(r.cameras_, list, &TakeRecorder::camerasChanged);
                // A selection still in the list is kept. Otherwise the first device whose name
                // contains the text below is taken, then the first of the list, and with an empty
                // list none. The replacement goes through the ordinary setter, so it is stored as
                // well.
                const bool kept = r.selectedCameraID_ && std::any_of(list.begin(), list.end(), [&](const Camera& c) {
                                      return c.id == *r.selectedCameraID_;
                                  });
                if (!kept) {
                    std::optional<QString> choice;
                    for (const Camera& c : list)
                        if (c.name.contains(QLatin1String("cam link"), Qt::CaseInsensitive)) {
                            choice = c.id;
                            break;
                        }
                    if (!choice && !list.isEmpty())
                        choice = list.first().id;
                    r.setSelectedCameraID(choice);
                }
                SyncLog::log(QStringLiteral("CAMERAS found=%1").arg(list.size()));
            },
            Qt::QueuedConnection);
    });
}

// --- Preview ----------------------------------------------------------------------------------------

void CameraRecorder::startPreview()
{
    if (!selectedCameraID_)
        return;
    const std::optional<CameraInfo> device = backends_.cameras->device(*selectedCameraID_);
    if (!device)
        return;
    onCapture([this, info = *device] {
        // Asked on the capture queue, so the window stays responsive if the answer takes time.
        const bool granted = backends_.cameras->accessGranted(info.id);
        onMain([info, granted](CameraRecorder& r) {
            // A refusal is reported by a take start, not here.
            if (!granted)
                return;
            // A microphone picked earlier, for instance by switchMic, is kept. Otherwise the
            // engine's choice comes first and the sensible default second, so recognition and
            // recording use the same device.
            if (!r.micUID_ && r.speechEngine()) {
                r.micUID_ = r.speechEngine()->selectedDeviceUID();
                if (!r.micUID_ && r.backends_.audio)
                    if (const auto device = AudioDevices::sensibleDefault(*r.backends_.audio))
                        r.micUID_ = device->uid;
            }
            const AspectRatio aspect = r.aspectRatio_;
            // Decided here because the configuredFor members belong to the main thread; the
            // capture queue receives only the answer.
            const bool needs = r.sessionNeedsReconfig(info.id, r.micUID_);
            r.onCapture([rec = &r, info, mic = r.micUID_, aspect, needs] {
                if (needs)
                    rec->configureSession(info, mic, aspect);
                // A session already running with the right setup is left as it is, so calling
                // startPreview again does not interrupt the picture.
                if (!rec->session_->isRunning())
                    rec->session_->startRunning();
                // Tells the engine whether the session carries sound, since audioBuffer then feeds
                // it each block.
                const bool audio = rec->session_->hasAudio();
                rec->onMain([audio](CameraRecorder& r) {
                    if (SpeechSync* engine = r.speechEngine())
                        engine->setExternalFeed(audio);
                });
            });
        });
    });
}

// Does nothing during a take, which needs the session to go on running.
void CameraRecorder::stopSessionIfIdle()
{
    if (isRecording_)
        return;
    setPreviewImage(QImage());
    onCapture([this] {
        session_->stopRunning();
        // Posted from the queue after the stop, so the engine is told that the outside feed has
        // ended only once the session is no longer running.
        onMain([](CameraRecorder& r) {
            if (SpeechSync* engine = r.speechEngine())
                engine->setExternalFeed(false);
        });
    });
}

void CameraRecorder::surowaKlatkaDoPomiaru(std::function<void(const QImage&)> answer)
{
    // Answered once, on the main thread: by the frame the pipeline hands over, or with none 2 s
    // after this call. The wait is timed here, so a capture queue slow to take the request up
    // (or one without a camera) does not lengthen it; the pipeline's own timeout only frees its
    // slot.
    struct Pending {
        std::function<void(const QImage&)> answer;
        bool answered = false;
    };
    // Shared by the timer and the frame callback. Both call give on the main thread, so a plain
    // flag is enough to let the first one through; a frame arriving at 2.5 s finds it set and is
    // dropped.
    const auto pending = std::make_shared<Pending>(Pending{std::move(answer)});
    const auto give = [pending](const QImage& image) {
        if (std::exchange(pending->answered, true))
            return;
        if (pending->answer)
            pending->answer(image);
    };
    clock_.after(kRawFrameTimeout, this, [give] { give(QImage()); });
    onCapture([this, give] {
        pipeline_->requestRawFrame(
            [this, give](const QImage& image) { onMain([give, image](CameraRecorder&) { give(image); }); });
    });
}

// --- Configuration (capture queue) ------------------------------------------------------------------

std::optional<CameraRecorder::ConfigError>
CameraRecorder::configureSession(const CameraInfo& info, const std::optional<QString>& micUID, AspectRatio aspect)
{
    // Rebuilds the session from nothing: camera, format, rate, microphone, outputs. An empty
    // result means success. Everything between begin and commit is applied together, so each way
    // out must commit; that is why errors leave through fail.
    CaptureSession& s = *session_;
    s.beginConfiguration();
    s.removeAll();
    const auto fail = [&](int code, const QString& description) {
        s.commitConfiguration();
        return std::optional<ConfigError>(ConfigError{code, description});
    };

    CameraError openError;
    std::unique_ptr<::Camera> opened = backends_.cameras->open(info.id, &openError);
    if (!opened) {
        SyncLog::log(QStringLiteral("REC kamera nie otwarta: ") + openError.detail);
        return fail(0, openError.message);
    }
    ::Camera& camera = *opened;
    // The session takes ownership here. The reference taken just before still points at the same
    // camera object and is used for the format and the rate.
    if (!s.addCamera(std::move(opened)))
        return fail(1, QStringLiteral("kamera odrzucona przez sesję"));

    // Used as it stands when no format qualifies.
    CameraFormat active = camera.activeFormat();
    const int fps = box_.picture.targetFPS;
    if (const std::optional<CameraFormat> chosen = chooseFormat(camera.formats(), fps)) {
        if (const auto error = camera.setActiveFormat(*chosen)) {
            SyncLog::log(QStringLiteral("REC format kamery odrzucony: ") + error->detail);
            return fail(0, error->message);
        }
        // Read back from the device, because the ranges and sizes below must be those really in
        // force.
        active = camera.activeFormat();
    }

    const QList<FrameRateOptions::Range> ranges = active.ranges;
    // noteMeasuredFPS combines these ranges with the measured rate to build the offer.
    onMain([ranges](CameraRecorder& r) { r.reportedRanges_ = ranges; });

    // The tolerance absorbs rounding only. A target of 25 fits a range of 5 to 30, but 30 does not
    // fit one ending at 29.97; the device then keeps its own rate and the frame gate does the
    // thinning.
    const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const FrameRateOptions::Range& r) {
        return r.min - 0.01 <= fps && fps <= r.max + 0.01;
    });
    if (range == ranges.end()) {
        SyncLog::log(QStringLiteral("REC klatkaz %1 poza zgloszonym zakresem, zostaje sama bramka klatek").arg(fps));
    } else {
        PlatformError error;
        // A device can refuse by throwing. That is caught and logged, and the configuration goes
        // on, because the frame gate still holds the target.
        if (PlatformExceptionGuard::catchException([&] { camera.setFrameRate(fps); }, &error))
            SyncLog::log(QStringLiteral("REC klatkaz ustawiony na urzadzeniu: %1 kl/s").arg(fps));
        else
            SyncLog::log(QStringLiteral("REC urzadzenie odmowilo klatkazu %1: %2. Zostaje bramka klatek.")
                             .arg(fps)
                             .arg(QString::fromStdString(error.description)));
    }

    // Frames counted from the previous setup must not mix into the first measurement of this one.
    box_.resetFpsWindow();
    box_.picture.aspectRatio = aspect;
    // The output size follows from the active format and the aspect, so it is set together with
    // the aspect and before any frame of the new setup.
    const auto [width, height] = AspectRatio::outputDims(active.width, active.height, aspect);
    box_.picture.width = width;
    box_.picture.height = height;

    const QString label = QStringLiteral("%1x%2 @ %3 fps HEVC %4 Mbps (%5)")
                              .arg(width)
                              .arg(height)
                              .arg(fps)
                              .arg(bitrate(width, height, fps) / 1'000'000)
                              .arg(aspect.label());
    SyncLog::log(QStringLiteral("REC format ") + label + QStringLiteral(" (") + SyncLog::sanitized(info.name)
                 + QLatin1Char(')'));
    onMain([label](CameraRecorder& r) {
        if (r.formatLabel_ != label) {
            r.formatLabel_ = label;
            Q_EMIT r.formatLabelChanged();
        }
    });

    // A missing microphone is no error: the session then records the picture alone.
    configureMicrophone(micUID);

    if (!s.addVideoOutput())
        return fail(2, QStringLiteral("wyjście wideo odrzucone"));
    s.addAudioOutput();

    // Remembered only after every required step has succeeded, for sessionNeedsReconfig to compare
    // with.
    onMain([id = info.id, micUID, aspect](CameraRecorder& r) {
        r.configuredForCameraID_ = id;
        r.configuredForMicUID_ = micUID;
        r.configuredForAspect_ = aspect;
    });
    s.commitConfiguration();
    return std::nullopt;
}

void CameraRecorder::configureMicrophone(const std::optional<QString>& micUID)
{
    // Tries the wanted microphone, then the system's default input when that one is unknown or no
    // longer present. Without an audio backend the device stays empty, so the backend is not
    // touched below.
    AudioBackend* audio = backends_.audio;
    std::optional<quint32> device;
    if (audio) {
        if (micUID)
            device = AudioDevices::deviceID(*audio, *micUID);
        if (!device)
            device = audio->defaultInputDevice();
    }
    if (!device || !session_->addMicrophone(*device)) {
        SyncLog::log(QStringLiteral("REC audio: brak (wideo bez dźwięku)"));
        return;
    }
    // The highest rate is asked for before the rate is read, so the warning judges what the device
    // settles on.
    AudioDevices::preferHighestRate(*audio, *device);
    const double rate = audio->nominalSampleRate(*device).value_or(0.0);
    // A rate of 0 means unknown and raises no warning. A headset at 16000 Hz does, and the text
    // says 16 kHz.
    if (rate > 0 && rate < 44100) {
        const qint64 whole = qint64(rate);
        SyncLog::log(QStringLiteral("REC audio NISKA JAKOŚĆ: %1 Hz").arg(whole));
        const QString text = QStringLiteral("Mikrofon nagrywa w trybie rozmów (%1 kHz). ").arg(whole / 1000)
            + QStringLiteral("Jeśli to słuchawki Bluetooth, schowaj je do etui na chwilę i wyjmij, ")
            + QStringLiteral("albo wybierz inny mikrofon.");
        onMain([text](CameraRecorder& r) { r.setWarning(text); });
    }
    const QString name = audio->deviceName(*device).value_or(QString());
    SyncLog::log(QStringLiteral("REC audio: ") + SyncLog::sanitized(name));
}

// --- Frames and sound (capture queue) ---------------------------------------------------------------

void CameraRecorder::videoFrame(const CameraFrame& frame)
{
    // countFrame gives a rate only for some frames; the others just add to its window.
    if (const std::optional<double> rate = box_.countFrame(frame.time))
        onMain([measured = *rate](CameraRecorder& r) { r.noteMeasuredFPS(measured); });
    // The copies as they are now, so that a changed setting counts from this frame on.
    pipeline_->setSettings(box_.picture);
    pipeline_->videoFrame(frame.bgra, frame.time);
}

void CameraRecorder::audioBuffer(const PcmView& block, double time)
{
    // The engine gets the block on the capture queue, independently of what the pipeline does with
    // it.
    if (SpeechSync* engine = box_.speech.data())
        engine->feed(block);
    pipeline_->setSettings(box_.picture);
    pipeline_->audioBuffer(block, time);
}

// Called when the camera stops delivering. The session is emptied at once on the capture queue,
// and the visible state follows on the main thread.
void CameraRecorder::cameraEnded(const QString& detail)
{
    SyncLog::log(QStringLiteral("REC kamera przestała nadawać: ") + detail);
    session_->removeAll();
    // The camera must be opened afresh before the next preview.
    onMain([](CameraRecorder& r) {
        r.configuredForCameraID_.reset();
        r.setPreviewImage(QImage());
        if (SpeechSync* engine = r.speechEngine())
            engine->setExternalFeed(false);
    });
}

// --- Measured frame rate ----------------------------------------------------------------------------

void CameraRecorder::noteMeasuredFPS(double x)
{
    // A reading that matches no known source rate, for example one taken while frames were
    // stalling, must not change the offer or the user's choice.
    const std::optional<double> source = FrameRateOptions::snapToSource(x);
    if (!source) {
        SyncLog::log(QString::asprintf("FPS pomiar %.1f kl/s odrzucony (nie pasuje do zadnego sygnalu)", x));
        return;
    }
    // Small wobble is not published: after 25.0, a reading of 25.3 is ignored and 29.97 is passed
    // on. The offer below still uses the fresh reading.
    if (std::fabs(x - measuredFPS_) > 0.4)
        publish(measuredFPS_, x, &TakeRecorder::measuredFPSChanged);
    const QList<int> offer = FrameRateOptions::available(reportedRanges_, x);
    // The first accepted reading is logged even if it confirms the list made at creation.
    if (offer != availableFrameRates_ || !loggedFirstFPS_) {
        loggedFirstFPS_ = true;
        publish(availableFrameRates_, offer, &TakeRecorder::availableFrameRatesChanged);
        QStringList rates;
        for (int r : offer)
            rates << QString::number(r);
        SyncLog::log(QString::asprintf("FPS pomiar %.1f kl/s (zrodlo: %.0f), do wyboru: ", x, *source)
                     + rates.join(QStringLiteral(", ")) + QStringLiteral(", wybrane: %1").arg(frameRate_));
    }
    // When the chosen rate is not in the new offer, the nearest one replaces it through
    // setFrameRate, so the setting and the capture copy change too.
    const int closest = FrameRateOptions::closest(frameRate_, offer);
    if (closest != frameRate_) {
        SyncLog::log(QStringLiteral("FPS wybor %1 niedostepny, schodze na %2").arg(frameRate_).arg(closest));
        setFrameRate(closest);
    }
}

// --- In-flight switches -----------------------------------------------------------------------------

void CameraRecorder::switchCameraInFlight() { switchInFlight(Switch::camera); }
void CameraRecorder::switchFrameRateInFlight() { switchInFlight(Switch::frameRate); }
void CameraRecorder::switchAspectRatioInFlight() { switchInFlight(Switch::aspect); }

// Refused during a take before the choice is stored, so micUID_ keeps naming the microphone in
// use.
void CameraRecorder::switchMic(const std::optional<QString>& micUID)
{
    if (isRecording_)
        return;
    micUID_ = micUID;
    switchInFlight(Switch::microphone);
}

// Reconfigures a running session with the values held now, so the caller sets the new camera, rate
// or aspect first. The kind decides only the follow-up, as the configuration is the same for all
// four.
void CameraRecorder::switchInFlight(Switch kind)
{
    if (isRecording_ || !selectedCameraID_)
        return;
    const std::optional<CameraInfo> device = backends_.cameras->device(*selectedCameraID_);
    if (!device)
        return;
    onCapture([this, info = *device, mic = micUID_, aspect = aspectRatio_, kind] {
        // Tested on the capture queue, where the session starts and stops. A session at rest is
        // not woken by a switch.
        if (!session_->isRunning())
            return;
        // A failed reconfiguration still counts as the switch.
        configureSession(info, mic, aspect);
        switch (kind) {
        case Switch::camera:
            // Another camera means another picture, so the tracked face position no longer
            // applies. The aspect case resets it for the same reason; a new rate or microphone
            // leaves the picture as it was.
            box_.faceTracker.reset();
            SyncLog::log(QStringLiteral("REC kamera przełączona w locie: ") + SyncLog::sanitized(info.name));
            break;
        case Switch::frameRate:
            SyncLog::log(QStringLiteral("REC klatkaz zmieniony w locie: %1 kl/s").arg(box_.picture.targetFPS));
            break;
        case Switch::aspect:
            box_.faceTracker.reset();
            SyncLog::log(QStringLiteral("REC format zmieniony w locie: ") + aspect.label());
            break;
        case Switch::microphone:
            SyncLog::log(QStringLiteral("REC mikrofon przełączony w locie"));
            break;
        }
    });
}
