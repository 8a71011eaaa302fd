#include "Speech/PolishG2P.h"

#include "Language/PolishNumbers.h"

#include <QHash>
#include <QSet>

namespace {

enum class Kind { Vowel, Nasal, Sonorant, Obstruent };
enum class Voicing { None, Voiced, Voiceless };

struct Unit {
    QStringList ph;
    Kind kind = Kind::Obstruent;
    bool wType = false; // w and rz: devoiced after a voiceless consonant, never voice the one before
};

const QString kVowels = QStringLiteral("aąeęioóuyéèëáàâäíìîïúùûüöôò");

bool isVowelLetter(QChar c) { return kVowels.contains(c); }

// Voiced <-> voiceless pairs of the English phones we use for Polish obstruents.
const QHash<QString, QString>& devoiceMap()
{
    static const QHash<QString, QString> m{{"B", "P"}, {"D", "T"},   {"G", "K"},  {"V", "F"},
                                           {"Z", "S"}, {"ZH", "SH"}, {"JH", "CH"}};
    return m;
}
const QHash<QString, QString>& voiceMap()
{
    static const QHash<QString, QString> m = [] {
        QHash<QString, QString> r;
        for (auto it = devoiceMap().begin(); it != devoiceMap().end(); ++it)
            r.insert(it.value(), it.key());
        return r;
    }();
    return m;
}

Voicing voicingOf(const Unit& u)
{
    if (u.kind != Kind::Obstruent || u.ph.isEmpty())
        return Voicing::None;
    return devoiceMap().contains(u.ph.first()) ? Voicing::Voiced : Voicing::Voiceless;
}

void setVoicing(Unit& u, Voicing v)
{
    const auto& map = v == Voicing::Voiced ? voiceMap() : devoiceMap();
    for (QString& p : u.ph)
        p = map.value(p, p); // HH has no voiced partner here and stays
}

struct Entry {
    const char16_t* letters;
    const char* phones;
    Kind kind;
    bool soft = false; // "Xi": the i is silent before a vowel, else it is read as IY
    bool wType = false;
};

// Longest match first: every entry of three letters, then two, then one.
const Entry kTable[] = {
    {u"dzi", "JH", Kind::Obstruent, true},
    {u"dż", "JH", Kind::Obstruent},
    {u"dź", "JH", Kind::Obstruent},
    {u"dz", "D Z", Kind::Obstruent},
    {u"cz", "CH", Kind::Obstruent},
    {u"ci", "CH", Kind::Obstruent, true},
    {u"sz", "SH", Kind::Obstruent},
    {u"si", "SH", Kind::Obstruent, true},
    {u"rz", "ZH", Kind::Obstruent, false, true},
    {u"zi", "ZH", Kind::Obstruent, true},
    {u"ch", "HH", Kind::Obstruent},
    {u"ni", "N", Kind::Sonorant, true},
    {u"a", "AA", Kind::Vowel},
    {u"ą", "AO", Kind::Nasal},
    {u"b", "B", Kind::Obstruent},
    {u"c", "T S", Kind::Obstruent},
    {u"ć", "CH", Kind::Obstruent},
    {u"d", "D", Kind::Obstruent},
    {u"e", "EH", Kind::Vowel},
    {u"ę", "EH", Kind::Nasal},
    {u"f", "F", Kind::Obstruent},
    {u"g", "G", Kind::Obstruent},
    {u"h", "HH", Kind::Obstruent},
    {u"i", "IY", Kind::Vowel},
    {u"j", "Y", Kind::Sonorant},
    {u"k", "K", Kind::Obstruent},
    {u"l", "L", Kind::Sonorant},
    {u"ł", "W", Kind::Sonorant},
    {u"m", "M", Kind::Sonorant},
    {u"n", "N", Kind::Sonorant},
    {u"ń", "N", Kind::Sonorant, true},
    {u"o", "AO", Kind::Vowel},
    {u"ó", "UW", Kind::Vowel},
    {u"p", "P", Kind::Obstruent},
    {u"r", "R", Kind::Sonorant},
    {u"s", "S", Kind::Obstruent},
    {u"ś", "SH", Kind::Obstruent},
    {u"t", "T", Kind::Obstruent},
    {u"u", "UW", Kind::Vowel},
    {u"w", "V", Kind::Obstruent, false, true},
    {u"y", "IH", Kind::Vowel},
    {u"z", "Z", Kind::Obstruent},
    {u"ź", "ZH", Kind::Obstruent},
    {u"ż", "ZH", Kind::Obstruent},
    // letters of loan words
    {u"q", "K", Kind::Obstruent},
    {u"v", "V", Kind::Obstruent},
    {u"x", "K S", Kind::Obstruent},
    {u"é", "EH", Kind::Vowel},
    {u"è", "EH", Kind::Vowel},
    {u"ë", "EH", Kind::Vowel},
    {u"ä", "EH", Kind::Vowel},
    {u"á", "AA", Kind::Vowel},
    {u"à", "AA", Kind::Vowel},
    {u"â", "AA", Kind::Vowel},
    {u"í", "IY", Kind::Vowel},
    {u"ì", "IY", Kind::Vowel},
    {u"î", "IY", Kind::Vowel},
    {u"ï", "IY", Kind::Vowel},
    {u"ú", "UW", Kind::Vowel},
    {u"ù", "UW", Kind::Vowel},
    {u"û", "UW", Kind::Vowel},
    {u"ü", "UW", Kind::Vowel},
    {u"ö", "EH", Kind::Vowel},
    {u"ô", "AO", Kind::Vowel},
    {u"ò", "AO", Kind::Vowel},
};

// Splits the letters of a word into sound units. Letters outside the table are skipped.
QList<Unit> segment(const QString& w)
{
    QList<Unit> out;
    int i = 0;
    const int n = int(w.size());
    while (i < n) {
        const Entry* hit = nullptr;
        int len = 0;
        for (const Entry& e : kTable) {
            const QStringView letters(e.letters);
            if (letters.size() > n - i || (hit && letters.size() <= len))
                continue;
            if (QStringView(w).mid(i, letters.size()) == letters) {
                hit = &e;
                len = int(letters.size());
            }
        }
        if (!hit) {
            ++i;
            continue;
        }
        i += len;
        Unit u{QString::fromLatin1(hit->phones).split(' '), hit->kind, hit->wType};
        const bool vowelNext = i < n && isVowelLetter(w[i]);
        if (hit->soft) {
            // ci/si/zi/ni/dzi before a vowel: the i only softens; elsewhere it is a vowel of its own.
            // ń is soft by itself and glides into a following vowel like ni does.
            const bool endsInI = QStringView(hit->letters).endsWith(u'i');
            if (vowelNext && hit->kind == Kind::Sonorant) {
                out.append(u);
                out.append(Unit{{"Y"}, Kind::Sonorant});
                continue;
            }
            out.append(u);
            if (endsInI && !vowelNext)
                out.append(Unit{{"IY"}, Kind::Vowel});
            continue;
        }
        out.append(u);
        // consonant + i + vowel: the i is a y-glide
        if (u.kind != Kind::Vowel && u.kind != Kind::Nasal && u.ph != QStringList{"Y"} && i + 1 < n && w[i] == u'i'
            && isVowelLetter(w[i + 1])) {
            out.append(Unit{{"Y"}, Kind::Sonorant});
            ++i;
        }
    }
    return out;
}

// ą and ę take the nasal of the consonant that follows; before a fricative, a vowel or at the end
// they close with a w-glide, before l/ł they lose their nasality, and final ę is a plain e.
// n before a velar is the velar nasal.
void resolveNasals(QList<Unit>& units)
{
    for (int k = 0; k < units.size(); ++k) {
        const QString next = k + 1 < units.size() ? units[k + 1].ph.first() : QString();
        if (units[k].kind == Kind::Sonorant && units[k].ph == QStringList{"N"} && (next == "K" || next == "G")) {
            units[k].ph = {"NG"};
            continue;
        }
        if (units[k].kind != Kind::Nasal)
            continue;
        Unit& u = units[k];
        if (next == "P" || next == "B")
            u.ph.append("M");
        else if (next == "T" || next == "D" || next == "CH" || next == "JH")
            u.ph.append("N");
        else if (next == "K" || next == "G")
            u.ph.append("NG");
        else if (next == "L" || next == "W" || next == "M" || next == "N" || next == "NG")
            ;
        else if (next.isEmpty() && u.ph.first() == "EH")
            ;
        else
            u.ph.append("W");
    }
}

QStringList voiced(QList<Unit> units, bool finalDevoicing)
{
    if (finalDevoicing && !units.isEmpty() && units.last().kind == Kind::Obstruent)
        setVoicing(units.last(), Voicing::Voiceless);
    // A consonant cluster takes the voicing of its last consonant (w and rz pass nothing on).
    Voicing trigger = Voicing::None;
    for (int k = int(units.size()) - 1; k >= 0; --k) {
        Unit& u = units[k];
        if (u.kind != Kind::Obstruent) {
            trigger = Voicing::None;
            continue;
        }
        if (trigger != Voicing::None)
            setVoicing(u, trigger);
        trigger = u.wType ? Voicing::None : voicingOf(u);
    }
    // w and rz after a voiceless consonant lose their voice (kwiat, przy, trzy).
    for (int k = 1; k < units.size(); ++k) {
        if (units[k].wType && voicingOf(units[k - 1]) == Voicing::Voiceless)
            setVoicing(units[k], Voicing::Voiceless);
    }
    QStringList out;
    for (const Unit& u : units)
        out += u.ph;
    return out;
}

QList<QStringList> lettersToSound(const QString& letters)
{
    QList<Unit> units = segment(letters);
    if (units.isEmpty())
        return {};
    resolveNasals(units);
    QList<QStringList> out{voiced(units, true)};
    const QStringList plain = voiced(units, false);
    if (plain != out.first())
        out.append(plain);
    return out;
}

// Splits a word into the words it is read as: letter runs stay, digit runs become number words.
QStringList readAs(const QString& word)
{
    QStringList parts;
    QString run;
    bool digits = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (!digits) {
            parts.append(run);
        } else if (run.size() <= 9) {
            parts += PolishNumbers::words(run.toLongLong());
        } else {
            for (QChar d : run) // too long for a number: read digit by digit
                parts += PolishNumbers::words(d.digitValue());
        }
        run.clear();
    };
    for (QChar c : word) {
        const bool d = c >= u'0' && c <= u'9';
        if (d != digits)
            flush();
        digits = d;
        run += c;
    }
    flush();
    return parts;
}

} // namespace

QList<QStringList> PolishG2P::pronunciations(const QString& word)
{
    const QStringList parts = readAs(word.normalized(QString::NormalizationForm_C).toLower());
    QList<QStringList> out;
    for (const QString& part : parts) {
        const auto prons = lettersToSound(part);
        if (prons.isEmpty())
            continue;
        if (out.isEmpty()) {
            out = prons;
            continue;
        }
        // Words inside one token run together; only the last one's final consonant varies.
        const QStringList head = out.first();
        out.clear();
        for (const QStringList& p : prons)
            out.append(head + p);
    }
    return out;
}

QStringList PolishG2P::phones(const QString& word)
{
    const auto all = pronunciations(word);
    return all.isEmpty() ? QStringList{} : all.first();
}

QByteArray PolishG2P::dictionary(const QStringList& words)
{
    QByteArray out;
    QSet<QString> seen;
    for (const QString& w : words) {
        if (w.isEmpty() || seen.contains(w))
            continue;
        seen.insert(w);
        const auto prons = pronunciations(w);
        for (int i = 0; i < prons.size(); ++i) {
            out += w.toUtf8();
            if (i > 0)
                out += "(" + QByteArray::number(i + 1) + ")";
            out += " " + prons[i].join(' ').toUtf8() + "\n";
        }
    }
    return out;
}
