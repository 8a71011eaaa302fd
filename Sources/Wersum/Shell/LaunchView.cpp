/*
 * Builds a centred column of icon, name, percentage, bar and status line, and keeps the last three
 * in step with the launch. A progress update changes the texts at once, while the bar glides to
 * the new value through one reused animation. Lifting fades the whole widget and then hides it.
 */
#include "Shell/LaunchView.h"

#include "Shell/Look.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
// QProgressBar counts in whole numbers, so fractions are scaled to thousandths: 0.65 becomes 650.
constexpr int kBarSteps = 1000;
using Look::plainLabel;
using Look::withAlpha;
} // namespace

LaunchView::LaunchView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("launchCurtain"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(96, 96));
    // The size is fixed even when there is no icon, so the column keeps its layout.
    icon->setFixedSize(96, 96);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    nameRow->addStretch(1);
    nameRow->addWidget(plainLabel(QStringLiteral("Tekstor"), Look::houseFont(32, QFont::Bold), Qt::white, this), 0,
                       Qt::AlignBaseline);
    nameRow->addWidget(plainLabel(QStringLiteral("v") + appVersion(), Look::houseFont(13), Look::gold(), this), 0,
                       Qt::AlignBaseline);
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    percent_ = plainLabel(progressText(0), Look::houseFont(14), withAlpha(Qt::white, 0.85), this);
    percent_->setObjectName(QStringLiteral("launchPercent"));
    column->addWidget(percent_, 0, Qt::AlignHCenter);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("launchBar"));
    bar_->setRange(0, kBarSteps);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(260);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(Look::gold().name()));
    column->addWidget(bar_, 0, Qt::AlignHCenter);

    status_ = plainLabel(QStringLiteral("Podnoszę kurtynę"), Look::houseFont(11), withAlpha(Qt::white, 0.62), this);
    status_->setObjectName(QStringLiteral("launchStatus"));
    column->addWidget(status_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    barAnimation_ = new QVariantAnimation(this);
    barAnimation_->setDuration(200);
    barAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(barAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { bar_->setValue(int(std::lround(v.toDouble() * kBarSteps))); });
}

QString LaunchView::progressText(double progress)
{
    // The small addend makes up for binary rounding: 0.29 * 100 comes out just below 29 and would
    // be cut to 28. Cutting instead of rounding keeps 0.999 at 99%, so 100% appears only at the
    // end.
    const int percent = int(std::trunc(progress * 100.0 + 1e-9));
    return QStringLiteral("Twój tekstor ładuje się… %1%").arg(percent);
}

void LaunchView::setProgress(double progress, const QString& status)
{
    progress_ = progress;
    percent_->setText(progressText(progress));
    status_->setText(status);
    showBar(progress);
}

void LaunchView::showBar(double progress)
{
    // Launch steps can come 0.15 s apart while the glide takes 0.2 s, so a running glide is often
    // cut short. The new one starts from the value the bar shows now, which avoids a jump.
    barAnimation_->stop();
    // The cast keeps this from being an integer division, which would give 0 for every value below
    // 1000.
    barAnimation_->setStartValue(double(bar_->value()) / kBarSteps);
    barAnimation_->setEndValue(progress);
    barAnimation_->start();
}

void LaunchView::lift()
{
    // True only after an explicit hide: a curtain whose window is not on screen yet still gets its
    // fade.
    if (isHidden())
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(350);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // At zero opacity the widget would still lie on top and take the mouse, so it has to be hidden
    // as well.
    connect(fade, &QPropertyAnimation::finished, this, [this] { hide(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Look::leather());
}
