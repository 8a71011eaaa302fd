/*
 * Accepts 1 to 64 ASCII letters, digits, _ or -, so a name holds no slash or dot when used as a
 * file name.
 */
#include "System/CredentialStore.h"

bool CredentialStore::validName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok
            = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
