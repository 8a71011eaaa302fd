/*
 * Finds bracketed passages in one left-to-right scan and can spread them into a flag per
 * character. The list and text overloads differ only in how they fetch a character, so both follow
 * the same bracket rules. Masks are built from the ranges.
 */
#include "Language/Didaskalia.h"

namespace Didaskalia {

namespace {

bool isLineBreak(QStringView ch) { return !ch.isEmpty() && Grapheme::isLineBreak(ch.front().unicode()); }

// One pass; `at(i)` gives character i as a view.
template <typename At>
QList<Range> scan(int count, At&& at)
{
    QList<Range> out;
    int open = -1;
    for (int i = 0; i < count; ++i) {
        const QStringView ch = at(i);
        // Only the first "[" counts until a "]" closes it, so "[a[b]" gives the single range 0 to
        // 5. A "]" with nothing open is ignored, and a "[" still open at the end gives no range.
        if (ch == u"[") {
            if (open < 0)
                open = i;
        } else if (ch == u"]") {
            if (open >= 0) {
                out.append({open, i + 1});
                open = -1;
            }
        } else if (isLineBreak(ch)) {
            open = -1; // never across lines
        }
    }
    return out;
}

QList<bool> toMask(int count, const QList<Range>& ranges)
{
    QList<bool> mask(count, false);
    for (const Range& r : ranges)
        for (int i = r.start; i < r.end; ++i)
            mask[i] = true;
    return mask;
}

} // namespace

QList<Range> zakresy(const QStringList& chars)
{
    return scan(int(chars.size()), [&](int i) { return QStringView(chars[i]); });
}

QList<bool> maska(const QStringList& chars) { return toMask(int(chars.size()), zakresy(chars)); }

QList<Range> zakresy(QStringView text, const Grapheme::Index& index)
{
    return scan(index.count(), [&](int i) {
        const int a = index.toUtf16(i);
        return text.mid(a, index.toUtf16(i + 1) - a);
    });
}

QList<bool> maska(QStringView text, const Grapheme::Index& index)
{
    return toMask(index.count(), zakresy(text, index));
}

} // namespace Didaskalia
