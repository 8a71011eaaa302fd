#pragma once
// The recognised words of the current take with their times, and the SubRip writer. The older
// recogniser hands over timed words per request; the newer analyzer only its growing text, whose
// new words are timed at arrival. Main thread only. Times are seconds on the given Clock.
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Clock;

class TranscriptCollector : public QObject {
    Q_OBJECT
public:
    struct Word {
        double date = 0;     // when the word began
        double duration = 0; // seconds
        QString text;
    };
    // One word of an older-recogniser result, timed from the start of its stream.
    struct Segment {
        QString text;
        double timestamp = 0;
        double duration = 0;
    };

    explicit TranscriptCollector(Clock& clock, QObject* parent = nullptr);

    // Older recogniser.
    void beginStream();
    void updateCurrent(const QList<Segment>& words);
    void commitCurrent();
    // Newer analyzer: call beginApproximate() when an analyzer session starts, then hand over
    // each text recognised since that start.
    void beginApproximate();
    void updateApproximate(const QString& fullText);
    // Recorder.
    void beginRecording();
    // Writes the subtitle file beside the movie; the number of cues, 0 when nothing was written.
    int writeSRT(const QString& moviePath);
    // The words of the take so far (the history, then the current result), taken at its end so
    // that a take begun meanwhile cannot empty them; the collector's take is over afterwards.
    struct Take {
        std::optional<double> recordingStart;
        QList<Word> words;
    };
    Take takeRecording();
    static int writeSRT(const Take& take, const QString& moviePath);

    const QList<Word>& history() const { return history_; }
    const QList<Word>& current() const { return current_; }

    // "HH:MM:SS,mmm", cut (not rounded) to the millisecond.
    static QString srtTime(double seconds);
    // The movie's path with its extension replaced by "srt".
    static QString srtPath(const QString& moviePath);

private:
    Clock& clock_;
    std::optional<double> recordingStart_;
    double streamBegan_;
    QList<Word> history_;
    QList<Word> current_;
    int approxCount_ = 0;
};
