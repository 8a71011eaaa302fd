// How well the voice follows a Polish reader.
//
// The grid: recordings of two Polish texts (prose, and a presenter's text with digits, inflected
// numbers read aloud and stage directions the reader does not say) replayed through the real
// program, "tekstor --replay FILE", on both recogniser generations: espeak-ng at 110 … 200 words
// per minute, white and pink noise at 20 and 15 dB SNR, reverb, a repeated sentence, an improvised
// sentence, a 5-s pause, unrelated speech, and both texts read one after the other (over three
// minutes). For each it prints the share of the script reached, the worst stretch of script
// tokens the matcher never matched, and the program's CPU time per second of audio.
//
// The live lag: a private PulseAudio server with a virtual microphone, the speech played into it
// at real time, the engine's voice session started directly; the lag runs from a word's end in
// the audio (the decoder's own word times from a pass over the same file) to the matcher's cursor
// reaching that word. Median and p95.
//
//   bench_following [--only REGEX] [--jobs N (1-4)] [--audio DIR] [--program TEKSTOR] [--older | --newer]
//                   [--no-grid] [--no-lag]
//
// The recordings are made once into DIR (default /tmp/tekstor-following) and reused, so runs
// before and after a change hear the same audio; each run's log is kept in DIR/logs, the live
// sessions' as live-older.log and live-newer.log.
#include "Audio/PulseAudioBackend.h"
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Platform/PulseTestServer.h"
#include "Script/ScriptDoc.h"
#include "Script/ScriptMatcher.h"
#include "Speech/ScriptFollowing.h"
#include "Speech/ScriptSearch.h"
#include "Speech/SphinxAnalyzer.h"
#include "Speech/SphinxDecoder.h"
#include "Speech/SphinxDecoderPool.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <pocketsphinx.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 22050; // espeak-ng's own rate

QString readText(const QString& name)
{
    QFile f(QStringLiteral(TEKSTOR_TEST_DATA "/speech/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

using Samples = std::vector<float>;

Samples espeak(const QString& text, int wpm, const QString& folder)
{
    const QString wav = folder + QStringLiteral("/espeak.wav");
    if (!SynthSpeech::run(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), QStringLiteral("pl"), QStringLiteral("-s"), QString::number(wpm),
                           QStringLiteral("-w"), wav, text}))
        return {};
    return SynthSpeech::samplesOf(wav, kRate);
}

Samples silence(double seconds) { return Samples(size_t(seconds * kRate), 0.0f); }

void append(Samples& a, const Samples& b) { a.insert(a.end(), b.begin(), b.end()); }

// Half a second before the reader starts and a second after, and a faint noise floor throughout:
// a microphone never hears the digital silence a synthesiser writes.
Samples inRoom(Samples speech)
{
    Samples out = silence(0.5);
    append(out, speech);
    append(out, silence(1.0));
    quint32 seed = 12345;
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x += (float(seed >> 8) / float(1 << 24) - 0.5f) * 2e-4f;
    }
    return out;
}

double power(const Samples& s)
{
    double sum = 0;
    for (float x : s)
        sum += double(x) * x;
    return s.empty() ? 0 : sum / double(s.size());
}

// Noise from sox ("whitenoise" or "pinknoise") mixed in at `snr` dB below the speech's power.
Samples withNoise(const Samples& speech, const QString& kind, double snr, const QString& folder)
{
    const QString wav = folder + QStringLiteral("/noise.wav");
    const double seconds = double(speech.size()) / kRate + 0.1;
    if (!SynthSpeech::run(QStringLiteral("sox"),
                          {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                           QStringLiteral("synth"), QString::number(seconds, 'f', 2), kind}))
        return {};
    const Samples noise = SynthSpeech::samplesOf(wav, kRate);
    if (noise.size() < speech.size())
        return {};
    const double gain = std::sqrt(power(speech) / (power(noise) * std::pow(10.0, snr / 10.0)));
    Samples out(speech.size());
    float peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = speech[i] + float(gain) * noise[i];
        peak = std::max(peak, std::abs(out[i]));
    }
    if (peak > 0.99f) {
        for (float& x : out)
            x *= 0.99f / peak;
    }
    return out;
}

bool writeWav(const QString& path, const Samples& s)
{
    return WavFile::write(path, kRate, 1, int64_t(s.size()), [&](int64_t i, int) { return double(s[size_t(i)]); });
}

Samples reverb(const Samples& s, const QString& folder)
{
    const QString dry = folder + QStringLiteral("/dry.wav");
    const QString wet = folder + QStringLiteral("/wet.wav");
    if (!writeWav(dry, s)
        || !SynthSpeech::run(QStringLiteral("sox"), {dry, wet, QStringLiteral("reverb"), QStringLiteral("50"),
                                                     QStringLiteral("50"), QStringLiteral("100")}))
        return {};
    return SynthSpeech::samplesOf(wet, kRate);
}

struct Texts {
    QString prose = readText(QStringLiteral("proza.txt"));
    QString presenter = readText(QStringLiteral("prezenter.txt"));
    QString presenterSpoken = readText(QStringLiteral("prezenter-mowa.txt"));
    QString unrelated = readText(QStringLiteral("obcy.txt"));
    bool ok() const { return !prose.isEmpty() && !presenter.isEmpty() && !presenterSpoken.isEmpty() && !unrelated.isEmpty(); }
};

QStringList paragraphs(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")), Qt::SkipEmptyParts);
}

struct Condition {
    QString name;
    QString script;
    std::function<Samples(const QString& folder)> make;
    bool unrelated = false;
};

QList<Condition> conditions(const Texts& t)
{
    QList<Condition> out;
    for (int wpm = 110; wpm <= 200; wpm += 10) {
        out.append({QStringLiteral("proza %1").arg(wpm), t.prose,
                    [&t, wpm](const QString& f) { return inRoom(espeak(t.prose, wpm, f)); }});
    }
    for (int wpm = 110; wpm <= 200; wpm += 10) {
        out.append({QStringLiteral("prezenter %1").arg(wpm), t.presenter,
                    [&t, wpm](const QString& f) { return inRoom(espeak(t.presenterSpoken, wpm, f)); }});
    }
    for (const auto& [label, text, spoken] : {std::tuple{QStringLiteral("proza"), t.prose, t.prose},
                                              std::tuple{QStringLiteral("prezenter"), t.presenter, t.presenterSpoken}}) {
        for (const auto& [kind, noise] : {std::pair{QStringLiteral("biały"), QStringLiteral("whitenoise")},
                                          std::pair{QStringLiteral("różowy"), QStringLiteral("pinknoise")}}) {
            for (int snr : {20, 15}) {
                out.append({QStringLiteral("%1 150 szum %2 %3 dB").arg(label, kind).arg(snr), text,
                            [spoken, noise, snr](const QString& f) {
                                return withNoise(inRoom(espeak(spoken, 150, f)), noise, snr, f);
                            }});
            }
        }
        out.append({label + QStringLiteral(" 150 pogłos"), text,
                    [spoken](const QString& f) { return reverb(inRoom(espeak(spoken, 150, f)), f); }});
    }
    // The reader's own ways: a sentence said twice, a sentence of their own, a long pause.
    const QStringList para = paragraphs(t.prose);
    out.append({QStringLiteral("proza 150 powtórzone zdanie"), t.prose, [&t](const QString& f) {
                    QString spoken = t.prose;
                    const QString again = QStringLiteral("Dzieci z sąsiedztwa przychodziły do niej po szkole, bo "
                                                         "zawsze miała dla nich kromkę chleba z masłem i opowieść o "
                                                         "dawnych czasach.");
                    spoken.replace(again, again + u' ' + again);
                    return inRoom(espeak(spoken, 150, f));
                }});
    out.append({QStringLiteral("proza 150 wtrącone zdanie"), t.prose, [para](const QString& f) {
                    QStringList p = para;
                    p.insert(2, QStringLiteral("Muszę tu dodać od siebie, że sam kiedyś próbowałem trzymać ule na "
                                               "balkonie, ale sąsiedzi szybko mi to wybili z głowy."));
                    return inRoom(espeak(p.join(QStringLiteral("\n\n")), 150, f));
                }});
    out.append({QStringLiteral("proza 150 pauza 5 s"), t.prose, [para](const QString& f) {
                    Samples s = espeak(para.mid(0, 2).join(QStringLiteral("\n\n")), 150, f);
                    append(s, silence(5.0));
                    append(s, espeak(para.mid(2).join(QStringLiteral("\n\n")), 150, f));
                    return inRoom(s);
                }});
    out.append({QStringLiteral("obcy tekst 150"), t.prose,
                [&t](const QString& f) { return inRoom(espeak(t.unrelated, 150, f)); }, true});
    out.append({QStringLiteral("oba teksty 170 (długi)"), t.prose + QStringLiteral("\n\n") + t.presenter,
                [&t](const QString& f) {
                    return inRoom(espeak(t.prose + QStringLiteral("\n\n") + t.presenterSpoken, 170, f));
                }});
    return out;
}

QString fileNameOf(const QString& condition)
{
    QString n = condition;
    n.replace(QRegularExpression(QStringLiteral("[^\\w]+")), QStringLiteral("-"));
    return n + QStringLiteral(".wav");
}

double secondsOf(const QString& wav)
{
    QFile f(wav);
    return f.exists() ? double(f.size() - 44) / 2.0 / kRate : 0;
}

// Runs the event loop for `ms` milliseconds, or until `done` holds.
void spin(qint64 ms, const std::function<bool()>& done = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// ---- one replay in the real program ----

// The program to replay with: the one built beside this benchmark, or another build of it.
QString& program()
{
    static QString p = QStringLiteral(TEKSTOR_BINARY);
    return p;
}

struct Outcome {
    bool done = false;
    double progress = 0;
    int worstFrom = 0; // the longest run of script tokens never matched, [from, to)
    int worstTo = 0;
    int finalCursor = 0;
    double cpuPerAudioSecond = 0;
};

QProcessEnvironment privateEnvironment(const QString& base)
{
    const QString runtime = base + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), base);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), base + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No sound server: the replay needs none, and none may be spawned.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + base + QStringLiteral("/run/no-pulse"));
    return env;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QString stat = QString::fromLatin1(f.readAll());
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The tokens the matcher matched, from its MOVE and RECOVER lines: each line's tail, aligned
// diagonally to end at the new cursor, marks the tokens whose words it matched.
void scoreLog(const QString& log, const QString& script, Outcome& out)
{
    ScriptMatcher m;
    m.rebuild(script);
    const QStringList& tokens = m.tokens();
    const int n = int(tokens.size());
    std::vector<bool> matched(size_t(n), false);
    static const QRegularExpression move(
        QStringLiteral("(?:MOVE|RECOVER jump) (\\d+)->(\\d+) score=[0-9.]+ tail='([^']*)'"));
    int cursor = 0;
    for (auto it = move.globalMatch(log); it.hasNext();) {
        const auto mm = it.next();
        cursor = mm.captured(2).toInt();
        const QStringList tail = mm.captured(3).split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < tail.size(); ++i) {
            const int p = cursor - int(i);
            if (p >= 0 && p < n && ScriptMatcher::wordsMatch(tail[tail.size() - 1 - i], tokens[p]))
                matched[size_t(p)] = true;
        }
    }
    out.finalCursor = cursor;
    int runFrom = 0;
    for (int k = 0; k <= n; ++k) {
        if (k < n && !matched[size_t(k)])
            continue;
        if (k - runFrom > out.worstTo - out.worstFrom) {
            out.worstFrom = runFrom;
            out.worstTo = k;
        }
        runFrom = k + 1;
    }
    static const QRegularExpression done(QStringLiteral("REPLAY-DONE progress=([0-9.]+)"));
    const auto d = done.match(log);
    out.done = d.hasMatch();
    out.progress = d.captured(1).toDouble();
}

class ReplayRun {
public:
    ReplayRun(const Condition& c, const QString& wav, bool legacy, const QString& logs)
        : condition_(c)
        , wav_(wav)
        , legacy_(legacy)
        , logs_(logs)
    {
    }

    bool start()
    {
        const QString base = dir_.path();
        QJsonObject settings{{QStringLiteral("forceLegacy"), legacy_}, {QStringLiteral("setupDone"), true}};
        ScriptDoc doc;
        doc.id = QUuid::createUuid();
        doc.title = condition_.name;
        doc.body = condition_.script;
        doc.updated = ScriptDoc::nowSeconds();
        if (!writeFile(base + QStringLiteral("/config/Tekstor/settings.json"), QJsonDocument(settings).toJson())
            || !writeFile(base + QStringLiteral("/data/Tekstor/scripts.json"),
                          QJsonDocument(QJsonArray{doc.toJson()}).toJson()))
            return false;
        process_.setProcessEnvironment(privateEnvironment(base));
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program(), {QStringLiteral("--replay"), wav_});
        timer_.start();
        // Half the audio's length at the replay's pace, its tail, the launch; then plenty more.
        deadlineMs_ = qint64((secondsOf(wav_) / 2 + 120) * 1000);
        capMs_ = deadlineMs_ + 900000;
        return process_.waitForStarted(10000);
    }

    // True once the run is over (done, failed or out of time).
    bool poll()
    {
        if (over_)
            return true;
        const QString log = logText();
        const bool done = log.contains(QStringLiteral("REPLAY-DONE"));
        // On a busy machine the program falls behind the replay's pace: it is given time while
        // its log still grows.
        if (log.size() != lastLogSize_) {
            lastLogSize_ = log.size();
            deadlineMs_ = std::min(std::max(deadlineMs_, timer_.elapsed() + 60000), capMs_);
        }
        if (done || process_.state() == QProcess::NotRunning || timer_.elapsed() > deadlineMs_) {
            if (done)
                outcome_.cpuPerAudioSecond = cpuSeconds(process_.processId()) / secondsOf(wav_);
            scoreLog(log, condition_.script, outcome_);
            writeFile(logs_ + u'/' + fileNameOf(condition_.name).chopped(4) + (legacy_ ? "-older" : "-newer")
                          + QStringLiteral(".log"),
                      log.toUtf8());
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
            over_ = true;
        }
        return over_;
    }

    const Outcome& outcome() const { return outcome_; }
    bool legacy() const { return legacy_; }
    const Condition& condition() const { return condition_; }

private:
    QString logText() const
    {
        QFile f(dir_.path() + QStringLiteral("/state/Tekstor/sync.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    Condition condition_;
    QString wav_;
    bool legacy_;
    QString logs_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tekstor-following-XXXXXX")};
    QProcess process_;
    QElapsedTimer timer_;
    qint64 deadlineMs_ = 0;
    qsizetype lastLogSize_ = -1;
    qint64 capMs_ = 0;
    bool over_ = false;
    Outcome outcome_;
};

QString stretch(const Outcome& o)
{
    if (o.worstTo <= o.worstFrom)
        return QStringLiteral("-");
    return QStringLiteral("%1-%2 (%3)").arg(o.worstFrom).arg(o.worstTo - 1).arg(o.worstTo - o.worstFrom);
}

void runGrid(const QList<Condition>& all, const QString& audio, int jobs, const QList<bool>& generations)
{
    const QString logs = audio + QStringLiteral("/logs");
    QDir().mkpath(logs);
    std::vector<std::unique_ptr<ReplayRun>> queue;
    for (const Condition& c : all) {
        for (bool legacy : generations)
            queue.push_back(std::make_unique<ReplayRun>(c, audio + u'/' + fileNameOf(c.name), legacy, logs));
    }
    size_t next = 0;
    std::vector<ReplayRun*> running;
    while (next < queue.size() || !running.empty()) {
        while (int(running.size()) < jobs && next < queue.size()) {
            ReplayRun* r = queue[next++].get();
            if (r->start())
                running.push_back(r);
            else
                std::fprintf(stderr, "could not start %s\n", qPrintable(r->condition().name));
        }
        spin(500);
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->poll()) {
                std::fprintf(stderr, "  %-34s %s progress %.3f\n", qPrintable((*it)->condition().name),
                             (*it)->legacy() ? "older" : "newer", (*it)->outcome().progress);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::printf("\n%-34s %7s", "condition", "audio s");
    for (bool legacy : generations)
        std::printf(" | %-8s %-16s %6s", legacy ? "older" : "newer", "worst gap", "cpu/s");
    std::printf("\n");
    std::map<bool, std::vector<double>> cpu;
    const size_t per = size_t(generations.size());
    for (size_t i = 0; i + per <= queue.size(); i += per) {
        std::printf("%-34s %7.1f", qPrintable(queue[i]->condition().name),
                    secondsOf(audio + u'/' + fileNameOf(queue[i]->condition().name)));
        for (size_t g = 0; g < per; ++g) {
            const ReplayRun& r = *queue[i + g];
            const Outcome& o = r.outcome();
            std::printf(" | %-8s %-16s %6.3f",
                        qPrintable(o.done ? QString::asprintf("%.3f", o.progress) : QStringLiteral("no end")),
                        qPrintable(stretch(o)), o.cpuPerAudioSecond);
            cpu[r.legacy()].push_back(o.cpuPerAudioSecond);
        }
        std::printf("\n");
    }
    for (auto& [legacy, v] : cpu) {
        std::sort(v.begin(), v.end());
        std::printf("real-time factor (%s, whole program): median %.3f, max %.3f\n", legacy ? "older" : "newer",
                    v[v.size() / 2], v.back());
    }
}

// ---- the live lag ----

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double cpuSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// When each script token's word ends in the file: the decoder's own word times, from a pass over
// the whole file with a decoder of its own (the script's model, utterances ended at pauses),
// placed on the script by the matcher. Frame numbers of this decoder run on from one utterance
// to the next, so they are the file's own time.
std::map<int, double> wordEnds(const QString& script, const QString& wav)
{
    const Samples f = SynthSpeech::samplesOf(wav, SphinxDecoder::kSampleRate);
    std::vector<int16_t> pcm(f.size());
    for (size_t i = 0; i < f.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(f[i], -1.0f, 1.0f) * 32767.0f));
    const ScriptSearch search(script);
    const ScriptSearch::Window window = search.window(0);
    QTemporaryDir dir;
    const QString lmPath = dir.path() + QStringLiteral("/script.lm");
    const QString dictPath = dir.path() + QStringLiteral("/script.dict");
    QByteArray dict;
    for (const auto& [word, phones] : window.pronunciations)
        dict += (word + u' ' + phones + u'\n').toUtf8();
    QList<RecognitionSegment> segments;
    if (!writeFile(lmPath, window.arpa) || !writeFile(dictPath, dict))
        return {};
    const SphinxModel model = SphinxModel::fromSettings();
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(lmPath);
    const QByteArray dic = QFile::encodeName(dictPath);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dic.constData(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    if (config)
        cmd_ln_free_r(config);
    if (!ps)
        return {};
    auto collect = [&] {
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            const QString w = SphinxDecoder::spokenWord(ps_seg_word(seg));
            int sf = 0;
            int ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            if (!w.isEmpty())
                segments.append(RecognitionSegment{w, sf / 100.0, (ef - sf + 1) / 100.0});
        }
    };
    ps_start_utt(ps);
    bool heard = false;
    for (size_t at = 0; at < pcm.size(); at += 1600) {
        ps_process_raw(ps, pcm.data() + at, std::min<size_t>(1600, pcm.size() - at), FALSE, FALSE);
        const bool speaking = ps_get_in_speech(ps);
        if (heard && !speaking) {
            ps_end_utt(ps);
            collect();
            ps_start_utt(ps);
        }
        heard = speaking;
    }
    ps_end_utt(ps);
    collect();
    ps_free(ps);
    std::map<int, double> ends;
    ScriptMatcher m;
    m.rebuild(script);
    QString text;
    for (const RecognitionSegment& s : segments) {
        text += u' ' + s.substring;
        const int before = m.cursor;
        m.update(text);
        if (m.cursor > before && !ends.count(m.cursor))
            ends[m.cursor] = s.timestamp + s.duration;
    }
    return ends;
}

// Seconds into the file where the speech first reaches `level` (RMS over 20 ms).
double onset(const QString& wav, double level)
{
    const Samples s = SynthSpeech::samplesOf(wav, kRate);
    const size_t frame = kRate / 50;
    for (size_t at = 0; at + frame <= s.size(); at += frame) {
        double e = 0;
        for (size_t i = at; i < at + frame; ++i)
            e += double(s[i]) * s[i];
        if (std::sqrt(e / double(frame)) >= level)
            return double(at) / kRate;
    }
    return 0;
}

struct Lag {
    double median = NAN;
    double p95 = NAN;
    int words = 0;
    double reached = 0;
    double cpu = 0;
    double rig = NAN; // the test rig's own delay from playing a sound to the engine hearing it
};

Lag liveLag(const QString& script, const QString& wav, bool legacy, Settings& settings)
{
    Lag lag;
    const std::map<int, double> ends = wordEnds(script, wav);
    PulseTestServer server;
    QString why;
    if (!server.start(&why) || !server.pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")})) {
        std::printf("no PulseAudio server: %s\n", qPrintable(why));
        return lag;
    }
    settings.setBool(QStringLiteral("forceLegacy"), legacy);
    PulseAudioBackend audio;
    SphinxRecognizer recognizer;
    SphinxAnalyzer analyzer;
    SpeechSync engine(SpeechSync::Backends{&recognizer, &analyzer, &audio, &Clock::system()});
    engine.setScript(script);
    engine.selectDevice(QStringLiteral("vmic"));
    engine.start();
    spin(60000, [&] { return engine.isRunning(); });
    spin(1000); // a moment of room tone for the tap and the decoder

    QElapsedTimer clock;
    std::map<int, double> reachedAt; // token -> seconds after the playback began
    int best = -1;
    QObject context;
    QObject::connect(&engine, &SpeechSync::progressChanged, &context, [&] {
        const double now = clock.nsecsElapsed() / 1e9;
        for (int k = best + 1; k <= engine.matcher().cursor; ++k)
            reachedAt[k] = now;
        best = std::max(best, engine.matcher().cursor);
    });
    // The playback, the null sink and its monitor take a while of their own to bring the sound to
    // the engine, which a microphone does not: it is measured on the first word's loudness (the
    // engine's level, -36 dBFS and up) and taken off.
    double heardAt = NAN;
    QObject::connect(&engine, &SpeechSync::inputLevelChanged, &context, [&] {
        if (std::isnan(heardAt) && clock.isValid() && engine.inputLevel() >= 0.4)
            heardAt = clock.nsecsElapsed() / 1e9;
    });
    const double cpu0 = cpuSelf();
    QProcess player;
    clock.start();
    server.play(wav, player);
    const double seconds = secondsOf(wav);
    spin(qint64((seconds + 4) * 1000));
    lag.cpu = (cpuSelf() - cpu0) / seconds;
    player.waitForFinished(10000);
    engine.stop();
    lag.rig = heardAt - onset(wav, std::pow(10.0, -36.0 / 20.0));
    const double rig = std::isnan(lag.rig) ? 0.0 : lag.rig;
    std::vector<double> lags;
    for (const auto& [token, end] : ends) {
        if (const auto it = reachedAt.find(token); it != reachedAt.end())
            lags.push_back(it->second - rig - end);
    }
    lag.median = percentile(lags, 0.5);
    lag.p95 = percentile(lags, 0.95);
    lag.words = int(lags.size());
    lag.reached = engine.progress();
    return lag;
}

} // namespace

int main(int argc, char** argv)
{
    QString only;
    int jobs = 4;
    QString audio = QStringLiteral("/tmp/tekstor-following");
    bool grid = true;
    bool lag = true;
    QList<bool> generations{true, false};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QStringLiteral("--only") && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else if (a == QStringLiteral("--jobs") && i + 1 < argc)
            jobs = std::clamp(QString::fromLocal8Bit(argv[++i]).toInt(), 1, 4); // a shared machine
        else if (a == QStringLiteral("--audio") && i + 1 < argc)
            audio = QString::fromLocal8Bit(argv[++i]);
        else if (a == QStringLiteral("--program") && i + 1 < argc)
            program() = QString::fromLocal8Bit(argv[++i]);
        else if (a == QStringLiteral("--older"))
            generations = {true};
        else if (a == QStringLiteral("--newer"))
            generations = {false};
        else if (a == QStringLiteral("--no-grid"))
            grid = false;
        else if (a == QStringLiteral("--no-lag"))
            lag = false;
    }
    // This process's own folders: its log, and the sound server of the lag measurement.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tekstor-following-home-XXXXXX"));
    const QString runtime = home.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);

    const Texts texts;
    if (!texts.ok() || !SynthSpeech::polishToolsPresent()) {
        std::printf("espeak-ng, sox and the texts in Tests/fixtures/speech are needed\n");
        return 1;
    }
    QList<Condition> all;
    for (const Condition& c : conditions(texts)) {
        if (only.isEmpty() || c.name.contains(QRegularExpression(only)))
            all.append(c);
    }
    QDir().mkpath(audio);
    for (const Condition& c : all) {
        const QString wav = audio + u'/' + fileNameOf(c.name);
        if (QFileInfo(wav).size() > 44)
            continue;
        QTemporaryDir work;
        const Samples s = c.make(work.path());
        if (s.empty() || !writeWav(wav, s)) {
            std::printf("could not make the recording of %s\n", qPrintable(c.name));
            return 1;
        }
    }
    {
        ScriptMatcher prose;
        prose.rebuild(texts.prose);
        ScriptMatcher presenter;
        presenter.rebuild(texts.presenter);
        std::printf("scripts: prose %lld tokens, presenter %lld tokens\n", qlonglong(prose.tokens().size()),
                    qlonglong(presenter.tokens().size()));
    }
    if (grid)
        runGrid(all, audio, jobs, generations);
    if (lag) {
        const QString wav = audio + u'/' + fileNameOf(QStringLiteral("proza 150"));
        if (!QFileInfo::exists(wav)) {
            QTemporaryDir work;
            writeWav(wav, inRoom(espeak(texts.prose, 150, work.path())));
        }
        QDir().mkpath(audio + QStringLiteral("/logs"));
        for (bool legacy : {true, false}) {
            SyncLog::reset();
            const Lag l = liveLag(texts.prose, wav, legacy, settings);
            // the session's log beside the replays' (its MOVE lines show when the position moved)
            SyncLog::flush();
            const QString kept = audio + (legacy ? QStringLiteral("/logs/live-older.log") : QStringLiteral("/logs/live-newer.log"));
            QFile::remove(kept);
            QFile::copy(SyncLog::url(), kept);
            std::printf("live lag (%s, prose at 150 wpm): median %.2f s, p95 %.2f s over %d words (the test rig's own "
                        "%.2f s taken off); progress %.3f; CPU %.3f s per second of audio\n",
                        legacy ? "older" : "newer", l.median, l.p95, l.words, l.rig, l.reached, l.cpu);
        }
    }
    SyncLog::flush();
    return 0;
}
