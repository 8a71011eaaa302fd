// ScriptMatcher costs: rebuilding a long script, and one update (it runs on every recognition
// result, so it must not grow with the script).
#include "Base/SyncLog.h"
#include "Script/ScriptMatcher.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A floating-point duration keeps the fractions of a microsecond, which whole microseconds would
// cut off.
double micros(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// A Polish-looking script: common words, a few numbers and stage directions, line breaks.
QString makeScript(int words, std::mt19937& rng)
{
    const QStringList vocab
        = QString::fromUtf8("dzień dobry dzisiaj opowiem wam o tym jak nagrywać filmy przed kamerą bez stresu "
                            "najważniejsze jest światło dźwięk i spokojny oddech pamiętajcie że widz słyszy każde "
                            "zawahanie ale wybacza je szybciej niż myślicie kiedy mówicie naturalnie swoim głosem "
                            "teleprompter pomaga utrzymać kontakt wzrokowy z obiektywem więc tekst płynie razem z wami "
                            "łódź żółw gęś źdźbło część początek koniec następny rozdział przykład historia")
              .split(QLatin1Char(' '));
    // Both ends of the range are included, hence the size less one.
    std::uniform_int_distribution<int> pick(0, int(vocab.size()) - 1);
    std::uniform_int_distribution<int> roll(0, 99);
    QString out;
    for (int i = 0; i < words; ++i) {
        // One roll decides the extras. 0 puts a stage direction in front of an ordinary word, 1
        // gives a number in place of the word, and 0 and 2 to 9 add a comma. Each round therefore
        // adds exactly one word or number, with or without a direction.
        const int r = roll(rng);
        if (r == 0)
            out += QStringLiteral("[pauza] ");
        if (r == 1)
            out += QString::number(1900 + pick(rng)) + QLatin1Char(' ');
        else
            out += vocab[pick(rng)] + (r < 10 ? QStringLiteral(", ") : QStringLiteral(" "));
        if (i % 12 == 11)
            out += QLatin1Char('\n');
    }
    return out;
}

struct Stats {
    double mean, median, p99, max;
};

// The values are taken by copy because they get sorted, and there must be at least one. With 10
// values the median is v[5], the upper of the two middle ones; with 20,000 the p99 is v[19800].
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {sum / double(v.size()), v[v.size() / 2], v[size_t(double(v.size()) * 0.99)], v.back()};
}

} // namespace

// Each script size goes through the same steps on one matcher: rebuilds, then matching updates,
// then misses. Update times that stay level across the three sizes show that an update does not
// depend on the length of the script.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Set before the application and the matchers exist, so that code asking for the state
    // directory gets the temporary one, which is removed at the end.
    setenv("XDG_STATE_HOME", dir.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    // A fixed seed repeats the same scripts and positions from run to run with the same standard
    // library. All cases draw from this one generator, so adding or reordering cases changes the
    // input of those after it.
    std::mt19937 rng(42);

    for (int words : {1000, 10000, 100000}) {
        const QString script = makeScript(words, rng);
        ScriptMatcher m;
        std::vector<double> rebuilds;
        for (int i = 0; i < (words > 10000 ? 3 : 10); ++i) {
            const auto t0 = Clock::now();
            m.rebuild(script);
            rebuilds.push_back(micros(t0, Clock::now()));
        }
        // The log is flushed between the measured series, outside the timed calls.
        SyncLog::flush();
        const Stats r = stats(rebuilds);
        std::printf("rebuild, %6d-word script (%lld tokens, %d chars): median %.2f ms, mean %.2f ms\n", words,
                    qlonglong(m.tokens().size()), m.totalChars(), r.median / 1000.0, r.mean / 1000.0);

        // Tails taken from the script just ahead of the cursor, as a reader produces them.
        const QStringList& tokens = m.tokens();
        // The margin of 20 tokens at both ends keeps the tail below inside the script.
        std::uniform_int_distribution<int> at(20, int(tokens.size()) - 20);
        std::vector<double> hits, misses;
        constexpr int kCalls = 20000;
        for (int i = 0; i < kCalls; ++i) {
            const int c = at(rng);
            // Every round starts from a position of its own, since the update before may have
            // moved the matcher.
            m.ustawNaTokenie(c);
            // For c = 100 the tail is tokens 98 to 103: two before the position and four from it
            // on. It is built before the clock starts.
            const QString tail = QStringList(tokens.mid(c - 2, 6)).join(QLatin1Char(' '));
            const auto t0 = Clock::now();
            m.update(tail);
            hits.push_back(micros(t0, Clock::now()));
        }
        // Misses with the wider recovery search every time (the worst case).
        for (int i = 0; i < kCalls; ++i) {
            m.ustawNaTokenie(at(rng));
            // Set again in every round, because an update may change the streak and the next call
            // would then not be the worst case.
            m.missStreak = 10;
            // The number makes each tail different from the one before.
            const QString tail = QStringLiteral("xyzzy plugh qwerty asdfgh zxcvbn %1").arg(i);
            const auto t0 = Clock::now();
            m.update(tail);
            misses.push_back(micros(t0, Clock::now()));
        }
        SyncLog::flush();
        const Stats h = stats(hits), x = stats(misses);
        std::printf(
            "  update, 6-word tail that matches:       median %.2f us, mean %.2f us, p99 %.2f us, max %.1f us\n",
            h.median, h.mean, h.p99, h.max);
        std::printf(
            "  update, miss with the recovery search:  median %.2f us, mean %.2f us, p99 %.2f us, max %.1f us\n",
            x.median, x.mean, x.p99, x.max);
    }

    // A long recognition run: the whole text of the run comes with every result.
    {
        const QString script = makeScript(10000, rng);
        ScriptMatcher m;
        m.rebuild(script);
        const QStringList& tokens = m.tokens();
        for (int runWords : {50, 500, 5000}) {
            std::vector<double> v;
            for (int i = 0; i < 5000; ++i) {
                // Positions run from 5000 to 6999 so that even the longest run fits before them:
                // with 5,000 words and c = 5000 it covers tokens 4 to 5003.
                const int c = 5000 + i % 2000;
                m.ustawNaTokenie(c);
                // Each text ends at token c + 3 whatever its length, so only the amount of text
                // before the position differs between the three cases. Joining it is not timed.
                const QString text = QStringList(tokens.mid(c + 4 - runWords, runWords)).join(QLatin1Char(' '));
                const auto t0 = Clock::now();
                m.update(text);
                v.push_back(micros(t0, Clock::now()));
            }
            SyncLog::flush();
            const Stats s = stats(v);
            std::printf("update with a %4d-word recognised text, 10000-word script: median %.2f us, p99 %.2f us\n",
                        runWords, s.median, s.p99);
        }
    }
    return 0;
}
