#pragma once
// Polish letter-to-sound rules onto the CMU phone set of the English acoustic model.
//
// Debian ships no Polish acoustic model, but the reader reads a script we know: the decoder only
// has to tell the script's own words apart, and an approximate Polish pronunciation in English
// phones does that well. The rules: a longest-match letter table, soft consonants (ci/si/zi/ni/dzi
// before a vowel: the "i" is silent), consonant + i + vowel as consonant + y-glide, nasal ą/ę by
// what follows, voicing assimilation inside the word, and final devoicing with the voiced form
// as a second pronunciation (a reader voices a final consonant before a voiced word).
#include <QList>
#include <QString>
#include <QStringList>

class PolishG2P {
public:
    // Pronunciations of one word, best first (at most two); each a list of CMU phones.
    // Digit runs are spelled with the Polish number words first. Empty when nothing is sayable.
    static QList<QStringList> pronunciations(const QString& word);
    // The first pronunciation, or an empty list.
    static QStringList phones(const QString& word);
    // Dictionary lines for the decoder ("word PH PH", a second pronunciation as "word(2) ..."),
    // one word once, words with nothing sayable left out.
    static QByteArray dictionary(const QStringList& words);
};
