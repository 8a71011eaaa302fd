#pragma once
// Finding services of one type on the local network (DNS-SD over multicast DNS) and resolving
// one of them to an IPv4 address and port. A browse or a resolution lives as long as its handle:
// destroying the handle stops it, and nothing is reported afterwards.
//
// Threads: main thread only; nothing here blocks. Callbacks arrive on the main thread.
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One service as the system reports it. The system may report the same service once per network
// interface and protocol; these are separate entries (callers that want one per name keep the
// first).
struct BrowsedService {
    QString name;   // the instance name, as advertised (outside text)
    QString type;   // e.g. "_elg._tcp"
    QString domain; // e.g. "local"
    int interfaceIndex = -1;
    int protocol = -1;
    bool operator==(const BrowsedService&) const = default;
};

struct ResolvedService {
    QString address; // dotted IPv4
    quint16 port = 0;
    bool operator==(const ResolvedService&) const = default;
};

class ServiceOperation {
public:
    virtual ~ServiceOperation() = default;
};

class ServiceBrowser {
public:
    // The complete set seen now, in the order the entries appeared, after every change.
    using OnResults = std::function<void(const QList<BrowsedService>& all)>;
    // Called at most once: the address and port, or none when the system could not resolve it.
    using OnResolved = std::function<void(const std::optional<ResolvedService>& found)>;

    virtual ~ServiceBrowser() = default;
    // Browses `type` in the default domain. Without a discovery service the set stays empty (a
    // service that appears later starts the browse then).
    virtual std::unique_ptr<ServiceOperation> browse(const QString& type, OnResults onResults) = 0;
    // Resolves one browsed entry to an IPv4 address. The system's own time limit applies; callers
    // that need a shorter one destroy the handle.
    virtual std::unique_ptr<ServiceOperation> resolveIPv4(const BrowsedService& service, OnResolved onResolved) = 0;
};
