#pragma once
// The release notes the root view shows: the built-in table and the what's-new sheet, on the
// main window.
#include "Releases/Changelog.h"
#include "Update/ReleaseNotes.h"
#include "Update/WhatsNewSheet.h"

#include <QPointer>

#include <functional>

class QWidget;

class BuiltInReleaseNotes : public ReleaseNotes {
public:
    // `window` gives the window the sheet belongs to (null: a window of its own).
    BuiltInReleaseNotes(qint64 currentBuild, std::function<QWidget*()> window);
    ~BuiltInReleaseNotes() override;

    qint64 currentBuild() const override { return build_; }
    bool showNewSince(qint64 build, std::function<void()> dismissed) override;
    void showLatest(int count, std::function<void()> dismissed) override;

    // The sheet on screen now, if any.
    WhatsNewSheet* sheet() const { return sheet_; }

private:
    void show(const QList<Changelog::Entry>& entries, std::function<void()> dismissed);

    qint64 build_;
    std::function<QWidget*()> window_;
    QPointer<WhatsNewSheet> sheet_;
};
