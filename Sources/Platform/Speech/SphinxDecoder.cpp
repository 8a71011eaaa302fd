/*
 * Wraps one PocketSphinx decoder and keeps its dictionary and language model fitted to the script
 * being read. The order of calls is load(), adapt(), then for each utterance startUtterance(),
 * process() and endUtterance(), with hypothesis() and utteranceOver() asked in between.
 * Adaptations change only between utterances: adapt() picks one for a context, startUtterance()
 * rebuilds the script window when the reader has left it, and both go through switchTo(). The
 * reading position in follow_ closes the loop, as collect() moves it from final words and the next
 * startUtterance() checks the window against it.
 */
#include "Speech/SphinxDecoder.h"

#include "Speech/ScriptFollowing.h"

#include <pocketsphinx.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>

#include <cstring>

namespace {
// The decoder's own chatter goes nowhere; failures are reported through our results.
const char* const kNoLog = "/dev/null";
// Word insertion penalty of the script's search: off-script speech should not come out as a
// string of short script words.
constexpr double kScriptWordInsertion = 0.2;

// "and(2)" gives "and". A parenthesis at the very start is kept, so the result is empty only for
// an empty word.
QString baseWord(const QString& w)
{
    const qsizetype paren = w.indexOf(u'(');
    return paren > 0 && w.endsWith(u')') ? w.left(paren) : w;
}
} // namespace

SphinxDecoder::SphinxDecoder()
    : queue_(QStringLiteral("tekstor.sphinx"))
{
}

SphinxDecoder::~SphinxDecoder()
{
    // Freed on the queue, so that jobs queued earlier are done with the decoder first.
    queue_.sync([this] {
        if (ps_)
            ps_free(ps_);
        ps_ = nullptr;
    });
}

bool SphinxDecoder::load(const SphinxModel& model, QString* error, bool scriptOnly)
{
    // The mode is not compared: a decoder loaded with the same model stays as it is, whatever
    // scriptOnly says, and keeps its adaptation. adapt() compares the mode with what the context
    // needs and reloads if they differ.
    if (ps_ && model == model_)
        return true;
    if (ps_) {
        ps_free(ps_);
        ps_ = nullptr;
    }
    // All of this described the decoder just freed. A new one numbers its frames from zero, and a
    // leftover adaptedFor_ would make adapt() believe the script's search is still in place.
    inUtterance_ = false;
    framesBefore_ = 0;
    adaptedFor_.reset();
    follow_.reset();
    adapter_ = {};
    if (!model.usable()) {
        if (error)
            *error = QStringLiteral("Speech model folder is incomplete: %1").arg(model.folder);
        return false;
    }
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    QByteArray dict = QFile::encodeName(model.dictionary);
    // Script following brings every word it needs: without the model's big dictionary and
    // general model, building a script's search takes milliseconds instead of a second.
    QTemporaryFile emptyDict(QDir::tempPath() + QStringLiteral("/tekstor-dict-XXXXXX.dict"));
    if (scriptOnly) {
        if (!emptyDict.open()) {
            if (error)
                *error = QStringLiteral("No room for a temporary file in %1").arg(QDir::tempPath());
            return false;
        }
        // The file exists only until load() returns, which is long enough because ps_init() reads
        // the dictionary.
        emptyDict.flush();
        dict = QFile::encodeName(emptyDict.fileName());
    }
    cmd_ln_t* config = scriptOnly ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                                dict.constData(), "-logfn", kNoLog, nullptr)
                                  : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                                lm.constData(), "-dict", dict.constData(), "-logfn", kNoLog, nullptr);
    if (config)
        ps_ = ps_init(config);
    if (config)
        cmd_ln_free_r(config); // the decoder keeps its own reference
    if (!ps_) {
        if (error)
            *error = QStringLiteral("Speech model could not be loaded from %1").arg(model.folder);
        return false;
    }
    model_ = model;
    scriptOnly_ = scriptOnly;
    const char* search = ps_get_search(ps_);
    // Empty when no search is active, as can be the case without a language model; adapt() then
    // does not try to switch back to it.
    generalSearch_ = search ? QString::fromUtf8(search) : QString();
    return true;
}

void SphinxDecoder::adapt(const SphinxContext& context, bool useAdapter, const SphinxScriptAdapter& adapter)
{
    // Searches and words must not change under an open utterance, so the caller ends it first;
    // otherwise the call has no effect.
    if (!ps_ || inUtterance_)
        return;
    std::optional<SphinxAdaptation> a;
    if (useAdapter && adapter && !context.isEmpty()) {
        // The same script again keeps the window that follows the reader, unless the reader is
        // now somewhere it does not cover.
        SphinxContext same = context;
        // Copying the old position makes the comparison below look at script and phrases only.
        same.position = adaptedFor_ ? adaptedFor_->position : -1;
        if (adaptedFor_ && adaptedFor_ == same) {
            // A negative position means "where the reader was last found", which the present
            // window already follows.
            if (context.position < 0 || !follow_)
                return;
            // The reader's new place is recorded even if the window stays, since collect() filters
            // words around it.
            follow_->position = context.position;
            ScriptSearch::Window current;
            current.from = windowFrom_;
            current.to = windowTo_;
            if (!follow_->search->wantsNewWindow(current, context.position))
                return;
        }
        a = adapter(context, model_);
    }
    // A script-following adaptation brings every word it needs and decodes fastest without the
    // model's dictionary; anything else needs the dictionary and the general model.
    const bool lean = a && a->follow;
    // Reloads in three cases: a script to follow on a decoder with the full dictionary, an
    // adaptation without following on a lean one, and no adaptation on a lean one.
    if (lean != scriptOnly_ && (a || scriptOnly_)) {
        const SphinxModel model = model_;
        ps_free(ps_);
        // With ps_ null, load() cannot take its shortcut for a model already loaded. If loading
        // fails it stays null, and later calls return without decoding.
        ps_ = nullptr;
        if (!load(model, nullptr, lean))
            return;
    }
    if (!a) {
        // adaptedFor_ is empty after a reload, where the general search is already the active one.
        // Words added for earlier scripts stay in the dictionary until the next reload.
        if (adaptedFor_ && !generalSearch_.isEmpty())
            ps_set_search(ps_, generalSearch_.toUtf8().constData());
        adaptedFor_.reset();
        follow_.reset();
        adapter_ = {};
        return;
    }
    switchTo(context, *a);
    adapter_ = adapter;
}

// Adds the words first and builds the search second, so that the language model finds its words in
// the dictionary. Needs a loaded decoder and no open utterance.
void SphinxDecoder::switchTo(const SphinxContext& context, const SphinxAdaptation& a)
{
    // Words the dictionary has with another pronunciation get ours as an alternate, word(2) and
    // on; a pronunciation it already has is skipped.
    QList<std::pair<QByteArray, QByteArray>> toAdd;
    for (const auto& [word, phones] : a.pronunciations) {
        const QString base = baseWord(word);
        QString name = word;
        // Looks for a free name. If "zamek" is known with other phones, "zamek(2)" is tried next;
        // if that is unknown, the loop stops and the word is added under it. Phones that match
        // clear the name, and nothing is added.
        for (int k = 2; k < 20; ++k) {
            char* known = ps_lookup_word(ps_, name.toUtf8().constData());
            if (!known)
                break;
            const bool same = QString::fromUtf8(known).simplified() == phones.simplified();
            // ps_lookup_word() returns a string that the caller has to free.
            ckd_free(known);
            if (same) {
                name.clear();
                break;
            }
            name = base + QStringLiteral("(%1)").arg(k);
        }
        if (!name.isEmpty())
            toAdd.append({name.toUtf8(), phones.toUtf8()});
    }
    // Only the last word asks PocketSphinx to update its search; doing so for each word would
    // repeat that work for the whole list.
    for (qsizetype i = 0; i < toAdd.size(); ++i)
        ps_add_word(ps_, toAdd[i].first.constData(), toAdd[i].second.constData(), i + 1 == toAdd.size() ? TRUE : FALSE);
    if (!a.arpaLanguageModel.isEmpty()) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tekstor-lm-XXXXXX.lm"));
        // The library reads the model by path, so the bytes must be flushed, and the file must
        // live until ps_set_lm_file() returns.
        if (file.open() && file.write(a.arpaLanguageModel) == a.arpaLanguageModel.size() && file.flush()) {
            const QByteArray path = QFile::encodeName(file.fileName());
            // A new window goes in under the name not in use, so the active search is never freed
            // under the decoder.
            const QByteArray name = searchFlip_ ? "script1" : "script0";
            cmd_ln_t* config = ps_get_config(ps_);
            // The penalty is read while the search is built, so it is changed just for that and
            // then put back for searches built later without following.
            const double wip = a.follow ? cmd_ln_float_r(config, "-wip") : 0;
            if (a.follow)
                cmd_ln_set_float_r(config, "-wip", kScriptWordInsertion);
            // The flip changes only when the switch succeeded. With "script0" active the next
            // window becomes "script1"; if that fails, "script0" stays active and "script1" is
            // tried again.
            if (ps_set_lm_file(ps_, name.constData(), path.constData()) == 0
                && ps_set_search(ps_, name.constData()) == 0)
                searchFlip_ ^= 1;
            if (a.follow)
                cmd_ln_set_float_r(config, "-wip", wip);
        }
    }
    adaptedFor_ = context;
    follow_ = a.follow;
    windowFrom_ = a.windowFrom;
    windowTo_ = a.windowTo;
}

bool SphinxDecoder::startUtterance()
{
    if (!ps_)
        return false;
    if (inUtterance_)
        return true;
    // The reader's position moves while an utterance is decoded, but the window can change only
    // here, before the next one opens. If the adapter returns nothing, the old window stays.
    if (follow_ && adapter_ && adaptedFor_) {
        ScriptSearch::Window current;
        current.from = windowFrom_;
        current.to = windowTo_;
        const int at = follow_->position.load();
        if (follow_->search->wantsNewWindow(current, at)) {
            SphinxContext moved = *adaptedFor_;
            moved.position = at;
            if (const auto a = adapter_(moved, model_))
                switchTo(moved, *a);
        }
    }
    inUtterance_ = ps_start_utt(ps_) >= 0;
    return inUtterance_;
}

void SphinxDecoder::process(const int16_t* samples, int count)
{
    // The two FALSE flags mean that the samples are searched right away and that they are not the
    // whole utterance. Samples outside an utterance are dropped.
    if (ps_ && inUtterance_ && count > 0)
        ps_process_raw(ps_, samples, size_t(count), FALSE, FALSE);
}

bool SphinxDecoder::inSpeech() const { return ps_ && inUtterance_ && ps_get_in_speech(ps_); }

bool SphinxDecoder::utteranceOver(bool heardSpeech, double speechSeconds)
{
    if (!ps_ || !inUtterance_)
        return false;
    const bool speaking = ps_get_in_speech(ps_);
    // With speech still going on, 2.5 s carries on, 3.2 s ends only if the latest segment is a
    // silence, and 10 s ends regardless.
    if ((heardSpeech && !speaking) || speechSeconds >= kMaxUtteranceSpeechSeconds)
        return true;
    if (speechSeconds < kPauseCutSpeechSeconds)
        return false;
    const char* last = nullptr;
    // Walks to the end because the last segment is the one wanted, and because ps_seg_next() frees
    // the iterator there; leaving early would need ps_seg_free().
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg))
        last = ps_seg_word(seg);
    return last && std::strcmp(last, "<sil>") == 0;
}

QString SphinxDecoder::spokenWord(const char* word)
{
    if (!word || !*word)
        return {};
    QString w = QString::fromUtf8(word);
    if (w.startsWith(u'<') || w.startsWith(u'[') || w.startsWith(QStringLiteral("++")))
        return {};
    const qsizetype paren = w.indexOf(u'(');
    if (paren > 0 && w.endsWith(u')'))
        w.truncate(paren);
    return w;
}

// Builds the word list with times, then narrows it to the script when one is followed. It does not
// ask for an open utterance, as endUtterance() calls it after closing one.
SphinxHypothesis SphinxDecoder::collect(double offset, bool final)
{
    SphinxHypothesis h;
    if (!ps_)
        return h;
    QStringList words;
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
        const QString w = spokenWord(ps_seg_word(seg));
        if (w.isEmpty())
            continue;
        int sf = 0;
        int ef = 0;
        // Both frame numbers are inclusive. Frames 250 to 279 with framesBefore_ at 200 and an
        // offset of 3 s give a start of 3.5 s and a length of 0.3 s.
        ps_seg_frames(seg, &sf, &ef);
        words << w;
        const double start = double(std::max<qint64>(0, sf - framesBefore_)) / kFramesPerSecond;
        h.segments.append(
            RecognitionSegment{w, offset + start, double(std::max(1, ef - sf + 1)) / kFramesPerSecond});
    }
    if (follow_) {
        const ScriptSearch& search = *follow_->search;
        const int near = follow_->position.load();
        // The indices apply to words and h.segments alike, which were filled in step; both must be
        // narrowed together to keep text and times matched.
        const QList<int> kept = search.scriptRunIndices(words, near);
        QStringList keptWords;
        QList<RecognitionSegment> keptSegments;
        for (int i : kept) {
            keptWords.append(words[i]);
            keptSegments.append(h.segments[i]);
        }
        words = keptWords;
        h.segments = keptSegments;
        // Volatile words may still change, so only a finished utterance moves the reading
        // position. When locate() finds no place, the position stays.
        if (final) {
            if (const int at = search.locate(words, near); at >= 0)
                follow_->position = at;
        }
    }
    h.text = words.join(u' ');
    return h;
}

SphinxHypothesis SphinxDecoder::hypothesis(double offset)
{
    if (!ps_ || !inUtterance_)
        return {};
    return collect(offset, false);
}

SphinxHypothesis SphinxDecoder::endUtterance(double offset)
{
    if (!ps_ || !inUtterance_)
        return {};
    // Ended before the words are collected, so that they come from the completed search.
    ps_end_utt(ps_);
    inUtterance_ = false;
    SphinxHypothesis h = collect(offset, true);
    // Added after collect(), which needs the count of the earlier utterances alone.
    framesBefore_ += std::max(0, ps_get_n_frames(ps_));
    return h;
}
