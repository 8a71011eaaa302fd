/*
 * Checks the table of release notes, which runs from the newest build to the oldest, and the
 * lookups made on it. Totals, the first and last entries and many texts are pinned here, so a new
 * release means updating the expected numbers and lists as well. The running build is tied to the
 * first entry, and text is turned into a build number by strict rules, with 0 for anything
 * unreadable.
 */
#include "Releases/Changelog.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {
// Keeps the order of the list, so comparing the result checks the sequence as well as the
// contents.
QList<qint64> builds(const QList<Changelog::Entry>& list)
{
    QList<qint64> out;
    for (const auto& e : list)
        out << e.build;
    return out;
}
} // namespace

TEST(Changelog, TableHoldsThirtyTwoReleasesWithBuildsStrictlyFalling)
{
    const QList<Changelog::Entry>& table = Changelog::entries();
    // Stops the test here on a wrong size, so first() and last() below are never called on an
    // empty table.
    ASSERT_EQ(table.size(), 32);
    qsizetype points = 0;
    for (qsizetype i = 0; i < table.size(); ++i) {
        points += table[i].points.size();
        EXPECT_FALSE(table[i].points.isEmpty()) << table[i].version.toStdString();
        EXPECT_FALSE(table[i].version.isEmpty());
        // Strictly less, so a repeated build fails too. The first row has no predecessor to
        // compare with.
        if (i > 0)
            EXPECT_LT(table[i].build, table[i - 1].build) << table[i].version.toStdString();
        // Equal texts collapse in the set, so a smaller set means a repeated point. This looks
        // within one release; the same text in two releases passes.
        QSet<QString> unique(table[i].points.cbegin(), table[i].points.cend());
        EXPECT_EQ(unique.size(), table[i].points.size()) << "points are told apart by their text";
    }
    EXPECT_EQ(points, 109);
    EXPECT_EQ(table.first().build, 96);
    EXPECT_EQ(table.first().version, QStringLiteral("3.24"));
    // Builds 96 to 54 span 43 numbers for 32 entries, so there are gaps and a build cannot be used
    // to work out a position in the table.
    EXPECT_EQ(table.last().build, 54);
    EXPECT_EQ(table.last().points.first(), QStringLiteral("To okienko: po każdej aktualizacji zobaczysz, co się zmieniło."));
}

TEST(Changelog, NewestReleasesAreQuotedWordForWord)
{
    // The index counts from 0 within the points of that one release.
    struct Quote {
        qint64 build;
        int index;
        const char* text;
    };
    const Quote quotes[] = {
        {96, 0, "Okna Tekstora można ukryć w udostępnianiu ekranu i nagraniach. Przełącznik stoi w ustawieniach "
                "promptera pod ikoną koła zębatego."},
        {96, 1, "Notatki w nawiasach kwadratowych, np. [pauza] albo [pokaż slajd], widać na prompterze w złotym "
                "kolorze, a śledzenie głosu je omija."},
        {96, 2, "Nowy sposób przewijania, stałe tempo. Tekst płynie sam, bez rozpoznawania mowy, w każdym języku. "
                "Prędkość od 60 do 220 słów na minutę zmieniasz suwakiem albo skrótem Ctrl+↑ i Ctrl+↓, także w "
                "trakcie czytania."},
        {95, 0, "Aktualizacja działa też wtedy, gdy Tekstor był uruchomiony prosto z Pobranych. Nowa wersja sama "
                "trafia do folderu /opt/Tekstor albo ~/.local/opt/Tekstor."},
        {94, 0, "Prompter w przeglądarce działa przez internet, w każdej sieci. Telefon nie musi być w tym samym "
                "Wi-Fi co komputer, więc sieć gościnna czy hotelowa nie blokuje już połączenia."},
        {94, 1, "Wybór ekranu promptera to jedno menu. Do wyboru są Aplikacja mobilna, Przeglądarka, podłączone "
                "ekrany i Pasek pod kamerą."},
        {94, 2, "Pod menu zostały tylko Komendy głosowe i Lustro na szybie."},
        {92, 1, "Kopia dostaje odszumianie, kolory z pomiaru twarzy i rozmyte tło. Tło rozmywa się tylko wtedy, gdy "
                "kamera stała, więc nagranie z ręki zostaje z ostrym tłem."},
        {91, 0, "\"Auto z kadru\" mierzy teraz twarz, tak jak pomiar z priorytetem twarzy w aparacie. Wcześniej "
                "liczył średnią jasność całego kadru, więc przy ciemnym tle prześwietlał twarz."},
        {91, 1, "Pomiar idzie z surowego obrazu z kamery. Gaszenie boków i filtr nie zaniżają już odczytu, przez co "
                "automat dokładał światła i rozjaśniał cienie."},
        {91, 2, "Automat poprawia tylko to, co wyszło poza normę. Dobrze naświetlony kadr zostaje bez zmian."},
        {91, 3, "Balans bieli z odcienia skóry. Kolorowe światła w tle nie przestawiają barw twarzy."},
        {91, 4, "Pod przyciskiem widać, co automat zmierzył i ustawił."},
        {91, 5, "Ostrość w podglądzie zgadza się z ostrością w pliku 4K. Wcześniej podgląd wyglądał ostrzej niż "
                "nagranie."},
    };
    const QList<Changelog::Entry> newest = Changelog::latest(5);
    // There is no entry for build 93. The assertion also makes sure that five entries exist before
    // they are indexed below.
    ASSERT_EQ(builds(newest), (QList<qint64>{96, 95, 94, 92, 91}));
    const QList<qsizetype> counts{3, 1, 4, 2, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(newest[i].points.size(), counts[i]) << newest[i].build;
    for (const Quote& q : quotes) {
        const auto it = std::find_if(newest.cbegin(), newest.cend(), [&](const auto& e) { return e.build == q.build; });
        // Must stop the test, because the next line dereferences the iterator.
        ASSERT_NE(it, newest.cend());
        EXPECT_EQ(it->points.value(q.index), QString::fromUtf8(q.text)) << q.build << "/" << q.index;
    }
    // The points written out from a description keep the names the user sees.
    EXPECT_TRUE(newest[2].points[3].contains(QStringLiteral("\"Auto z kadru\"")));
    // This is the fourth point of build 94, which the quotes above leave out; only the names in it
    // are pinned, not its wording.
    EXPECT_TRUE(newest[2].points[3].contains(QStringLiteral("\"Dubel\"")));
    EXPECT_TRUE(newest[3].points[0].contains(QStringLiteral("\"Ulepsz obraz\"")));
    EXPECT_TRUE(newest[3].points[0].contains(QStringLiteral("\"(ulepszone)\"")));
}

TEST(Changelog, NewSinceGivesTheNewerReleasesNewestFirst)
{
    struct Case {
        qint64 since;
        QList<qint64> expected;
    };
    const QList<qint64> all = builds(Changelog::entries());
    // The bound itself is excluded: 94 gives 96 and 95. It need not be in the table, so 93 gives
    // 96, 95 and 94. The oldest build, 54, gives the first 31 entries, while 0 or a negative
    // number gives them all.
    const Case cases[] = {
        {96, {}}, {94, {96, 95}}, {93, {96, 95, 94}}, {0, all}, {-5, all}, {1000, {}}, {54, all.mid(0, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builds(Changelog::newSince(c.since)), c.expected) << c.since;
    // Asking for more than there is gives the whole table, without padding or failure.
    EXPECT_EQ(Changelog::latest(40).size(), 32);
    EXPECT_TRUE(Changelog::latest(0).isEmpty());
}

TEST(Changelog, BuildNumbersAreReadStrictly)
{
    struct Case {
        const char* text;
        qint64 build;
    };
    // One leading sign and leading zeros are accepted; spaces, a second sign, fractions, hex and
    // digits of other scripts are not. One above the largest 64-bit value gives 0 instead of
    // wrapping round to a negative number. Since newSince(0) returns the whole table, an
    // unreadable number passed on to it selects every release.
    const Case cases[] = {
        {"96", 96},
        {"+96", 96},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"96.1", 0},
        {"", 0},
        {" 96", 0},
        {"96 ", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"--1", 0},
        {"0x60", 0},
        {"9223372036854775808", 0},
        {"٩٦", 0}, // digits of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(Changelog::buildNumber(QString::fromUtf8(c.text)), c.build) << c.text;
}

// The first entry is the newest because builds fall down the table. With that entry pinned to 96
// above, the running build must be 96 too, so raising only one of them fails here.
TEST(Changelog, RunningBuildIsTheNewestRelease)
{
    // The build set in CMake and the newest release notes must move together.
    EXPECT_EQ(Changelog::currentBuild(), Changelog::entries().first().build);
}
