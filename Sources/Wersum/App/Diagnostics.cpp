#include "App/Diagnostics.h"

#include "Base/SyncLog.h"
#include "Shell/Look.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace Diagnostics {

QString supportAddress() { return QStringLiteral(TEKSTOR_SUPPORT_EMAIL); }

std::optional<QUrl> mailUrl(const QString& version, const QString& address)
{
    // The version goes in as it is, not percent-encoded.
    const QString text = QStringLiteral("mailto:") + address + QStringLiteral("?subject=Tekstor%20") + version
        + QStringLiteral("%20-%20diagnostyka")
        + QStringLiteral("&body=Opisz%20problem%20i%20przeci%C4%85gnij%20tu%20zaznaczony%20plik%20sync.log.");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void send()
{
    SyncLog::log(QStringLiteral("DIAG użytkownik wysyła diagnostykę, wersja ") + appVersion());
    // No portable way to select one file in the user's file manager: show its folder.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(SyncLog::url()).absolutePath()));
    if (const auto url = mailUrl(appVersion(), supportAddress()))
        QDesktopServices::openUrl(*url);
}
} // namespace Diagnostics
