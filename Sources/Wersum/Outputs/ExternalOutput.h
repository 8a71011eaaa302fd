#pragma once
// What the root view needs of the prompter window on an external screen.
#include <QObject>
#include <QString>

#include <optional>

class SpeechSync;

class ExternalOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The name of the screen the prompter would be shown on, or none.
    virtual std::optional<QString> findScreen() const = 0;
    // Lists the screens again and publishes the detected prompter screen; shows nothing.
    virtual void refreshDetection() = 0;
    // What the window shows; set right before materialize().
    virtual void setPending(SpeechSync* engine, const QString& text) = 0;
    // Shows or updates the full-screen window on the found screen.
    virtual void materialize() = 0;
    // Drops the pending text and the window; harmless when nothing is shown.
    virtual void requestHide() = 0;
};
