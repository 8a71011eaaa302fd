#pragma once
// Scripts handed over by other tools as tekstor:// URLs, queued until the root view moves them
// into the notebook. One process-wide instance: a URL can arrive before any window exists.
#include <QList>
#include <QString>
#include <QUrl>

class ScriptInbox {
public:
    struct Incoming {
        QString title;
        QString body;
        friend bool operator==(const Incoming&, const Incoming&) = default;
    };

    static ScriptInbox& shared();

    // Queues the script of a valid "tekstor://script?…" URL (also "skrypt" or no command),
    // logs the outcome and posts AppEvents::kScriptArrived. Anything else is dropped.
    void accept(const QUrl& url);
    // The same for a URL as text (command line, a second launch).
    void accept(const QString& urlText);

    const QList<Incoming>& pending() const { return pending_; }
    // Takes every queued script, oldest first, and leaves the queue empty.
    QList<Incoming> takePending();

private:
    QList<Incoming> pending_;
};
