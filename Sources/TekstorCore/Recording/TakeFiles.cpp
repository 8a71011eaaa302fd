/*
 * Derives the file names of a take and writes its markers. nextMovieName cleans the title with
 * sanitizedTitle, then asks movieName for rising numbers until a name is free;
 * nextMovieNameInFolder feeds it the folder's entries. Choosing a name creates no file. The marker
 * and enhanced-copy paths are built from the movie's path, so they share its stem.
 */
#include "Recording/TakeFiles.h"

#include "Base/Grapheme.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace TakeFiles {

namespace {

const QString kTakeWord = QStringLiteral(" - podejście ");
const QString kEnhancedTail = QStringLiteral(" (ulepszone).mov");

// Gives a null QChar for a character outside the table. The two strings are matched by position,
// so they must keep the same length and order.
QChar plainLetter(QChar c)
{
    static const QString from = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString to = QStringLiteral("acelnoszzACELNOSZZ");
    const qsizetype i = from.indexOf(c);
    return i < 0 ? QChar() : to[i];
}

bool removed(char32_t cp)
{
    static const QString set = QStringLiteral("/\\:?%*|\"<>.");
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
        return true;
    return cp < 0x10000 && set.contains(QChar(char16_t(cp)));
}

// Cuts only the last suffix and its dot; a path without a suffix comes back unchanged.
QString withoutExtension(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? moviePath : moviePath.left(moviePath.size() - suffix.size() - 1);
}

} // namespace

QString sanitizedTitle(const QString& scriptTitle)
{
    QString mapped;
    for (const QString& cluster : Grapheme::clusters(scriptTitle)) {
        // A decomposed letter is the same letter: the table is read in composed form.
        const QString composed = Grapheme::nfc(cluster);
        // A cluster that still has several units after composing is kept as it was.
        const QChar plain = composed.size() == 1 ? plainLetter(composed[0]) : QChar();
        mapped += plain.isNull() ? cluster : QString(plain);
    }
    QString kept;
    Grapheme::forEachScalar(mapped, [&](char32_t cp, QStringView units) {
        if (!removed(cp))
            kept += units;
    });
    // Trimmed after the removal, since that can expose spaces: "? Ala" becomes " Ala" and then
    // "Ala".
    kept = kept.trimmed();
    return kept.isEmpty() ? QStringLiteral("Tekstor") : kept;
}

QString movieName(const QString& title, int n)
{
    const QString tail = kTakeWord + QString::number(n);
    // Measured in UTF-8 bytes, not characters. For take 1 the tail has 15 bytes (ś counts as two)
    // and the enhanced ending 16, which leaves 224 for the title; take 10 leaves 223.
    const qsizetype fixedBytes = (tail + kEnhancedTail).toUtf8().size();
    QString fitted = title;
    if (fitted.toUtf8().size() + fixedBytes > kMaxNameBytes) {
        QStringList clusters = Grapheme::clusters(title);
        qsizetype bytes = fitted.toUtf8().size();
        while (!clusters.isEmpty() && bytes + fixedBytes > kMaxNameBytes)
            bytes -= clusters.takeLast().toUtf8().size();
        // The cut can end just after a space, hence the second trim.
        fitted = clusters.join(QString()).trimmed();
        if (fitted.isEmpty())
            fitted = QStringLiteral("Tekstor");
    }
    return fitted + tail + QStringLiteral(".mov");
}

Choice nextMovieName(const QString& scriptTitle, const QStringList& entries, int from)
{
    const QString title = sanitizedTitle(scriptTitle);
    QSet<QString> taken;
    for (const QString& e : entries)
        taken.insert(Grapheme::nfc(e));
    // A start below 1 counts as 1. The number is part of each name, so the search gets past any
    // finite list of entries.
    for (int n = std::max(from, 1);; ++n) {
        const QString name = movieName(title, n);
        if (!taken.contains(Grapheme::nfc(name)))
            return Choice{n, name};
    }
}

Choice nextMovieNameInFolder(const QString& scriptTitle, const QString& folder, int from)
{
    // Folders, hidden and system entries are listed too, because they occupy a name just as a
    // movie does.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    return nextMovieName(scriptTitle, entries, from);
}

QString markersPath(const QString& moviePath) { return withoutExtension(moviePath) + QStringLiteral(".duble.txt"); }

QString enhancedPath(const QString& moviePath) { return withoutExtension(moviePath) + kEnhancedTail; }

QByteArray markersText(const QList<int>& seconds)
{
    QStringList lines;
    // 65 seconds give "1:05 dubel", 3700 give "61:40 dubel".
    for (int s : seconds)
        lines << QString::asprintf("%d:%02d dubel", s / 60, s % 60);
    return lines.join(QLatin1Char('\n')).toUtf8();
}

std::optional<QString> writeMarkers(const QString& moviePath, const QList<int>& seconds)
{
    QSaveFile file(markersPath(moviePath));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // An empty list writes zero bytes, which is no failure, so only a negative result counts. The
    // target file is replaced at commit; leaving earlier keeps an existing one as it was.
    if (file.write(markersText(seconds)) < 0 || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace TakeFiles
