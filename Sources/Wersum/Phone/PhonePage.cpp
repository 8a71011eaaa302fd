#include "Phone/PhonePage.h"

#include <QFile>

// The resources live in a static library: referencing their initialiser keeps them linked.
static void initResources() { Q_INIT_RESOURCE(resources); }

namespace PhonePage {

const QByteArray& bytes()
{
    static const QByteArray page = [] {
        initResources();
        QFile f(QStringLiteral(":/phone/index.html"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return page;
}

QByteArray reply(const QByteArray& page)
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
        + QByteArray::number(page.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + page;
}

} // namespace PhonePage
