/*
 * Picks changelog entries and shows them in a sheet; both public calls end in show(). The sheet
 * deletes itself on closing, and the QPointer sheet_ then turns null, which is how the class knows
 * whether one is open.
 */
#include "Update/BuiltInReleaseNotes.h"

#include "Update/WhatsNewSheet.h"

BuiltInReleaseNotes::BuiltInReleaseNotes(qint64 currentBuild, std::function<QWidget*()> window)
    : build_(currentBuild)
    , window_(std::move(window))
{
}

BuiltInReleaseNotes::~BuiltInReleaseNotes() { delete sheet_.data(); }

bool BuiltInReleaseNotes::showNewSince(qint64 build, std::function<void()> dismissed)
{
    // With nothing newer, no sheet opens and `dismissed` is dropped uncalled; the caller learns it
    // from the false.
    const QList<Changelog::Entry> newer = Changelog::newSince(build);
    if (newer.isEmpty())
        return false;
    show(newer, std::move(dismissed));
    return true;
}

void BuiltInReleaseNotes::showLatest(int count, std::function<void()> dismissed)
{
    show(Changelog::latest(count), std::move(dismissed));
}

void BuiltInReleaseNotes::show(const QList<Changelog::Entry>& entries, std::function<void()> dismissed)
{
    // One sheet at a time: an open one closes (and reports its dismissal) first.
    if (sheet_)
        sheet_->done(QDialog::Rejected);
    auto* sheet = new WhatsNewSheet(entries, std::move(dismissed), window_ ? window_() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
}
