/*
 * Fills a dropdown with the engine's microphones and passes a pick back to the engine, whose
 * change signals rebuild the rows.
 */
#include "Prompter/MicPicker.h"

#include "Following/SpeechSync.h"
#include "Microphone/AudioDevices.h"

MicPicker::MicPicker(SpeechSync* engine, QWidget* parent)
    : Dropdown<QString>(parent)
    , engine_(engine)
{
    onSelect = [this](const QString& uid) {
        // The empty identifier stands for the system default row and becomes "no device" in the
        // engine.
        if (engine_)
            engine_->selectDevice(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
    };
    if (engine) {
        connect(engine, &SpeechSync::devicesChanged, this, [this] { refresh(); });
        connect(engine, &SpeechSync::selectedDeviceUIDChanged, this, [this] { refresh(); });
    }
    refresh();
}

void MicPicker::refresh()
{
    QList<Option> options{{QString(), QStringLiteral("Domyślny systemowy")}};
    QString selection;
    if (engine_) {
        for (const MicDevice& d : engine_->devices())
            options.append({d.uid, d.name});
        // If the selected device is not in the list, no row matches and the button falls back to
        // the placeholder.
        selection = engine_->selectedDeviceUID().value_or(QString());
    }
    set(options, selection, QStringLiteral("Mikrofon"));
}

void MicPicker::showEvent(QShowEvent* event)
{
    Dropdown<QString>::showEvent(event);
    // Needs both a live engine and its audio backend; otherwise the known devices stay.
    if (engine_ && engine_->audioBackend())
        engine_->setDevices(AudioDevices::listInputDevices(*engine_->audioBackend()));
}
