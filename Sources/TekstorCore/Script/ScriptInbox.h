#pragma once
// Scripts handed over by other tools as tekstor:// URLs, queued until the root view moves them
// into the notebook. One process-wide instance: a URL can arrive before any window exists.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class ScriptInbox {
public:
    struct Incoming {
        QString title;
        QString body;
        friend bool operator==(const Incoming&, const Incoming&) = default;
    };

    // What became of scripts once they were taken into the notebook.
    struct Stored {
        bool saved = true;
        QString reason; // English, why the notebook could not be saved
    };

    static ScriptInbox& shared();

    // Queues the script of a valid "tekstor://script?…" URL (also "skrypt" or no command),
    // logs the outcome and posts AppEvents::kScriptArrived. Anything else is dropped.
    void accept(const QUrl& url);
    // The same for a URL as text (command line, a second launch). Each query value is decoded on
    // its own, and a "%" that starts no escape stays as it is, so one stray percent sign does not
    // keep the rest of the URL from being decoded.
    void accept(const QString& urlText);
    // URLs handed over together: each is checked and logged as accept() does, and the batch is
    // announced once. `whenStored` runs once the notebook has taken and saved them (see settle()),
    // or at once when none of them held a script.
    void acceptAll(const QStringList& urlTexts, std::function<void(const Stored&)> whenStored = {});

    const QList<Incoming>& pending() const { return pending_; }
    // Takes every queued script, oldest first, and leaves the queue empty.
    QList<Incoming> takePending();
    // Called by whoever took the scripts, once they are in the notebook and it has been saved (or
    // has failed to save): answers everyone waiting for scripts taken so far.
    void settle(const Stored& outcome);

private:
    bool queue(const QString& urlText);

    QList<Incoming> pending_;
    quint64 queued_ = 0; // scripts ever queued
    quint64 taken_ = 0;  // of those, how many have been taken
    struct Waiter {
        quint64 upTo;
        std::function<void(const Stored&)> callback;
    };
    std::vector<Waiter> waiters_;
};
