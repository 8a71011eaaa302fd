#pragma once
// Whole numbers spelled as the Polish words a reader says aloud, so that digits in the script and
// digits from the recogniser line up as the same word tokens.
#include <QString>
#include <QStringList>

namespace PolishNumbers {

inline constexpr qint64 maxValue = 999'999'999;

// Defined for -maxValue ... maxValue; anything outside gives an empty list.
QStringList words(qint64 n);

} // namespace PolishNumbers
