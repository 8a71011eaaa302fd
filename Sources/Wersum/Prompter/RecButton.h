#pragma once
// The desk's record button: starts and stops a camera take by hand, independently of the
// prompter, and shows whether a take is starting or running and for how long. A take started
// here is never taken for one the prompter began, so stopping the prompter leaves it running.
// Main thread only.
#include <QPointer>
#include <QPushButton>

#include <optional>

class TakeRecorder;

class RecButton : public QPushButton {
    Q_OBJECT
public:
    // `recorder` is held weakly.
    explicit RecButton(TakeRecorder* recorder, QWidget* parent = nullptr);

    // The microphone a take started here records (none = the recorder's default).
    void setMicUID(const std::optional<QString>& uid) { micUID_ = uid; }
    std::optional<QString> micUID() const { return micUID_; }

    // What the button shows now: "REC", "Startuję…" or "REC m:ss".
    QString label() const { return label_; }
    QColor tint() const { return tint_; }
    // Opacity of the red dot: full while recording.
    double dotOpacity() const { return dotOpacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void onClicked();

    QPointer<TakeRecorder> recorder_;
    std::optional<QString> micUID_;
    QString label_;
    QColor tint_;
    double dotOpacity_ = 0.45;
};
