#pragma once
// A publisher for tests: keeps what is advertised now, lets a test report changes, and notes
// every advertisement made and withdrawn.
#include "Discovery/ServicePublisher.h"

#include <QList>

#include <memory>

class FakeServicePublisher : public ServicePublisher {
public:
    struct Entry {
        ServiceAnnouncement service;
        OnChange onChange;
        bool established = false;
        bool live = true;
    };

    std::unique_ptr<ServiceAdvertisement> advertise(const ServiceAnnouncement& service, OnChange onChange) override
    {
        auto entry = std::make_shared<Entry>(Entry{service, std::move(onChange)});
        entries.append(entry);
        return std::make_unique<Handle>(entry);
    }

    // What is advertised now.
    QList<ServiceAnnouncement> live() const
    {
        QList<ServiceAnnouncement> out;
        for (const auto& e : entries) {
            if (e->live)
                out << e->service;
        }
        return out;
    }
    // The system reports a change of the newest advertisement.
    void report(const QString& description, bool established = true)
    {
        if (entries.isEmpty() || !entries.last()->live)
            return;
        entries.last()->established = established;
        if (entries.last()->onChange)
            entries.last()->onChange(description);
    }

    QList<std::shared_ptr<Entry>> entries; // every advertisement made, in order

private:
    class Handle : public ServiceAdvertisement {
    public:
        explicit Handle(std::shared_ptr<Entry> e)
            : entry_(std::move(e))
        {
        }
        ~Handle() override { entry_->live = false; }
        QString name() const override { return entry_->service.name; }
        bool established() const override { return entry_->established; }

    private:
        std::shared_ptr<Entry> entry_;
    };
};
