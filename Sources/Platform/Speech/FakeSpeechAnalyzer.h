/*
 * Stands in for a speech analyzer through public fields that a test fills in before the code under
 * test asks. FakeSpeechAnalyzer answers queries from those fields inside the call itself and keeps
 * a shared pointer to each session it makes, so a test can fetch the newest with lastSession() and
 * push results into the handlers it was given. Installation is the exception to immediate answers:
 * its callback is held until the test calls complete().
 */
#pragma once
// A scripted newer analyzer for tests: locales, model installation (progress and outcome set
// by the test), the best format, and sessions whose results the test delivers. Answers and
// deliveries run on the calling thread; a cancelled session delivers nothing.
#include "Speech/SpeechAnalyzer.h"

#include <vector>

class FakeAssetInstallation : public AssetInstallationRequest {
public:
    double fraction = 0;
    std::function<void(std::optional<QString>)> pendingDone;

    double fractionCompleted() const override { return fraction; }
    void downloadAndInstall(std::function<void(std::optional<QString>)> done) override
    {
        pendingDone = std::move(done);
    }
    void complete(std::optional<QString> error = std::nullopt)
    {
        // Moved to a local first, so the callback may itself call downloadAndInstall() and store a
        // new one without destroying the function being run. Without a pending download nothing
        // happens.
        if (auto d = std::move(pendingDone))
            d(std::move(error));
    }
};

class FakeAnalyzerSession : public SpeechAnalyzerSession {
public:
    QString locale;
    SpeechAnalyzerOptions options;
    SpeechAnalyzerHandlers handlers;
    std::optional<QString> startError;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    int fedBuffers = 0;

    void start(std::function<void(std::optional<QString>)> done) override
    {
        // A scripted startError leaves the session unstarted; the same value goes to done, where
        // nullopt means success.
        started = !startError;
        if (done)
            done(startError);
    }
    void feed(const PcmView&) override
    {
        // Two buffers fed before a successful start() and three after it give a count of 3.
        if (started && !finished && !cancelled)
            ++fedBuffers;
    }
    void finalizeAndFinish(std::function<void()> done) override
    {
        // Ends the counting of fed buffers but not delivery: deliver() tests cancelled alone, so a
        // test can still send a late final result.
        finished = true;
        if (done)
            done();
    }
    void cancel() override { cancelled = true; }

    void volatileResult(const QString& text) { deliver(TranscriptionResult{text, false, 0, 0}); }
    void finalResult(const QString& text) { deliver(TranscriptionResult{text, true, 0, 0}); }
    void failStream(const QString& description)
    {
        if (!cancelled && handlers.onError)
            handlers.onError(description);
    }

private:
    void deliver(const TranscriptionResult& r)
    {
        if (!cancelled && handlers.onResult)
            handlers.onResult(r);
    }
};

class FakeSpeechAnalyzer : public SpeechAnalyzer {
public:
    QStringList supported{QStringLiteral("pl-PL")};
    QStringList installed{QStringLiteral("pl-PL")};
    // Handed out by assetInstallationRequest (none = nothing to install).
    std::shared_ptr<FakeAssetInstallation> installation;
    std::optional<QString> installationRequestError;
    std::optional<AudioStreamFormat> format = AudioStreamFormat{16000, 1, AudioStreamFormat::Sample::Int16, false};
    std::optional<QString> sessionStartError;
    std::vector<std::shared_ptr<FakeAnalyzerSession>> sessions;

    void supportedLocales(std::function<void(QStringList)> answer) override { answer(supported); }
    void installedLocales(std::function<void(QStringList)> answer) override { answer(installed); }
    void assetInstallationRequest(
        const QString&,
        std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<QString>)> answer) override
    {
        // An error wins over a set installation, and the caller then gets a null request along
        // with it.
        answer(installationRequestError ? nullptr : installation, installationRequestError);
    }
    void bestAudioFormat(const QString&, std::function<void(std::optional<AudioStreamFormat>)> answer) override
    {
        answer(format);
    }
    std::shared_ptr<SpeechAnalyzerSession> makeSession(const QString& locale, const SpeechAnalyzerOptions& options,
                                                       SpeechAnalyzerHandlers handlers) override
    {
        auto s = std::make_shared<FakeAnalyzerSession>();
        s->locale = locale;
        s->options = options;
        s->handlers = std::move(handlers);
        // Copied at creation, so changing sessionStartError later affects only sessions made
        // afterwards.
        s->startError = sessionStartError;
        sessions.push_back(s);
        return s;
    }
    std::shared_ptr<FakeAnalyzerSession> lastSession() const { return sessions.empty() ? nullptr : sessions.back(); }
};
