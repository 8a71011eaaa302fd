#pragma once
// Stage directions: "[" ... "]" passages within one line that the reader does not say. The
// matcher leaves them out of its tokens and the canvas draws them in their own colour. Indices
// are characters (grapheme clusters).
#include "Base/Grapheme.h"

#include <QList>
#include <QStringList>
#include <QStringView>

namespace Didaskalia {

// Half-open [start, end): from the "[" to just after its "]".
struct Range {
    int start = 0;
    int end = 0;
    bool operator==(const Range&) const = default;
};

// Ascending, not overlapping.
QList<Range> zakresy(const QStringList& chars);
// True for every character inside a stage direction, brackets included.
QList<bool> maska(const QStringList& chars);

// The same over a text and its cluster index, without making a list of characters.
QList<Range> zakresy(QStringView text, const Grapheme::Index& index);
QList<bool> maska(QStringView text, const Grapheme::Index& index);

} // namespace Didaskalia
