#pragma once
// The desk's status line: a dot (green while the text is shown somewhere else), where the
// prompter text goes, the engine's status, the take's clock or the recorder's status, the light
// calibration's status and, at the right edge, the words heard last. It keeps no state: the
// screen hands it what to show. Every text is plain text. Main thread only.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class StatusDot;

class StatusStrip : public QWidget {
    Q_OBJECT
public:
    struct Content {
        bool dotGreen = false;
        QString targetName; // after "Prompter na: "
        QString engineStatus;
        bool recording = false;
        QString recordingTime;  // "m:ss", shown while recording
        QString recorderStatus; // shown while not recording, when not empty
        QString calibrationStatus;
        QString lastHeard;
        bool operator==(const Content&) const = default;
    };

    explicit StatusStrip(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return content_; }

    // The texts on show, left to right, separators included.
    QStringList shownTexts() const;
    QColor dotColor() const;

private:
    Content content_;
    StatusDot* dot_ = nullptr;
    QLabel* target_ = nullptr;
    QLabel* engineStatus_ = nullptr;
    QLabel* recordingSeparator_ = nullptr;
    QLabel* recordingClock_ = nullptr;
    QLabel* recorderSeparator_ = nullptr;
    QLabel* recorderStatus_ = nullptr;
    QLabel* calibrationSeparator_ = nullptr;
    QLabel* calibrationStatus_ = nullptr;
    QLabel* lastHeard_ = nullptr;
    QList<QLabel*> order_;
};
