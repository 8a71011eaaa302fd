#pragma once
// Finds "Tekstor" followed by a command word in the whole text of one recognition run. Every
// partial result repeats the run's text, so the spotter remembers the last word a command used
// and never fires on it again; a new run needs a fresh spotter (obsluzoneDo = -1).
#include "Script/VoiceCommand.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct VoiceCommandSpotter {
    // Index, in the run's word list, of the last word used by a spotted command; -1 = none.
    int obsluzoneDo = -1;

    // Every command as a recogniser is to listen for it: "Tekstor", a command word and the words
    // usually said after it. Drawn from the same vocabulary the spotter matches.
    static const QStringList& phrases();
    // Lower case, "ł" as "l", diacritics folded, split at everything that is not a letter.
    static QStringList slowa(const QString& text);
    // The words after a wake word -> the command and how many words it used.
    static std::optional<std::pair<VoiceCommand, int>> komenda(const QStringList& words);
    // The commands not yet returned for this run, in the order they were spoken.
    QList<VoiceCommand> znajdz(const QString& w);
};
