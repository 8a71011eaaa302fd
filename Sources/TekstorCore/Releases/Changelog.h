#pragma once
// The release notes the program carries: a fixed table of releases, newest first, each with its
// build number, its version and a few points in Polish, and the build number of this program.
// Builds are unique and strictly falling from the first row to the last; that is the display
// order everywhere.
//
// Threads: any; the table is built once on first use and never changes.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Changelog {

struct Entry {
    qint64 build = 0;
    QString version;
    QStringList points;
    bool operator==(const Entry&) const = default;
};

// The table, newest release first.
const QList<Entry>& entries();

// The build number this program was made as (CMake's TEKSTOR_BUILD), read by buildNumber().
qint64 currentBuild();

// A build number as the program reads one: a decimal whole number with an optional leading "+"
// or "-", nothing else (no blanks, no fraction) and within 64 bits; 0 for anything else.
qint64 buildNumber(QStringView text);

// The releases whose build is greater than `build`, in table order; empty when there are none.
QList<Entry> newSince(qint64 build);

// The `count` newest releases (all of them when there are fewer).
QList<Entry> latest(int count);

} // namespace Changelog
