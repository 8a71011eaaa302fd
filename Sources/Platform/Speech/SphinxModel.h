#pragma once
// A PocketSphinx model folder: an acoustic-model folder, one pronunciation dictionary (.dict)
// and one language model (.lm or .lm.bin). The folder comes from the setting "sphinxModelDir";
// Debian's English model is the default, a user may name a Polish folder of the same shape.
#include <QString>

struct SphinxModel {
    QString folder;
    QString acousticModel;
    QString dictionary;
    QString languageModel;

    bool usable() const { return !acousticModel.isEmpty() && !dictionary.isEmpty() && !languageModel.isEmpty(); }
    bool operator==(const SphinxModel&) const = default;

    static QString defaultFolder();
    // Looks the folder's parts up on disk; an unusable model when something is missing.
    static SphinxModel inFolder(const QString& folder);
    // The folder named by "sphinxModelDir" (the default when absent or empty).
    static SphinxModel fromSettings();
};

// Where pronunciations of the script's words come from ("sphinxPronunciation").
enum class SphinxPronunciation {
    LetterToSound, // "pl-g2p" (default): Polish letter-to-sound rules for the script's words
    Dictionary,    // "dictionary": the model's own dictionary and general language model
};

SphinxPronunciation sphinxPronunciationFromSettings();
