#pragma once
// The prompter text full screen on a second display, such as a beam-splitter prompter's screen.
// The display is the one the user chose by name ("extScreenName"), or automatically the first
// whose name holds "elgato" or "prompt"; "@apka-ios" means the text goes to the companion phone
// app and no display is used. The choice and the mirror switch ("extMirror") are stored on every
// assignment and never at start-up.
//
// The root view hands over the engine and the text (setPending(), then materialize()) and keeps
// them here until requestHide(): while they are held, every change of the displays, of the choice
// or of the mirror switch shows the text again, so the window comes back by itself when its
// display is plugged in again. Display changes (added, removed, primary, geometry) lead to one
// re-check per event-loop turn. A display that goes away takes the window down at once, before
// the window system could move a black full-screen window over the main window.
//
// The window ("tekstor.external") is frameless, stays on top, takes no focus, is shown without
// activating and covers the display. Main thread only.
#include "Outputs/ExternalOutput.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class Clock;
class ExternalPrompterView;
class QScreen;

class ExternalPrompter : public ExternalOutput {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("tekstor.external");

    // `clock` is the engine's clock (the canvas scrolls by it). Reads the stored choice and mirror
    // switch, starts watching the displays and lists them; shows nothing.
    explicit ExternalPrompter(Clock& clock, QObject* parent = nullptr);
    ~ExternalPrompter() override;

    std::optional<QString> findScreen() const override;
    void refreshDetection() override;
    void setPending(SpeechSync* engine, const QString& text) override;
    void materialize() override;
    void requestHide() override;

    std::optional<QString> screenName() const override { return screenName_; }
    QString selectedScreen() const override { return selectedScreen_; }
    bool isShown() const override { return isShown_; }

    QStringList screens() const override { return screens_; }
    void setSelectedScreen(const QString& target) override;
    bool mirrored() const override { return mirrored_; }
    // Stores the switch ("extMirror") and redraws the shown text, also when it is unchanged.
    void setMirrored(bool on) override;

    // The window while the text is shown (tests look at it).
    QWidget* window() const;

private:
    QScreen* chosenScreen() const;
    void screensChanged();
    void scheduleRecheck();
    void watch(QScreen* screen);
    void onScreenRemoved(QScreen* screen);
    void dropWindow();
    void setShown(bool on, bool always = false);

    Clock& clock_;
    QStringList screens_;
    std::optional<QString> screenName_;
    QString selectedScreen_;
    bool mirrored_ = false;
    bool isShown_ = false;

    struct Pending {
        QPointer<SpeechSync> engine;
        QString text;
    };
    std::optional<Pending> pending_;
    std::unique_ptr<ExternalPrompterView> window_;
    bool recheckQueued_ = false;
};
