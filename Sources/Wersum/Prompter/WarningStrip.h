#pragma once
// The recorder's warning across the desk, in black on yellow: the text wraps onto as many lines
// as it needs; the close button asks for the warning to be cleared. Hidden while there is no
// warning. The text is plain text. Main thread only.
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

class WarningStrip : public QWidget {
    Q_OBJECT
public:
    explicit WarningStrip(QWidget* parent = nullptr);

    void setWarning(const std::optional<QString>& text);
    QString text() const;
    QToolButton* closeButton() const { return close_; }
    QLabel* label() const { return text_; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
};
