#pragma once
// What the root view needs of the built-in release notes and their what's-new sheet: the
// running build, and showing the releases since a build or the latest ones. Which releases to
// show, and when, the root view decides.
#include <QtGlobal>

#include <functional>

class ReleaseNotes {
public:
    virtual ~ReleaseNotes() = default;
    // The running build number; 0 when unknown.
    virtual qint64 currentBuild() const = 0;
    // Shows the sheet with every release newer than `build`; false, showing nothing, when none is.
    // `dismissed` runs once when the sheet closes, whichever way.
    virtual bool showNewSince(qint64 build, std::function<void()> dismissed) = 0;
    // Shows the sheet with the `count` newest releases (all of them when there are fewer).
    virtual void showLatest(int count, std::function<void()> dismissed) = 0;
};
