#pragma once
// The microphone list of the desk: "Domyślny systemowy" (the sensible default, stored as none) and
// then the engine's input devices. Picking one selects it in the engine; each showing lists the
// devices afresh, so a microphone plugged in since shows up. Main thread only.
#include "Prompter/Dropdown.h"

#include <QPointer>

class SpeechSync;

class MicPicker : public Dropdown<QString> {
public:
    explicit MicPicker(SpeechSync* engine, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<SpeechSync> engine_;
};
