/*
 * Counts, cuts and compares text by grapheme cluster instead of UTF-16 unit. The helpers share one
 * boundary walk, with a shortcut for simple text, apart from prefix, which walks by itself so it
 * can stop early. Index stores the boundaries once, so that later lookups in either direction need
 * no new walk.
 */
#include "Base/Grapheme.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Grapheme {

namespace {
// Below U+0300 no character combines with its neighbours except CR LF, so such text (nearly every
// Polish script) needs no boundary finder: one cluster per code unit.
bool simple(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    return true;
}

// Calls `f` with the end of each cluster, the last being the text's length. The start at 0 is not
// reported, so callers keep it themselves; an empty text gives no calls.
template <typename F>
void forEachBoundary(QStringView text, F&& f)
{
    if (simple(text)) {
        for (int pos = 1; pos <= int(text.size()); ++pos)
            f(pos);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary())
        f(int(pos));
}
} // namespace

int count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (simple(text))
        return int(text.size());
    int n = 0;
    forEachBoundary(text, [&](int) { ++n; });
    return n;
}

QStringList clusters(QStringView text)
{
    QStringList out;
    int last = 0;
    forEachBoundary(text, [&](int pos) {
        out.append(text.mid(last, pos - last).toString());
        last = pos;
    });
    return out;
}

QString nfc(QStringView text) { return text.toString().normalized(QString::NormalizationForm_C); }

// Identical text is settled without normalising. Otherwise a precomposed letter equals its base
// letter plus combining mark.
bool equalNfc(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

QString prefix(QStringView text, int n)
{
    if (n <= 0)
        return {};
    int seen = 0;
    // Stays at the full length when the text has fewer than `n` clusters.
    int end = int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        if (++seen == n) {
            end = int(pos);
            break;
        }
    }
    return text.left(end).toString();
}

QString suffix(QStringView text, int n)
{
    if (n <= 0)
        return {};
    const Index idx(text);
    if (idx.count() <= n)
        return text.toString();
    // With 5 clusters and n = 2, the cut is at the start of cluster 3.
    return text.mid(idx.toUtf16(idx.count() - n)).toString();
}

bool isLetterOrMark(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isLineBreak(char32_t cp)
{
    switch (cp) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// starts_ already holds 0, so an empty text leaves one entry and a count of 0; otherwise the ends
// appended here double as the starts of the following clusters.
Index::Index(QStringView text)
{
    if (text.isEmpty())
        return;
    starts_.reserve(text.size() + 1);
    forEachBoundary(text, [&](int pos) { starts_.append(pos); });
}

int Index::toUtf16(int g) const
{
    // count() is a valid index too, as the list has one entry more than there are clusters.
    g = std::clamp(g, 0, count());
    return starts_[g];
}

int Index::fromUtf16(int pos) const
{
    if (pos <= 0)
        return 0;
    if (pos >= starts_.last())
        return count();
    // Finds the first start beyond `pos`; the cluster before it holds `pos`. With starts 0, 1, 3,
    // 4, position 2 finds the 3 at index 2 and gives cluster 1.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return int(it - starts_.begin()) - 1;
}

} // namespace Grapheme
