/*
 * Implements the recorder, the outputs and the light calibration with plain member variables: a
 * test sets what the getters answer, runs shell code, then reads counters and call lists. The
 * overrides take what the shell asks for, while the extra setters play a service changing by
 * itself and emit its signal. Nothing goes on in the background, so raw frames and the end of a
 * take wait until the test calls for them. Some setters signal only on a change and others each
 * time, which matters to a test that counts signals.
 */
#pragma once
// Scriptable stand-ins for the services the shell talks to, recording what they were asked.
class SpeechSync;

#include "Lights/LightCalibration.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/PhoneOutput.h"
#include "Outputs/StripOutput.h"
#include "Recorder/TakeRecorder.h"

#include <QStringList>

#include <utility>
#include <vector>

// Stopping and finishing are separate here. stop() ends the recording, but the take is closed only
// by finishTake(), so a test can look at the state in between.
class FakeTakeRecorder : public TakeRecorder {
public:
    // Registered by default, so code that looks up the current recorder finds this one without
    // being handed it. Pass false for a recorder that should stay out of that lookup.
    explicit FakeTakeRecorder(bool registerCurrent = true)
    {
        if (registerCurrent)
            registerAsCurrent();
    }
    bool isRecording() const override { return recording; }
    bool isStarting() const override { return starting; }
    bool isFinishing() const override { return finishing; }
    // Only notes the request unless the test has chosen an outcome. startsRecording wins when both
    // switches are set; with neither, the recorder stays idle, as after a start that led nowhere.
    void start(const std::optional<QString>& micUID) override
    {
        ++starts;
        startMic = micUID;
        calls << QStringLiteral("start");
        if (startsRecording)
            setRecording(true);
        else if (startsStarting)
            setStarting(true);
    }
    // The call is counted before any signal goes out, so a slot already sees it.
    // isRecordingChanged comes only if a recording was on, and finishing is left as it was.
    void stop() override
    {
        ++stops;
        calls << QStringLiteral("stop");
        setStarting(false);
        if (recording)
            setRecording(false);
    }
    void mark() override { ++marks; }
    bool autoRecord() const override { return autoRecord_; }
    // Setters of this shape hand the member, the new value and the signal to the inherited
    // publish(), unlike setRecording() and setPreviewImage(), which emit by themselves.
    void setAutoRecord(bool on) override { publish(autoRecord_, on, &TakeRecorder::autoRecordChanged); }
    int recordingSeconds() const override { return seconds_; }

    QString status() const override { return statusText; }
    std::optional<QString> warning() const override { return warning_; }
    void setWarning(const std::optional<QString>& text) override
    {
        publish(warning_, text, &TakeRecorder::warningChanged);
    }
    QString scriptTitle() const override { return title; }
    void setScriptTitle(const QString& t) override { title = t; }

    bool previewOn() const override { return previewOn_; }
    // Switching off also drops the picture, so previewImageChanged follows and no old frame stays
    // on view.
    void setPreviewOn(bool on) override
    {
        publish(previewOn_, on, &TakeRecorder::previewOnChanged);
        if (!on)
            setPreviewImage(QImage());
    }
    QImage previewImage() const override { return previewImage_; }
    void startPreview() override { calls << QStringLiteral("startPreview"); }
    // The call is noted in either case, but during a recording the preview picture is kept.
    void stopSessionIfIdle() override
    {
        calls << QStringLiteral("stopSessionIfIdle");
        if (!recording)
            setPreviewImage(QImage());
    }
    // Answered by answerRawFrame(), like the recorder's pipeline or its timeout would.
    void surowaKlatkaDoPomiaru(std::function<void(const QImage&)> answer) override
    {
        // Requests queue up in the order they came, and none is answered until the test does it.
        rawFrameRequests.push_back(std::move(answer));
    }

    void refreshCameras() override { ++cameraRefreshes; }
    QList<Camera> cameras() const override { return cameras_; }
    std::optional<QString> selectedCameraID() const override { return cameraID_; }
    void setSelectedCameraID(const std::optional<QString>& id) override
    {
        publish(cameraID_, id, &TakeRecorder::selectedCameraIDChanged);
    }
    AspectRatio aspectRatio() const override { return aspect_; }
    void setAspectRatio(AspectRatio a) override { publish(aspect_, a, &TakeRecorder::aspectRatioChanged); }
    int frameRate() const override { return frameRate_; }
    // Not checked against availableFrameRates(): a test can set 60 while the list still holds only
    // 25.
    void setFrameRate(int fps) override { publish(frameRate_, fps, &TakeRecorder::frameRateChanged); }
    QList<int> availableFrameRates() const override { return frameRates_; }
    double measuredFPS() const override { return measuredFPS_; }
    FilterKind filter() const override { return filter_; }
    void setFilter(FilterKind f) override { publish(filter_, f, &TakeRecorder::filterChanged); }
    ImageTune tune() const override { return tune_; }
    void setTune(const ImageTune& t) override { publish(tune_, t, &TakeRecorder::tuneChanged); }
    EdgeFade edgeFade() const override { return fade_; }
    void setEdgeFade(const EdgeFade& f) override { publish(fade_, f, &TakeRecorder::edgeFadeChanged); }
    double avSyncMs() const override { return avSyncMs_; }
    void setAvSyncMs(double ms) override { publish(avSyncMs_, ms, &TakeRecorder::avSyncMsChanged); }
    // A call without a microphone is stored as an empty entry, so the size of the list equals the
    // number of switches.
    void switchMic(const std::optional<QString>& micUID) override { switchedMics.push_back(micUID); }
    // These three note only which kind of switch was asked for, in call order; the selected
    // camera, rate and ratio stay as they are.
    void switchCameraInFlight() override { inFlight << QStringLiteral("camera"); }
    void switchFrameRateInFlight() override { inFlight << QStringLiteral("frameRate"); }
    void switchAspectRatioInFlight() override { inFlight << QStringLiteral("aspect"); }

    QString folderPath() const override { return folder_; }
    void setFolderPath(const QString& path) override { publish(folder_, path, &TakeRecorder::folderPathChanged); }
    void chooseFolder() override { ++folderChoosers; }
    QUrl lastFileURL() const override { return lastFile_; }

    // What the real recorder publishes on its own.
    void setRecording(bool on)
    {
        // Set before the signal, so a slot that asks isRecording() gets the new state. The signal
        // goes out even if the value was the same.
        recording = on;
        Q_EMIT isRecordingChanged();
    }
    void setStarting(bool on) { publish(starting, on, &TakeRecorder::isStartingChanged); }
    void setRecordingSeconds(int s) { publish(seconds_, s, &TakeRecorder::recordingSecondsChanged); }
    void setStatus(const QString& text) { publish(statusText, text, &TakeRecorder::statusChanged); }
    // Makes no comparison, so each frame signals, and so does the null image that clears the
    // preview.
    void setPreviewImage(const QImage& image)
    {
        previewImage_ = image;
        Q_EMIT previewImageChanged();
    }
    void setCameras(const QList<Camera>& list) { publish(cameras_, list, &TakeRecorder::camerasChanged); }
    void setAvailableFrameRates(const QList<int>& rates)
    {
        publish(frameRates_, rates, &TakeRecorder::availableFrameRatesChanged);
    }
    void setMeasuredFPS(double fps) { publish(measuredFPS_, fps, &TakeRecorder::measuredFPSChanged); }
    void setLastFileURL(const QUrl& url) { publish(lastFile_, url, &TakeRecorder::lastFileURLChanged); }
    // What the real recorder does once the movie file is closed (`movie` empty: none was made).
    void finishTake(const QUrl& movie = {})
    {
        // Cleared before takeFinished, so its slots find the take closed. The recording flag is
        // not touched; stop() or setRecording(false) has to lower it.
        autoStarted = false;
        finishing = false;
        Q_EMIT takeFinished(movie);
        // Emptied before it is called, so the callback runs once and may install a new one for the
        // next take. It comes after takeFinished, so the slots connected directly have the movie
        // before the process may end.
        if (auto cb = std::exchange(onTerminationReady, nullptr))
            cb();
    }
    // Answers the oldest raw-frame request (a null image = the timeout).
    void answerRawFrame(const QImage& frame)
    {
        if (rawFrameRequests.empty())
            return;
        // Taken off the queue before it is called, so an answer may ask for another frame, which
        // joins at the end. With A and B waiting, the first call answers A and the second B.
        auto answer = std::move(rawFrameRequests.front());
        rawFrameRequests.erase(rawFrameRequests.begin());
        answer(frame);
    }

    // Writing these flags directly sets up a state silently; use setRecording() or setStarting()
    // when the shell has to hear of it.
    bool recording = false;
    bool starting = false;
    bool finishing = false;
    bool startsRecording = false;
    bool startsStarting = false;
    int starts = 0;
    int stops = 0;
    int marks = 0;
    int cameraRefreshes = 0;
    int folderChoosers = 0;
    // Empty both before the first start and after a start without a microphone, so read it
    // together with starts.
    std::optional<QString> startMic;
    std::vector<std::optional<QString>> switchedMics;
    std::vector<std::function<void(const QImage&)>> rawFrameRequests;
    QString statusText;
    QString title;
    QStringList inFlight;
    QStringList calls; // start, stop, startPreview, stopSessionIfIdle in call order

private:
    bool autoRecord_ = true;
    int seconds_ = 0;
    std::optional<QString> warning_;
    bool previewOn_ = true;
    QImage previewImage_;
    QList<Camera> cameras_;
    std::optional<QString> cameraID_;
    AspectRatio aspect_;
    int frameRate_ = 25;
    QList<int> frameRates_{25};
    double measuredFPS_ = 0;
    FilterKind filter_;
    ImageTune tune_;
    EdgeFade fade_;
    double avSyncMs_ = 140;
    QString folder_;
    QUrl lastFile_;
};

// Finding a screen and publishing its name are independent: refreshDetection() is only noted, and
// a test that wants the shell to learn of a screen calls setScreenName() itself.
class FakeExternalOutput : public ExternalOutput {
public:
    std::optional<QString> findScreen() const override { return screen; }
    void refreshDetection() override { calls << QStringLiteral("refresh"); }
    // Keeps the engine and the text for later without showing anything; materialize() is the step
    // that shows. A normal start therefore leaves "pending:" with the text and then "materialize"
    // in calls.
    void setPending(SpeechSync* engine, const QString& text) override
    {
        pendingEngine = engine;
        calls << QStringLiteral("pending:") + text;
    }
    void materialize() override
    {
        calls << QStringLiteral("materialize");
        setShown(true);
    }
    void requestHide() override
    {
        calls << QStringLiteral("hide");
        setShown(false);
    }
    std::optional<QString> screenName() const override { return detected; }
    QString selectedScreen() const override { return selected; }
    bool isShown() const override { return shown; }

    // What the real output publishes on its own.
    void setScreenName(const std::optional<QString>& name)
    {
        detected = name;
        Q_EMIT screenNameChanged();
    }
    QStringList screens() const override { return screenList; }
    // Signals even when the target was already selected, and does not check that it is in
    // screenList.
    void setSelectedScreen(const QString& target) override
    {
        selected = target;
        Q_EMIT selectedScreenChanged();
    }
    bool mirrored() const override { return mirror; }
    void setMirrored(bool on) override
    {
        mirror = on;
        Q_EMIT mirroredChanged();
    }
    void setScreens(const QStringList& names)
    {
        screenList = names;
        Q_EMIT screenListChanged();
    }
    // Compared before the assignment and signalled after it: showing twice gives one signal, and a
    // slot reads the new value.
    void setShown(bool on)
    {
        const bool changed = shown != on;
        shown = on;
        if (changed)
            Q_EMIT isShownChanged();
    }

    std::optional<QString> screen;   // what findScreen() answers
    std::optional<QString> detected; // what screenName() answers
    QString selected;
    QStringList screenList;
    bool mirror = false;
    SpeechSync* pendingEngine = nullptr;
    bool shown = false;
    QStringList calls;
};

class FakeStripOutput : public StripOutput {
public:
    bool isShown() const override { return shown; }
    // Takes engine and text and shows in one step. A second show() notes its text but sends no
    // further isShownChanged, and the engine pointer stays set after hide().
    void show(SpeechSync* e, const QString& text) override
    {
        engine = e;
        calls << QStringLiteral("show:") + text;
        setShown(true);
    }
    void hide() override
    {
        calls << QStringLiteral("hide");
        setShown(false);
    }
    // Called directly, it plays the strip appearing or closing by itself: calls stays untouched,
    // so this can be told apart from a request by the shell.
    void setShown(bool on)
    {
        const bool changed = shown != on;
        shown = on;
        if (changed)
            Q_EMIT isShownChanged();
    }

    SpeechSync* engine = nullptr;
    bool shown = false;
    QStringList calls;
};

// Emits no signals at all. A test fills in the address, clients and error beforehand, and the
// shell sees them when it next asks.
class FakePhoneOutput : public PhoneOutput {
public:
    void setEngine(SpeechSync* e) override { engine = e; }
    void setStore(ScriptStore* s) override { store = s; }
    // The texts "a", "a", "b" leave "a" and "b" in sentTexts. The stored text starts out empty, so
    // an empty first text is not counted as sent.
    void setScriptText(const QString& text) override
    {
        if (text != scriptText)
            sentTexts << text; // only a change reaches the phones
        scriptText = text;
    }
    // Counts each call, also while already running, so a needless restart shows in starts while
    // running tells only the latest state.
    void start() override
    {
        ++starts;
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    std::optional<QString> url() const override { return address; }
    int clientCount() const override { return clients; }
    QStringList appClients() const override { return apps; }
    int ekranyPrzekaznika() const override { return relayScreens; }
    std::optional<QString> lastError() const override { return error; }
    const RelayLink* przekaznik() const override { return relay; }
    // The push is counted even when nobody listens. The answer is 0 without app clients; otherwise
    // it is scriptsSent as the test set it, not multiplied by the number of clients.
    int wyslijSkrypty() override
    {
        ++scriptPushes;
        return apps.isEmpty() ? 0 : scriptsSent;
    }

    SpeechSync* engine = nullptr;
    ScriptStore* store = nullptr;
    std::optional<QString> address;
    int clients = 0;
    QStringList apps;
    int relayScreens = 0;
    std::optional<QString> error;
    const RelayLink* relay = nullptr;
    int scriptsSent = 0;
    int scriptPushes = 0;
    QString scriptText;
    QStringList sentTexts;
    int starts = 0;
    int stops = 0;
    bool running = false;
};

// run() does not raise the running flag. A test moves the calibration along with setRunning() and
// setStatus(), which signal on each call.
class FakeLightCalibration : public LightCalibration {
public:
    bool running() const override { return running_; }
    QString status() const override { return status_; }
    void run(TakeRecorder& recorder, KeyLights& lights) override
    {
        ++runs;
        // Only the addresses are kept, so they may be used just as long as the caller's recorder
        // and lights exist.
        lastRecorder = &recorder;
        lastLights = &lights;
    }

    // What the real calibration publishes on its own.
    void setRunning(bool on)
    {
        running_ = on;
        Q_EMIT runningChanged();
    }
    void setStatus(const QString& text)
    {
        status_ = text;
        Q_EMIT statusChanged();
    }

    int runs = 0;
    TakeRecorder* lastRecorder = nullptr;
    KeyLights* lastLights = nullptr;

private:
    bool running_ = false;
    QString status_;
};
