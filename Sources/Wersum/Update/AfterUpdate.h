#pragma once
// The start of a copy an update put in place. It is given "--po-aktualizacji <pid>" by the copy
// it replaces, waits for that one to finish its orderly quit before the single-instance check
// (if it is still running then, it takes the hand-off and this copy exits as any second launch),
// and once running removes what the update left beside the install folder: the old copy in its
// staging folder, and any staging left by an update that did not finish.
#include <QStringList>

#include <optional>

namespace AfterUpdate {
constexpr int kWaitMs = 15000;

// Before the single-instance check: waits up to kWaitMs for the process named after
// "--po-aktualizacji". Returns its id, or none when the program was not started by an update.
std::optional<qint64> waitForPreviousCopy(const QStringList& arguments, int timeoutMs = kWaitMs);

// Once this is the running instance (after the log was emptied): logs the start after an update
// and clears leftover staging beside `installFolder` when it is an install folder.
void tidyUp(const std::optional<qint64>& startedBy, const QString& installFolder);
} // namespace AfterUpdate
