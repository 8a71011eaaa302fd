#pragma once
// Script-adapted decoding: what the decoder gets for the script being read.
//
// The script is read into the same word tokens the matcher uses (stage directions left out,
// digits as Polish number words), cut into segments at sentence ends. For a window of the script
// around the reading position it gives the pronunciations to add to the decoder (Polish
// letter-to-sound rules, or none for a model that brings its own dictionary) and a bigram model of
// the window, with a garbage path beside the script: common Polish words and single-phone words
// that soak up speech which is not in the script. Recognised words are kept only where they read
// as the script (a word with a script neighbour), so off-script speech does not move the position.
//
// Pure and immutable once built: safe to build on one thread and read from another.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class ScriptSearch {
public:
    struct Options {
        int wordsBefore = 100; // window reach behind the reading position, in tokens
        int wordsAfter = 300;  // and ahead of it
        double discount = 0.3;
        double fillerMass = 0.3;        // common words and garbage phones together
        double phraseFillerMass = 0.03; // the same for phrases without a script (command stream)
        int phraseWeight = 5;           // each phrase counts as read this many times
        int runWords = 3;               // a run of this many script words in order is kept
        int pairLetters = 10;           // a run of two is kept when its words have this many letters
        int pairReach = 4;              // or when it lies this many tokens ahead of the last position
        int gapWords = 3;               // wrong words between two kept runs stay, up to this many
    };

    struct Window {
        int from = 0; // token range [from, to)
        int to = 0;
        // (word, phones) in the decoder's phone set; a second pronunciation as "word(2)".
        QList<std::pair<QString, QString>> pronunciations;
        QByteArray arpa;
        bool isEmpty() const { return to <= from; }
    };

    ScriptSearch() = default;
    // `phrases` are short texts heard besides the script (the spoken commands): they are in every
    // window's model and pass the filter, but are never located as a reading position.
    ScriptSearch(const QString& script, const QStringList& phrases, const Options& options);
    explicit ScriptSearch(const QString& script, const Options& options)
        : ScriptSearch(script, {}, options)
    {
    }
    explicit ScriptSearch(const QString& script)
        : ScriptSearch(script, {}, Options())
    {
    }

    const QString& script() const { return script_; }
    const QStringList& tokens() const { return tokens_; }
    // Indices of the tokens that end a sentence (or the script).
    const QList<int>& segmentEnds() const { return segmentEnds_; }

    // The model of the window around token `at`.
    Window window(int at) const;
    // Whether the reading position has moved far enough out of the window to rebuild it.
    bool wantsNewWindow(const Window& current, int at) const;

    // The recognised words that read as the script, in order: runs of words that follow each
    // other in the script (see Options), garbage words left out.
    // With `near` (the token the reader was last located at), a short pair just ahead counts.
    // Misheard words between two kept runs (or between `near` and the first) stay when there are
    // as many of them as script words in the gap, so the words after them keep their places.
    QStringList keepScriptRuns(const QStringList& words, int near = -1) const;
    // The same as indices into `words`.
    QList<int> scriptRunIndices(const QStringList& words, int near = -1) const;
    // The token where the last script pair of `words` lies, the occurrence nearest to `near`;
    // -1 when the words hold no script pair.
    int locate(const QStringList& words, int near) const;

    // Common Polish words for the garbage path, and the single-phone garbage words.
    static const QStringList& commonWords();
    static const QList<std::pair<QString, QString>>& garbagePhones();
    // A decoder word that is garbage, never a recognised word.
    static bool isGarbage(const QString& word) { return word.startsWith(QStringLiteral("++")); }

private:
    Options opt_;
    QString script_;
    QStringList tokens_;
    QList<int> segmentEnds_;
    QList<QStringList> phrases_;
    QHash<QString, QList<int>> pairAt_; // "a b" -> token indices of b where the pair a b occurs (-1: a phrase)
};
