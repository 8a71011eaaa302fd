#pragma once
// The newer generation of speech recognition: an analyzer service that says which locales it
// supports and has installed, installs a locale's model with progress, names the audio format
// it works in best, and runs sessions that report volatile results (interim text of the
// current stretch of speech, which may still change) and final results (text that stays).
// Every callback may arrive on any thread; after cancel() returns no session callback runs.
#include "Audio/PcmView.h"
#include "Media/AudioStreamFormat.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct TranscriptionResult {
    QString text; // this result's stretch only, not the session's whole text
    bool isFinal = false;
    double start = 0; // seconds from the session's first audio
    double duration = 0;
};

class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;
    // 0…1; may be read from any thread while the installation runs.
    virtual double fractionCompleted() const = 0;
    // Downloads and installs; `done` gets an error description on failure.
    virtual void downloadAndInstall(std::function<void(std::optional<QString> error)> done) = 0;
};

struct SpeechAnalyzerOptions {
    bool reportVolatileResults = true;
    // Text the speech is expected to follow (the script), and phrases to be heard besides it;
    // a backend may adapt to them.
    QString contextualText;
    QStringList contextualStrings;
    int contextualPosition = -1; // as RecognitionRequest::contextualPosition
};

class SpeechAnalyzerSession {
public:
    virtual ~SpeechAnalyzerSession() = default;
    // Gets the session ready for audio; `started` gets an error description on failure.
    virtual void start(std::function<void(std::optional<QString> error)> started) = 0;
    // One block, preferably in bestAudioFormat(), copied if kept; any thread, never blocks on
    // recognition.
    virtual void feed(const PcmView& buffer) = 0;
    // Ends the input; the last final results arrive before `done`.
    virtual void finalizeAndFinish(std::function<void()> done) = 0;
    virtual void cancel() = 0;
};

struct SpeechAnalyzerHandlers {
    std::function<void(const TranscriptionResult&)> onResult;
    // The result stream failed; no more results come.
    std::function<void(const QString& description)> onError;
};

class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    // BCP-47 identifiers ("pl-PL").
    virtual void supportedLocales(std::function<void(QStringList)> answer) = 0;
    virtual void installedLocales(std::function<void(QStringList)> answer) = 0;
    // The installation that would make `locale` usable: none when nothing is to be installed,
    // or an error description when the request itself fails.
    virtual void assetInstallationRequest(
        const QString& locale,
        std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<QString> error)> answer)
        = 0;
    // The audio format recognition works in without conversion; none when there is none.
    virtual void bestAudioFormat(const QString& locale, std::function<void(std::optional<AudioStreamFormat>)> answer)
        = 0;
    virtual std::shared_ptr<SpeechAnalyzerSession>
    makeSession(const QString& locale, const SpeechAnalyzerOptions& options, SpeechAnalyzerHandlers handlers) = 0;
};
