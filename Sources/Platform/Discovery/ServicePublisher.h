#pragma once
// Advertising a service on the local network (DNS-SD over multicast DNS). One advertisement
// lives as long as its handle: destroying the handle withdraws it. Main thread only; nothing
// here blocks. Every change the system reports (registered, renamed after a name collision,
// waiting for the daemon, failed) reaches `onChange` as a short English description for the log.
#include <QString>

#include <functional>
#include <memory>

struct ServiceAnnouncement {
    QString name; // the instance name shown to people, e.g. "Tekstor na laptop"
    QString type; // e.g. "_tekstor._tcp"
    quint16 port = 0;
    // No TXT record: nothing here needs one.
};

class ServiceAdvertisement {
public:
    virtual ~ServiceAdvertisement() = default;
    // The name in use now (the announced one, or its alternative after a collision).
    virtual QString name() const = 0;
    // True once the network has accepted the name.
    virtual bool established() const = 0;
};

class ServicePublisher {
public:
    using OnChange = std::function<void(const QString& description)>;
    virtual ~ServicePublisher() = default;
    // Starts advertising at once, or as soon as the system's discovery service is there. Never
    // fails: a missing daemon or a refused registration is reported through onChange.
    virtual std::unique_ptr<ServiceAdvertisement> advertise(const ServiceAnnouncement& service, OnChange onChange) = 0;
};
