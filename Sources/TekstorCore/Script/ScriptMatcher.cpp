/*
 * Follows a reader through a script by comparing recognized speech with its words. rebuild() cuts
 * the text into normalized tokens, and update() moves `cursor`, an index into them, by scoring the
 * last few spoken words against the tokens around it; repeated misses open a search further back.
 * tokens_, words_, weights_ and startChar_ run in parallel, one item per token, and must be filled
 * together. Moves by hand go through moveTo(), which forgets the last spoken tail so that the same
 * words can match again from the new place.
 */
#include "Script/ScriptMatcher.h"

#include "Base/Grapheme.h"
#include "Base/SyncLog.h"
#include "Language/Didaskalia.h"
#include "Language/PolishNumbers.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Counted in tokens, after numbers are spelled out. kMaxPairs limits how many of them are scored,
// so a longer tail alone would change when update() sees new speech but add nothing to a score.
constexpr int kTailLength = 6;
constexpr int kMaxPairs = 6;

char32_t firstScalar(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// Letters, marks and decimal digits are what the matcher compares; the rest is dropped.
bool keeps(char32_t cp) { return Grapheme::isLetterOrMark(cp) || QChar::category(cp) == QChar::Number_DecimalDigit; }

// A number written in (ASCII) digits below a billion becomes its Polish words; anything else,
// including longer numbers and other scripts' digits, stays one token.
void appendExpanded(const QString& word, QStringList& out)
{
    // The limit is tested after each digit, so a very long run of digits stops before it can
    // overflow. Leading zeros vanish: "007" is read as 7.
    qint64 value = 0;
    bool number = !word.isEmpty();
    for (const QChar c : word) {
        const ushort u = c.unicode();
        if (u < '0' || u > '9') {
            number = false;
            break;
        }
        value = value * 10 + (u - '0');
        if (value > PolishNumbers::maxValue) {
            number = false;
            break;
        }
    }
    if (number)
        out.append(PolishNumbers::words(value));
    else
        out.append(word);
}

// Prepares once what match() needs for many comparisons. `chars` counts user-perceived characters
// and `scalars` holds code points; when the two counts agree, commonPrefix() can take its quick
// path.
ScriptMatcher::Word makeWord(const QString& text)
{
    ScriptMatcher::Word w;
    w.text = text;
    const QList<uint> ucs4 = text.toUcs4();
    w.scalars.assign(ucs4.begin(), ucs4.end());
    w.chars = Grapheme::count(text);
    w.oneScalarPerChar = w.chars == int(w.scalars.size());
    return w;
}

bool isWhitespaceChar(QStringView ch) { return QChar::isSpace(firstScalar(ch)); }

// Pieces of a text between runs of whitespace characters.
QList<QStringView> splitAtWhitespace(QStringView text)
{
    QList<QStringView> out;
    const Grapheme::Index idx(text);
    int wordStart = -1;
    // Runs one step past the last character and treats that place as a separator, so that a word
    // ending with the text is closed as well.
    for (int i = 0; i <= idx.count(); ++i) {
        const int a = idx.toUtf16(i);
        const bool sep = i == idx.count() || isWhitespaceChar(text.mid(a, idx.toUtf16(i + 1) - a));
        if (!sep) {
            if (wordStart < 0)
                wordStart = a;
        } else if (wordStart >= 0) {
            out.append(text.mid(wordStart, a - wordStart));
            wordStart = -1;
        }
    }
    return out;
}

} // namespace

// Even with no text the lists and totalChars_ must be in a consistent state, and rebuild() sees to
// that.
ScriptMatcher::ScriptMatcher() { rebuild(QString()); }

QString ScriptMatcher::normalize(const QString& s)
{
    // Lower case comes before the filter, since it can turn one character into a letter and a
    // mark. Dropping punctuation joins what it separated: "Dzień-dobry," becomes "dzieńdobry".
    const QString lower = s.toLower();
    QString out;
    out.reserve(lower.size());
    bool plain = true; // below U+0300 the kept text is NFC already
    Grapheme::forEachScalar(lower, [&](char32_t cp, QStringView units) {
        if (keeps(cp)) {
            out.append(units);
            if (cp >= 0x300)
                plain = false;
        }
    });
    // Makes "ó" typed as one character equal to "o" followed by a combining accent; match()
    // compares code points and would see a difference.
    if (!plain)
        out = out.normalized(QString::NormalizationForm_C);
    return out;
}

void ScriptMatcher::rebuild(const QString& text)
{
    sourceText_ = text;
    tokens_.clear();
    startChar_.clear();
    weights_.clear();
    words_.clear();
    rewind();

    const Grapheme::Index idx(text);
    const int n = idx.count();
    // At least 1, because progressFraction() divides by it.
    totalChars_ = std::max(1, n);
    const QList<bool> mask = Didaskalia::maska(text, idx);

    QStringList expanded;
    int wordStart = -1;
    for (int i = 0; i <= n; ++i) {
        // Masked characters act like whitespace: they give no token, and they split a word they
        // stand in. The test for i == n comes first, as the mask is not to be read at that index.
        bool sep = i == n || mask[i];
        if (!sep) {
            const int a = idx.toUtf16(i);
            sep = isWhitespaceChar(QStringView(text).mid(a, idx.toUtf16(i + 1) - a));
        }
        if (!sep) {
            if (wordStart < 0)
                wordStart = i;
            continue;
        }
        if (wordStart < 0)
            continue;
        const int a = idx.toUtf16(wordStart);
        const QString norm = normalize(text.mid(a, idx.toUtf16(i) - a));
        if (!norm.isEmpty()) {
            expanded.clear();
            appendExpanded(norm, expanded);
            // Words spelled out from one number share its start, so startChar_ may repeat a value
            // but never falls. ustawNaZnaku() relies on this for its binary search.
            for (const QString& t : std::as_const(expanded)) {
                tokens_.append(t);
                startChar_.append(wordStart);
            }
        }
        wordStart = -1;
    }

    // The weights depend on how often a token occurs in the whole script, so counting has to
    // finish before the next loop starts.
    QHash<QString, int> occurrences;
    occurrences.reserve(tokens_.size());
    for (const QString& t : std::as_const(tokens_))
        ++occurrences[t];
    words_.reserve(tokens_.size());
    weights_.reserve(tokens_.size());
    for (const QString& t : std::as_const(tokens_)) {
        words_.append(makeWord(t));
        const int len = words_.last().chars;
        double w;
        // Short words match by chance and count for little; rare long ones say most about the
        // place. "i" weighs 0.4 and "nie" 0.7; "kamera" weighs 2.0 if it occurs once, 1.4 for two
        // or three times and 1.0 beyond that.
        if (len < 3)
            w = 0.4;
        else if (len == 3)
            w = 0.7;
        else {
            const int k = occurrences.value(t);
            w = k == 1 ? 2.0 : (k <= 3 ? 1.4 : 1.0);
        }
        weights_.append(w);
    }

    SyncLog::log(QStringLiteral("REBUILD tokens=%1 chars=%2").arg(tokens_.size()).arg(totalChars_));
}

QStringList ScriptMatcher::spokenTail(const QString& text, int n)
{
    // Only the end of the text matters; step back over enough whitespace to hold the tail and
    // widen the look only when that was not enough. A piece cut at the window's start may be
    // incomplete, so it is never used.
    const QStringView all(text);
    // For n = 6 the first look reaches back over 14 whitespace characters. Doubling ends at the
    // latest when the window covers the whole text, as start is then 0.
    for (int budget = 2 * n + 2;; budget *= 2) {
        qsizetype start = 0;
        int seen = 0;
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].isSpace() && ++seen == budget) {
                start = i + 1;
                break;
            }
        }
        const QList<QStringView> pieces = splitAtWhitespace(all.mid(start));
        const int first = start > 0 ? 1 : 0;
        QStringList tail;
        QStringList expanded;
        for (int k = int(pieces.size()) - 1; k >= first && tail.size() < n; --k) {
            const QString norm = normalize(pieces[k].toString());
            if (norm.isEmpty())
                continue;
            expanded.clear();
            appendExpanded(norm, expanded);
            tail = expanded + tail;
        }
        if (tail.size() >= n || start == 0) {
            // Numbers are added whole, so the tail can overshoot n. The surplus goes from the
            // front, which may leave only the last words of a number.
            if (tail.size() > n)
                tail = tail.mid(tail.size() - n);
            return tail;
        }
    }
}

void ScriptMatcher::update(const QString& recognizedText)
{
    if (tokens_.isEmpty())
        return;
    const QStringList tail = spokenTail(recognizedText, kTailLength);
    if (tail.isEmpty())
        return;
    const QString sig = tail.join(QLatin1Char(' '));
    // A recognizer may deliver the same ending again. Skipping it keeps a repeat from adding to
    // the miss streak, which would start the wide search too early.
    if (sig == lastTailSig)
        return;
    lastTailSig = sig;

    QList<Word> spoken;
    spoken.reserve(tail.size());
    for (const QString& t : tail)
        spoken.append(makeWord(t));

    const int last = int(tokens_.size()) - 1;
    const QByteArray sigUtf8 = sig.toUtf8();
    // Searches from 4 tokens behind to 12 ahead, cut at the ends of the script: with the cursor at
    // 2 the window is 0 to 14.
    const auto [pos, score] = bestMatch(spoken, std::max(0, cursor - 4), std::min(cursor + 12, last));
    // A single spoken word needs a token of four or more characters, since 0.7 is too little. With
    // more words, two three-letter matches (1.4) fail, while one word unique in the script (2.0)
    // is enough.
    const double threshold = spoken.size() == 1 ? 0.9 : 1.5;
    // The window reaches 4 tokens back, but only a step of one back is accepted here. A better
    // match further behind counts as a miss and is left to the recovery below.
    if (score >= threshold && pos >= cursor - 1) {
        if (pos != cursor) {
            SyncLog::log(
                QString::asprintf("MOVE %d->%d score=%.1f tail='%s'", cursor, pos, score, sigUtf8.constData()));
            cursor = pos;
        }
        missStreak = 0;
        return;
    }

    ++missStreak;
    SyncLog::log(QString::asprintf("NO-MOVE streak=%d cur=%d localBest=(%d,%.1f) tail='%s'", missStreak, cursor, pos,
                                   score, sigUtf8.constData()));
    // The wider search starts with the fifth miss in a row.
    if (missStreak < 5)
        return;

    // Looks 12 tokens back instead of 4, while the reach forward is the same as above. What
    // recovery adds is therefore going back, and jumping on stronger evidence.
    const int lo = std::max(0, cursor - 12);
    const int hi = std::min(cursor + 12, last);
    const auto [pos2, score2] = bestMatch(spoken, lo, hi);
    // A long jump needs more proof than a small step: three matching words of weight 1.0, or with
    // at least four words spoken a sum such as 1.4 + 1.0 = 2.4.
    if (score2 >= 3.0 || (score2 >= 2.2 && spoken.size() >= 4)) {
        SyncLog::log(
            QString::asprintf("RECOVER jump %d->%d score=%.1f tail='%s'", cursor, pos2, score2, sigUtf8.constData()));
        // Set directly and not through moveTo(), which would clear lastTailSig and let the same
        // tail be processed a second time.
        cursor = pos2;
        missStreak = 0;
    } else {
        // The streak stays, so every further miss searches again.
        SyncLog::log(QString::asprintf("RECOVER-FAIL best=(%d,%.1f) okno=%d-%d tail='%s'", pos2, score2, lo, hi,
                                       sigUtf8.constData()));
    }
}

std::pair<int, double> ScriptMatcher::bestMatch(const QList<Word>& tail, int lo, int hi) const
{
    if (hi < lo)
        return {cursor, 0.0};
    // Equal scores go to the place nearest to two tokens ahead, as reading moves forward. With the
    // cursor at 10 the target is 12, so 13 beats 8. At equal distance, as with 11 and 13, the
    // earlier one stays because the comparison is strict.
    const int target = cursor + 2;
    int best = lo;
    double bestScore = -1.0;
    for (int p = lo; p <= hi; ++p) {
        const double s = alignmentScore(tail, p);
        if (s > bestScore || (s == bestScore && std::abs(p - target) < std::abs(best - target))) {
            best = p;
            bestScore = s;
        }
    }
    return {best, bestScore > 0 ? bestScore : 0.0};
}

double ScriptMatcher::alignmentScore(const QList<Word>& tail, int p) const
{
    if (tail.isEmpty() || p < 0 || p >= words_.size())
        return 0.0;
    double score = 0.0;
    int t = int(tail.size()) - 1;
    // The last spoken word is laid on token p and both sides step back together. A pair that
    // differs adds nothing but does not stop the walk: weights 2.0 and 1.0 around a miss give 3.0.
    // There are no gaps, so a word left out shifts the pairs before it.
    for (int pairs = 0; pairs < kMaxPairs && t >= 0 && p >= 0; ++pairs, --t, --p) {
        if (match(tail[t], words_[p]))
            score += weights_[p];
    }
    return score;
}

// Expects tokens that went through normalize(): nothing here folds case or drops punctuation.
bool ScriptMatcher::wordsMatch(const QString& spoken, const QString& script)
{
    return match(makeWord(spoken), makeWord(script));
}

bool ScriptMatcher::match(const Word& a, const Word& b)
{
    if (a.text == b.text)
        return true;
    // Words under four characters must be equal, since one changed letter makes another word of
    // them: "dom" does not match "dam".
    if (a.chars < 4 || b.chars < 4 || std::abs(a.chars - b.chars) > 3)
        return false;
    // Lets inflected forms pass: "kamera" and "kamerą" share "kamer", five characters. The length
    // test above still applies, so "prompter" does not match "prompterowego", which is five
    // longer.
    if (a.chars >= 6 && b.chars >= 6 && commonPrefix(a, b) >= 5)
        return true;
    // One edit is allowed, as between "tekst" and "tekstu"; two only when both words have at least
    // eight characters.
    const int limit = (a.chars >= 8 && b.chars >= 8) ? 2 : 1;
    return levenshtein(a.scalars, b.scalars, limit) <= limit;
}

int ScriptMatcher::commonPrefix(const Word& a, const Word& b)
{
    if (a.oneScalarPerChar && b.oneScalarPerChar) {
        const size_t n = std::min(a.scalars.size(), b.scalars.size());
        size_t i = 0;
        while (i < n && a.scalars[i] == b.scalars[i])
            ++i;
        return int(i);
    }
    // Tokens are in NFC, so equal clusters are canonically equivalent ones.
    const QStringList ca = Grapheme::clusters(a.text);
    const QStringList cb = Grapheme::clusters(b.text);
    const qsizetype n = std::min(ca.size(), cb.size());
    qsizetype i = 0;
    while (i < n && Grapheme::equalNfc(ca[i], cb[i]))
        ++i;
    return int(i);
}

// Gives the edit distance when it is within `limit`, and otherwise limit + 1, which means only
// "too far". A difference in length is already a lower bound for the distance, so such pairs are
// refused before any row is computed.
int ScriptMatcher::levenshtein(const std::u32string& a, const std::u32string& b, int limit)
{
    const int la = int(a.size());
    const int lb = int(b.size());
    if (std::abs(la - lb) > limit)
        return limit + 1;
    // Two rows; words are short, so the rows live on the stack.
    constexpr int kStack = 64;
    // A row has lb + 1 cells, the first standing for the empty beginning of b. Longer words use
    // one heap block split into two rows.
    int stackRows[2][kStack + 1];
    std::vector<int> heapRows;
    int* prev = stackRows[0];
    int* cur = stackRows[1];
    if (lb > kStack) {
        heapRows.resize(2 * size_t(lb + 1));
        prev = heapRows.data();
        cur = heapRows.data() + lb + 1;
    }
    for (int j = 0; j <= lb; ++j)
        prev[j] = j;
    for (int i = 1; i <= la; ++i) {
        cur[0] = i;
        int rowMin = cur[0];
        for (int j = 1; j <= lb; ++j) {
            const int sub = prev[j - 1] + (a[size_t(i - 1)] != b[size_t(j - 1)] ? 1 : 0);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
            rowMin = std::min(rowMin, cur[j]);
        }
        // The smallest value of a row never falls in the rows after it, so once it exceeds the
        // limit the result must exceed it too.
        if (rowMin > limit)
            return limit + 1;
        std::swap(prev, cur);
    }
    // After the swap the finished row is in prev. For an empty a the loop never runs, and this is
    // the starting row with the value lb.
    return prev[lb];
}

double ScriptMatcher::progressFraction() const
{
    // Also covers an empty script, which has no starts. The fraction uses the start of the current
    // token, so it stays below 1 even on the last one.
    if (cursor < 0 || cursor >= startChar_.size())
        return 0.0;
    return double(startChar_[cursor]) / double(totalChars_);
}

int ScriptMatcher::currentCharOffset() const
{
    if (cursor < 0 || cursor >= startChar_.size())
        return 0;
    return startChar_[cursor];
}

int ScriptMatcher::charOffset(int ahead) const
{
    if (startChar_.isEmpty())
        return 0;
    // Added in 64 bits, so that a large `ahead` is clamped and cannot overflow first. The test for
    // an empty list above matters, as clamp() needs an upper bound that is not below the lower
    // one.
    const qint64 i = std::clamp<qint64>(qint64(cursor) + ahead, 0, startChar_.size() - 1);
    return startChar_[i];
}

void ScriptMatcher::ustawNaZnaku(int c)
{
    if (startChar_.isEmpty())
        return;
    // The last token starting at or before c; among tokens of one number, the last of them.
    const auto it = std::upper_bound(startChar_.begin(), startChar_.end(), c);
    // With starts 0, 4, 4, 9 and c = 6 the search stops at index 3, so the token is 2. For a c
    // before the first start the result would be -1 and is raised to 0.
    moveTo(std::max(0, int(it - startChar_.begin()) - 1));
}

void ScriptMatcher::ustawNaTokenie(int i)
{
    if (tokens_.isEmpty())
        return;
    moveTo(std::clamp(i, 0, int(tokens_.size()) - 1));
}

void ScriptMatcher::nudge(int n)
{
    if (tokens_.isEmpty())
        return;
    // The sum is 64-bit for the same reason as in charOffset(); steps past either end stop at the
    // first or last token.
    moveTo(int(std::clamp<qint64>(qint64(cursor) + n, 0, tokens_.size() - 1)));
}

void ScriptMatcher::rewind()
{
    // Clears everything even when the cursor is already at 0, where moveTo(0) would return early
    // and keep the old streak and tail.
    cursor = 0;
    missStreak = 0;
    lastTailSig.clear();
}

void ScriptMatcher::moveTo(int i)
{
    // Staying in place keeps the remembered tail, so words already handled are not scored again.
    if (i == cursor)
        return;
    cursor = i;
    missStreak = 0;
    lastTailSig.clear();
}
