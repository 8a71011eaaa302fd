#pragma once
// "Wyślij diagnostykę…": opens the log's folder so the user can drag sync.log into a mail, and a
// new mail to the maker's support mailbox.
#include <QString>
#include <QUrl>

#include <optional>

namespace Diagnostics {
// The support mailbox, fixed when the program is built.
QString supportAddress();
// The mailto: address with the subject and body; none when it does not make a valid URL
// (a version text with characters a URL may not hold).
std::optional<QUrl> mailUrl(const QString& version, const QString& address);
// Logs the request, opens the log's folder, then the mail.
void send();
} // namespace Diagnostics
