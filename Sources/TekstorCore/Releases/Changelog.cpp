/*
 * Keeps the release notes as constant rows and hands them out as Qt values. entries() converts the
 * rows once into a list that lives until the program ends; newSince() and latest() copy from that
 * list, so their results keep its order and may be changed by the caller. Nothing here sorts, so a
 * new release belongs at the top of the table. buildNumber() parses build numbers given as text,
 * and currentBuild() passes the compiled-in one through it.
 */
#include "Releases/Changelog.h"

#include <algorithm>
#include <charconv>

namespace Changelog {

namespace {
// A table row in raw literals, so setting up the table builds no QString; entries() does the
// conversion. `points` only refers to its array. The arrays live as long as the table because the
// rows are plain aggregates in a static array. A constructor taking the list would end that, as
// its argument's array need not outlive the call.
struct Row {
    // The number newSince() compares. Gaps are fine (94 is followed by 92), because the lookup
    // asks for greater builds and not for an exact one.
    qint64 build;
    // Text for display; nothing here compares versions, so "3.10.1" needs no parsing.
    const char* version;
    std::initializer_list<const char*> points;
};

// The release notes, newest first. Texts are UTF-8.
const Row kRows[] = {
    {96,
     "3.24",
     {"Okna Tekstora można ukryć w udostępnianiu ekranu i nagraniach. Przełącznik stoi w ustawieniach "
      "promptera pod ikoną koła zębatego.",
      "Notatki w nawiasach kwadratowych, np. [pauza] albo [pokaż slajd], widać na prompterze w złotym "
      "kolorze, a śledzenie głosu je omija.",
      "Nowy sposób przewijania, stałe tempo. Tekst płynie sam, bez rozpoznawania mowy, w każdym języku. "
      "Prędkość od 60 do 220 słów na minutę zmieniasz suwakiem albo skrótem Ctrl+↑ i Ctrl+↓, także w "
      "trakcie czytania."}},
    {95,
     "3.23",
     {"Aktualizacja działa też wtedy, gdy Tekstor był uruchomiony prosto z Pobranych. Nowa wersja sama "
      "trafia do folderu /opt/Tekstor albo ~/.local/opt/Tekstor."}},
    {94,
     "3.22",
     {"Prompter w przeglądarce działa przez internet, w każdej sieci. Telefon nie musi być w tym samym "
      "Wi-Fi co komputer, więc sieć gościnna czy hotelowa nie blokuje już połączenia.",
      "Wybór ekranu promptera to jedno menu. Do wyboru są Aplikacja mobilna, Przeglądarka, podłączone "
      "ekrany i Pasek pod kamerą.",
      "Pod menu zostały tylko Komendy głosowe i Lustro na szybie.",
      "Kalibracja świateł stoi teraz obok przycisku \"Auto z kadru\" w panelu strojenia obrazu. Przycisk "
      "\"Dubel\" zniknął z górnego paska."}},
    {92,
     "3.21",
     {"Opcja \"Ulepsz obraz\" w ustawieniach promptera (dostępna na komputerze z narzędziami do obróbki "
      "filmów) robi w tle ulepszoną kopię każdego nagrania i kładzie ją obok, z dopiskiem \"(ulepszone)\".",
      "Kopia dostaje odszumianie, kolory z pomiaru twarzy i rozmyte tło. Tło rozmywa się tylko wtedy, gdy "
      "kamera stała, więc nagranie z ręki zostaje z ostrym tłem."}},
    {91,
     "3.20",
     {"\"Auto z kadru\" mierzy teraz twarz, tak jak pomiar z priorytetem twarzy w aparacie. Wcześniej "
      "liczył średnią jasność całego kadru, więc przy ciemnym tle prześwietlał twarz.",
      "Pomiar idzie z surowego obrazu z kamery. Gaszenie boków i filtr nie zaniżają już odczytu, przez co "
      "automat dokładał światła i rozjaśniał cienie.",
      "Automat poprawia tylko to, co wyszło poza normę. Dobrze naświetlony kadr zostaje bez zmian.",
      "Balans bieli z odcienia skóry. Kolorowe światła w tle nie przestawiają barw twarzy.",
      "Pod przyciskiem widać, co automat zmierzył i ustawił.",
      "Ostrość w podglądzie zgadza się z ostrością w pliku 4K. Wcześniej podgląd wyglądał ostrzej niż "
      "nagranie."}},
    {90,
     "3.19",
     {"Komendy głosowe: powiedz \"Tekstor\", a zaraz po nim polecenie, i prompter zrobi resztę bez "
      "dotykania klawiatury.",
      "\"Tekstor, zacznij nagrywanie\" odlicza i zaczyna nagranie, \"Tekstor, zakończ nagrywanie\" "
      "zatrzymuje tekst i nagranie.",
      "\"Tekstor, następny skrypt\" kończy podejście i otwiera kolejny skrypt z notatnika.",
      "\"Tekstor, przewiń do początku\" wraca na początek tekstu, a w trakcie nagrania stawia znacznik "
      "dubla.",
      "Komendy głosowe włączasz i wyłączasz przełącznikiem w ustawieniach promptera. Działają także przy "
      "stałym tempie."}},
    {89,
     "3.18",
     {"Aplikacja mobilna może być ekranem promptera: wybierz ją w menu ekranu promptera.",
      "Kod QR w ustawieniach łączy telefon z aplikacją jednym zeskanowaniem.",
      "Podłączony telefon widać w ustawieniach, więc wiadomo, że tekst do niego dociera."}},
    {88, "3.17", {"Podgląd z kamery zostaje na ekranie po zakończeniu podejścia, nie trzeba go włączać od nowa."}},
    {87,
     "3.16",
     {"To okienko zamyka się tylko przyciskiem, więc nie zniknie przypadkiem, zanim je przeczytasz.",
      "Polecenie \"Co nowego…\" w menu pokazuje zmiany z pięciu ostatnich wersji."}},
    {86,
     "3.15",
     {"Skrypt wysłany linkiem dociera także wtedy, gdy to właśnie link uruchomił Tekstora."}},
    {85,
     "3.14",
     {"Telefonem przesuwasz miejsce czytania: przeciągnij tekst na telefonie, a prompter pójdzie za nim.",
      "Komputer trzyma jedno miejsce czytania dla wszystkich ekranów, więc prompter, pasek i telefony "
      "pokazują zawsze to samo.",
      "Kolumna tekstu może stać obok obrazu z kamery, zamiast na nim."}},
    {82,
     "3.13",
     {"Całą bibliotekę skryptów można wysłać na telefon.",
      "Na telefonie wybierasz skrypt z listy, bez przepisywania tekstu."}},
    {81,
     "3.12",
     {"Tekstor ogłasza się w sieci lokalnej, więc aplikacja mobilna sama go znajduje.",
      "Nie trzeba już wpisywać adresu komputera w telefonie."}},
    {80,
     "3.11",
     {"Skrypty można wysyłać do Tekstora linkiem tekstor://, prosto z innych programów.",
      "Wybór liczby klatek na sekundę: 24, 25, 30, 50 albo 60.",
      "Tekstor mierzy, ile klatek kamera naprawdę daje, i pokazuje to obok wyboru.",
      "Przepływność nagrania rośnie i maleje razem z liczbą klatek.",
      "Po zmianie kamery Tekstor wybiera najbliższą liczbę klatek, jaką ona umie.",
      "Pomoc przy wyborze klatek mówi, która wartość pasuje do oświetlenia w Polsce."}},
    {76,
     "3.10.1",
     {"Gaszenie boków jest łagodniejsze i nie tworzy już widocznej krawędzi.",
      "Siłę i szerokość gaszenia boków ustawiasz osobno.",
      "Gaszenie boków działa tak samo w każdym formacie kadru."}},
    {75,
     "3.10",
     {"Nowość: gaszenie boków, czyli delikatne przyciemnienie kadru po bokach.",
      "Gaszenie boków włączasz w panelu obrazu.",
      "Podgląd pokazuje gaszenie boków dokładnie tak, jak wyjdzie w nagraniu.",
      "Ustawienie gaszenia boków zostaje zapamiętane."}},
    {74,
     "3.9",
     {"Notatnik i prompter to teraz osobne widoki: w notatniku piszesz, na prompterze czytasz.",
      "Kamerę wybierasz na prompterze, w pasku na górze.",
      "Mikrofon też wybierasz na prompterze, bez wracania do ustawień.",
      "Ustawienia promptera siedzą pod ikoną koła zębatego.",
      "Przycisk Edytuj wraca z promptera do notatnika."}},
    {73,
     "3.8.1",
     {"Śledzenie głosu nie skacze już daleko do przodu po jednym podobnym słowie.",
      "Skok wstecz wymaga kilku pasujących słów z rzędu.",
      "Po przerwie w mówieniu tekst czeka w miejscu, zamiast uciekać."}},
    {72,
     "3.8",
     {"Tekst na prompterze przewijasz kółkiem myszy.",
      "Po ręcznym przewinięciu śledzenie głosu rusza od nowego miejsca.",
      "Przewijanie kółkiem działa na każdym ekranie promptera."}},
    {71, "3.7.3", {"Kadry 9:16 i 1:1 widać w podglądzie dokładnie tak, jak się nagrywają."}},
    {69,
     "3.7.1",
     {"Tekstor pokazuje częstotliwość próbkowania mikrofonu.",
      "Ostrzeżenie, gdy mikrofon pracuje w trybie rozmowy i nagrywa gorszy dźwięk.",
      "Kreator pierwszego startu podpowiada, jak temu zaradzić."}},
    {68,
     "3.7",
     {"Nowy kreator pierwszego startu prowadzi przez cztery kroki: kamera, mikrofon, format i prompter.",
      "W kreatorze od razu widać obraz z kamery i poziom dźwięku.",
      "Kreator można pominąć i wrócić do niego z menu.",
      "Wybory z kreatora zostają jako ustawienia."}},
    {67,
     "3.6.1",
     {"Pasek pod kamerą znów pokazuje się na właściwym ekranie.",
      "Adres promptera w przeglądarce odświeża się po zmianie sieci.",
      "Błędy serwera promptera na telefon są widoczne w ustawieniach.",
      "Długie skrypty trafiają na telefon w kawałkach, więc docierają w całości.",
      "Linia stanu mówi, gdzie naprawdę idzie tekst promptera."}},
    {65,
     "3.6",
     {"Nagranie przetrwa awarię: plik da się otworzyć, nawet gdy program nagle się zamknie.",
      "Poprawione kolory w podglądzie i w nagraniu.",
      "Przycisk REC lepiej widać i pokazuje czas nagrania.",
      "Usuwanie skryptu pyta o potwierdzenie.",
      "Szukanie kamer jest szybsze i nie zawiesza okna.",
      "Przepis filtra filmowego dopracowany.",
      "Kadrowanie do formatu nie ucina już brzegu obrazu.",
      "Aktualizacja zostawia starą wersję, dopóki nowa nie stoi na miejscu.",
      "Poprawione podpisy przycisków i pól.",
      "Znaczniki dubli zapisują się obok nagrania.",
      "Mniej zużycia procesora w czasie podglądu.",
      "Napisy do nagrania lepiej trafiają w czas.",
      "Drobne poprawki w notatniku."}},
    {64,
     "3.5",
     {"Nagrywanie w formatach 16:9, 1:1 i 9:16.",
      "W kadrach 1:1 i 9:16 obraz idzie za twarzą.",
      "Format wybierasz na prompterze, obok kamery.",
      "Nowy filtr filmowy z przepisem na miękkie kolory."}},
    {62,
     "3.4.5",
     {"Tekstor jest podpisany, więc każdą aktualizację da się sprawdzić przed instalacją.",
      "Po aktualizacji Tekstor nie pyta już ponownie o dostęp do kamery i mikrofonu."}},
    {61, "3.4.4", {"Nazwy plików nagrań biorą tytuł nadany skryptowi także po jego utworzeniu."}},
    {60,
     "3.4.3",
     {"Dźwięk jest opóźniony o 140 ms względem obrazu, więc usta zgadzają się z głosem.",
      "Suwak synchronizacji obrazu i dźwięku od 0 do 300 ms."}},
    {57,
     "3.4",
     {"Nowość: pasek z tekstem tuż pod kamerą.",
      "Patrzysz prawie w obiektyw, a tekst przewija się w pasku.",
      "Pasek włączasz w ustawieniach promptera."}},
    {56,
     "3.3.1",
     {"Nagranie zawsze w formacie 16:9.",
      "Kamerę można zmienić w trakcie pracy, bez ponownego uruchamiania.",
      "Bez osobnego ekranu promptera obraz z kamery stoi za tekstem."}},
    {55,
     "3.3",
     {"Strojenie obrazu: jasność, kontrast, nasycenie i ciepło barw.",
      "Automatyczne strojenie jednym przyciskiem.",
      "Przycisk przywraca ustawienia domyślne.",
      "Ustawienia obrazu zostają zapamiętane."}},
    {54,
     "3.2",
     {"To okienko: po każdej aktualizacji zobaczysz, co się zmieniło.",
      "Mikrofon pracuje stabilnie i nie gubi się po uśpieniu komputera.",
      "Wszystkie zgody (mikrofon, mowa, kamera) Tekstor prosi o nie od razu przy starcie.",
      "Mikrofon wybierasz na ekranie promptera.",
      "Ostrzeżenie, gdy mikrofon milczy."}},
};
} // namespace

// The reference stays valid for the rest of the program. The first call pays for the conversion,
// later ones only return the finished list.
const QList<Entry>& entries()
{
    // C++ runs the initializer of a local static once and makes other threads that arrive
    // meanwhile wait for it. Building the list in a lambda that is called on the spot lets it be
    // filled by a loop and still be const afterwards, which is what allows reading it without a
    // lock.
    static const QList<Entry> table = [] {
        QList<Entry> list;
        // Rows are taken in table order, so index 0 of the list is the first row; latest() depends
        // on that.
        for (const Row& row : kRows) {
            Entry e;
            e.build = row.build;
            e.version = QString::fromUtf8(row.version);
            // The points hold Polish letters of two bytes each in UTF-8; read as Latin-1, "ż"
            // would turn into two wrong characters.
            for (const char* point : row.points)
                e.points << QString::fromUtf8(point);
            list << e;
        }
        return list;
    }();
    return table;
}

// TEKSTOR_BUILD has to be defined with its quotes, as QStringLiteral takes a string literal only.
// If its text is no number the result is 0, and newSince(0) then returns the whole table, since
// the builds in it are all positive.
qint64 currentBuild() { return buildNumber(QStringLiteral(TEKSTOR_BUILD)); }

// "96" and "+96" give 96 and "-5" gives -5, while "96 ", "3.24" and an empty text give 0. The text
// "0" gives 0 as well, so a caller cannot tell it from a failure.
qint64 buildNumber(QStringView text)
{
    // A named copy, because `first` and `last` point into its bytes and it must outlive the
    // parsing.
    const QByteArray latin = text.toLatin1();
    const char* first = latin.constData();
    const char* last = first + latin.size();
    // from_chars takes a "-" but no "+"; a "+" may only stand before a digit.
    if (first != last && *first == '+') {
        // The sign is skipped by hand. Without the test for "-" after it, "+-5" would be read as
        // -5; a lone "+" has nothing left to parse and gives 0.
        ++first;
        if (first == last || *first == '-')
            return 0;
    }
    qint64 value = 0;
    // from_chars ignores the locale, skips no blanks and throws nothing. It reports where it
    // stopped, and the check below needs that.
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // For "96b" there is no error, but parsing stops before the "b", so `end` differs from `last`
    // and the text is refused. 9223372036854775808, one more than 64 bits can hold, comes back as
    // an out-of-range error and also gives 0.
    if (error != std::errc() || end != last || first == last)
        return 0;
    // toLatin1 turns characters outside Latin-1 into "?", which from_chars refuses.
    return value;
}

// Meant for a build seen earlier: that release itself is left out. newSince(94) gives 96 and 95,
// newSince(93) gives 96, 95 and 94 although no row has build 93, and newSince(96) gives an empty
// list.
QList<Entry> newSince(qint64 build)
{
    QList<Entry> list;
    // Looks at the whole table instead of stopping at the first older build, so which releases are
    // chosen does not depend on the row order; only the order of the result does.
    for (const Entry& e : entries()) {
        if (e.build > build)
            list << e;
    }
    return list;
}

// mid() stops at the end of the list by itself, so a count that is too large is harmless. A
// negative one has to be raised to 0 first, because mid() reads a length of -1 as "up to the end"
// and latest(-1) would return the whole table.
QList<Entry> latest(int count) { return entries().mid(0, std::max(count, 0)); }

} // namespace Changelog
