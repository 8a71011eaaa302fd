/*
 * Answers questions about microphones by querying the backend at each call and filtering its
 * replies. The list of usable inputs feeds both the lookup by identifier and the default choice,
 * which falls back in steps from the system default to the first remaining device. The rate
 * functions read the offered rates, raise the nominal rate where that helps, and log the outcome.
 */
#include "Microphone/AudioDevices.h"

#include "Audio/AudioBackend.h"
#include "Base/SyncLog.h"

#include <QStringList>

#include <algorithm>

namespace AudioDevices {
namespace {
// The cast drops fractions, so 44100 and 48000.5 read "[44100, 48000]".
QString wholeRates(const QList<double>& rates)
{
    QStringList parts;
    for (double r : rates)
        parts << QString::number(qint64(r));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

QList<MicDevice> listInputDevices(AudioBackend& backend)
{
    QList<MicDevice> out;
    const auto all = backend.devices();
    if (!all)
        return out;
    for (const AudioDeviceInfo& d : *all) {
        if (d.inputChannels < 1 || !d.uid || !d.name)
            continue;
        out.append(MicDevice{d.id, *d.uid, *d.name});
    }
    return out;
}

std::optional<quint32> deviceID(AudioBackend& backend, const QString& uid)
{
    for (const MicDevice& d : listInputDevices(backend))
        if (d.uid == uid)
            return d.id;
    return std::nullopt;
}

QList<double> availableRates(AudioBackend& backend, quint32 id)
{
    QList<double> out;
    const auto ranges = backend.availableSampleRates(id);
    if (!ranges)
        return out;
    for (const AudioRateRange& r : *ranges)
        if (r.maximum > 0)
            out.append(r.maximum);
    std::sort(out.begin(), out.end());
    return out;
}

double preferHighestRate(AudioBackend& backend, quint32 id)
{
    const double current = backend.nominalSampleRate(id).value_or(0.0);
    const QList<double> rates = availableRates(backend, id);
    // 47999 instead of 48000 leaves room for a rate reported slightly low; such a device is left
    // alone.
    if (current >= 47999)
        return current;
    QList<double> candidates;
    // Rates above 48 kHz are no candidates: with 44100, 48000 and 96000 offered, a device at 44100
    // goes to 48000.
    for (double r : rates)
        if (r <= 48001)
            candidates.append(r);
    if (candidates.isEmpty())
        return current;
    const double best = *std::max_element(candidates.begin(), candidates.end());
    // Only a gain of more than 1 Hz counts. An unreadable current rate is 0 here, so it can still
    // be raised.
    if (!(best > current + 1))
        return current;
    const auto settable = backend.isSampleRateSettable(id);
    if (!settable || !*settable) {
        SyncLog::log(QStringLiteral("AUDIO jakość: %1 Hz, urządzenie nie pozwala zmienić (dostępne: %2)")
                         .arg(qint64(current))
                         .arg(wholeRates(rates)));
        return current;
    }
    const qint32 status = backend.setNominalSampleRate(id, best);
    // The rate is read back, because the device may not have taken the requested one; a failed
    // reading gives 0.
    const double now = backend.nominalSampleRate(id).value_or(0.0);
    SyncLog::log(QStringLiteral("AUDIO jakość: %1 Hz -> %2 Hz (cel %3, status %4, dostępne: %5)")
                     .arg(qint64(current))
                     .arg(qint64(now))
                     .arg(qint64(best))
                     .arg(status)
                     .arg(wholeRates(rates)));
    return now;
}

bool isCaptureCardName(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* needle : {"cam link", "camlink", "hdmi"})
        if (lower.contains(QLatin1String(needle)))
            return true;
    return false;
}

std::optional<MicDevice> sensibleDefault(AudioBackend& backend)
{
    const QList<MicDevice> devices = listInputDevices(backend);
    const auto sys = backend.defaultInputDevice();
    // The sound server's indexes start at 0, so an unknown default comes back empty, not as 0.
    if (sys) {
        // The default is matched to the list by name, so of two devices with equal names the first
        // one is returned.
        const auto name = backend.deviceName(*sys);
        if (name && !isCaptureCardName(*name))
            for (const MicDevice& d : devices)
                if (d.name == *name)
                    return d;
    }
    QList<MicDevice> candidates;
    for (const MicDevice& d : devices)
        if (!isCaptureCardName(d.name))
            candidates.append(d);
    // A name containing "macbook" is passed over while another candidate exists.
    for (const MicDevice& d : candidates)
        if (!d.name.toLower().contains(QLatin1String("macbook")))
            return d;
    if (!candidates.isEmpty())
        return candidates.first();
    // Reached when there are no inputs or they are all capture cards.
    return std::nullopt;
}

std::optional<QString> chosenUID(const std::optional<QString>& choice, AudioBackend* backend)
{
    if (choice)
        return choice;
    if (backend) {
        if (auto device = sensibleDefault(*backend))
            return device->uid;
    }
    return std::nullopt;
}
} // namespace AudioDevices
