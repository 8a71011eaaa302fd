#pragma once
// Offsets into a script are user-perceived characters (extended grapheme clusters), and text is
// compared after NFC normalisation. Everything that counts or compares characters goes through here.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Grapheme {

int count(QStringView text);
// The clusters themselves, in order.
QStringList clusters(QStringView text);
QString nfc(QStringView text);
bool equalNfc(QStringView a, QStringView b);
// The first `n` clusters of a text.
QString prefix(QStringView text, int n);
// The last `n` clusters of a text (the whole text when it has no more).
QString suffix(QStringView text, int n);

// A letter or a combining mark: what words are made of when text is split into words.
bool isLetterOrMark(char32_t cp);
// A character that ends a line: LF, VT, FF, CR, NEL, and the line and paragraph separators.
bool isLineBreak(char32_t cp);

// Maps both ways between cluster offsets and UTF-16 positions of one text; build once, ask often.
class Index {
public:
    Index() = default;
    explicit Index(QStringView text);
    int count() const { return int(starts_.size()) - 1; }
    // UTF-16 position where cluster `g` starts (count() gives the text's length); clamped.
    int toUtf16(int g) const;
    // Cluster holding UTF-16 position `pos` (a position inside a cluster maps to that cluster).
    int fromUtf16(int pos) const;

private:
    QList<int> starts_{0}; // cluster starts plus the end
};

} // namespace Grapheme
