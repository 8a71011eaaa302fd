#pragma once
// What the root view and the launch sequence need of the phone output.
#include <QObject>
#include <QString>

class SpeechSync;
class ScriptStore;

class PhoneOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Weak links set by the launch sequence.
    virtual void setEngine(SpeechSync* engine) = 0;
    virtual void setStore(ScriptStore* store) = 0;
    // The text on the phones; assigning the text they already have sends nothing.
    virtual void setScriptText(const QString& text) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};
