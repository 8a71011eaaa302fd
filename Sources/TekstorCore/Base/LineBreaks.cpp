/*
 * Measures the widest gap between neighbouring line-break opportunities, counting any tail after
 * the last. A blank belongs to the run before it: "ab cdef" has runs of 3 and 4, giving 4.
 */
#include "Base/LineBreaks.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace LineBreaks {

qsizetype longestUnbreakableRun(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data(), int(text.size()));
    qsizetype longest = 0;
    qsizetype last = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos >= 0; pos = finder.toNextBoundary()) {
        longest = std::max(longest, pos - last);
        last = pos;
    }
    return std::max(longest, text.size() - last);
}

} // namespace LineBreaks
