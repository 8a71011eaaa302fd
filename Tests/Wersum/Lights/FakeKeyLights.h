#pragma once
// Scripted key lights on virtual time: a discovery finds `lamps` after `discoverSeconds`, every
// read and set answers on the next turn of the clock. Lamps keep what was set last; reads give
// that state unless scripted otherwise; names in `refuses` answer every set with false. Every
// call is noted with the clock's time.
#include "Base/Clock.h"
#include "Lights/KeyLights.h"

#include <QHash>
#include <QPointer>
#include <QSet>

class FakeKeyLights : public KeyLights {
public:
    struct Call {
        QString what; // "discover", "get" or "set"
        QString lamp;
        LightState state;
        double at = 0;
    };

    explicit FakeKeyLights(Clock& clock)
        : clock_(clock)
    {
    }

    static Device lamp(const QString& name) { return {name, name, QStringLiteral("192.168.1.20"), 9123}; }

    void discover(QObject* context, std::function<void()> done) override
    {
        calls << Call{QStringLiteral("discover"), {}, {}, clock_.now()};
        setDevices({});
        clock_.after(discoverSeconds, this, [this, ctx = QPointer<QObject>(context), done] {
            setDevices(lamps);
            if (ctx)
                done();
        });
    }

    void get(const Device& device, QObject* context,
             std::function<void(const std::optional<LightState>&)> done) override
    {
        calls << Call{QStringLiteral("get"), device.name, {}, clock_.now()};
        clock_.after(0, this, [this, name = device.name, ctx = QPointer<QObject>(context), done] {
            const std::optional<LightState> state = reads.contains(name)
                ? reads.value(name)
                : std::optional<LightState>(states.value(name, {0, 50, 200}));
            if (ctx)
                done(state);
        });
    }

    void set(const Device& device, const LightState& state, QObject* context, std::function<void(bool)> done) override
    {
        calls << Call{QStringLiteral("set"), device.name, state, clock_.now()};
        clock_.after(0, this, [this, name = device.name, state, ctx = QPointer<QObject>(context), done] {
            const bool ok = !refuses.contains(name);
            if (ok)
                states[name] = state;
            if (ctx)
                done(ok);
        });
    }

    // The sets sent to one lamp, in order.
    QList<LightState> setsOf(const QString& name) const
    {
        QList<LightState> out;
        for (const Call& c : calls) {
            if (c.what == QLatin1String("set") && c.lamp == name)
                out << c.state;
        }
        return out;
    }
    int count(const QString& what) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.what == what;
        return n;
    }

    QList<Device> lamps;
    double discoverSeconds = 3.0;
    QHash<QString, std::optional<LightState>> reads;
    QHash<QString, LightState> states;
    QSet<QString> refuses;
    QList<Call> calls;

private:
    Clock& clock_;
};
