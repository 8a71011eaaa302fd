#include "Script/ScriptInbox.h"

#include "Base/AppEvents.h"
#include "Base/Grapheme.h"
#include "Base/SyncLog.h"
#include "Script/ScriptStore.h"

#include <QStringList>
#include <QUrlQuery>

#include <initializer_list>

namespace {

// The first of `keys` whose first query item has a value; only that first item of a name counts.
std::optional<QString> wartosc(const QUrlQuery& query, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

ScriptInbox& ScriptInbox::shared()
{
    static ScriptInbox* inbox = new ScriptInbox();
    return *inbox;
}

void ScriptInbox::accept(const QString& urlText) { accept(QUrl(urlText)); }

void ScriptInbox::accept(const QUrl& url)
{
    if (url.scheme().isEmpty() || url.scheme().toLower() != QStringLiteral("tekstor"))
        return;
    if (!url.isValid())
        return;
    const QString command = url.host(QUrl::FullyDecoded).toLower();
    if (!command.isEmpty() && command != QStringLiteral("script") && command != QStringLiteral("skrypt")) {
        SyncLog::log(QStringLiteral("URL nieznane polecenie: ") + SyncLog::sanitized(command));
        return;
    }
    // QUrlQuery leaves "+" as it is, as the scheme's senders expect.
    const QUrlQuery query(url);
    const std::optional<QString> body = wartosc(query, {"body", "text", "tresc"});
    if (!body) {
        SyncLog::log(QStringLiteral("URL bez tekstu skryptu"));
        return;
    }
    const QString title = wartosc(query, {"title", "tytul"}).value_or(ScriptStore::kImportedTitle);
    pending_.append(Incoming{title, *body});
    SyncLog::log(QStringLiteral("URL skrypt \"") + SyncLog::sanitized(title) + QStringLiteral("\", ")
                 + QString::number(Grapheme::count(*body)) + QStringLiteral(" znaków"));
    AppEvents::instance().post(AppEvents::kScriptArrived);
}

QList<ScriptInbox::Incoming> ScriptInbox::takePending() { return std::exchange(pending_, {}); }
