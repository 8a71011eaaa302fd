// The names of a take's files: title cleaning, the lowest free number, titles from outside that
// must stay inside the folder and within a file name's length, and the markers file.
#include "Recording/TakeFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TEST(TakeFiles, NamesTheMovieFromTheCleanedTitleWithTheLowestFreeNumber)
{
    const struct {
        const char* title;
        QStringList entries;
        const char* name;
    } cases[] = {
        {"Nagranie: ąęłóśźż / próba 2.", {}, "Nagranie aeloszz  proba 2 - podejście 1.mov"},
        {"ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż", {}, "ACELNOSZZ acelnoszz - podejście 1.mov"},
        {". / .", {}, "Tekstor - podejście 1.mov"},
        {"", {}, "Tekstor - podejście 1.mov"},
        {"X", {u("X - podejście 1.mov"), u("X - podejście 3.mov")}, "X - podejście 2.mov"},
        {"X", {u("X - podejście 1 (ulepszone).mov")}, "X - podejście 1.mov"},
        {"X", {u("X - podejście 1.srt"), u("x - podejście 1.mov")}, "X - podejście 1.mov"},
        // An entry stored decomposed ("s" + combining acute) is the same name.
        {"X", {u("X - podejs\xcc\x81" "cie 1.mov")}, "X - podejście 2.mov"},
        // A decomposed letter of the title is cleaned like a composed one.
        {"Z\xcc\x87o\xcc\x81\xc5\x82w", {}, "Zolw - podejście 1.mov"},
        // Titles from outside: control characters and NUL go, a path cannot leave the folder.
        {"Ti\ttle\r\nnew\x01 line", {}, "Titlenew line - podejście 1.mov"},
        {"../../etc/passwd", {}, "etcpasswd - podejście 1.mov"},
        {"..\\..\\x", {}, "x - podejście 1.mov"},
        {"  \x7f  ", {}, "Tekstor - podejście 1.mov"},
    };
    for (const auto& c : cases) {
        const TakeFiles::Choice choice = TakeFiles::nextMovieName(u(c.title), c.entries);
        EXPECT_EQ(choice.name, u(c.name)) << c.title;
    }
    const QString withNul = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    EXPECT_EQ(TakeFiles::nextMovieName(withNul, QStringList{}).name, u("AB - podejście 1.mov"));
    EXPECT_EQ(TakeFiles::nextMovieName(u("X"), QStringList{u("X - podejście 1.mov")}).number, 2);
}

TEST(TakeFiles, ALongTitleIsShortenedByWholeCharactersSoEveryRelatedNameFits)
{
    // 300 characters: ASCII, two-byte Polish letters kept as they are ("é"), and flags of two
    // scalars each, which must not be cut in half.
    const struct {
        QString title;
        QString unit;
    } cases[] = {
        {QString(300, QLatin1Char('a')), QStringLiteral("a")},
        {QString(300, QChar(0xe9)), QString(QChar(0xe9))},
        {u("\xf0\x9f\x87\xb5\xf0\x9f\x87\xb1").repeated(150), u("\xf0\x9f\x87\xb5\xf0\x9f\x87\xb1")},
    };
    for (const auto& c : cases) {
        for (int n : {1, 10, 1000}) {
            const QString name = TakeFiles::movieName(TakeFiles::sanitizedTitle(c.title), n);
            const QString enhanced = TakeFiles::enhancedPath(name);
            EXPECT_LE(enhanced.toUtf8().size(), TakeFiles::kMaxNameBytes);
            // Nothing more could have been kept.
            EXPECT_GT(enhanced.toUtf8().size() + c.unit.toUtf8().size(), TakeFiles::kMaxNameBytes);
            const QString title = name.left(name.indexOf(u(" - podejście ")));
            EXPECT_EQ(title, c.unit.repeated(title.size() / c.unit.size())) << n;
            EXPECT_TRUE(name.endsWith(u(" - podejście %1.mov").arg(n)));
        }
    }
    // A short title is left whole.
    EXPECT_EQ(TakeFiles::movieName(u("Krótki"), 7), u("Krótki - podejście 7.mov"));
}

TEST(TakeFiles, ReadsTheFolderAndCountsAnUnlistableOneAsEmpty)
{
    QTemporaryDir dir;
    for (const char* name : {"X - podejście 1.mov", "X - podejście 2.mov"}) {
        QFile f(dir.filePath(u(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(TakeFiles::nextMovieNameInFolder(u("X"), dir.path()).name, u("X - podejście 3.mov"));
    // From a number on: a name taken at creation moves on from there.
    EXPECT_EQ(TakeFiles::nextMovieNameInFolder(u("X"), dir.path(), 4).name, u("X - podejście 4.mov"));
    EXPECT_EQ(TakeFiles::nextMovieNameInFolder(u("X"), dir.filePath(QStringLiteral("missing"))).name,
              u("X - podejście 1.mov"));
}

TEST(TakeFiles, MarkersAreMinutesAndSecondsOneLineEach)
{
    EXPECT_EQ(TakeFiles::markersText({5, 65, 3600}), QByteArray("0:05 dubel\n1:05 dubel\n60:00 dubel"));
    EXPECT_EQ(TakeFiles::markersText({0, 0}), QByteArray("0:00 dubel\n0:00 dubel"));

    QTemporaryDir dir;
    const QString movie = dir.filePath(u("X - podejście 1.mov"));
    EXPECT_EQ(TakeFiles::markersPath(movie), dir.filePath(u("X - podejście 1.duble.txt")));
    EXPECT_EQ(TakeFiles::enhancedPath(movie), dir.filePath(u("X - podejście 1 (ulepszone).mov")));
    // An older file of that name is replaced whole.
    {
        QFile old(TakeFiles::markersPath(movie));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a much longer file that was there before\n");
    }
    EXPECT_EQ(TakeFiles::writeMarkers(movie, {5, 65}), std::nullopt);
    QFile f(TakeFiles::markersPath(movie));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("0:05 dubel\n1:05 dubel"));

    EXPECT_TRUE(TakeFiles::writeMarkers(dir.filePath(u("missing/X.mov")), {5}).has_value());
}
