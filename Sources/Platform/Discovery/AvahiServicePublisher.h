#pragma once
// Advertisement through the Avahi daemon: one entry group per advertisement, on the program's
// shared Avahi session. A name taken on the network is replaced by Avahi's alternative
// ("Name #2") and registered again; without a daemon the advertisement waits for one.
#include "Discovery/ServicePublisher.h"

#include <memory>

class AvahiSession;

class AvahiServicePublisher : public ServicePublisher {
public:
    // The session outlives the publisher and every advertisement it made.
    explicit AvahiServicePublisher(std::shared_ptr<AvahiSession> session);
    ~AvahiServicePublisher() override;

    std::unique_ptr<ServiceAdvertisement> advertise(const ServiceAnnouncement& service, OnChange onChange) override;

private:
    std::shared_ptr<AvahiSession> session_;
};
