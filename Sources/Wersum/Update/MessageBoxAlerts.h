#pragma once
// The updater's alerts as QMessageBox dialogs, modal to the main window (to the whole program
// when there is none), with their texts shown as plain text.
#include "Update/UpdateAlerts.h"

#include <functional>

class QMessageBox;
class QWidget;

class MessageBoxAlerts : public UpdateAlerts {
public:
    // `window` gives the window the alerts belong to, or null.
    explicit MessageBoxAlerts(std::function<QWidget*()> window);

    void alert(const QString& message, const QString& informative, std::function<void()> done) override;
    void confirm(const QString& message, const QString& informative, std::function<void(bool)> answer) override;

    // Builds the dialog without showing it (what alert() and confirm() show), for tests.
    static QMessageBox* makeBox(const QString& message, const QString& informative, bool asks, QWidget* parent);

private:
    std::function<QWidget*()> window_;
};
