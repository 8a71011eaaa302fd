/*
 * Holds the list of lamps and converts between its types and what goes over HTTP: a device becomes
 * the URL of its lights, a light state becomes a JSON body, and a body becomes a state again. The
 * conversions neither read nor change the list. A failed conversion is reported as an empty
 * optional, so callers must test the result before using it.
 */
#include "Lights/KeyLights.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

KeyLights::~KeyLights() = default;

// The signal goes out even when the new list equals the old one.
void KeyLights::setDevices(const QList<Device>& devices)
{
    devices_ = devices;
    Q_EMIT devicesChanged();
}

void KeyLights::appendDevice(const Device& device)
{
    devices_.append(device);
    Q_EMIT devicesChanged();
}

// A colon marks an IPv6 host, which needs brackets, and the % before its zone must be escaped in a
// URL: %3 becomes %253. Other hosts lose the zone, so lamp%3 becomes lamp.
QString KeyLights::lampUrlText(const Device& device)
{
    QString host = device.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host.replace(QLatin1String("%"), QLatin1String("%25")) + QLatin1Char(']');
    else if (const qsizetype percent = host.indexOf(QLatin1Char('%')); percent >= 0)
        host.truncate(percent);
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(device.port)
        + QStringLiteral("/elgato/lights");
}

std::optional<QUrl> KeyLights::lampUrl(const Device& device)
{
    // StrictMode makes Qt reject malformed text instead of repairing it.
    const QUrl url(lampUrlText(device), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 0)
        return std::nullopt;
    return url;
}

QByteArray KeyLights::encodeState(const LightState& s)
{
    // Written by hand to keep the members in the documented order (QJsonDocument sorts them).
    return QStringLiteral("{\"numberOfLights\":1,\"lights\":[{\"on\":%1,\"brightness\":%2,\"temperature\":%3}]}")
        .arg(s.on)
        .arg(s.brightness)
        .arg(s.temperature)
        .toLatin1();
}

namespace {
// Accepts 40 and 40.0 but not 40.5, true or "40". The range is checked before the cast because
// converting an out-of-range double to int is undefined.
std::optional<int> wholeInt32(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<qint32>::min())
        || d > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return int(d);
}
} // namespace

std::optional<KeyLights::LightState> KeyLights::decodeState(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject payload = doc.object();
    // The count must be a whole number, but it is not compared with the length of the array.
    if (!wholeInt32(payload.value(QLatin1String("numberOfLights")))
        || !payload.value(QLatin1String("lights")).isArray())
        return std::nullopt;
    std::optional<LightState> first;
    // Every light must be readable, as a strict decoder of the whole body would demand.
    for (const QJsonValue& item : payload.value(QLatin1String("lights")).toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject light = item.toObject();
        const auto on = wholeInt32(light.value(QLatin1String("on")));
        const auto brightness = wholeInt32(light.value(QLatin1String("brightness")));
        const auto temperature = wholeInt32(light.value(QLatin1String("temperature")));
        if (!on || !brightness || !temperature)
            return std::nullopt;
        if (!first)
            first = LightState{*on, *brightness, *temperature};
    }
    // Later lights are checked but not returned; an empty array leaves this without a value.
    return first;
}
