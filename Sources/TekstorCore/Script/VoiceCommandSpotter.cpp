#include "Script/VoiceCommandSpotter.h"

#include "Base/Grapheme.h"

#include <QRegularExpression>

namespace {

bool isWakeWord(const QString& word)
{
    static const QRegularExpression wake(QStringLiteral("^tek(s)?t+o"));
    return wake.match(word).hasMatch();
}

// One command word as it is written, and what a speaker usually says after it.
struct Spoken {
    const char* word;    // UTF-8, diacritics and all
    const char* tail;    // "" = said on its own
    bool offered = true; // false: understood when heard, but not offered to a recogniser
};

struct Entry {
    VoiceCommand command;
    QList<Spoken> words;
    const char* followUp; // prefix of one extra word the command may take
};

// The one vocabulary: the spotter matches its words folded, a recogniser hears its phrases.
const QList<Entry>& vocabulary()
{
    static const QList<Entry> v = {
        {VoiceCommand::zacznijNagrywanie,
         {{"zacznij", "nagrywanie"},
          {"zaczynaj", "nagrywanie"},
          {"rozpocznij", "nagrywanie"},
          {"start", ""},
          {"startuj", ""},
          {"nagrywaj", ""}},
         "nagr"},
        {VoiceCommand::zakonczNagrywanie,
         {{"zakończ", "nagrywanie"},
          {"kończ", "nagrywanie"},
          {"zatrzymaj", "nagrywanie"},
          {"stop", ""},
          {"stopuj", ""},
          {"koniec", ""}},
         "nagr"},
        {VoiceCommand::kolejnySkrypt, {{"kolejny", "skrypt"}, {"następny", "skrypt"}, {"dalej", ""}}, "skrypt"},
        // A bare "początku" or "początek" is understood as well, though not offered as a phrase.
        {VoiceCommand::przewinDoPoczatku,
         {{"przewiń", "do początku"},
          {"przewijaj", "do początku"},
          {"cofnij", "do początku"},
          {"początku", "", false},
          {"początek", "", false}},
         ""},
    };
    return v;
}

struct Rule {
    VoiceCommand command;
    QStringList words; // folded as slowa() folds what was heard
    QString followUp;
};

const QList<Rule>& rules()
{
    static const QList<Rule> r = [] {
        QList<Rule> out;
        for (const Entry& e : vocabulary()) {
            Rule rule{e.command, {}, QString::fromUtf8(e.followUp)};
            for (const Spoken& w : e.words)
                rule.words.append(VoiceCommandSpotter::slowa(QString::fromUtf8(w.word)).join(QString()));
            out.append(rule);
        }
        return out;
    }();
    return r;
}

} // namespace

const QStringList& VoiceCommandSpotter::phrases()
{
    static const QStringList p = [] {
        QStringList out;
        for (const Entry& e : vocabulary())
            for (const Spoken& w : e.words) {
                if (!w.offered)
                    continue;
                QString phrase = QStringLiteral("Tekstor ") + QString::fromUtf8(w.word);
                if (*w.tail)
                    phrase += QLatin1Char(' ') + QString::fromUtf8(w.tail);
                out.append(phrase);
            }
        return out;
    }();
    return p;
}

QStringList VoiceCommandSpotter::slowa(const QString& text)
{
    QString folded = text.toLower();
    folded.replace(QChar(0x0142), QLatin1Char('l')); // ł has no decomposition of its own
    // Diacritics off: decompose, drop the non-spacing marks.
    const QString decomposed = folded.normalized(QString::NormalizationForm_D);
    QStringList out;
    QString word;
    Grapheme::forEachScalar(decomposed, [&](char32_t cp, QStringView units) {
        if (Grapheme::isLetterOrMark(cp)) {
            if (QChar::category(cp) != QChar::Mark_NonSpacing)
                word.append(units);
        } else if (!word.isEmpty()) {
            out.append(word.normalized(QString::NormalizationForm_C));
            word.clear();
        }
    });
    if (!word.isEmpty())
        out.append(word.normalized(QString::NormalizationForm_C));
    return out;
}

std::optional<std::pair<VoiceCommand, int>> VoiceCommandSpotter::komenda(const QStringList& words)
{
    for (qsizetype k = 0; k < words.size(); ++k) {
        for (const Rule& rule : rules()) {
            if (!rule.words.contains(words[k]))
                continue;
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
            const int end = std::min(i + 5, count);
            if (end > i + 1) {
                if (const auto hit = komenda(words.mid(i + 1, end - i - 1))) {
                    found.append(hit->first);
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
