/*
 * Calibrates the lamps as a chain of short steps, each ending with a lamp or the clock calling the
 * next. The order is discovery, picture, confirmation, sides, colour, then measuring and
 * correcting in a loop until nothing is left to change or the steps run out. What the steps share
 * lives in run_, which exists from run() to finish(); a step that has called finish() must return
 * at once, since run_ is null from there.
 */
#include "Lights/LightCalibrator.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Recorder/TakeRecorder.h"
#include "Vision/BgraImage.h"
#include "Vision/FaceDetector.h"

#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kPreviewWaits = 10;
constexpr int kUnreadBrightness = 40;
constexpr int kProbeDim = 30;
constexpr int kMinBrightness = 3;
constexpr int kMaxBrightness = 100;
constexpr double kClipLimit = 0.015;
constexpr int kClipCut = 6;
constexpr double kFaceTarget = 0.52;
constexpr double kCentreTarget = 0.45;
// Deviation of the mean luma that is left alone. Just outside it the gain gives 0.03 * 90 = 2.7,
// cut to 2, so truncation cannot turn a wanted correction into none.
constexpr double kExposureBand = 0.03;
constexpr double kExposureGain = 90;
constexpr int kExposureLimit = 12;
// Compared with half the left-right difference, so halves up to 0.02 apart count as even. Just
// above it 0.01 * 110 = 1.1 still gives a whole 1.
constexpr double kBalanceBand = 0.01;
constexpr double kBalanceGain = 110;
constexpr int kBalanceLimit = 10;
// Compared with the full difference, which makes it the same limit as kBalanceBand: the result
// warns where a further step would still have seen an imbalance.
constexpr double kImbalanceWarning = 0.02;

// Truncation toward zero, as every whole number of the run is made.
int whole(double v) { return int(v); }

QString figures(const std::optional<LightMetrics>& m)
{
    // Without a measurement the log line keeps its shape and shows -1 for each figure.
    const LightMetrics f = m.value_or(LightMetrics{-1, -1, -1, -1, false});
    // QString::asprintf formats numbers in the C locale.
    return QString::asprintf("luma=%.3f clip=%.4f L=%.3f R=%.3f", f.luma, f.clip, f.left, f.right);
}

// "keyLightSides": an object of whole numbers; anything else counts as nothing stored.
QJsonObject storedSides(const Settings& settings)
{
    const std::optional<QJsonValue> v = SettingsKeys::keyLightSides.read(settings);
    if (!v || !v->isObject())
        return {};
    const QJsonObject stored = v->toObject();
    // One bad entry discards the whole object. The default of 0.5 makes a value that is no number
    // fail the whole-number test as well, and the bound keeps the later conversion to int defined.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const double d = it.value().toDouble(0.5);
        if (!it.value().isDouble() || d != std::trunc(d) || std::abs(d) > 2147483647.0)
            return {};
    }
    return stored;
}

// NaN fails comparisons, so it would slip past the clip limit and the exposure band and reach
// whole(), where converting it to int is undefined.
bool finite(const LightMetrics& m)
{
    return std::isfinite(m.luma) && std::isfinite(m.clip) && std::isfinite(m.left) && std::isfinite(m.right);
}
} // namespace

// State of a single run. `lamps`, `targets` and `sides` share one index, so the order of `lamps`
// must not change once `targets` is being filled.
struct LightCalibrator::Run {
    QPointer<TakeRecorder> recorder;
    QPointer<KeyLights> lights;
    // The lamps as confirmation found them; the rest of the run works on this list.
    QList<KeyLights::Device> lamps;
    // The state each lamp is meant to hold. confirmNext() fills it and takes its length as the
    // index of the next lamp.
    QList<KeyLights::LightState> targets;
    // -1 for a lamp on the left, 1 on the right, 0 unknown; a lamp with 0 follows the exposure but
    // takes no part in balancing.
    QList<int> sides;
    int confirmed = 0;
    int waits = 0;
    int k = 0;
    // The measurement before lamp 0 is dimmed, from which probeMeasured() takes the drop on each
    // side.
    std::optional<Metrics> base;
};

// The clock is dereferenced here and kept by reference, so it must not be null and must outlive
// this object. `settings_` may stay null, and an empty analyzer makes measure() return none.
LightCalibrator::LightCalibrator(Backends backends, QObject* parent)
    : LightCalibration(parent)
    , clock_(*backends.clock)
    , analyze_(std::move(backends.analyze))
    , settings_(backends.settings)
    , timing_(backends.timing)
{
}

// Defined here, where Run is complete: unique_ptr needs the full type to delete it.
LightCalibrator::~LightCalibrator() = default;

// --- Measuring ---------------------------------------------------------------------------------------

std::optional<LightCalibrator::Metrics> LightCalibrator::analyze(const QImage& picture, FaceDetector* faces)
{
    if (picture.isNull())
        return std::nullopt;
    // Stretched to fill the copy: the face's shares of the full picture map straight onto it.
    const QImage copy = picture
                            .scaled(LightMeasurement::kWidth, LightMeasurement::kHeight, Qt::IgnoreAspectRatio,
                                    Qt::FastTransformation)
                            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The measurement gets a bare pointer and a stride but no size, so the copy has to be exactly
    // kWidth by kHeight.
    if (copy.isNull() || copy.width() != LightMeasurement::kWidth || copy.height() != LightMeasurement::kHeight)
        return std::nullopt;

    // Stays empty without a detector or without a face; region() then has to choose the area by
    // itself.
    std::vector<NormalisedBox> boxes;
    if (faces) {
        // These two formats are handed on as they are, which saves converting a full-size picture.
        const bool bgra = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32;
        const QImage full = bgra ? picture : picture.convertToFormat(QImage::Format_ARGB32);
        // A face whose bottom edge lies 0.7 from the top starts at 1 - 0.7 = 0.3 from the bottom;
        // width and height stay the same.
        for (const DetectedFace& f : faces->detect(BgraImage::viewOf(full))) {
            // The detector counts rows from the top; the measurement's boxes from the bottom.
            boxes.push_back({f.box.x(), 1.0 - f.box.bottom(), f.box.width(), f.box.height()});
        }
    }
    return LightMeasurement::measure(copy.constBits(), copy.bytesPerLine(), LightMeasurement::region(boxes));
}

std::optional<LightCalibrator::Metrics> LightCalibrator::measure() const
{
    // Takes the preview picture of this moment, so callers wait for a lamp change to show before
    // they call. On none, learnSides() skips the probe, step() goes straight to the result, and
    // result() leaves out the warning.
    if (!run_ || !run_->recorder || !analyze_)
        return std::nullopt;
    const QImage picture = run_->recorder->previewImage();
    if (picture.isNull())
        return std::nullopt;
    std::optional<Metrics> m = analyze_(picture);
    if (m && !finite(*m))
        return std::nullopt;
    return m;
}

// --- The run -----------------------------------------------------------------------------------------

void LightCalibrator::run(TakeRecorder& recorder, KeyLights& lights)
{
    if (running_)
        return;
    // In place before runningChanged goes out. A handler that calls run() again is stopped by
    // `running_`, which is already true by then.
    run_ = std::make_unique<Run>();
    run_->recorder = &recorder;
    run_->lights = &lights;
    setRunning(true);
    SyncLog::log(QStringLiteral("LIGHT calib start"));
    setStatus(QStringLiteral("Szukam lamp w sieci…"));
    lights.discover(this, [this] { afterDiscovery(); });
}

void LightCalibrator::afterDiscovery()
{
    if (!run_->lights || run_->lights->devices().isEmpty()) {
        setStatus(QStringLiteral("Nie widzę Key Lightów w sieci. Sprawdź Wi-Fi i zaporę sieciową."));
        finish();
        return;
    }
    // A preview that already delivers is left alone, and waitForPicture() passes at its first
    // look.
    if (run_->recorder && run_->recorder->previewImage().isNull())
        run_->recorder->startPreview();
    waitForPicture();
}

void LightCalibrator::waitForPicture()
{
    const bool picture = run_->recorder && !run_->recorder->previewImage().isNull();
    if (picture) {
        run_->lamps = run_->lights ? run_->lights->devices() : QList<KeyLights::Device>{};
        confirmNext();
        return;
    }
    // Ten waits make eleven looks: with the default pause of one second the run gives up after
    // about ten seconds. A recorder that is gone counts as no picture and takes the same path.
    if (run_->waits < kPreviewWaits) {
        setStatus(QStringLiteral("Czekam na obraz z kamery…"));
        ++run_->waits;
        clock_.after(timing_.previewWait, this, [this] { waitForPicture(); });
        return;
    }
    setStatus(QStringLiteral("Brak obrazu z kamery, nie mam czym mierzyć."));
    finish();
}

// Every lamp is read and switched on with what it had (or 40 % and 213 mireds when it could not be
// read), one lamp after the other.
void LightCalibrator::confirmNext()
{
    // Each pass has to append exactly one target before it comes back here, otherwise a lamp would
    // be asked twice or skipped.
    const int i = int(run_->targets.size());
    if (i == run_->lamps.size() || !run_->lights) {
        afterConfirmation();
        return;
    }
    const KeyLights::Device lamp = run_->lamps[i];
    run_->lights->get(lamp, this, [this, lamp](const std::optional<KeyLights::LightState>& read) {
        // A lamp's own figure is outside input: held to what a target can be.
        const KeyLights::LightState target{1,
                                           read ? std::clamp(read->brightness, 0, kMaxBrightness) : kUnreadBrightness,
                                           read ? read->temperature : kProbeTemperature};
        run_->targets.append(target);
        if (!run_->lights) {
            confirmNext();
            return;
        }
        run_->lights->set(lamp, target, this, [this](bool ok) {
            // A refusal does not stop the round: the other lamps are still tried, so the abort
            // message can show a count such as 1/2.
            if (ok)
                ++run_->confirmed;
            confirmNext();
        });
    });
}

void LightCalibrator::afterConfirmation()
{
    const int lamps = run_->lights ? int(run_->lights->devices().size()) : 0;
    // The confirmed lamps are compared with the service's present list, not the copy. The second
    // test catches a service that vanished between lamps and left fewer targets than lamps.
    if (run_->confirmed != lamps || run_->targets.size() != run_->lamps.size()) {
        const QString counts = QString::number(run_->confirmed) + QLatin1Char('/') + QString::number(lamps);
        setStatus(QStringLiteral("Lampy nie odpowiadają na komendy (") + counts + QStringLiteral("). Sprawdź sieć."));
        SyncLog::log(QStringLiteral("LIGHT abort: potwierdzone ") + counts);
        finish();
        return;
    }
    pause(timing_.afterConfirm, &LightCalibrator::learnSides);
}

void LightCalibrator::learnSides()
{
    const QJsonObject stored = storedSides(settings_ ? *settings_ : Settings::shared());
    const int n = int(run_->lamps.size());
    // Starts with every side unknown, so a lamp that neither storage nor the probe places stays at
    // 0.
    run_->sides = QList<int>(n, 0);
    bool settled = true;
    for (int i = 0; i < n; ++i) {
        const QJsonValue v = stored.value(run_->lamps[i].id);
        const int side = v.isDouble() ? int(v.toDouble()) : 0;
        if (side == -1 || side == 1)
            run_->sides[i] = side;
        else
            settled = false;
    }
    // The probe needs two lamps to tell apart. A single lamp keeps its stored side, or 0 if there
    // is none.
    if (n < 2) {
        colour();
        return;
    }
    if (settled) {
        QStringList entries;
        for (int i = 0; i < n; ++i) {
            entries << SyncLog::sanitized(run_->lamps[i].name) + QLatin1Char('=')
                    + (run_->sides[i] == -1 ? QStringLiteral("L") : QStringLiteral("P"));
        }
        SyncLog::log(QStringLiteral("LIGHT strony z pamięci: ") + entries.join(QLatin1Char(' ')));
        colour();
        return;
    }

    // The probe: dimming lamp 0 darkens the side it lights.
    setStatus(QStringLiteral("Sprawdzam, która lampa świeci z której strony…"));
    // Has to be taken before the dimming command. Without it there is nothing to compare with, and
    // the run goes on with the sides known so far.
    run_->base = measure();
    if (!run_->base) {
        colour();
        return;
    }
    // Only a copy is dimmed, so targets[0] still holds the brightness to restore. 40 becomes 10,
    // while 20 stops at the minimum of 3.
    KeyLights::LightState dimmed = run_->targets[0];
    dimmed.brightness = std::max(kMinBrightness, dimmed.brightness - kProbeDim);
    if (!run_->lights) {
        finish();
        return;
    }
    run_->lights->set(run_->lamps[0], dimmed, this,
                      [this](bool) { pause(timing_.afterDim, &LightCalibrator::probeMeasured); });
}

void LightCalibrator::probeMeasured()
{
    if (const std::optional<Metrics> dim = measure()) {
        const double leftDrop = run_->base->left - dim->left;
        const double rightDrop = run_->base->right - dim->right;
        // The side that lost more belongs to lamp 0. If left falls from 0.50 to 0.35 and right
        // from 0.48 to 0.43, the drops are 0.15 and 0.05, so lamp 0 gets -1 and lamp 1 gets 1.
        // Equal drops count as left.
        const int side0 = rightDrop <= leftDrop ? -1 : 1;
        run_->sides[0] = side0;
        run_->sides[1] = -side0;
        Settings& settings = settings_ ? *settings_ : Settings::shared();
        // Read again and extended rather than replaced, so sides remembered for lamps outside this
        // run are kept.
        QJsonObject stored = storedSides(settings);
        for (int i = 0; i < run_->lamps.size(); ++i)
            stored.insert(run_->lamps[i].id, run_->sides[i]);
        SettingsKeys::keyLightSides.write(stored, settings);
        SyncLog::log(QStringLiteral("LIGHT probe: lampa 0 = ")
                     + (side0 == -1 ? QStringLiteral("lewa") : QStringLiteral("prawa"))
                     + QStringLiteral(" (zapamiętane)"));
    }
    if (!run_->lights) {
        finish();
        return;
    }
    // Sent whether or not the measurement succeeded, so that lamp 0 does not enter the steps
    // dimmed while its target says otherwise.
    run_->lights->set(run_->lamps[0], run_->targets[0], this,
                      [this](bool) { pause(timing_.afterRestore, &LightCalibrator::colour); });
}

void LightCalibrator::colour()
{
    setStatus(QStringLiteral("Ustawiam barwę: 5600 K na obu lampach…"));
    // Changes the temperature only; the brightness from confirmation is where the steps start.
    for (KeyLights::LightState& t : run_->targets)
        t.temperature = kColourTemperature;
    sendAll([this] {
        run_->k = 1;
        pause(timing_.afterColour, &LightCalibrator::step);
    });
}

void LightCalibrator::step()
{
    const std::optional<Metrics> m = measure();
    if (!m) {
        result();
        return;
    }
    const int k = run_->k;
    const char* word = m->face ? "twarz" : "centrum";
    // The 12 is written out in the text, not taken from kMaxSteps, so the two have to be changed
    // together.
    setStatus(QStringLiteral("Kalibruję… krok ") + QString::number(k) + QStringLiteral("/12, ") + QLatin1String(word)
              + QStringLiteral(" L ") + QString::number(whole(m->left * 100)) + QStringLiteral("% / P ")
              + QString::number(whole(m->right * 100)) + QLatin1Char('%'));
    SyncLog::log(QStringLiteral("LIGHT iter ") + QString::number(k) + QLatin1Char(' ') + QLatin1String(word)
                 + QLatin1Char(' ') + figures(m));

    // Clipping comes before exposure and balance: all lamps go down by 6, say from 40 to 34,
    // whatever their side, and the next step measures again.
    if (m->clip > kClipLimit) {
        // A clipped picture always counts as a change, even with every lamp at the bottom.
        for (KeyLights::LightState& t : run_->targets)
            t.brightness = std::max(kMinBrightness, t.brightness - kClipCut);
    } else {
        const double target = m->face ? kFaceTarget : kCentreTarget;
        const double mean = (m->left + m->right) / 2;
        const double half = (m->right - m->left) / 2;
        // With a face, left 0.38 and right 0.44, the mean is 0.41 and the gap 0.11, so 0.11 * 90 =
        // 9.9 gives 9. The clamp limits a single step to 12 percent.
        const int exposure = std::abs(target - mean) <= kExposureBand
            ? 0
            : std::clamp(whole((target - mean) * kExposureGain), -kExposureLimit, kExposureLimit);
        // Positive when the right half is brighter. In the same example half is 0.03, and 0.03 *
        // 110 = 3.3 gives 3: the left lamp rises by 9 + 3 = 12, the right one by 9 - 3 = 6.
        const int balance = std::clamp(whole(half * kBalanceGain), -kBalanceLimit, kBalanceLimit);
        const bool balancing = std::abs(half) > kBalanceBand;
        bool changed = false;
        for (int i = 0; i < run_->targets.size(); ++i) {
            int change = exposure;
            if (balancing && run_->sides[i] == -1)
                change += balance;
            else if (balancing && run_->sides[i] == 1)
                change -= balance;
            // Exposure and balance can cancel out for one lamp while another still moves. A wanted
            // change counts even if the clamp then leaves the brightness at its limit.
            if (change != 0) {
                KeyLights::LightState& t = run_->targets[i];
                t.brightness = std::clamp(t.brightness + change, kMinBrightness, kMaxBrightness);
                changed = true;
            }
        }
        if (!changed) {
            result();
            return;
        }
    }
    sendAll([this] {
        clock_.after(timing_.afterStep, this, [this] {
            // `k` starts at 1 and is raised after the wait, so twelve corrections are the most a
            // run makes; result() then measures once more.
            if (++run_->k > kMaxSteps)
                result();
            else
                step();
        });
    });
}

void LightCalibrator::result()
{
    const std::optional<Metrics> final = measure();
    QStringList entries;
    bool atLimit = false;
    for (int i = 0; i < run_->lamps.size(); ++i) {
        const KeyLights::LightState& t = run_->targets[i];
        // 179 mireds print as 1,000,000 / 179 = 5586.6, cut to 5586K. colour() has put that value
        // in each target before, so the divisor is not zero.
        entries << run_->lamps[i].name + QStringLiteral(": ") + QString::number(t.brightness) + QStringLiteral("% @ ")
                + QString::number(whole(1'000'000.0 / t.temperature)) + QLatin1Char('K');
        // Less-or-equal matters: a lamp read at 0 to 2 percent and never corrected is still below
        // the minimum.
        atLimit = atLimit || t.brightness <= kMinBrightness || t.brightness >= kMaxBrightness;
    }
    const QString summary = entries.join(QStringLiteral(", "));
    QString text = QStringLiteral("Światło skalibrowane. ") + summary;
    // With left 0.46 and right 0.515 the text names the left side as darker by 5 points. The
    // advice about a lamp at its limit appears only together with this warning.
    if (final && std::abs(final->left - final->right) > kImbalanceWarning) {
        text += QStringLiteral(" Uwaga: ")
            + (final->left < final->right ? QStringLiteral("lewa") : QStringLiteral("prawa"))
            + QStringLiteral(" strona ciemniejsza o ")
            + QString::number(whole(std::abs(final->left - final->right) * 100)) + QStringLiteral(" p.p.");
        if (atLimit)
            text += QStringLiteral(" Lampa na limicie zakresu, dosuń ją bliżej twarzy.");
    }
    setStatus(text);
    SyncLog::log(QStringLiteral("LIGHT done ") + SyncLog::sanitized(summary) + QLatin1Char(' ') + figures(final));
    finish();
}

void LightCalibrator::finish()
{
    // Cleared before the signal: a handler of runningChanged may start a new run at once, and a
    // later reset would destroy that one.
    run_.reset();
    setRunning(false);
}

// --- Helpers -----------------------------------------------------------------------------------------

void LightCalibrator::sendAll(std::function<void()> then, int from)
{
    // Also the way out when the service is gone: `then` still runs, so the chain goes on and
    // cannot hang here.
    if (from >= run_->lamps.size() || !run_->lights) {
        then();
        return;
    }
    run_->lights->set(run_->lamps[from], run_->targets[from], this,
                      [this, then = std::move(then), from](bool) mutable { sendAll(std::move(then), from + 1); });
}

void LightCalibrator::pause(double seconds, void (LightCalibrator::*next)())
{
    clock_.after(seconds, this, [this, next] { (this->*next)(); });
}

void LightCalibrator::setRunning(bool on)
{
    if (running_ == on)
        return;
    running_ = on;
    Q_EMIT runningChanged();
}

void LightCalibrator::setStatus(const QString& text)
{
    // Repeated texts send no signal, so the waits for a picture announce their line once.
    if (status_ == text)
        return;
    status_ = text;
    Q_EMIT statusChanged();
}
