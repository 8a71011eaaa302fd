/*
 * Collects the recognised words of a take on one time axis and turns them into subtitle cues.
 * Timed results sit in current_ until commitCurrent() moves them to history_, while words from
 * growing plain text go straight into history_. takeRecording() copies both lists together with
 * the start time, and the static writeSRT() works from that copy alone. beginRecording() has to
 * come first, because a take without a start time writes no file.
 */
#include "Script/TranscriptCollector.h"

#include "Base/Clock.h"
#include "Base/SyncLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

TranscriptCollector::TranscriptCollector(Clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , streamBegan_(clock.now())
{
}

void TranscriptCollector::beginStream() { streamBegan_ = clock_.now(); }

void TranscriptCollector::updateCurrent(const QList<Segment>& words)
{
    current_.clear();
    current_.reserve(words.size());
    for (const Segment& s : words)
        current_.append({streamBegan_ + s.timestamp, s.duration, s.text});
}

// Without this call the next updateCurrent() would drop the finished words.
void TranscriptCollector::commitCurrent()
{
    history_.append(current_);
    current_.clear();
}

// Words already in history_ stay. A count left over at 12 would make the next session's first 12
// words look already added.
void TranscriptCollector::beginApproximate() { approxCount_ = 0; }

void TranscriptCollector::updateApproximate(const QString& fullText)
{
    const QStringList words = fullText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int n = int(words.size());
    // A shorter text within one session is a revision of the partial result, not a new start:
    // its words are already here, and the count stays so they are not added twice.
    if (n <= approxCount_)
        return;
    // One reading serves the whole batch, so its words share a date. With a count of 3 and a text
    // of 5 words, words[3] and words[4] are appended.
    const double now = clock_.now();
    for (int i = approxCount_; i < n; ++i)
        history_.append({now, 0.3, words[i]});
    approxCount_ = n;
}

// approxCount_ is left alone, so words that a running session delivered before the take are not
// added to it again.
void TranscriptCollector::beginRecording()
{
    recordingStart_ = clock_.now();
    history_.clear();
    current_.clear();
}

QString TranscriptCollector::srtTime(double x)
{
    // For example 3661.25 gives 01:01:01,250. The arithmetic expects x >= 0, which writeSRT()
    // ensures by dropping earlier words.
    const qint64 s = qint64(x);
    const int ms = int((x - std::floor(x)) * 1000.0);
    const qint64 hours = s / 3600;
    const qint64 minutes = s / 60 - hours * 60;
    const qint64 secs = s % 60;
    return QString::asprintf("%02lld:%02lld:%02lld,%03d", hours, minutes, secs, ms);
}

QString TranscriptCollector::srtPath(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is not an extension: ".take" becomes ".take.srt", while "a.b.mov" becomes
    // "a.b.srt".
    if (dot > 0)
        name.truncate(dot);
    const QString dir = moviePath.left(moviePath.size() - info.fileName().size());
    return dir + name + QStringLiteral(".srt");
}

int TranscriptCollector::writeSRT(const QString& moviePath) { return writeSRT(takeRecording(), moviePath); }

TranscriptCollector::Take TranscriptCollector::takeRecording()
{
    Take take{recordingStart_, history_ + current_};
    // A second call without a new beginRecording() yields a take with no start, for which
    // writeSRT() returns 0.
    recordingStart_.reset();
    return take;
}

int TranscriptCollector::writeSRT(const Take& take, const QString& moviePath)
{
    if (!take.recordingStart)
        return 0;
    struct Timed {
        double t;
        double d;
        QString w;
    };
    QList<Timed> words;
    words.reserve(take.words.size());
    for (const Word& word : take.words) {
        const double t = word.date - *take.recordingStart;
        if (t < 0)
            continue; // spoken before the take began
        words.append({t, word.duration <= 0.2 ? 0.2 : word.duration, word.text});
    }
    // Stability matters, because words that arrived in one batch have equal times and must keep
    // their spoken order.
    std::stable_sort(words.begin(), words.end(), [](const Timed& a, const Timed& b) { return a.t < b.t; });
    if (words.size() < 2)
        return 0;

    struct Cue {
        double start, end;
        QString text;
    };
    QList<Cue> cues;
    QList<Timed> group;
    auto close = [&] {
        if (group.isEmpty())
            return;
        QStringList texts;
        for (const Timed& w : std::as_const(group))
            texts.append(w.w);
        cues.append({group.first().t, group.last().t + group.last().d, texts.join(QLatin1Char(' '))});
        group.clear();
    };
    // A word opens a new cue after five words, when it starts more than 3 s after the cue's first
    // word, or after a pause of more than 0.8 s. With 0.3 s words at 0, 0.5 and 1.7, the limit is
    // 0.5 + 0.3 + 0.8 = 1.6, so the third starts a new cue.
    for (const Timed& w : std::as_const(words)) {
        if (!group.isEmpty()
            && (group.size() >= 5 || w.t > group.first().t + 3.0 || w.t > group.last().t + group.last().d + 0.8))
            close();
        group.append(w);
    }
    close();

    QString text;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const Cue& c = cues[i];
        // A cue stays up for at least 0.4 s: a single 0.2 s word at 2.0 is shown until 2.4.
        const double shownEnd = c.end > c.start + 0.4 ? c.end : c.start + 0.4;
        text += QString::number(i + 1) + QLatin1Char('\n') + srtTime(c.start) + QStringLiteral(" --> ")
            + srtTime(shownEnd) + QLatin1Char('\n') + c.text + QStringLiteral("\n\n");
    }

    const QString path = srtPath(moviePath);
    // QSaveFile replaces the target only on commit(), so a failed write leaves an earlier subtitle
    // file as it was.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        SyncLog::log(QStringLiteral("SRT write fail: ") + file.errorString());
        return 0;
    }
    // The name comes from the script's title, which may have come from outside.
    SyncLog::log(QStringLiteral("SRT saved ") + SyncLog::sanitized(QFileInfo(path).fileName())
                 + QStringLiteral(" entries=") + QString::number(cues.size()) + QStringLiteral(" words=")
                 + QString::number(words.size()));
    return int(cues.size());
}
