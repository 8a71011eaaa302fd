/*
 * Reads the replaced copy's pid from the arguments and waits for that process, then later logs the
 * start and clears old staging folders. The pid returned by the first step is the second step's
 * input.
 */
#include "Update/AfterUpdate.h"

#include "App/CommandLine.h"
#include "Base/SyncLog.h"
#include "System/ProcessWait.h"
#include "Update/InstallFolder.h"

namespace AfterUpdate {

std::optional<qint64> waitForPreviousCopy(const QStringList& arguments, int timeoutMs)
{
    const std::optional<qint64> pid = CommandLine::afterUpdatePid(arguments);
    if (pid)
        ProcessWait::untilGone(*pid, timeoutMs);
    // Returned even when the wait ran out.
    return pid;
}

void tidyUp(const std::optional<qint64>& startedBy, const QString& installFolder)
{
    if (startedBy)
        SyncLog::log(QStringLiteral("UPDATE nowa wersja uruchomiona (poprzednia: pid %1)").arg(*startedBy));
    if (!InstallFolder::isInstallFolder(installFolder))
        return;
    for (const QString& removed : InstallFolder::removeStaleStaging(installFolder))
        SyncLog::log(QStringLiteral("UPDATE usunięty folder roboczy ") + removed);
}

} // namespace AfterUpdate
