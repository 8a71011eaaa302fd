#pragma once
// A bigram language model of the script being read, written as an ARPA file for the decoder.
//
// The reader reads a known text in a known order, so the strongest hint the decoder can get is
// "after this word of the script comes the next one". Bigrams use absolute discounting with
// backoff to the unigrams: a reader who skips, repeats or jumps still lands on script words.
// Utterances are short and start anywhere in the script, so <s> has no bigrams of its own (every
// word may open an utterance, in proportion to its unigram); </s> follows the end of each segment.
// Filler words (common words that are not in the script) get a small share of the unigram mass so
// that off-script speech has somewhere to go other than the script.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class ScriptLanguageModel {
public:
    struct Options {
        double discount = 0.5;   // D of absolute discounting, 0 < D < 1
        QStringList fillerWords; // extra unigram-only words (skipped when the script has them)
        double fillerMass = 0.0; // unigram probability shared by the filler words
    };

    ScriptLanguageModel() = default;
    // Each segment is a run of script tokens read in one go (a sentence, or a window of the script).
    explicit ScriptLanguageModel(const QList<QStringList>& segments, const Options& options);
    ScriptLanguageModel(const QList<QStringList>& segments)
        : ScriptLanguageModel(segments, Options())
    {
    }

    // Words of the model without <s> and </s>, in first-seen order (script words, then fillers).
    const QStringList& words() const { return words_; }
    int unigramCount(const QString& w) const { return uni_.value(w); }
    int bigramCount(const QString& v, const QString& w) const;
    int bigramTypes() const { return bigramTypes_; }

    // Probabilities (not logs). bigramProb falls back to backoff(v) * unigramProb(w) for unseen pairs.
    double unigramProb(const QString& w) const;
    double bigramProb(const QString& v, const QString& w) const;
    double backoff(const QString& v) const;

    // The model in ARPA text form (log10 values, the decoder's own reading).
    QByteArray arpa() const;

    static inline const QString kStart = QStringLiteral("<s>");
    static inline const QString kEnd = QStringLiteral("</s>");

private:
    Options opt_;
    QStringList words_;
    QHash<QString, int> uni_;                // unigram counts, </s> included
    QHash<QString, QHash<QString, int>> bi_; // history -> follower -> count
    QList<QPair<QString, QString>> pairs_;   // bigrams in first-seen order, for a stable file
    QHash<QString, int> history_;            // sum of a history's bigram counts
    QHash<QString, double> alpha_;           // backoff weights
    int total_ = 0;                          // sum of the script's unigram counts
    int bigramTypes_ = 0;
    int fillers_ = 0;
    double fillerMass_ = 0;
};
