#pragma once
// Where a script's lines may break, for everything that lays a script out (the notebook's editor,
// the prompter's layout). Breaking between words, and inside a word only when it is longer than
// the line, reads best; but Qt's layout looks for the end of the word on every line, so a word of
// a few hundred thousand characters (a received text without blanks) costs time that grows with
// the square of its length. A text holding such a run is laid out breaking anywhere instead, which
// costs time in proportion to its length.
#include <QStringView>

namespace LineBreaks {

// Runs up to this many UTF-16 units between two break opportunities still lay out quickly with
// breaks between words.
inline constexpr qsizetype kLongRun = 1000;

// The longest stretch of `text` (in UTF-16 units) without a line-break opportunity (Unicode line
// breaking rules: blanks, hyphens, between ideographs, ...). Linear in the length of the text.
qsizetype longestUnbreakableRun(QStringView text);

// True when `text` must be laid out breaking anywhere (QTextOption::WrapAnywhere) to stay linear;
// otherwise break between words, or anywhere inside an overlong word
// (QTextOption::WrapAtWordBoundaryOrAnywhere).
inline bool needsBreakAnywhere(QStringView text) { return longestUnbreakableRun(text) > kLongRun; }

} // namespace LineBreaks
