#include "Script/ScriptInbox.h"

#include "Base/AppEvents.h"
#include "Base/Grapheme.h"
#include "Base/SyncLog.h"
#include "Script/ScriptStore.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Not 0, which is a real digit value; callers test for >= 0.
    return -1;
}

// Percent escapes decoded, anything else (a lone "%", a "+", bytes typed as they are) kept.
QString decodeTolerantly(QByteArrayView raw)
{
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // "%41" becomes "A", while "100%" and "%zz" stay as typed. The output is not scanned
        // again, so "%2541" gives "%41" and not "A".
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            bytes.append(char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
            i += 2;
        } else {
            bytes.append(raw[i]);
        }
    }
    // Decoded as UTF-8 only once the bytes are complete, because one letter can span several
    // escapes: "%C5%82" is a single "ł".
    return QString::fromUtf8(bytes);
}

using QueryItems = QList<std::pair<QString, QString>>;

// The query of the URL as written: from the first "?" up to a "#".
QueryItems queryItems(const QString& urlText)
{
    const QByteArray text = urlText.toUtf8();
    const qsizetype question = text.indexOf('?');
    if (question < 0)
        return {};
    // A "#" typed as it is ends the query; inside a script it has to be written as "%23".
    qsizetype end = text.indexOf('#', question);
    if (end < 0)
        end = text.size();
    QueryItems items;
    const QByteArrayView query = QByteArrayView(text).sliced(question + 1, end - question - 1);
    qsizetype start = 0;
    // Splitting happens before decoding, so "%26" inside a value becomes a "&" of the text and
    // does not start a new item. With "<=" a query ending in "&" yields one last empty item, which
    // is skipped below.
    while (start <= query.size()) {
        qsizetype amp = query.indexOf('&', start);
        if (amp < 0)
            amp = query.size();
        const QByteArrayView item = query.sliced(start, amp - start);
        if (!item.isEmpty()) {
            // Only the first "=" divides: "body=a=b" gives the value "a=b". An item with no "="
            // gets an empty value, which wartosc() passes over.
            const qsizetype eq = item.indexOf('=');
            if (eq < 0)
                items.append({decodeTolerantly(item), QString()});
            else
                items.append({decodeTolerantly(item.first(eq)), decodeTolerantly(item.sliced(eq + 1))});
        }
        start = amp + 1;
    }
    return items;
}

// The first of `keys` whose first query item has a value; only that first item of a name counts.
std::optional<QString> wartosc(const QueryItems& query, std::initializer_list<const char*> keys)
{
    // The order of `keys` outranks the order in the URL: for "text=A&body=B" and keys starting
    // with "body" the result is "B". For "body=&body=X&text=Y" the empty first "body" ends the
    // search for that name, and the result is "Y".
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        for (const auto& [k, v] : query) {
            if (k != name)
                continue;
            if (!v.isEmpty())
                return v;
            break;
        }
    }
    return std::nullopt;
}

} // namespace

ScriptInbox& ScriptInbox::shared()
{
    // Never deleted, so the object can still be used while other statics are destroyed at exit.
    static ScriptInbox* inbox = new ScriptInbox();
    return *inbox;
}

// The encoded form keeps the escapes, so queue() can split first and decode each value once.
void ScriptInbox::accept(const QUrl& url) { accept(QString::fromUtf8(url.toEncoded())); }

void ScriptInbox::accept(const QString& urlText)
{
    if (queue(urlText))
        AppEvents::instance().post(AppEvents::kScriptArrived);
}

void ScriptInbox::acceptAll(const QStringList& urlTexts, std::function<void(const Stored&)> whenStored)
{
    bool any = false;
    // queue() stands on the left of "||" so that it runs for each URL; the other way round, the
    // loop would queue nothing more after the first success.
    for (const QString& text : urlTexts)
        any = queue(text) || any;
    if (!any) {
        if (whenStored)
            whenStored(Stored{});
        return;
    }
    // Registered before the event is posted, so that a handler finds it even if it runs at once.
    // With 3 scripts queued earlier and 2 in this batch, the waiter gets upTo 5.
    if (whenStored)
        waiters_.push_back(Waiter{queued_, std::move(whenStored)});
    AppEvents::instance().post(AppEvents::kScriptArrived);
}

bool ScriptInbox::queue(const QString& urlText)
{
    const QUrl url(urlText);
    if (url.scheme().isEmpty() || url.scheme().toLower() != QStringLiteral("tekstor"))
        return false;
    if (!url.isValid())
        return false;
    const QString command = url.host(QUrl::FullyDecoded).toLower();
    if (!command.isEmpty() && command != QStringLiteral("script") && command != QStringLiteral("skrypt")) {
        SyncLog::log(QStringLiteral("URL nieznane polecenie: ") + SyncLog::sanitized(command));
        return false;
    }
    // A "+" stays a "+", as the scheme's senders expect.
    const QueryItems query = queryItems(urlText);
    // An empty text counts as none, so a URL with just "body=" is refused. A missing title is no
    // obstacle and gets the default below.
    const std::optional<QString> body = wartosc(query, {"body", "text", "tresc"});
    if (!body) {
        SyncLog::log(QStringLiteral("URL bez tekstu skryptu"));
        return false;
    }
    const QString title = wartosc(query, {"title", "tytul"}).value_or(ScriptStore::kImportedTitle);
    pending_.append(Incoming{title, *body});
    // Grows with each script and never goes down, unlike the size of pending_, so it can number
    // batches across several takes.
    ++queued_;
    SyncLog::log(QStringLiteral("URL skrypt \"") + SyncLog::sanitized(title) + QStringLiteral("\", ")
                 + QString::number(Grapheme::count(*body)) + QStringLiteral(" znaków"));
    return true;
}

QList<ScriptInbox::Incoming> ScriptInbox::takePending()
{
    // A take empties the queue, so everything queued until now counts as taken.
    taken_ = queued_;
    return std::exchange(pending_, {});
}

void ScriptInbox::settle(const Stored& outcome)
{
    // Callbacks may hand over more work; collect first, then answer.
    std::vector<Waiter> due;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        // After a take at 5, a waiter with upTo 5 is answered. One added between that take and
        // this call, with upTo 7, stays for the next round, since its scripts are still in the
        // queue.
        if (it->upTo <= taken_) {
            due.push_back(std::move(*it));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (Waiter& w : due)
        w.callback(outcome);
}
