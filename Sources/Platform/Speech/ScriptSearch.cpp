#include "Speech/ScriptSearch.h"

#include "Base/Grapheme.h"
#include "Language/Didaskalia.h"
#include "Language/PolishNumbers.h"
#include "Script/ScriptMatcher.h"
#include "Speech/PolishG2P.h"
#include "Speech/PolishNumberForms.h"
#include "Speech/ScriptLanguageModel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

bool isSpaceCluster(QStringView c) { return !c.isEmpty() && c.front().isSpace(); }

bool isLineBreak(QStringView c)
{
    if (c.isEmpty())
        return false;
    const char16_t u = c.front().unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A raw word that closes a sentence: its last mark before any closing quote or bracket.
bool endsSentence(QStringView raw)
{
    static const QString closers = QStringLiteral("\"')]}»”’");
    qsizetype i = raw.size() - 1;
    while (i >= 0 && closers.contains(raw[i]))
        --i;
    return i >= 0 && QStringView(u".!?…").contains(raw[i]);
}

// The matcher's number rule: only ASCII digits that parse below a billion become words.
QStringList expand(const QString& norm)
{
    if (!norm.isEmpty() && std::all_of(norm.begin(), norm.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        bool ok = false;
        const qint64 v = norm.toLongLong(&ok);
        if (ok && v >= 0 && v <= PolishNumbers::maxValue)
            return PolishNumbers::words(v);
    }
    return {norm};
}

} // namespace

ScriptSearch::ScriptSearch(const QString& script, const QStringList& phrases, const Options& options)
    : opt_(options)
    , script_(script)
{
    const Grapheme::Index idx(script);
    const int n = idx.count();
    const QList<bool> mask = Didaskalia::maska(script, idx);
    int wordStart = -1;
    auto closeSegment = [this] {
        if (!tokens_.isEmpty() && (segmentEnds_.isEmpty() || segmentEnds_.last() != tokens_.size() - 1))
            segmentEnds_.append(int(tokens_.size()) - 1);
    };
    for (int i = 0; i <= n; ++i) {
        const int a = idx.toUtf16(i);
        const QStringView cluster = i < n ? QStringView(script).mid(a, idx.toUtf16(i + 1) - a) : QStringView();
        const bool sep = i == n || mask[i] || isSpaceCluster(cluster);
        if (!sep) {
            if (wordStart < 0)
                wordStart = i;
            continue;
        }
        if (wordStart >= 0) {
            const int s = idx.toUtf16(wordStart);
            const QStringView raw = QStringView(script).mid(s, a - s);
            const QString norm = ScriptMatcher::normalize(raw.toString());
            if (!norm.isEmpty()) {
                tokens_ += expand(norm);
                if (endsSentence(raw))
                    closeSegment();
            }
            wordStart = -1;
        }
        // a line break ends a sentence too (headings, lists, verse); one inside a stage direction does not
        if (i < n && !mask[i] && isLineBreak(cluster))
            closeSegment();
    }
    closeSegment();
    for (int k = 1; k < tokens_.size(); ++k)
        pairAt_[tokens_[k - 1] + u' ' + tokens_[k]].append(k);
    for (const QString& phrase : phrases) {
        QStringList p;
        for (const QString& w : phrase.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const QString norm = ScriptMatcher::normalize(w);
            if (!norm.isEmpty())
                p += expand(norm);
        }
        for (qsizetype k = 1; k < p.size(); ++k)
            pairAt_[p[k - 1] + u' ' + p[k]].append(-1);
        if (!p.isEmpty())
            phrases_.append(p);
    }
}

ScriptSearch::Window ScriptSearch::window(int at) const
{
    Window w;
    const int n = int(tokens_.size());
    if (n == 0 && phrases_.isEmpty())
        return w;
    const int span = std::max(1, opt_.wordsBefore + opt_.wordsAfter);
    if (n <= span) {
        w.to = n;
    } else {
        w.from = std::clamp(at - opt_.wordsBefore, 0, n - span);
        w.to = w.from + span;
    }

    QList<QStringList> segments{QStringList()};
    auto end = segmentEnds_.begin();
    for (int k = w.from; k < w.to; ++k) {
        segments.last().append(tokens_[k]);
        end = std::lower_bound(end, segmentEnds_.end(), k);
        if (end != segmentEnds_.end() && *end == k)
            segments.append(QStringList());
    }
    if (segments.last().isEmpty())
        segments.removeLast();
    // The phrases count several times over, or a command said during a long script would lose to
    // the script's own words.
    for (int r = 0; r < std::max(1, opt_.phraseWeight); ++r)
        segments += phrases_;
    ScriptLanguageModel::Options lo;
    lo.discount = opt_.discount;
    // Without a script the phrases are all there is to hear; a lighter garbage path lets their
    // words through.
    lo.fillerMass = n == 0 ? opt_.phraseFillerMass : opt_.fillerMass;
    lo.fillerWords = commonWords();
    for (const auto& [word, phones] : garbagePhones())
        lo.fillerWords.append(word);
    const ScriptLanguageModel lm(segments, lo);
    w.arpa = lm.arpa();

    for (const QString& word : lm.words()) {
        if (isGarbage(word))
            continue;
        auto prons = PolishG2P::pronunciations(word);
        // A number word is heard in every form a reader gives it, and comes back as the script's word.
        for (const QString& form : PolishNumberForms::forms(word)) {
            const QStringList phones = PolishG2P::phones(form);
            if (!phones.isEmpty() && !prons.contains(phones))
                prons.append(phones);
        }
        for (qsizetype i = 0; i < prons.size(); ++i) {
            const QString name = i == 0 ? word : word + QStringLiteral("(%1)").arg(i + 1);
            w.pronunciations.append({name, prons[i].join(u' ')});
        }
    }
    w.pronunciations += garbagePhones();
    return w;
}

bool ScriptSearch::wantsNewWindow(const Window& current, int at) const
{
    const int n = int(tokens_.size());
    if (current.isEmpty())
        return false;
    if (current.from == 0 && current.to == n)
        return false;
    // Hysteresis: rebuild once the position leaves the middle of the window, not at every word.
    const bool nearStart = current.from > 0 && at < current.from + opt_.wordsBefore / 2;
    const bool nearEnd = current.to < n && at > current.to - opt_.wordsAfter / 2;
    return nearStart || nearEnd;
}

QStringList ScriptSearch::keepScriptRuns(const QStringList& words, int near) const
{
    QStringList kept;
    for (int i : scriptRunIndices(words, near))
        kept.append(words[i]);
    return kept;
}

QList<int> ScriptSearch::scriptRunIndices(const QStringList& words, int near) const
{
    QList<int> w; // indices of the words that count, garbage left out
    for (int i = 0; i < words.size(); ++i) {
        if (!words[i].isEmpty() && !isGarbage(words[i]))
            w.append(i);
    }
    auto pair = [&](qsizetype k) { return words[w[k - 1]] + u' ' + words[w[k]]; };
    // Where the pair ending at w[k] lies in the script, nearest to `expected`; -1 when nowhere
    // (or a command phrase).
    auto placeOf = [&](qsizetype k, int expected) {
        int best = -1;
        for (int p : pairAt_.value(pair(k))) {
            if (p >= 0 && (best < 0 || std::abs(p - expected) < std::abs(best - expected)))
                best = p;
        }
        return best;
    };
    // A run: consecutive words each forming a script pair with the one before. Short pairs such as
    // "do pracy" turn up in any Polish speech, so a pair alone counts only when it is long, or
    // when it lies just ahead of where the reader was last found. The runs are read in order, so
    // each one kept moves that place on.
    QList<int> kept;
    int at = near;          // the token of the last word kept (or where the reader was found)
    qsizetype lastKept = -1; // its index in w
    qsizetype start = 0;
    for (qsizetype k = 1; k <= w.size(); ++k) {
        if (k < w.size() && pairAt_.contains(pair(k)))
            continue;
        const qsizetype len = k - start;
        const int end = len >= 2 ? placeOf(start + len - 1, at >= 0 ? at + int(len) : 0) : -1;
        bool strong = len >= opt_.runWords
            || (len == 2 && words[w[start]].size() + words[w[start + 1]].size() >= opt_.pairLetters);
        if (!strong && len == 2 && at >= 0)
            strong = end >= 0 && end >= at - 2 && end <= at + opt_.pairReach;
        if (strong) {
            // The words between the last kept one and this run are the reader's words the decoder
            // got wrong when there are exactly as many of them as script words in the gap: they
            // stay, so the words after them keep their places in the matcher's alignment.
            const int first = end >= 0 ? end - int(len) + 1 : -1;
            const qsizetype between = start - lastKept - 1;
            if (at >= 0 && first >= 0 && between > 0 && between <= opt_.gapWords && first - at - 1 == between)
                kept += w.mid(lastKept + 1, between);
            kept += w.mid(start, len);
            if (end >= 0)
                at = end;
            lastKept = k - 1;
        }
        start = k;
    }
    return kept;
}

int ScriptSearch::locate(const QStringList& words, int near) const
{
    for (qsizetype k = words.size() - 1; k >= 1; --k) {
        const auto it = pairAt_.constFind(words[k - 1] + u' ' + words[k]);
        if (it == pairAt_.cend())
            continue;
        int best = -1;
        for (int p : *it) {
            if (p >= 0 && (best < 0 || std::abs(p - near) < std::abs(best - near)))
                best = p;
        }
        if (best >= 0)
            return best;
    }
    return -1;
}

const QStringList& ScriptSearch::commonWords()
{
    // Frequent Polish words: off-script speech finds these before it finds script words.
    static const QStringList words
        = QStringLiteral(
              "i w nie na się z że to jest do a o jak ale co tak po za od już czy tylko przez jego ich ten "
              "tym ma są był była było być może bardzo jeszcze też kiedy gdzie jestem mam ja ty on ona ono my wy "
              "oni one tu tam teraz dobrze no więc bo by u dla przy pod nad przed między bez aby albo lub oraz "
              "też taki taka takie jaki jaka jakie który która które ktoś coś nic nikt wszystko wszyscy każdy "
              "sam sobie mnie mi mu jej im nas was go ją je tego tej tych temu tę tą ta te tam tutaj zawsze "
              "nigdy często potem wtedy dzisiaj jutro wczoraj dzień rok czas raz dwa trzy sto tysiąc proszę "
              "dziękuję tak właśnie naprawdę chyba pewnie trochę dużo mało bardziej najbardziej można trzeba "
              "musi mogę chcę wiem myślę mówi powiedział zrobić mieć iść wiedzieć widzieć dom ludzie człowiek "
              "życie sprawa rzecz praca pan pani państwo polska świat miasto droga strona część koniec")
              .split(u' ', Qt::SkipEmptyParts);
    return words;
}

const QList<std::pair<QString, QString>>& ScriptSearch::garbagePhones()
{
    static const QList<std::pair<QString, QString>> phones = [] {
        QList<std::pair<QString, QString>> out;
        for (const char* p : {"AA", "EH", "IY", "AO", "UW", "IH", "M", "N", "NG", "S",  "SH", "K", "T",  "P",
                              "R",  "L",  "W",  "V",  "Z",  "D",  "B", "G", "CH", "JH", "ZH", "F", "HH", "Y"})
            out.append({QStringLiteral("++%1++").arg(QString::fromLatin1(p).toLower()), QString::fromLatin1(p)});
        return out;
    }();
    return phones;
}
