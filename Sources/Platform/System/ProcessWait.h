#pragma once
// Waiting for another process (not a child) to end: the copy an update started waits for the one
// that started it.
//
// Threads: any; blocks for up to the time given.
#include <QtGlobal>

namespace ProcessWait {
// True once the process `pid` has ended (or never existed), false when it still runs after
// `timeoutMs`. A process that has ended but was not yet reaped by its parent counts as ended.
bool untilGone(qint64 pid, int timeoutMs);
} // namespace ProcessWait
