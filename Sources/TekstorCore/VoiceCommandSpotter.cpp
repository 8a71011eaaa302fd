/*
 * Finds spoken commands in a text that grows during one recognition run. znajdz() folds the text
 * into words with slowa(), looks for a wake word beyond obsluzoneDo and passes the few words after
 * it to komenda(), which matches them against rules(). The number of words used comes back and
 * moves obsluzoneDo forward, so a repeat of the text does not fire the same command again. This
 * relies on word positions, so one spotter belongs to one run.
 */
#include "VoiceCommandSpotter.h"

#include "Grapheme.h"

#include <QRegularExpression>

namespace {

// Only the beginning has to match: "tekstor" and "tektor" pass, while "tekst" fails for lack of
// the "o".
bool isWakeWord(const QString& word)
{
    static const QRegularExpression wake(QStringLiteral("^tek(s)?t+o"));
    return wake.match(word).hasMatch();
}

struct Rule {
    VoiceCommand command;
    // Compared for equality with the output of slowa(), so they must be stored folded: "zakoncz",
    // not "zakończ".
    QStringList words;
    QString followUp; // prefix of one extra word the command may take
};

const QList<Rule>& rules()
{
    static const QList<Rule> r = {
        {VoiceCommand::zacznijNagrywanie,
         {QStringLiteral("zacznij"), QStringLiteral("zaczynaj"), QStringLiteral("rozpocznij"), QStringLiteral("start"),
          QStringLiteral("startuj"), QStringLiteral("nagrywaj")},
         QStringLiteral("nagr")},
        {VoiceCommand::zakonczNagrywanie,
         {QStringLiteral("zakoncz"), QStringLiteral("koncz"), QStringLiteral("zatrzymaj"), QStringLiteral("stop"),
          QStringLiteral("stopuj"), QStringLiteral("koniec")},
         QStringLiteral("nagr")},
        {VoiceCommand::kolejnySkrypt,
         {QStringLiteral("kolejny"), QStringLiteral("nastepny"), QStringLiteral("dalej")},
         QStringLiteral("skrypt")},
        {VoiceCommand::przewinDoPoczatku,
         {QStringLiteral("przewin"), QStringLiteral("przewijaj"), QStringLiteral("cofnij"), QStringLiteral("poczatku"),
          QStringLiteral("poczatek")},
         QString()},
    };
    return r;
}

} // namespace

QStringList VoiceCommandSpotter::slowa(const QString& text)
{
    QString folded = text.toLower();
    // Comes after toLower(), so a capital "Ł" is covered too.
    folded.replace(QChar(0x0142), QLatin1Char('l')); // ł has no decomposition of its own
    // Diacritics off: decompose, drop the non-spacing marks.
    const QString decomposed = folded.normalized(QString::NormalizationForm_D);
    QStringList out;
    QString word;
    Grapheme::forEachScalar(decomposed, [&](char32_t cp, QStringView units) {
        if (Grapheme::isLetterOrMark(cp)) {
            // A combining mark is dropped without ending the word; treated as a separator, it
            // would cut "kończ" in two.
            if (QChar::category(cp) != QChar::Mark_NonSpacing)
                word.append(units);
        } else if (!word.isEmpty()) {
            out.append(word.normalized(QString::NormalizationForm_C));
            word.clear();
        }
    });
    // The last word has no separator after it to push it out.
    if (!word.isEmpty())
        out.append(word.normalized(QString::NormalizationForm_C));
    return out;
}

std::optional<std::pair<VoiceCommand, int>> VoiceCommandSpotter::komenda(const QStringList& words)
{
    // The earliest matching word decides, whatever the order of the rules.
    for (qsizetype k = 0; k < words.size(); ++k) {
        for (const Rule& rule : rules()) {
            if (!rule.words.contains(words[k]))
                continue;
            // Counts from the start of the list, so skipped words are included: "prosze start
            // nagrywanie" matches at k = 1 and gives 2, then 3 with the follow-up word.
            int used = int(k) + 1;
            if (rule.command == VoiceCommand::przewinDoPoczatku) {
                // Each of the next two words counts on its own.
                for (qsizetype j = k + 1; j < std::min(k + 3, words.size()); ++j)
                    if (words[j] == u"do" || words[j].startsWith(u"poczat"))
                        ++used;
            } else if (k + 1 < words.size() && words[k + 1].startsWith(rule.followUp)) {
                ++used;
            }
            return std::make_pair(rule.command, used);
        }
    }
    return std::nullopt;
}

QList<VoiceCommand> VoiceCommandSpotter::znajdz(const QString& w)
{
    const QStringList words = slowa(w);
    QList<VoiceCommand> found;
    const int count = int(words.size());
    int i = 0;
    while (i < count) {
        if (i > obsluzoneDo && isWakeWord(words[i])) {
            // The command word must be among the four words after the wake word.
            const int end = std::min(i + 5, count);
            if (end > i + 1) {
                if (const auto hit = komenda(words.mid(i + 1, end - i - 1))) {
                    found.append(hit->first);
                    // The count starts after the wake word, so adding i gives the index of the
                    // last used word. For "tekstor zacznij nagrywanie" that is 0 + 2 = 2, and the
                    // scan goes on at 3.
                    obsluzoneDo = i + hit->second;
                    i = obsluzoneDo + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    return found;
}
