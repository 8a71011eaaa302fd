#pragma once
// The what's-new sheet: the releases it is given, in that order, each point as plain text, under
// a heading with the version of the first of them. A window-modal dialog of the main window with
// one button, "Do dzieła" (also Return); Escape does not close it, so it is not dismissed by a
// stray key before it was read.
#include "Releases/Changelog.h"

#include <QDialog>

#include <functional>

class QKeyEvent;

class WhatsNewSheet : public QDialog {
    Q_OBJECT
public:
    // `dismissed` runs exactly once, when the sheet closes, whichever way (its button, Return, the
    // window manager's close). A sheet deleted unread with its window (the program quitting) was
    // not dismissed: its releases show again next time.
    WhatsNewSheet(const QList<Changelog::Entry>& entries, std::function<void()> dismissed, QWidget* parent = nullptr);

    static constexpr int kWidth = 440;
    static constexpr int kBodyHeight = 300;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runDismissed();
    std::function<void()> dismissed_;
};
