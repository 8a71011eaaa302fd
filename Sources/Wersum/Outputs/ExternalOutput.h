#pragma once
// What the root view and the prompter screen need of the prompter window on an external screen.
// Published values change on the main thread, each with its change signal.
#include <QObject>
#include <QString>
#include <QStringList>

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

    // The detected prompter screen (whether or not the window is shown), or none.
    virtual std::optional<QString> screenName() const = 0;
    // The chosen target ("extScreenName"): empty for the automatic choice, a screen's name, or
    // "@apka-ios" for the companion phone app.
    virtual QString selectedScreen() const = 0;
    // The prompter window is shown on an external screen.
    virtual bool isShown() const = 0;

    // The names of every connected display, the laptop's own included, in the platform's order.
    virtual QStringList screens() const = 0;
    // Stores the choice ("extScreenName") and re-checks the displays, also when it is unchanged.
    virtual void setSelectedScreen(const QString& target) = 0;
    // Mirrored text for a beam-splitter glass ("extMirror").
    virtual bool mirrored() const = 0;
    virtual void setMirrored(bool on) = 0;

Q_SIGNALS:
    void screenNameChanged();
    void selectedScreenChanged();
    void isShownChanged();
    void screenListChanged();
    void mirroredChanged();
};
