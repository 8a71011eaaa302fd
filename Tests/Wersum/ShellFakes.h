#pragma once
// Scriptable stand-ins for the services the shell talks to, recording what they were asked.
class SpeechSync;

#include "Outputs/ExternalOutput.h"
#include "Outputs/PhoneOutput.h"
#include "Outputs/StripOutput.h"
#include "Recorder/TakeRecorder.h"

#include <QStringList>

class FakeTakeRecorder : public TakeRecorder {
public:
    explicit FakeTakeRecorder(bool registerCurrent = true)
    {
        if (registerCurrent)
            registerAsCurrent();
    }
    bool isRecording() const override { return recording; }
    void start(const std::optional<QString>& micUID) override
    {
        ++starts;
        startMic = micUID;
        if (startsRecording)
            setRecording(true);
    }
    void stop() override
    {
        ++stops;
        if (recording)
            setRecording(false);
    }
    QString status() const override { return statusText; }
    QString scriptTitle() const override { return title; }
    void setScriptTitle(const QString& t) override { title = t; }
    void switchMic(const std::optional<QString>& micUID) override { switchedMics.push_back(micUID); }
    void refreshCameras() override { ++cameraRefreshes; }
    void switchCameraInFlight() override { inFlight << QStringLiteral("camera"); }
    void switchFrameRateInFlight() override { inFlight << QStringLiteral("frameRate"); }
    void switchAspectRatioInFlight() override { inFlight << QStringLiteral("aspect"); }

    void setRecording(bool on)
    {
        recording = on;
        Q_EMIT isRecordingChanged();
    }
    // What the real recorder does once the movie file is closed.
    void finishTake()
    {
        if (auto cb = std::exchange(onTerminationReady, nullptr))
            cb();
    }

    bool recording = false;
    bool startsRecording = false;
    int starts = 0;
    int stops = 0;
    int cameraRefreshes = 0;
    std::optional<QString> startMic;
    std::vector<std::optional<QString>> switchedMics;
    QString statusText;
    QString title;
    QStringList inFlight;
};

class FakeExternalOutput : public ExternalOutput {
public:
    std::optional<QString> findScreen() const override { return screen; }
    void refreshDetection() override { calls << QStringLiteral("refresh"); }
    void setPending(SpeechSync* engine, const QString& text) override
    {
        pendingEngine = engine;
        calls << QStringLiteral("pending:") + text;
    }
    void materialize() override
    {
        calls << QStringLiteral("materialize");
        shown = true;
    }
    void requestHide() override
    {
        calls << QStringLiteral("hide");
        shown = false;
    }

    std::optional<QString> screen;
    SpeechSync* pendingEngine = nullptr;
    bool shown = false;
    QStringList calls;
};

class FakeStripOutput : public StripOutput {
public:
    bool isShown() const override { return shown; }
    void show(SpeechSync* e, const QString& text) override
    {
        engine = e;
        shown = true;
        calls << QStringLiteral("show:") + text;
    }
    void hide() override
    {
        shown = false;
        calls << QStringLiteral("hide");
    }

    SpeechSync* engine = nullptr;
    bool shown = false;
    QStringList calls;
};

class FakePhoneOutput : public PhoneOutput {
public:
    void setEngine(SpeechSync* e) override { engine = e; }
    void setStore(ScriptStore* s) override { store = s; }
    void setScriptText(const QString& text) override
    {
        if (text != scriptText)
            sentTexts << text; // only a change reaches the phones
        scriptText = text;
    }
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
