#include "SphinxDecoder.h"

#include <pocketsphinx.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>

namespace {
// The decoder's own chatter goes nowhere; failures are reported through our results.
const char* const kNoLog = "/dev/null";
}

SphinxDecoder::SphinxDecoder()
    : queue_(QStringLiteral("tekstor.sphinx"))
{
}

SphinxDecoder::~SphinxDecoder()
{
    queue_.sync([this] {
        if (ps_)
            ps_free(ps_);
        ps_ = nullptr;
    });
}

bool SphinxDecoder::load(const SphinxModel& model, QString* error)
{
    if (ps_ && model == model_)
        return true;
    if (ps_) {
        ps_free(ps_);
        ps_ = nullptr;
    }
    inUtterance_ = false;
    adaptedFor_.reset();
    if (!model.usable()) {
        if (error)
            *error = QStringLiteral("Speech model folder is incomplete: %1").arg(model.folder);
        return false;
    }
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                   "-dict", dict.constData(), "-logfn", kNoLog, nullptr);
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
    const char* search = ps_get_search(ps_);
    generalSearch_ = search ? QString::fromUtf8(search) : QString();
    return true;
}

void SphinxDecoder::adapt(const SphinxContext& context, bool useAdapter, const SphinxScriptAdapter& adapter)
{
    if (!ps_ || inUtterance_)
        return;
    std::optional<SphinxAdaptation> a;
    if (useAdapter && adapter && !context.isEmpty()) {
        if (adaptedFor_ == context)
            return;
        a = adapter(context, model_);
    }
    if (!a) {
        if (adaptedFor_ && !generalSearch_.isEmpty())
            ps_set_search(ps_, generalSearch_.toUtf8().constData());
        adaptedFor_.reset();
        return;
    }
    for (qsizetype i = 0; i < a->pronunciations.size(); ++i) {
        const auto& [word, phones] = a->pronunciations.at(i);
        const bool last = i + 1 == a->pronunciations.size();
        ps_add_word(ps_, word.toUtf8().constData(), phones.toUtf8().constData(), last ? TRUE : FALSE);
    }
    if (!a->arpaLanguageModel.isEmpty()) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tekstor-lm-XXXXXX.lm"));
        if (file.open() && file.write(a->arpaLanguageModel) == a->arpaLanguageModel.size() && file.flush()) {
            const QByteArray path = QFile::encodeName(file.fileName());
            if (ps_set_lm_file(ps_, "script", path.constData()) == 0)
                ps_set_search(ps_, "script");
        }
    }
    adaptedFor_ = context;
}

bool SphinxDecoder::startUtterance()
{
    if (!ps_)
        return false;
    if (inUtterance_)
        return true;
    inUtterance_ = ps_start_utt(ps_) >= 0;
    return inUtterance_;
}

void SphinxDecoder::process(const int16_t* samples, int count)
{
    if (ps_ && inUtterance_ && count > 0)
        ps_process_raw(ps_, samples, size_t(count), FALSE, FALSE);
}

bool SphinxDecoder::inSpeech() const
{
    return ps_ && inUtterance_ && ps_get_in_speech(ps_);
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

SphinxHypothesis SphinxDecoder::collect(double offset) const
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
        ps_seg_frames(seg, &sf, &ef);
        words << w;
        h.segments.append(RecognitionSegment{w, offset + double(sf) / kFramesPerSecond,
                                             double(std::max(1, ef - sf + 1)) / kFramesPerSecond});
    }
    h.text = words.join(u' ');
    return h;
}

SphinxHypothesis SphinxDecoder::hypothesis(double offset) const
{
    if (!ps_ || !inUtterance_)
        return {};
    return collect(offset);
}

SphinxHypothesis SphinxDecoder::endUtterance(double offset)
{
    if (!ps_ || !inUtterance_)
        return {};
    ps_end_utt(ps_);
    inUtterance_ = false;
    return collect(offset);
}
