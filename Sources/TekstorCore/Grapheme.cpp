/*
 * Splits text into grapheme clusters by walking Qt's boundary finder, which gives UTF-16
 * positions. Counting, splitting and the index share one walk, while the prefix runs its own so
 * that it can stop early. The index stores the boundaries once and then answers by array lookup or
 * binary search.
 */
#include "Grapheme.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Grapheme {

namespace {
// Calls `f` with the end of each cluster; position 0 is never passed, so callers supply the first
// start themselves.
template <typename F>
void forEachBoundary(QStringView text, F&& f)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary())
        f(int(pos));
}
}

int count(QStringView text)
{
    if (text.isEmpty())
        return 0;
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

QString nfc(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C);
}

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

Index::Index(QStringView text)
{
    if (text.isEmpty())
        return;
    forEachBoundary(text, [&](int pos) { starts_.append(pos); });
}

int Index::toUtf16(int g) const
{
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
    // position 2 finds the entry 3 at index 2 and gives cluster 1.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return int(it - starts_.begin()) - 1;
}

} // namespace Grapheme
