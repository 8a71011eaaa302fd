#pragma once
// What the tuning panel uses of the light calibration: its "Kalibracja światła" button starts a
// run with the prompter screen's recorder and key lights, stays disabled while `running`, and the
// desk's status strip shows `status` (as plain text: it holds lamp names from the network).
//
// Threads: main thread only; signals arrive there.
#include <QObject>
#include <QString>

class KeyLights;
class TakeRecorder;

class LightCalibration : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LightCalibration() override;

    // A run is in progress.
    virtual bool running() const = 0;
    // The last progress or result line; empty until the first run, kept after a run ends.
    virtual QString status() const = 0;
    // Starts a calibration of `lights` against the recorder's preview picture and returns at once;
    // does nothing while a run is in progress. Both outlive the run.
    virtual void run(TakeRecorder& recorder, KeyLights& lights) = 0;

Q_SIGNALS:
    void runningChanged();
    void statusChanged();
};
