/*
 * Implements the parts of the camera interface that depend on no device: the log text of a format,
 * the builders of the four error kinds, the lookup by id and the choice of backend. choice() only
 * yields a name; make() turns such a name into an object.
 */
#include "Capture/CameraBackend.h"

#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Capture/SyntheticCamera.h"
#include "Capture/V4l2CameraBackend.h"

QString CameraFormat::describe() const
{
    QString code;
    for (int i = 0; i < 4; ++i) {
        const char c = char((pixelFormat >> (8 * i)) & 0xff);
        code += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return QStringLiteral("%1 %2x%3").arg(code.trimmed()).arg(width).arg(height);
}

CameraError CameraError::refusedAccess(const QString& detail)
{
    return {Kind::refused, QStringLiteral("Brak zgody na kamerę (dodaj użytkownika do grupy video)."), detail};
}

CameraError CameraError::busyDevice(const QString& detail)
{
    return {Kind::busy, QStringLiteral("Kamera jest zajęta przez inny program."), detail};
}

CameraError CameraError::goneDevice(const QString& detail)
{
    return {Kind::gone, QStringLiteral("Kamera została odłączona."), detail};
}

CameraError CameraError::failure(const QString& message, const QString& detail)
{
    return {Kind::failed, message, detail};
}

std::optional<CameraInfo> CameraBackend::device(const QString& id)
{
    // Asks devices() afresh on each call, so the answer follows plugging and unplugging; the first
    // match wins.
    for (const CameraInfo& c : devices())
        if (c.id == id)
            return c;
    return std::nullopt;
}

QString CameraBackend::choice()
{
    const QString env = qEnvironmentVariable("TEKSTOR_CAMERA");
    if (!env.isEmpty())
        return env;
    return SettingsKeys::cameraBackend.read();
}

std::unique_ptr<CameraBackend> CameraBackend::make(const QString& choice)
{
    std::unique_ptr<CameraBackend> backend;
    if (choice == QLatin1String("synthetic"))
        backend = std::make_unique<SyntheticCameraBackend>();
    else
        backend = std::make_unique<V4l2CameraBackend>();
    SyncLog::log(QStringLiteral("CAMERAS backend ") + backend->kind());
    return backend;
}
