#pragma once
// The other forms a reader says for a Polish number word of the script. A script writes "21
// marca" or "o 19"; the matcher reads those digits as the words "dwadzieścia jeden" and
// "dziewiętnaście", but the reader says "dwudziestego pierwszego marca" and "o dziewiętnastej".
// The decoder gets these forms as further pronunciations of the script's own word, so it hears
// them and still returns the script's spelling, one word for one word.
#include <QString>
#include <QStringList>

namespace PolishNumberForms {

// The case forms and the ordinal's forms of a number word as PolishNumbers spells it ("dwa":
// "dwie", "dwóch", …, "drugi", "drugiego", …), the word itself left out; empty for any other word.
QStringList forms(const QString& numberWord);

} // namespace PolishNumberForms
