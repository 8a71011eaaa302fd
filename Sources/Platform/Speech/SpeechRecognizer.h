#pragma once
// The older generation of speech recognition: a recogniser for one locale, buffer-fed requests,
// and recognition tasks that report partial results (the whole text of the run so far, with
// timed segments), a final result, or an error. Results and errors arrive on a thread of the
// recogniser's own; once RecognitionTask::cancel() returns, the handler is not called again.
#include "Speech/SpeechAudio.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Same numbering as the platform integer the log reports.
enum class SpeechAuthorization { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

enum class RecognitionTaskHint { Unspecified, Dictation, Search, Confirmation };

struct RecognitionSegment {
    QString substring;
    double timestamp = 0; // seconds from the start of the request's audio
    double duration = 0;
};

struct RecognitionResult {
    // The whole text recognised so far in this request.
    QString formattedString;
    QList<RecognitionSegment> segments;
    bool isFinal = false;
};

struct RecognitionError {
    QString localizedDescription;
};

// Where a request's audio goes once a task runs it (implemented by the recogniser).
class RecognitionAudioSink {
public:
    virtual ~RecognitionAudioSink() = default;
    virtual void appendAudio(const SpeechAudio& audio) = 0;
    virtual void endAudio() = 0;
};

// A request fed with audio blocks of any format (copied: the caller's block may go once append
// returns). Safe to feed from the audio thread while the main thread starts a task for it or
// ends it; audio that comes before a task runs is kept.
class RecognitionRequest {
public:
    bool shouldReportPartialResults = true;
    RecognitionTaskHint taskHint = RecognitionTaskHint::Unspecified;
    bool requiresOnDeviceRecognition = false;
    // Text the speech is expected to follow (the script being read), and short phrases to be
    // heard besides it (the spoken commands); a recogniser may adapt its vocabulary and
    // language model to them.
    QString contextualText;
    QStringList contextualStrings;
    // Where in contextualText the reader is, as a word-token index (-1: unknown); a recogniser
    // that models only part of a long text starts there.
    int contextualPosition = -1;

    void append(const PcmView& buffer);
    void endAudio();
    bool audioEnded() const;
    // Buffers appended so far (tests and diagnostics).
    int appendedCount() const;

    // Recogniser side: the task takes the audio from now on (what came before is handed over).
    void attach(std::shared_ptr<RecognitionAudioSink> sink);
    void detach();

private:
    mutable std::mutex mutex_;
    std::vector<SpeechAudio> pending_;
    std::shared_ptr<RecognitionAudioSink> sink_;
    bool ended_ = false;
    int appended_ = 0;
};

class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    // Stops recognition; no handler call starts after this returns (one in progress on another
    // thread is waited for).
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

using RecognitionHandler
    = std::function<void(const std::optional<RecognitionResult>&, const std::optional<RecognitionError>&)>;

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual QString locale() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;

    virtual SpeechAuthorization authorizationStatus() const = 0;
    // The answer may arrive on any thread.
    virtual void requestAuthorization(std::function<void(SpeechAuthorization)> answer) = 0;

    // Starts recognising the request's audio; the handler is called on a recogniser thread.
    virtual std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                             RecognitionHandler handler)
        = 0;
};
