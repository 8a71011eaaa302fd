#pragma once
// Aligns recognised words with the script: the script becomes normalised word tokens, each with
// the character offset of its word and a weight; a token cursor marks the reading position. Every
// recognition result (the whole text of the run so far) is aligned by its last few words around
// the cursor, with a wider recovery search after repeated misses. Main thread only, no locks.
#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>

class ScriptMatcher {
public:
    ScriptMatcher(); // rebuilt with the empty text

    // Built by rebuild() only; read by the engine, the canvas and the tempo clock.
    const QStringList& tokens() const { return tokens_; }
    const QList<int>& startChar() const { return startChar_; } // character offsets, non-decreasing
    const QList<double>& weights() const { return weights_; }
    int totalChars() const { return totalChars_; } // never less than 1
    const QString& sourceText() const { return sourceText_; }

    // rewind() resets these three; a recogniser restart clears lastTailSig alone so the first
    // result of the new run is never skipped as a repeat.
    int cursor = 0;
    int missStreak = 0;
    QString lastTailSig;

    void rebuild(const QString& text);
    void update(const QString& recognizedText);

    double progressFraction() const;
    int charOffset(int ahead) const;
    int currentCharOffset() const;
    void ustawNaZnaku(int c);
    void ustawNaTokenie(int i);
    void nudge(int n);
    // Back to the first token with the search started afresh, also when already there.
    void rewind();

    // Lower-cased letters, marks and decimal digits only, in NFC.
    static QString normalize(const QString& s);
    // Whether a spoken word and a script word (both normalised) count as the same word.
    static bool wordsMatch(const QString& spoken, const QString& script);

    // A token prepared for matching: its text, Unicode scalars and length in characters.
    struct Word {
        QString text;
        std::u32string scalars;
        int chars = 0;
        bool oneScalarPerChar = true;
    };

private:
    // A manual move: the cursor goes to token `i` and the search starts afresh there.
    void moveTo(int i);
    std::pair<int, double> bestMatch(const QList<Word>& tail, int lo, int hi) const;
    double alignmentScore(const QList<Word>& tail, int p) const;
    static bool match(const Word& a, const Word& b);
    static int commonPrefix(const Word& a, const Word& b);
    static int levenshtein(const std::u32string& a, const std::u32string& b, int limit);
    // The last `n` spoken tokens of a recognised text, found from its end.
    static QStringList spokenTail(const QString& text, int n);

    QStringList tokens_;
    QList<int> startChar_;
    QList<double> weights_;
    int totalChars_ = 1;
    QString sourceText_;
    QList<Word> words_; // tokens_ prepared for matching
};
