#pragma once
// The files of a take in the recordings folder: the movie "<title> - podejście <n>.mov" with the
// lowest free number, and beside it the subtitles "<same>.srt", the take markers
// "<same>.duble.txt" and the enhanced copy "<same> (ulepszone).mov".
//
// Titles come from outside (a script sent by URL), so a title never decides where a file goes:
// path separators, full stops, control characters and NUL are removed, and the title is shortened
// by whole characters until the longest related name fits a file name (255 bytes).
//
// Threads: pure functions, any thread; the ones taking a folder read it, the writers write there.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace TakeFiles {

// The longest file name the file systems here accept, in bytes.
inline constexpr int kMaxNameBytes = 255;

// The script title cleaned for a file name: Polish letters to their plain Latin letters, the
// characters / \ : ? % * | " < > . and control characters removed, trimmed; "Tekstor" when
// nothing is left. Not yet shortened.
QString sanitizedTitle(const QString& scriptTitle);

// The movie's name for take `n` of the cleaned `title`, the title shortened by whole characters
// so that "<title> - podejście <n> (ulepszone).mov" fits kMaxNameBytes.
QString movieName(const QString& title, int n);

// The take number and name of the first free movie name from `from` on: a name counts as taken
// when an entry equals it under canonical equivalence (a decomposed "ś" matches).
struct Choice {
    int number = 1;
    QString name;
};
Choice nextMovieName(const QString& scriptTitle, const QStringList& entries, int from = 1);
// The same over the entries of `folder` (a folder that cannot be listed counts as empty).
Choice nextMovieNameInFolder(const QString& scriptTitle, const QString& folder, int from = 1);

// Beside the movie.
QString markersPath(const QString& moviePath);
QString enhancedPath(const QString& moviePath);

// "%d:%02d dubel" per marker (minutes are not folded into hours), joined by LF, none after the last.
QByteArray markersText(const QList<int>& seconds);
// Writes the markers file atomically; the reason when it could not be written.
std::optional<QString> writeMarkers(const QString& moviePath, const QList<int>& seconds);

} // namespace TakeFiles
