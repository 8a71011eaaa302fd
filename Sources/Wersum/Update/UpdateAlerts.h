#pragma once
// The updater's questions and messages to the user: modal alerts with a message and an
// informative text, both plain text.
//
// Threads: main thread only; `done` and `answer` run once, on the main thread, when the user has
// answered (possibly before the call returns).
#include <QString>

#include <functional>

class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    // One button, "OK".
    virtual void alert(const QString& message, const QString& informative, std::function<void()> done) = 0;
    // Two buttons, "Zainstaluj" first and "Później"; true only for the first.
    virtual void confirm(const QString& message, const QString& informative, std::function<void(bool)> answer) = 0;
};
