// Script-adapted decoding costs: the time to build the search for a 5,000-word script (reading
// the script, the window's pronunciations and bigram model, and switching the decoder to it),
// and the decoder's real-time factor (CPU time over audio time) on Polish speech from espeak-ng
// following the script with Debian's English acoustic model.
#include "Speech/ScriptFollowing.h"
#include "Speech/ScriptSearch.h"
#include "Speech/SphinxDecoder.h"
#include "Speech/SphinxModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Serves three purposes: the text to be spoken, the script followed in the first real-time test,
// and a source of words for longScript.
const char* const kScript
    = "Dzień dobry, nazywam się Anna i dzisiaj opowiem wam o moim mieście. Mieszkam w Krakowie od dziesięciu "
      "lat. Każdego ranka chodzę na spacer nad Wisłą, gdzie rzeka płynie spokojnie pod starym mostem. Lubię "
      "patrzeć na ptaki, które siadają na wodzie. Potem idę do małej kawiarni na rogu ulicy, zamawiam kawę z "
      "mlekiem i czytam gazetę. W południe wracam do pracy w bibliotece. Wieczorem spotykam się z przyjaciółmi "
      "i rozmawiamy o książkach, filmach i podróżach. To jest moje zwyczajne, szczęśliwe życie.";

// A long script of varied sentences from a few hundred words, the same on every run.
QString longScript(int words)
{
    // Commas and full stops are removed so that the entries are bare words. Repeated words stay in
    // the list and are therefore drawn more often.
    const QStringList vocabulary
        = QString::fromUtf8(kScript).toLower().remove(',').remove('.').split(' ') + ScriptSearch::commonWords();
    QStringList out;
    quint32 seed = 7;
    for (int i = 0; i < words; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short period, so the lowest eight are
        // dropped before the remainder picks an index within the list.
        QString w = vocabulary[int((seed >> 8) % quint32(vocabulary.size()))];
        // Puts a full stop after words 11, 22, 33 and so on. With 5000 words that makes 454
        // sentences of 11 words and a last one of 6 without a stop.
        if (i % 11 == 10)
            w += '.';
        out << w;
    }
    return out.join(' ');
}

// std::clock counts processor time of the whole process, so time spent waiting is left out and
// work on other threads is included.
double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Speaks the text into a WAV file with one tool and turns it into headerless samples with another.
// An empty result tells the caller that no sound could be read.
std::vector<int16_t> polishSpeech(const QString& text, int wpm, const QString& folder)
{
    const QString wav = folder + "/s.wav";
    const QString raw = folder + "/s.raw";
    QProcess tts;
    tts.start("espeak-ng", {"-v", "pl", "-s", QString::number(wpm), "-w", wav, text});
    tts.waitForFinished(60000);
    QProcess sox;
    // The output has to be 16 kHz mono with 16-bit samples, because decode and main divide sample
    // counts by 16,000 and the bytes are copied straight into int16_t.
    sox.start("sox", {"-R", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw});
    sox.waitForFinished(60000);
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    // Two bytes make one sample; an odd byte at the end would be dropped by the division.
    std::vector<int16_t> out(size_t(b.size()) / 2);
    std::memcpy(out.data(), b.constData(), out.size() * 2);
    return out;
}

// Decodes in short utterances as the recognisers do; returns CPU seconds spent.
double decode(SphinxDecoder& d, const std::vector<int16_t>& pcm, QString* text)
{
    double cpu = 0;
    // The work runs on the decoder's own queue, and sync waits for it, so the locals captured by
    // reference stay alive and cpu is set before the return.
    d.queue().sync([&] {
        const double t0 = cpuSeconds();
        QStringList words;
        d.startUtterance();
        bool heard = false;
        double speech = 0;
        // 1600 samples are 0.1 s at 16 kHz; the last block may be shorter.
        for (size_t at = 0; at < pcm.size(); at += 1600) {
            const int n = int(std::min<size_t>(1600, pcm.size() - at));
            d.process(pcm.data() + at, n);
            const bool inSpeech = d.inSpeech();
            speech += inSpeech ? n / 16000.0 : 0;
            // An utterance ends at the first silent block after speech, or once its speech reaches
            // the limit. Silence before any speech does not end it, as heard is still false then.
            if ((heard && !inSpeech) || speech >= SphinxDecoder::kMaxUtteranceSpeechSeconds) {
                words << d.endUtterance(0).text;
                d.startUtterance();
                heard = false;
                speech = 0;
                // Skips the update of heard and the partial look, so the new utterance starts with
                // nothing carried over from the block that closed the old one.
                continue;
            }
            heard = heard || inSpeech;
            d.hypothesis(0); // a partial look every 0.1 s, as the recognisers take one
        }
        // An utterance is always open when the loop ends, so it is closed here; otherwise its
        // words would be missing from the text.
        words << d.endUtterance(0).text;
        cpu = cpuSeconds() - t0;
        *text = words.join(' ').simplified();
    });
    return cpu;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const SphinxModel model = SphinxModel::inFolder(SphinxModel::defaultFolder());
    if (!model.usable()) {
        std::printf("no speech model in %s\n", qPrintable(SphinxModel::defaultFolder()));
        return 1;
    }

    // Building the search for a 5,000-word script.
    const QString big = longScript(5000);
    QElapsedTimer t;
    t.start();
    const ScriptSearch search(big);
    const double readMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const auto window = search.window(2500);
    const double windowMs = t.nsecsElapsed() / 1e6;
    // Nothing before and up to 100,000 words after the position is more than the 5000-word script
    // holds, so a window at 0 covers it from end to end.
    ScriptSearch::Options whole;
    whole.wordsBefore = 0;
    whole.wordsAfter = 100000;
    const ScriptSearch wholeSearch(big, whole);
    // Restarted after the constructor, so that the figure covers building the model and not
    // reading the script a second time.
    t.restart();
    const auto all = wholeSearch.window(0);
    const double wholeMs = t.nsecsElapsed() / 1e6;

    SphinxDecoder general;
    SphinxDecoder decoder;
    double fullLoadMs = 0, loadMs = 0, adaptMs = 0, moveMs = 0;
    // The timer is started inside the queued work, so waiting for the queue is not counted.
    general.queue().sync([&] {
        QElapsedTimer l;
        l.start();
        general.load(model, nullptr);
        fullLoadMs = l.nsecsElapsed() / 1e6;
    });
    decoder.queue().sync([&] {
        QElapsedTimer l;
        l.start();
        decoder.load(model, nullptr, true);
        loadMs = l.nsecsElapsed() / 1e6;
        l.restart();
        // The decoder must be loaded before it can be adapted. This first call brings in the
        // script; the next one, on the same decoder and script, moves from position 2500 to 4000
        // to show the cost of a move.
        decoder.adapt(SphinxContext{big, {}, 2500}, true, ScriptFollowing::adapter());
        adaptMs = l.nsecsElapsed() / 1e6;
        l.restart();
        decoder.adapt(SphinxContext{big, {}, 4000}, true, ScriptFollowing::adapter());
        moveMs = l.nsecsElapsed() / 1e6;
    });
    std::printf("5000-word script: %lld tokens\n", (long long)search.tokens().size());
    std::printf("  read into tokens and sentences      %8.1f ms\n", readMs);
    std::printf("  window of %d tokens (g2p + bigrams) %8.1f ms (%lld pronunciations, %lld bytes ARPA)\n",
                window.to - window.from, windowMs, (long long)window.pronunciations.size(),
                (long long)window.arpa.size());
    std::printf("  whole script as one model           %8.1f ms (for comparison)\n", wholeMs);
    std::printf("  decoder load with the model's dictionary and general model %8.1f ms (\"dictionary\")\n", fullLoadMs);
    std::printf("  decoder load of the acoustic model alone (once)   %8.1f ms (\"pl-g2p\")\n", loadMs);
    std::printf("  first switch to the script's search %8.1f ms (words added, model read, search built)\n", adaptMs);
    std::printf("  window moved to another place       %8.1f ms\n", moveMs);

    // Real-time factor on Polish speech.
    QTemporaryDir dir;
    for (int wpm : {140, 190}) {
        const auto pcm = polishSpeech(QString::fromUtf8(kScript), wpm, dir.path());
        if (pcm.empty()) {
            std::printf("espeak-ng or sox missing: no real-time factor\n");
            // Missing speech tools are not treated as a failure, since the building times have
            // already been printed.
            return 0;
        }
        const double audio = double(pcm.size()) / 16000;
        // A new decoder for each speaking rate keeps one test from influencing the next. Loading
        // and adapting fall outside the figure, as decode measures its own CPU time.
        SphinxDecoder d;
        d.queue().sync([&] {
            d.load(model, nullptr, true);
            d.adapt(SphinxContext{QString::fromUtf8(kScript), {}, 0}, true, ScriptFollowing::adapter());
        });
        QString text;
        const double cpu = decode(d, pcm, &text);
        // The factor is CPU seconds over seconds of sound: 3 s of work for 30 s of speech gives
        // 0.1, and a value below 1 means decoding keeps up.
        std::printf(
            "espeak-ng %d wpm, %.1f s of audio, 80-word script: CPU %.2f s, real-time factor %.3f, %lld words kept\n",
            wpm, audio, cpu, cpu / audio, (long long)text.split(' ', Qt::SkipEmptyParts).size());
        // The same speech against the 5,000-word script's window: the cost of a bigger search.
        SphinxDecoder w;
        w.queue().sync([&] {
            w.load(model, nullptr, true);
            w.adapt(SphinxContext{big, {}, 2500}, true, ScriptFollowing::adapter());
        });
        // The speech does not come from this script, so just the cost is reported; the text
        // replaced here is not printed.
        const double cpu2 = decode(w, pcm, &text);
        std::printf("  same audio, 400-token window of the 5000-word script: real-time factor %.3f\n", cpu2 / audio);
    }
    return 0;
}
