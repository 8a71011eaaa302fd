#pragma once
// What the setup wizard needs of the phone output. Main thread only; start() returns before
// serving is confirmed, and url(), lastError() and clientCount() change later with their signals.
#include <QObject>
#include <QString>

#include <optional>

class SetupPhone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts serving, or restarts when already serving.
    virtual void start() = 0;
    virtual void stop() = 0;
    // The page's address while serving; none otherwise.
    virtual std::optional<QString> url() const = 0;
    // Why serving failed, in Polish; none otherwise.
    virtual std::optional<QString> lastError() const = 0;
    virtual int clientCount() const = 0;

Q_SIGNALS:
    void urlChanged();
    void lastErrorChanged();
    void clientCountChanged();
};
