#pragma once
// Browsing and IPv4 resolution through the Avahi daemon, on the program's shared Avahi session.
// A browse or resolution asked for while the daemon is not there starts once it is; when the
// daemon goes away a browse keeps what it had seen until it is back, and a resolution answers none.
#include "Discovery/ServiceBrowser.h"

#include <memory>

class AvahiSession;

class AvahiServiceDiscovery : public ServiceBrowser {
public:
    // The session outlives this object and every operation it made.
    explicit AvahiServiceDiscovery(std::shared_ptr<AvahiSession> session);
    ~AvahiServiceDiscovery() override;

    std::unique_ptr<ServiceOperation> browse(const QString& type, OnResults onResults) override;
    std::unique_ptr<ServiceOperation> resolveIPv4(const BrowsedService& service, OnResolved onResolved) override;

private:
    std::shared_ptr<AvahiSession> session_;
};
