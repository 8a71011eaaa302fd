/*
 * Counts words and adjacent pairs over the segments, then turns the counts into smoothed
 * probabilities and prints them as text. The constructor does all the counting and computes the
 * backoff weights last, because they need final totals and the filler share. Afterwards the const
 * methods only read those tables: bigramProb uses a seen pair's discounted count or falls back to
 * the weighted unigram, and arpa writes the same values as logs.
 */
#include "Speech/ScriptLanguageModel.h"

#include <QSet>

#include <algorithm>

#include <cmath>

ScriptLanguageModel::ScriptLanguageModel(const QList<QStringList>& segments, const Options& options)
    : opt_(options)
{
    // Strictly inside 0 and 1, so a pair seen once keeps some probability and each history still
    // frees some for unseen followers.
    opt_.discount = std::clamp(opt_.discount, 0.01, 0.99);
    auto addBigram = [this](const QString& v, const QString& w) {
        int& c = bi_[v][w];
        if (c++ == 0) {
            pairs_.append({v, w});
            ++bigramTypes_;
        }
        ++history_[v];
    };
    for (const QStringList& seg : segments) {
        if (seg.isEmpty())
            continue;
        for (int i = 0; i < seg.size(); ++i) {
            const QString& w = seg[i];
            if (!uni_.contains(w))
                words_.append(w);
            ++uni_[w];
            ++total_;
            addBigram(w, i + 1 < seg.size() ? seg[i + 1] : kEnd);
        }
        ++uni_[kEnd];
        ++total_;
    }
    if (total_ > 0) {
        for (const QString& f : opt_.fillerWords) {
            if (!f.isEmpty() && !uni_.contains(f) && f != kStart && f != kEnd) {
                words_.append(f);
                // The zero count marks a filler for unigramProb; total_ stays untouched, so script
                // proportions do not shift.
                uni_.insert(f, 0);
                ++fillers_;
            }
        }
    }
    // Must be set before the loop below, which calls unigramProb.
    fillerMass_ = fillers_ > 0 ? std::clamp(opt_.fillerMass, 0.0, 0.5) : 0.0;
    // alpha(v) hands the discounted mass of v's bigrams to the unigrams of the words never seen after v.
    for (auto it = bi_.cbegin(); it != bi_.cend(); ++it) {
        const QString& v = it.key();
        double seenMass = 0;
        for (auto f = it.value().cbegin(); f != it.value().cend(); ++f)
            seenMass += unigramProb(f.key());
        // Each distinct follower gives up one discount. For segments "a b" and "a c" with D 0.5
        // and no fillers, a frees 0.5 * 2 / 2 = 0.5; b and c hold 2/6 of the unigrams, so alpha is
        // 0.5 / (2/3) = 0.75.
        const double freed = opt_.discount * double(it.value().size()) / double(history_.value(v));
        const double rest = 1.0 - seenMass;
        // When the followers already cover nearly all unigram mass, the division would blow up, so
        // the weight stays 1.
        alpha_.insert(v, rest > 1e-9 ? freed / rest : 1.0);
    }
}

int ScriptLanguageModel::bigramCount(const QString& v, const QString& w) const
{
    const auto it = bi_.constFind(v);
    return it == bi_.cend() ? 0 : it.value().value(w);
}

double ScriptLanguageModel::unigramProb(const QString& w) const
{
    if (total_ == 0 || !uni_.contains(w))
        return 0;
    const int c = uni_.value(w);
    if (c == 0)
        return fillerMass_ / fillers_;
    return (1.0 - fillerMass_) * double(c) / double(total_);
}

double ScriptLanguageModel::backoff(const QString& v) const { return alpha_.value(v, 1.0); }

double ScriptLanguageModel::bigramProb(const QString& v, const QString& w) const
{
    const int c = bigramCount(v, w);
    if (c > 0)
        return (double(c) - opt_.discount) / double(history_.value(v));
    return backoff(v) * unigramProb(w);
}

QByteArray ScriptLanguageModel::arpa() const
{
    auto lg = [](double p) { return QByteArray::number(p > 0 ? std::log10(p) : -99.0, 'f', 6); };
    QByteArray out;
    const qsizetype unigrams = words_.size() + 2;
    out += "\\data\\\n";
    out += "ngram 1=" + QByteArray::number(unigrams) + "\n";
    out += "ngram 2=" + QByteArray::number(bigramTypes_) + "\n\n";
    out += "\\1-grams:\n";
    out += "-99.000000 " + kStart.toUtf8() + " 0.000000\n";
    out += lg(unigramProb(kEnd)) + " " + kEnd.toUtf8() + "\n";
    for (const QString& w : words_) {
        out += lg(unigramProb(w)) + " " + w.toUtf8();
        // Fillers never act as a history, so they have no weight to write.
        if (alpha_.contains(w))
            out += " " + lg(alpha_.value(w));
        out += "\n";
    }
    out += "\n\\2-grams:\n";
    for (const auto& [v, w] : pairs_)
        out += lg(bigramProb(v, w)) + " " + v.toUtf8() + " " + w.toUtf8() + "\n";
    out += "\n\\end\\\n";
    return out;
}
