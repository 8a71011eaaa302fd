#pragma once
// One session of the newer speech analyzer for Polish: checks that pl-PL is supported, makes
// sure its model is installed (with progress), starts the analyzer, converts and passes audio
// to it, and turns its volatile and final results into one running text of the session.
//
// One instance per session, never reused. Held by a shared pointer: the platform's callbacks
// hold it weakly and do nothing once it is gone.
#include "Base/Clock.h"
#include "Media/AudioConverter.h"
#include "Speech/SpeechAnalyzer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

class ModernTranscriber : public std::enable_shared_from_this<ModernTranscriber> {
public:
    static inline const QString kLocale = QStringLiteral("pl-PL");
    static constexpr double kProgressPollSeconds = 0.3;

    // `analyzer` and `clock` outlive the instance.
    static std::shared_ptr<ModernTranscriber> make(SpeechAnalyzer& analyzer, Clock& clock,
                                                   AudioConverter::Factory converters = &AudioConverter::make);
    ~ModernTranscriber();
    ModernTranscriber(const ModernTranscriber&) = delete;
    ModernTranscriber& operator=(const ModernTranscriber&) = delete;

    // `done(true)` when Polish can be transcribed now, `done(false)` when the platform does not
    // support it, `done(false, error)` when the model request or download failed. `progress`
    // gets the download's fraction 0...1 at once and every 0.3 s while it runs. Both may be
    // called on any thread.
    using PrepareDone = std::function<void(bool ready, std::optional<QString> error)>;
    void prepare(std::function<void(double)> progress, PrepareDone done);
    // Does nothing (and reports success) when prepare() has not made a transcriber. `done`
    // gets the analyzer's start error; any thread.
    void start(std::function<void(std::optional<QString> error)> done);
    // One buffer of any format; from the audio thread or the capture queue.
    void feed(const PcmView& buffer);
    // Ends the input, lets the analyzer deliver its last results, then stops listening to it.
    // Never fails; `done` may run on any thread.
    void stop(std::function<void()> done = {});

    // Receives the session's whole current text after every result; set before start().
    // Called on the analyzer's thread.
    std::function<void(const QString&)> onText;
    // The script the speech is expected to follow, and phrases to be heard besides it (the
    // spoken commands); the backend may adapt to them.
    QString contextualText;
    QStringList contextualStrings;
    int contextualPosition = -1; // the reader's token in contextualText

    // The output capacity for converting `frames` frames at `bufferRate` to `analyzerRate`.
    static int outputCapacity(double analyzerRate, double bufferRate, int frames);

    // State for tests and the log.
    bool acceptsAudio() const;
    QString finalized() const;
    int convertersMade() const;

private:
    ModernTranscriber(SpeechAnalyzer& analyzer, Clock& clock, AudioConverter::Factory converters);
    void onResult(const TranscriptionResult& result);
    void stopProgress();

    SpeechAnalyzer& analyzer_;
    Clock& clock_;
    AudioConverter::Factory makeConverter_;
    QObject* timerContext_ = nullptr; // lives on the creating thread, freed with deleteLater

    bool transcriber_ = false; // prepare() found the locale usable
    Clock::TimerId progressTimer_ = 0;

    mutable std::mutex mutex_;                       // guards what feed() reads while start() and stop() change it
    std::shared_ptr<SpeechAnalyzerSession> session_; // the analyzer, kept until stop() ends
    bool inputOpen_ = false;
    std::optional<AudioStreamFormat> format_;
    std::unique_ptr<AudioConverter> converter_;
    AudioStreamFormat converterInput_;
    std::vector<uint8_t> converted_; // the converter's output, reused from block to block
    int convertersMade_ = 0;

    mutable std::mutex textMutex_;
    QString finalized_;
    bool resultsCancelled_ = false;
};
