#pragma once
// The network key lights: lamps that advertise "_elg._tcp" and are read and set as JSON at
// "/elgato/lights". The light calibration is the only user: it discovers the lamps once per run,
// then reads and sets each of them. Creating the service starts no network activity.
//
// This class is what the calibration sees (the published lamp list and the three asynchronous
// calls, plus the wire format); NetworkKeyLights talks to real lamps, tests give a scripted one.
//
// Threads: main thread only. Every call returns at once and answers later, on the main thread,
// through its callback; a callback whose context object is gone by then is dropped.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class KeyLights : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString id;   // the advertised service name
        QString name; // the same name; used in logs and texts (outside text: shown plain)
        QString host; // the IPv4 address as the resolution gave it, possibly with "%" and an interface
        int port = 0; // the lamp's HTTP port, as advertised
        bool operator==(const Device&) const = default;
    };

    struct LightState {
        int on = 0;          // 1 lit, 0 dark
        int brightness = 0;  // percent
        int temperature = 0; // mireds (1,000,000 / kelvin; 179 is 5600 K)
        bool operator==(const LightState&) const = default;
    };

    using QObject::QObject;
    ~KeyLights() override;

    // The lamps of the last discovery, in the order they were found; empty until the first one.
    QList<Device> devices() const { return devices_; }

    // Replaces `devices` with the lamps found in a short browse, each resolved to an address and
    // port, lamp by lamp. `done` runs once the last lamp is settled.
    virtual void discover(QObject* context, std::function<void()> done) = 0;
    // The lamp's current state; none when it cannot be reached or its answer cannot be read.
    virtual void get(const Device& device, QObject* context, std::function<void(const std::optional<LightState>&)> done)
        = 0;
    // Sends a state to the lamp; true only when the lamp answered with HTTP status 200.
    virtual void set(const Device& device, const LightState& state, QObject* context, std::function<void(bool)> done)
        = 0;

    // --- The lamps' interface
    // "http://" + host part + ":" + port + "/elgato/lights": an IPv6 host goes in brackets with
    // "%" written "%25"; an IPv4 host loses what follows its first "%".
    static QString lampUrlText(const Device& device);
    // The same as a URL; none when the text is no valid http URL.
    static std::optional<QUrl> lampUrl(const Device& device);
    // The body of a PUT: compact JSON, one light.
    static QByteArray encodeState(const LightState& state);
    // The first light of a GET's body. Every member ("numberOfLights", and "on", "brightness",
    // "temperature" of every light) must be a whole JSON number within 32 bits; members not named
    // here are ignored. None for anything else and for an empty "lights".
    static std::optional<LightState> decodeState(const QByteArray& body);

Q_SIGNALS:
    // After every change of `devices`.
    void devicesChanged();

protected:
    void setDevices(const QList<Device>& devices);
    void appendDevice(const Device& device);

private:
    QList<Device> devices_;
};
