#pragma once
// Audio input devices and the choice of a sensible default microphone. Keeps no state: every
// call asks the sound system again, so device changes show at the next call. Any thread.
#include "Microphone/MicDevice.h"

#include <QList>

#include <optional>

class AudioBackend;

namespace AudioDevices {
// Every device with at least one input channel whose identifier and name can be read, in the
// system's order.
QList<MicDevice> listInputDevices(AudioBackend& backend);
std::optional<quint32> deviceID(AudioBackend& backend, const QString& uid);
// The offered rates in Hz (the top of each range, above 0), ascending.
QList<double> availableRates(AudioBackend& backend, quint32 id);
// Raises a rate below 48 kHz when the device allows it; returns the rate afterwards.
double preferHighestRate(AudioBackend& backend, quint32 id);
bool isCaptureCardName(const QString& name);
// The microphone to use when the user has chosen none.
std::optional<MicDevice> sensibleDefault(AudioBackend& backend);
// The microphone a take records from: the user's choice, else the sensible default's identifier,
// else none (the recorder's own default); no sound system counts as no device.
std::optional<QString> chosenUID(const std::optional<QString>& choice, AudioBackend* backend);
} // namespace AudioDevices
