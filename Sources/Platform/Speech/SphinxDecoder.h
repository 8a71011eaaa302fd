#pragma once
// One PocketSphinx decoder with the serial queue it runs on. Every call below except queue()
// must run on that queue: decoding never touches the main thread, and one decoder never serves
// two streams at once.
#include "Base/SerialQueue.h"
#include "Speech/SpeechRecognizer.h"
#include "Speech/SphinxModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

typedef struct ps_decoder_s ps_decoder_t;
struct ScriptFollowState;

// What script-adapted decoding gives a decoder for one script.
struct SphinxAdaptation {
    // (word, phones in the model's phone set) for words the dictionary lacks or says otherwise.
    QList<std::pair<QString, QString>> pronunciations;
    // An ARPA language model built for the script; empty keeps the model's general one.
    QByteArray arpaLanguageModel;
    // Script following: recognised words are kept only where they read as the script, the
    // reading position found is shared here, and the model covers tokens [windowFrom, windowTo).
    // Such an adaptation brings every word it needs (the decoder then runs without the model's
    // dictionary); without it the pronunciations only add to the model's dictionary.
    std::shared_ptr<ScriptFollowState> follow;
    int windowFrom = 0;
    int windowTo = 0;
};

// What a request tells the decoder to expect: the script being read, and short phrases to be
// heard besides it (the spoken commands, which a script-only model could not hear).
struct SphinxContext {
    QString script;
    QStringList phrases;
    // The token to centre a long script's window on; -1: where the reader was last found.
    int position = -1;
    bool isEmpty() const { return script.trimmed().isEmpty() && phrases.isEmpty(); }
    bool operator==(const SphinxContext&) const = default;
};

// Builds the adaptation for a context. Runs on a decoder queue, so it must be a pure function of
// its arguments; no adaptation (nullopt) keeps the model's dictionary and general model.
using SphinxScriptAdapter
    = std::function<std::optional<SphinxAdaptation>(const SphinxContext& context, const SphinxModel& model)>;

// Recognised words of one utterance (fillers and silences left out), times in stream seconds.
struct SphinxHypothesis {
    QString text;
    QList<RecognitionSegment> segments;
    bool operator==(const SphinxHypothesis& o) const { return text == o.text; }
};

class SphinxDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFramesPerSecond = 100;

    SphinxDecoder();
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    SerialQueue& queue() { return queue_; }

    // Loads the model unless it is loaded already; false with a description when it fails.
    // `scriptOnly` leaves out the model's dictionary and general language model, for a decoder
    // that will follow a script; adapt() reloads the other way when the adaptation asks for it.
    bool load(const SphinxModel& model, QString* error, bool scriptOnly = false);
    // Switches the decoder to the context's adaptation, or back to the general model when there
    // is none (empty context, "dictionary" pronunciation, no adapter).
    void adapt(const SphinxContext& context, bool useAdapter, const SphinxScriptAdapter& adapter);

    // Starts an utterance; between utterances a script window the reader has left is rebuilt.
    bool startUtterance();
    // 16 kHz mono samples.
    void process(const int16_t* samples, int count);
    bool inSpeech() const;
    // The utterance so far; `offset` (seconds) is added to every segment's time.
    SphinxHypothesis hypothesis(double offset);
    // Ends the utterance and gives its final words.
    SphinxHypothesis endUtterance(double offset);
    bool inUtterance() const { return inUtterance_; }
    // Whether recognised words are filtered against a script (script-adapted decoding).
    bool followsScript() const { return bool(follow_); }
    // The script tokens the active model covers, [first, second); (0, 0) when not following.
    std::pair<int, int> scriptWindow() const { return follow_ ? std::pair{windowFrom_, windowTo_} : std::pair{0, 0}; }

    // Folds a dictionary word to its written form: "and(2)" -> "and"; empty for fillers
    // ("<s>", "</s>", "<sil>", "[NOISE]", "++UH++").
    static QString spokenWord(const char* word);

    // Whether the utterance should end now, given whether speech was heard in it and how many
    // seconds of it: the speech stopped, or after kPauseCutSpeechSeconds the decoder is between two
    // words, or it has run kMaxUtteranceSpeechSeconds. Short utterances keep the partial results
    // fresh and let a script window move; a cut inside a word would cost that word and the one
    // after it (the new utterance starts without the language model's context).
    bool utteranceOver(bool heardSpeech, double speechSeconds);
    static constexpr double kPauseCutSpeechSeconds = 3.0;
    static constexpr double kMaxUtteranceSpeechSeconds = 10.0;

private:
    SphinxHypothesis collect(double offset, bool final);
    void switchTo(const SphinxContext& context, const SphinxAdaptation& a);

    SerialQueue queue_;
    ps_decoder_t* ps_ = nullptr;
    SphinxModel model_;
    QString generalSearch_;
    std::optional<SphinxContext> adaptedFor_; // whose adaptation is active; none = general model
    SphinxScriptAdapter adapter_;             // the adapter that made it, for window rebuilds
    std::shared_ptr<ScriptFollowState> follow_;
    int windowFrom_ = 0;
    int windowTo_ = 0;
    int searchFlip_ = 0;
    bool scriptOnly_ = false; // the script search alternates between two names, see switchTo()
    bool inUtterance_ = false;
    // The decoder numbers its frames from its first utterance on; this many belong to the
    // utterances before the current one.
    qint64 framesBefore_ = 0;
};
