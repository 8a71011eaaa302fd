#pragma once
// The launch curtain: the app's name and version on leather, the loading percentage, a gold
// progress bar and the current step's status line.
#include <QWidget>

class QLabel;
class QProgressBar;
class QVariantAnimation;

class LaunchView : public QWidget {
    Q_OBJECT
public:
    explicit LaunchView(QWidget* parent = nullptr);

    void setProgress(double progress, const QString& status);
    double progress() const { return progress_; }

    // "Twój tekstor ładuje się… 40%": the percentage cut to a whole number.
    static QString progressText(double progress);

    // Fades the curtain out over 0.35 s and hides it.
    void lift();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBar(double progress);

    double progress_ = 0;
    QLabel* percent_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QVariantAnimation* barAnimation_ = nullptr;
};
