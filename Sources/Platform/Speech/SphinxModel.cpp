/*
 * Turns a folder path, taken from the settings or the built-in default, into absolute paths of the
 * model's three parts by looking at file names; no file is opened. fromSettings picks the folder
 * and inFolder searches it. A part that isn't found stays an empty string, which is what usable()
 * tests, so the search itself reports no error.
 */
#include "Speech/SphinxModel.h"

#include "Base/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>

QString SphinxModel::defaultFolder() { return QString::fromUtf8(SettingsKeys::sphinxModelDir.fallback); }

SphinxModel SphinxModel::inFolder(const QString& folder)
{
    SphinxModel m;
    m.folder = folder;
    QDir dir(folder);
    // The empty path needs its own test: QDir takes it as the current directory, which exists.
    if (folder.isEmpty() || !dir.exists())
        return m;

    // The acoustic model is the folder holding "mdef" (a subfolder, or the folder itself).
    if (QFileInfo::exists(dir.filePath(QStringLiteral("mdef")))) {
        m.acousticModel = dir.absolutePath();
    } else {
        // Name order makes the pick repeatable: with mdef in both a/ and b/, a is taken.
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& s : subs) {
            if (QFileInfo::exists(dir.filePath(s + QStringLiteral("/mdef")))) {
                m.acousticModel = dir.absoluteFilePath(s);
                break;
            }
        }
    }

    const QStringList dicts = dir.entryList({QStringLiteral("*.dict")}, QDir::Files | QDir::Readable, QDir::Name);
    if (!dicts.isEmpty())
        m.dictionary = dir.absoluteFilePath(dicts.first());

    // Phone-loop models (named "…-phone…") are not word models; a model named like the
    // acoustic folder wins over any other.
    const QStringList lms
        = dir.entryList({QStringLiteral("*.lm.bin"), QStringLiteral("*.lm")}, QDir::Files | QDir::Readable, QDir::Name);
    const QString amName = QFileInfo(m.acousticModel).fileName();
    QString chosen;
    for (const QString& lm : lms) {
        if (lm.contains(QStringLiteral("phone"), Qt::CaseInsensitive))
            continue;
        // With the acoustic folder en-us, en-us.lm.bin replaces an earlier pick such as a.lm and
        // ends the search; without such a match the first name stays.
        if (!amName.isEmpty() && (lm == amName + QStringLiteral(".lm.bin") || lm == amName + QStringLiteral(".lm"))) {
            chosen = lm;
            break;
        }
        if (chosen.isEmpty())
            chosen = lm;
    }
    if (!chosen.isEmpty())
        m.languageModel = dir.absoluteFilePath(chosen);
    return m;
}

SphinxModel SphinxModel::fromSettings()
{
    // An empty entry counts as none.
    const QString folder = SettingsKeys::sphinxModelDir.read();
    return inFolder(folder.isEmpty() ? defaultFolder() : folder);
}

SphinxPronunciation sphinxPronunciationFromSettings()
{
    const QString v = SettingsKeys::sphinxPronunciation.read();
    // Any value other than "dictionary", an unknown one included, gives LetterToSound.
    return v == QStringLiteral("dictionary") ? SphinxPronunciation::Dictionary : SphinxPronunciation::LetterToSound;
}
