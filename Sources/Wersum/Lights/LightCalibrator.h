#pragma once
// Sets the network key lights so that the camera picture is evenly and sufficiently lit. One run
// finds the lamps, makes sure the camera delivers a picture, switches every lamp on and checks
// that each obeys, learns which lamp lights which side (once per pair, remembered by lamp name in
// "keyLightSides"), sets every lamp to 5600 K and then adjusts each lamp's brightness in up to
// twelve measured steps until the face (or the centre of the picture) reaches its target luma and
// the two halves match. Progress and the result are published in `status` and logged.
//
// The run is a sequence of steps on the injected clock: between its waits and the lamps' answers
// the main thread runs freely, so the preview keeps updating and every measurement sees the
// newest picture. There is no way to stop a run from outside.
#include "Lights/KeyLights.h"
#include "Lights/LightCalibration.h"
#include "Recording/LightMeasurement.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class FaceDetector;
class Settings;
class TakeRecorder;

class LightCalibrator : public LightCalibration {
    Q_OBJECT
public:
    using Metrics = LightMetrics;
    // One picture's measurement, or none when it cannot be measured.
    using Analyzer = std::function<std::optional<Metrics>(const QImage& picture)>;

    // The run's pauses, in seconds.
    struct Timing {
        double previewWait = 1.0;  // each of at most ten waits for a first picture
        double afterConfirm = 1.0; // after every lamp accepted the switch-on
        double afterDim = 1.2;     // after dimming lamp 0 for the side probe
        double afterRestore = 0.9; // after restoring it
        double afterColour = 1.2;  // after setting the colour temperature
        double afterStep = 1.0;    // after each step's change
    };
    struct Backends {
        Clock* clock = nullptr;
        Analyzer analyze;             // usually analyze() with the program's face detector
        Settings* settings = nullptr; // null: Settings::shared()
        Timing timing;
    };

    static constexpr int kMaxSteps = 12;
    static constexpr int kProbeTemperature = 213;  // mireds, for a lamp whose state cannot be read
    static constexpr int kColourTemperature = 179; // mireds: 5600 K
    // Lines of the face search: the rows of the copy the region is measured on, so a finer search
    // would place the face no better, and a coarser one keeps the search within the run's pace.
    static constexpr int kFaceSearchLines = 180;

    explicit LightCalibrator(Backends backends, QObject* parent = nullptr);
    ~LightCalibrator() override;

    bool running() const override { return running_; }
    QString status() const override { return status_; }
    void run(TakeRecorder& recorder, KeyLights& lights) override;

    // Measures one picture: statistics on a 320 × 180 stretched copy, the face searched on the
    // full picture with `faces` (none: the centre region). None for a null picture. Any thread,
    // as far as `faces` allows (one detection at a time).
    static std::optional<Metrics> analyze(const QImage& picture, FaceDetector* faces);

private:
    struct Run;

    void afterDiscovery();
    void waitForPicture();
    void confirmNext();
    void afterConfirmation();
    void learnSides();
    void probeMeasured();
    void colour();
    void step();
    void result();
    void finish();

    // Sends every target in lamp order, one answer after the other (the answers are not used).
    void sendAll(std::function<void()> then, int from = 0);
    void pause(double seconds, void (LightCalibrator::*next)());
    std::optional<Metrics> measure() const;

    void setRunning(bool on);
    void setStatus(const QString& text);

    Clock& clock_;
    Analyzer analyze_;
    Settings* settings_;
    Timing timing_;
    bool running_ = false;
    QString status_;
    std::unique_ptr<Run> run_;
};
