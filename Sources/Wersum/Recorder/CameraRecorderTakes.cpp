// The camera recorder's takes: the start with its movie writer, the markers and the take clock,
// the stop that closes the writer, and the report that names the result files.
#include "Recorder/CameraRecorder.h"

#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Recorder/CaptureSession.h"
#include "Recorder/UlepszObraz.h"
#include "Recording/TakeFiles.h"

#include "Capture/CameraBackend.h"
#include "Media/MovieWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const QString kNoCameraStatus = QStringLiteral("Nie widzę kamery.");
const QString kNoCameraWarning
    = QStringLiteral("Nie widzę żadnej kamery. Podłącz ją do USB i kliknij Szukaj ponownie pod listą kamer.");
// The remedy on Linux: the camera nodes belong to the "video" group.
const QString kAccessRefusedStatus = QStringLiteral("Brak zgody na kamerę (dodaj użytkownika do grupy video).");
// Also shown when sound did arrive but none of it carried a signal: closeTake reports such a take
// with zero audio samples.
const QString kNoSoundWarning
    = QStringLiteral("Nagranie wyszło bez dźwięku. Sprawdź wybór mikrofonu przed kolejnym dublem.");
const QString kNoPictureWarning = QStringLiteral("Nagranie wyszło bez obrazu. Sprawdź, czy kamera wysyła sygnał.");
// The fallback for a take that left no movie and whose report carries no writer error; with an
// error, its message is shown instead.
const QString kNoFrameWarning = QStringLiteral(
    "Nagranie nie powstało: kamera nie wysłała obrazu. Sprawdź, czy jest włączona i czy kabel siedzi.");

// A name taken by someone else between the listing and the creation moves the take on; this many
// times in a row means something else is wrong.
constexpr int kNameAttempts = 100;

// Hands `work` to the main thread unless the recorder is gone by then (any thread, also one that
// outlives the recorder, such as a writer's encoding thread).
void toMain(QPointer<CameraRecorder> guard, std::function<void(CameraRecorder&)> work)
{
    // The application object is the context of the posted call, so the work runs on the main
    // thread whichever thread asked for it. Without an application object there is nothing to post
    // to, and the work is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [guard, work = std::move(work)] {
            // The guard is tested inside the task, on the main thread, and not when the task is
            // posted: the recorder may go while the task waits in the event queue.
            if (guard)
                work(*guard);
        },
        Qt::QueuedConnection);
}

} // namespace

// --- Start ------------------------------------------------------------------------------------------

void CameraRecorder::start(const std::optional<QString>& micUID)
{
    // A start hops between threads: the main thread looks up the camera, the capture queue asks
    // for access, the main thread collects the choices, the capture queue configures and makes the
    // writer, and the main thread announces the take. isStarting_ stays true through all of it,
    // which keeps a second start out.
    if (isRecording_ || isStarting_)
        return;
    setStarting(true);
    stopWhenStarted_ = false;
    setWarning(std::nullopt);
    micUID_ = micUID;
    // No camera chosen and a chosen camera that the backend no longer finds both give an empty
    // device, so both end in the same failure below.
    const std::optional<CameraInfo> device
        = selectedCameraID_ ? backends_.cameras->device(*selectedCameraID_) : std::nullopt;
    if (!device) {
        setStatus(kNoCameraStatus);
        setWarning(kNoCameraWarning);
        setStarting(false);
        releaseTerminationAfterFailedStart();
        return;
    }
    setStatus(QStringLiteral("Uruchamiam kamerę…"));
    onCapture([this, info = *device] {
        const bool granted = backends_.cameras->accessGranted(info.id);
        onMain([info, granted](CameraRecorder& r) {
            if (!granted) {
                r.setStatus(kAccessRefusedStatus);
                r.setStarting(false);
                r.releaseTerminationAfterFailedStart();
                return;
            }
            // Microphone, aspect, title and folder are read only now, after the access answer, so
            // a change made while it was awaited still counts for this take. They are copied into
            // the task because the capture queue must not read main-thread fields. The camera
            // stays the one looked up at the start.
            const bool needs = r.sessionNeedsReconfig(info.id, r.micUID_);
            r.onCapture([rec = &r, info, mic = r.micUID_, aspect = r.aspectRatio_, needs, title = r.scriptTitle_,
                         folder = r.folderPath_] {
                // A capture that already fits, such as one running for the preview, is used as it
                // is. A failed configuration returns before beginWriting, so it creates no movie
                // file.
                if (needs)
                    if (const auto error = rec->configureSession(info, mic, aspect))
                        return rec->failStart(error->description);
                if (!rec->session_->isRunning())
                    rec->session_->startRunning();
                const Begun begun = rec->beginWriting(title, folder);
                if (begun.error)
                    return rec->failStart(*begun.error);
                // Asked here because the session belongs to the capture queue. Only a running
                // capture with a microphone may feed the speech engine; otherwise the engine is
                // told that no external feed comes.
                const bool cameraSound = rec->session_->isRunning() && rec->session_->hasAudio();
                rec->onMain([cameraSound, path = begun.path](CameraRecorder& r) {
                    if (SpeechSync* engine = r.speechEngine())
                        engine->setExternalFeed(cameraSound);
                    r.recordingDidBegin(path);
                });
            });
        });
    });
}

// Runs on the capture queue. Success returns the path and no error, and the pipeline then owns the
// writer; failure returns an empty path with a reason, which start passes to failStart, and leaves
// the pipeline and box_.url untouched.
CameraRecorder::Begun CameraRecorder::beginWriting(const QString& title, const QString& folder)
{
    // A fresh account may have no Downloads folder yet.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {QString(), QStringLiteral("nie mogę utworzyć folderu nagrań %1").arg(folder)};

    MovieSettings m;
    m.width = box_.picture.width;
    m.height = box_.picture.height;
    m.frameRate = box_.picture.targetFPS;
    m.videoBitRate = bitrate(m.width, m.height, m.frameRate);
    m.fragmentSeconds = 5;
    m.audioSampleRate = 48000;
    m.audioChannels = 1;
    m.audioBitRate = 128'000;
    const MovieWriter::Factory make
        = backends_.writers ? backends_.writers : MovieWriter::Factory(&MovieWriter::create);

    TakeFiles::Choice choice = TakeFiles::nextMovieNameInFolder(title, folder);
    std::unique_ptr<MovieWriter> writer;
    // Each round tries to create one file. If the name with number 3 turns out to be taken, the
    // next search begins at 4. The hundredth failure is reported as an error even when the file
    // exists, so the loop cannot run forever.
    for (int attempt = 1;; ++attempt) {
        m.path = QDir(folder).filePath(choice.name);
        MovieWriterError error;
        writer = make(m, &error);
        if (writer)
            break;
        // The writer never replaces a file: a name taken meanwhile moves the take to the next one.
        if (QFileInfo::exists(m.path) && attempt < kNameAttempts) {
            choice = TakeFiles::nextMovieNameInFolder(title, folder, choice.number + 1);
            continue;
        }
        SyncLog::log(QStringLiteral("REC writer fail: ") + SyncLog::sanitized(error.detail));
        return {QString(), error.message.isEmpty() ? QStringLiteral("nie mogę utworzyć pliku filmu") : error.message};
    }

    pipeline_->beginTake(std::move(writer));
    box_.url = m.path;
    SyncLog::log(QStringLiteral("REC writer %1x%2 @ %3 fps bitrate=%4Mbps filter=%5")
                     .arg(m.width)
                     .arg(m.height)
                     .arg(m.frameRate)
                     .arg(m.videoBitRate / 1'000'000)
                     .arg(box_.picture.filter.rawValue()));
    return {m.path, std::nullopt};
}

// Runs on the capture queue, so the session is questioned here and the answers travel to the main
// thread by value.
void CameraRecorder::failStart(const QString& description)
{
    SyncLog::log(QStringLiteral("REC start fail: ") + SyncLog::sanitized(description));
    // The capture keeps running after a failed start; the engine must not hear its microphone
    // twice, through its own tap and through the capture.
    const bool running = session_->isRunning();
    const bool audio = session_->hasAudio();
    onMain([description, running, audio](CameraRecorder& r) {
        r.setStatus(QStringLiteral("Nagrywanie: ") + description);
        r.setStarting(false);
        // When the capture is not running, the engine's feed setting is left as it was.
        if (SpeechSync* engine = r.speechEngine(); engine && running)
            engine->setExternalFeed(audio);
        r.releaseTerminationAfterFailedStart();
    });
}

// A failed start does not raise takeGeneration_, so the last stopped take is still the current
// one. Its report therefore runs to the end of recordingDidFinish and answers the waiting quit
// there.
void CameraRecorder::releaseTerminationAfterFailedStart()
{
    if (finishing_ > 0)
        return;
    // The callback is emptied before it is called, so it runs once even if it leads back here.
    if (auto ready = std::exchange(onTerminationReady, nullptr))
        ready();
}

void CameraRecorder::recordingDidBegin(const QString& path)
{
    // Recording goes on before starting goes off. In the reverse order there would be a moment
    // with both false, in which anyone told of the change would see an idle recorder and start()
    // would let a second take in.
    setRecording(true);
    setStarting(false);
    // From here on, reports of earlier takes are stale. If take 1 is stopped and take 2 begins
    // before its report, that report arrives with generation 1 against 2 and leaves take 2's state
    // alone.
    ++takeGeneration_;
    markers_.clear();
    Q_EMIT markersChanged();
    const QString name = QFileInfo(path).fileName();
    setStatus(QStringLiteral("Nagrywam: ") + name);
    startTimer();
    if (TranscriptCollector* collector = transcript())
        collector->beginRecording();
    SyncLog::log(QStringLiteral("REC start ") + SyncLog::sanitized(name) + QStringLiteral(" filter=")
                 + filter_.rawValue());
    // A stop asked for during the start is carried out here, after the take is fully set up, so it
    // closes and reports like any other. A request left over from a failed start is cleared by the
    // next start().
    if (stopWhenStarted_) {
        stopWhenStarted_ = false;
        stop();
    }
}

// The previous take's timer may still be ticking: stop() leaves it to the report, and a stale
// report does not touch it. It is cancelled here, or two timers would count the same seconds.
void CameraRecorder::startTimer()
{
    publish(recordingSeconds_, 0, &TakeRecorder::recordingSecondsChanged);
    stopTimer();
    timer_ = clock_.every(1.0, this, [this] {
        publish(recordingSeconds_, recordingSeconds_ + 1, &TakeRecorder::recordingSecondsChanged);
    });
}

void CameraRecorder::stopTimer()
{
    // timer_ is emptied as the handle is passed on, so a second call does nothing.
    if (timer_)
        clock_.cancel(*std::exchange(timer_, std::nullopt));
}

// --- Markers ----------------------------------------------------------------------------------------

void CameraRecorder::mark()
{
    if (!isRecording_)
        return;
    // The marker is the count of timer ticks, so a mark 12.7 s into the take is stored as 12. Two
    // marks within one second give two equal entries.
    markers_.append(recordingSeconds_);
    Q_EMIT markersChanged();
    setStatus(QStringLiteral("Dubel @ ") + timeString());
    SyncLog::log(QStringLiteral("REC marker @ %1s").arg(recordingSeconds_));
}

// --- Stop -------------------------------------------------------------------------------------------

void CameraRecorder::stop()
{
    // A stop during a start is carried out once the take has begun.
    if (isStarting_ && !isRecording_) {
        stopWhenStarted_ = true;
        return;
    }
    if (!isRecording_)
        return;
    // Recording ends for the user at once, while the file is closed later on the capture queue. A
    // new take may start in between, so the report carries its own generation, markers and words.
    setRecording(false);
    FinishReport report;
    report.generation = takeGeneration_;
    report.markers = markers_;
    if (TranscriptCollector* collector = transcript())
        report.words = collector->takeRecording();
    // Counted up before the hand-over and down in recordingDidFinish. Each path through closeTake
    // must therefore lead to a report, or isFinishing() would stay true.
    ++finishing_;
    onCapture([this, report = std::move(report)]() mutable { closeTake(std::move(report)); });
}

void CameraRecorder::closeTake(FinishReport report)
{
    // Copied for the tasks below: the writer's completion may run on a thread that the recorder's
    // destructor does not wait for, so it must not hold a bare pointer to the recorder.
    const QPointer<CameraRecorder> guard = self_;
    FramePipeline::TakeCounts c;
    // Takes the writer out of the pipeline together with the take's counts. Being on the capture
    // queue, this cannot overlap with beginWriting for the next take.
    std::unique_ptr<MovieWriter> writer = pipeline_->endTake(&c);
    const QString url = std::exchange(box_.url, QString());
    if (!writer) {
        // Every stop gets its report, so a quit waiting for it is answered.
        toMain(guard, [report](CameraRecorder& r) mutable { r.recordingDidFinish(std::move(report)); });
        return;
    }
    // Silence counts as no sound: 480000 samples with no non-silent block are reported as 0, which
    // raises the no-sound warning.
    report.audioSamples = c.audioNonSilent >= 1 ? c.audioSampleCount : 0;
    report.videoFrames = c.videoFrameCount;
    SyncLog::log(QStringLiteral("REC klatki: z kamery=%1 zapisane=%2 bramka=%3 koder-zajety=%4 append-fail=%5 "
                                "obrobka-pelna=%6 audio=%7 z-sygnalem=%8 audio-przed-wideo=%9")
                     .arg(c.videoSeen)
                     .arg(c.videoFrameCount)
                     .arg(c.videoGated)
                     .arg(c.videoNotReady)
                     .arg(c.videoAppendFail)
                     .arg(c.videoOverflow)
                     .arg(c.audioSampleCount)
                     .arg(c.audioNonSilent)
                     .arg(c.audioBeforeVideo));
    if (const std::optional<QString> line = gapLine(c.arrivalGaps))
        SyncLog::log(*line);

    // The state is read before anything is finished. A writer still writing is kept even with no
    // video frames; a failed one needs at least one frame and its file on disk; any other state is
    // cancelled below.
    const MovieWriter::Status status = writer->status();
    // A writer that failed after its first frames keeps what it wrote: the fragments play.
    const bool keep = status == MovieWriter::Status::writing
        || (status == MovieWriter::Status::failed && c.videoFrameCount > 0 && QFileInfo::exists(url));
    if (keep) {
        writer->markVideoFinished();
        writer->markAudioFinished();
        report.url = url;
        std::shared_ptr<MovieWriter> shared(std::move(writer));
        // The completion holds the writer until it has run (it may run on the writer's thread).
        shared->finishWriting([shared, guard, report]() mutable {
            // Read only in the completion, so that an error raised while the file was being closed
            // is reported too.
            report.error = shared->error();
            toMain(guard, [report](CameraRecorder& r) mutable { r.recordingDidFinish(std::move(report)); });
        });
        return;
    }
    // Without a failure the error stays empty, and the report then falls back to the no-frame
    // warning. The url also stays empty, which marks the take as having no movie.
    if (status == MovieWriter::Status::failed)
        report.error = writer->error();
    writer->cancelWriting();
    report.audioSamples = 0;
    report.videoFrames = 0;
    toMain(guard, [report](CameraRecorder& r) mutable { r.recordingDidFinish(std::move(report)); });
}

std::optional<QString> CameraRecorder::gapLine(std::vector<double> gaps)
{
    if (gaps.size() <= 10)
        return std::nullopt;
    std::sort(gaps.begin(), gaps.end());
    const size_t n = gaps.size();
    // With 12 gaps the median is index 6, the upper of the two middle values, and p95 is index 11
    // (11.4 cut down), here the longest gap. The cut keeps the index below n.
    const double median = gaps[n / 2];
    const double p95 = gaps[size_t(double(n) * 0.95)];
    // At 25 fps the median is about 40 ms and the limit 68 ms, so one missing frame, a gap of 80
    // ms, counts as a hole while ordinary jitter does not.
    const auto holes = std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g > 1.7 * median; });
    return QString::asprintf("REC odstepy: mediana %.1f ms p95 %.1f ms najdluzszy %.1f ms dziur=%d/%d", median, p95,
                             gaps.back(), int(holes), int(n));
}

// --- Report -----------------------------------------------------------------------------------------

void CameraRecorder::recordingDidFinish(FinishReport report)
{
    finishing_ = std::max(0, finishing_ - 1);
    // A path alone is not enough: the movie must also be on disk, or the take is reported as not
    // made.
    const bool file = !report.url.isEmpty() && QFileInfo::exists(report.url);
    const QString name = report.url.isEmpty() ? QStringLiteral("-") : QFileInfo(report.url).fileName();

    // A newer take has begun, so status, warning, timer and any waiting quit now belong to it; its
    // own report will deal with them.
    if (report.generation != takeGeneration_) {
        SyncLog::log(
            QStringLiteral("REC finish stale gen=%1/%2, plik zostaje: ").arg(report.generation).arg(takeGeneration_)
            + SyncLog::sanitized(name));
        // Its subtitles and markers still belong beside its movie.
        if (file) {
            if (report.words)
                TranscriptCollector::writeSRT(*report.words, report.url);
            if (!report.markers.isEmpty())
                if (const auto error = TakeFiles::writeMarkers(report.url, report.markers))
                    SyncLog::log(QStringLiteral("REC duble zapis nieudany: ") + SyncLog::sanitized(*error));
        }
        return;
    }

    autoStarted = false;
    stopTimer();

    if (file) {
        QStringList parts{QStringLiteral("Zapisano: ") + name};
        // There is one warning at a time. A take with neither sound nor picture shows the missing
        // sound, and a writer error further down replaces either text.
        if (report.audioSamples == 0) {
            setWarning(kNoSoundWarning);
            SyncLog::log(QStringLiteral("REC finish NO AUDIO samples=0"));
        } else if (report.videoFrames == 0) {
            setWarning(kNoPictureWarning);
            SyncLog::log(QStringLiteral("REC finish NO VIDEO frames=0"));
        }
        // The movie is there but may end early: the user must know, the log must say why.
        if (report.error) {
            setWarning(QStringLiteral("Nagranie może być niepełne: ") + report.error->message);
            SyncLog::log(QStringLiteral("REC finish err=") + SyncLog::sanitized(report.error->message));
        }
        if (report.words)
            if (const int entries = TranscriptCollector::writeSRT(*report.words, report.url); entries > 0)
                parts << QStringLiteral("napisy .srt (%1)").arg(entries);
        if (!report.markers.isEmpty()) {
            if (const auto error = TakeFiles::writeMarkers(report.url, report.markers)) {
                SyncLog::log(QStringLiteral("REC duble zapis nieudany: ") + SyncLog::sanitized(*error));
                // A warning about the movie itself matters more than one about its marker file, so
                // it is not overwritten; the log has the marker error in any case.
                if (!warning_)
                    setWarning(QStringLiteral("Nie udało się zapisać pliku dubli: ") + *error);
            }
            parts << QStringLiteral("duble (%1)").arg(report.markers.size());
        }
        if (SettingsKeys::ulepszObraz.read() && UlepszObraz::dostepne()) {
            parts << QStringLiteral("ulepszam obraz w tle");
            SyncLog::log(QStringLiteral("ULEPSZ start ") + SyncLog::sanitized(name));
            // The enhancement goes on in the background after this report, so its answer goes
            // through the guard and is dropped if the recorder is gone.
            const QPointer<CameraRecorder> guard = self_;
            UlepszObraz::uruchom(
                report.url,
                [guard](bool ok, const QString& copy, const QString& detail) {
                    toMain(guard, [ok, copy, detail](CameraRecorder& r) { r.enhancementDone(ok, copy, detail); });
                },
                &clock_);
        }
        setStatus(parts.join(QStringLiteral(" + ")));
        // Set only when a movie exists; a take without one leaves the previous file's address in
        // place.
        publish(lastFileURL_, QUrl::fromLocalFile(report.url), &TakeRecorder::lastFileURLChanged);
        SyncLog::log(QStringLiteral("REC finish ok ") + SyncLog::sanitized(name)
                     + QStringLiteral(" audioSamples=%1").arg(report.audioSamples));
        if (previewOn_)
            SyncLog::log(QStringLiteral("REC finish: podgląd zostaje"));
        else
            stopSessionIfIdle();
    } else {
        setStatus(QStringLiteral("Nagranie nie powstało."));
        setWarning(report.error ? QStringLiteral("Nagranie nie powstało: ") + report.error->message : kNoFrameWarning);
        SyncLog::log(QStringLiteral("REC finish empty err=")
                     + (report.error ? SyncLog::sanitized(report.error->message) : QStringLiteral("-")));
        stopSessionIfIdle();
    }

    // An empty URL tells listeners that no movie came of the take. They are told before the
    // waiting quit is released, while the subtitles and markers have already been written.
    Q_EMIT takeFinished(file ? QUrl::fromLocalFile(report.url) : QUrl());
    if (auto ready = std::exchange(onTerminationReady, nullptr))
        ready();
}

void CameraRecorder::enhancementDone(bool ok, const QString& copy, const QString& detail)
{
    const QString name = QFileInfo(copy).fileName();
    SyncLog::log((ok ? QStringLiteral("ULEPSZ gotowe ") : QStringLiteral("ULEPSZ BLAD ")) + SyncLog::sanitized(name)
                 + QStringLiteral(" | ") + SyncLog::sanitized(detail));
    // On failure the detail goes only to the log.
    setStatus(ok ? QStringLiteral("Ulepszone: %1 (%2)").arg(name, detail)
                 : QStringLiteral("Ulepszanie obrazu nie wyszło, oryginał zostaje bez zmian"));
}
