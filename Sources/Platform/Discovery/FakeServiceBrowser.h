#pragma once
// A browser for tests: a test reports result sets to the running browses and answers
// resolutions, either by hand or from a table of names. Unanswered resolutions stay silent.
// answer() reaches a resolution even after its handle is gone, to play a system whose answer
// was already under way when the caller gave up.
#include "Discovery/ServiceBrowser.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <vector>

class FakeServiceBrowser : public ServiceBrowser {
public:
    struct Browse {
        QString type;
        OnResults onResults;
        bool live = true;
    };
    struct Resolution {
        BrowsedService service;
        OnResolved onResolved;
        bool live = true;
        bool answered = false;
    };

    static BrowsedService entry(const QString& name, int interfaceIndex = 1, int protocol = 0)
    {
        return {name, QStringLiteral("_elg._tcp"), QStringLiteral("local"), interfaceIndex, protocol};
    }

    std::unique_ptr<ServiceOperation> browse(const QString& type, OnResults onResults) override
    {
        auto b = std::make_shared<Browse>(Browse{type, std::move(onResults)});
        browses.push_back(b);
        return std::make_unique<Handle<Browse>>(b);
    }

    std::unique_ptr<ServiceOperation> resolveIPv4(const BrowsedService& service, OnResolved onResolved) override
    {
        auto r = std::make_shared<Resolution>(Resolution{service, std::move(onResolved)});
        resolutions.push_back(r);
        if (answers.contains(service.name)) {
            // Later, from the event loop, like the system's answer.
            const std::optional<ResolvedService> found = answers.value(service.name);
            QMetaObject::invokeMethod(
                &context_,
                [r, found] {
                    if (r->live)
                        deliver(*r, found);
                },
                Qt::QueuedConnection);
        }
        return std::make_unique<Handle<Resolution>>(r);
    }

    // The newest browse that is still running sees a new complete set.
    void report(const QList<BrowsedService>& all)
    {
        for (auto it = browses.rbegin(); it != browses.rend(); ++it) {
            if ((*it)->live) {
                if ((*it)->onResults)
                    (*it)->onResults(all);
                return;
            }
        }
    }
    // Answers the i-th resolution asked for (in asking order).
    void answer(size_t i, const std::optional<ResolvedService>& found)
    {
        if (i < resolutions.size())
            deliver(*resolutions[i], found);
    }
    bool browsing() const
    {
        for (const auto& b : browses) {
            if (b->live)
                return true;
        }
        return false;
    }

    // Names answered automatically: an address, or none for "cannot be resolved".
    QHash<QString, std::optional<ResolvedService>> answers;
    std::vector<std::shared_ptr<Browse>> browses;
    std::vector<std::shared_ptr<Resolution>> resolutions;

private:
    static void deliver(Resolution& r, const std::optional<ResolvedService>& found)
    {
        if (r.answered || !r.onResolved)
            return;
        r.answered = true;
        r.onResolved(found);
    }

    template <typename T>
    class Handle : public ServiceOperation {
    public:
        explicit Handle(std::shared_ptr<T> t)
            : t_(std::move(t))
        {
        }
        ~Handle() override { t_->live = false; }

    private:
        std::shared_ptr<T> t_;
    };

    QObject context_;
};
