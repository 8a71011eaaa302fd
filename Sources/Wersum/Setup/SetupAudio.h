#pragma once
// What the setup wizard needs of the microphone side: the inputs, the choice, the live level and
// the low-rate warning. Main thread only; the values are published with a change signal each.
#include "Microphone/MicDevice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SetupAudio : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<MicDevice> devices() const = 0;
    // The chosen input; none = the system default.
    virtual std::optional<QString> selectedDeviceUID() const = 0;
    // 0 … 1 while the input is metered.
    virtual double inputLevel() const = 0;
    // The input's rate in Hz while it runs below 44,100 Hz; none otherwise.
    virtual std::optional<double> lowQualityInputRate() const = 0;

    // Lists the inputs afresh and publishes them as devices(); changes nothing else.
    virtual void relistDevices() = 0;
    // Starts metering the input; does nothing while metering runs or is starting.
    virtual void startMonitor() = 0;
    // Makes `uid` (none = the system default) the input; selectedDeviceUID() holds it on return.
    virtual void selectDevice(const std::optional<QString>& uid) = 0;
    // The input the system default stands for; none when there is no suitable input.
    virtual std::optional<QString> sensibleDefaultUID() const = 0;

Q_SIGNALS:
    void devicesChanged();
    void selectedDeviceUIDChanged();
    void inputLevelChanged();
    void lowQualityInputRateChanged();
};
