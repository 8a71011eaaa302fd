#pragma once
// What the shell needs of the speech-following engine, which owns the reading position. The
// engine service derives from this class; the root view holds it for the life of the window and
// hands it to the outputs and the prompter screen.
#include <QObject>
#include <QString>

#include <optional>

class ReadingEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Gives the engine the text it follows.
    virtual void setScript(const QString& text) = 0;
    // Stops following (the microphone keeps metering).
    virtual void stop() = 0;
    // The microphone the user chose; none = the sensible default device.
    virtual std::optional<QString> selectedDeviceUID() const = 0;
    // Lists the input devices again and starts level metering (without waiting for it).
    virtual void refreshDevicesAndStartMonitor() = 0;
    // Feeds a recorded sound or movie file through recognition instead of the microphone.
    virtual void startReplay(const QString& filePath) = 0;

Q_SIGNALS:
    void selectedDeviceUIDChanged();
};
