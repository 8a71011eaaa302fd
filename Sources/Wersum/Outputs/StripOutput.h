#pragma once
// What the root view and the prompter screen need of the strip under the camera.
#include <QObject>
#include <QString>

class SpeechSync;

class StripOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isShown() const = 0;
    // Shows the strip, or updates and re-fronts it.
    virtual void show(SpeechSync* engine, const QString& text) = 0;
    // Orders the window out, keeping it for reuse; isShown() becomes false.
    virtual void hide() = 0;

Q_SIGNALS:
    // Emitted on the main thread whenever isShown() changes.
    void isShownChanged();
};
