#pragma once
// How the updater fetches its feed and its archive. Only https is spoken, also after redirects;
// only a 2xx answer counts; a body over its cap, or a transfer that makes no progress for a
// minute, fails.
//
// Threads: main thread only; calls return at once and `done` runs once, later, on the main
// thread (never after the transport is gone).
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class UpdateTransport {
public:
    struct Failure {
        QString message; // Polish, shown after "Szczegóły: "
        QString detail;  // English, for the log
    };
    struct Reply {
        std::optional<Failure> failure;
        QByteArray body; // fetch() only
    };

    virtual ~UpdateTransport() = default;
    // A plain GET of `url`; the body, at most `maxBytes` of it.
    virtual void fetch(const QUrl& url, qint64 maxBytes, std::function<void(Reply)> done) = 0;
    // A GET of `url` into a new file at `path` (which must not exist), at most `maxBytes`.
    virtual void download(const QUrl& url, const QString& path, qint64 maxBytes, std::function<void(Reply)> done) = 0;
};
