#pragma once
// The diagnostic log: one plain-text file per run, one time-stamped line per call.
// Callers on any thread pay for one time formatting, one concatenation and one queue
// submission; every file access happens on the log's own serial queue.
#include <QString>

namespace SyncLog {
// $XDG_STATE_HOME/Tekstor/sync.log; made (with its folder) once per process, on first use.
QString url();
void log(const QString& message);
void reset();
// Waits until every line queued so far is on disk (orderly quit, tests).
void flush();
// Replaces control characters (bidirectional ones too) of outside text (URL titles, peer names)
// before it is logged.
QString sanitized(const QString& outsideText);
// A number as the log lines write it: whole values with one decimal (48000.0), others in their
// shortest exact form (22050.5).
QString number(double value);
} // namespace SyncLog
