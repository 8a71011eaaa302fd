#pragma once
// The lines this process has written to its diagnostic log so far.
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline QStringList logMessages()
{
    SyncLog::flush();
    QStringList out;
    for (const QString& line :
         QString::fromUtf8(TestSupport::readFile(SyncLog::url())).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.mid(15); // "[HH:mm:ss.SSS] "
    return out;
}
