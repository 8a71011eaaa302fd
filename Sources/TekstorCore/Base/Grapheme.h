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

// Calls f(scalar, units) for every Unicode scalar of `text` in order, `units` being its one or two
// UTF-16 code units there; a lone surrogate counts as a scalar of its own.
template <typename F>
void forEachScalar(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            f(char32_t(QChar::surrogateToUcs4(text[i], text[i + 1])), text.mid(i, 2));
            i += 2;
        } else {
            f(char32_t(text[i].unicode()), text.mid(i, 1));
            ++i;
        }
    }
}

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
