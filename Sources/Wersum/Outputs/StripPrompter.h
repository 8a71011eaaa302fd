#pragma once
// The prompter text in a narrow rounded strip at the top centre of the laptop's own display, right
// under its camera, above other windows. The user can drag it anywhere; where it was moved to is
// kept in "stripFrame.v3" and used again at the first show after a relaunch, unless it would lie
// on no connected display (then the strip goes back to its computed place).
//
// The window ("tekstor.strip": frameless, on top, translucent, takes no focus) is made at the
// first show and kept until the service ends; hiding only takes it off screen. Main thread only.
#include "Base/Clock.h"
#include "Outputs/StripOutput.h"

#include <QRect>

#include <memory>

class StripView;

class StripPrompter : public StripOutput {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("tekstor.strip");
    // How long a moved strip rests before its place is stored (a drag moves it many times).
    static constexpr double kSaveDelay = 0.5;

    // `clock` is the engine's clock (the canvas scrolls by it). Starts nothing.
    explicit StripPrompter(Clock& clock, QObject* parent = nullptr);
    // Stores a move that is still waiting to be stored.
    ~StripPrompter() override;

    bool isShown() const override { return isShown_; }
    void show(SpeechSync* engine, const QString& text) override;
    void hide() override;

    // The window once it was first shown (tests look at it).
    QWidget* window() const;

private:
    void remember();
    void saveFrame();
    void setShown(bool on);

    Clock& clock_;
    bool isShown_ = false;
    std::unique_ptr<StripView> window_;
    // The frame last placed or stored: a move event that lands there is not a new place.
    QRect known_;
    QRect hiddenAt_;
    Clock::TimerId saveTimer_ = 0;
};
