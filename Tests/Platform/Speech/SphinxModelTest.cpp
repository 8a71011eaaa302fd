/*
 * Checks how speech model parts are found on disk, how settings choose the model folder and the
 * pronunciation source, and how raw decoder tokens turn into spoken words. The folder test adds
 * one part at a time and asks again after each step, so the point at which the model becomes
 * usable is pinned down. The settings test works through the shared settings pointer, which has to
 * be set before the lookups and cleared afterwards.
 */
#include "Speech/SphinxModel.h"
#include "Speech/SphinxDecoder.h"

#include "Base/Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A single byte is enough, since the tests look only at which paths are chosen and never load the
// model.
void touch(const QString& path) { TestSupport::writeFile(path, "x"); }
} // namespace

// A model folder is usable only with all three parts; among several language models the
// word model named like the acoustic folder wins over phone-loop models.
TEST(SphinxModel, FindsThePartsOfAFolder)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_FALSE(SphinxModel::inFolder(d).usable());
    QDir().mkpath(d + "/pl-pl");
    touch(d + "/pl-pl/mdef");
    touch(d + "/pl.dict");
    EXPECT_FALSE(SphinxModel::inFolder(d).usable()); // no language model yet
    touch(d + "/aaa-phone.lm.bin");
    EXPECT_FALSE(SphinxModel::inFolder(d).usable()); // a phone loop is not a word model
    touch(d + "/other.lm");
    touch(d + "/pl-pl.lm.bin");
    const SphinxModel m = SphinxModel::inFolder(d);
    ASSERT_TRUE(m.usable());
    EXPECT_EQ(m.acousticModel, d + "/pl-pl");
    EXPECT_EQ(m.dictionary, d + "/pl.dict");
    EXPECT_EQ(m.languageModel, d + "/pl-pl.lm.bin");
    EXPECT_FALSE(SphinxModel::inFolder(d + "/missing").usable());
}

TEST(SphinxModel, SettingsNameTheFolderAndThePronunciationSource)
{
    // The lookups take no argument and read the shared settings, so this local object must be
    // registered first.
    Settings s;
    Settings::setShared(&s);
    const SphinxModel def = SphinxModel::fromSettings();
    EXPECT_EQ(def.folder, "/usr/share/pocketsphinx/model/en-us");
    EXPECT_TRUE(def.usable()) << "Debian's English model is installed by the install script";
    EXPECT_EQ(def.acousticModel, "/usr/share/pocketsphinx/model/en-us/en-us");
    EXPECT_EQ(def.languageModel, "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin");
    EXPECT_EQ(def.dictionary, "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
    // A configured folder that does not exist gives an unusable model; there is no silent return
    // to the default one.
    s.setString("sphinxModelDir", "/nonexistent");
    EXPECT_FALSE(SphinxModel::fromSettings().usable());

    EXPECT_EQ(sphinxPronunciationFromSettings(), SphinxPronunciation::LetterToSound);
    s.setString("sphinxPronunciation", "dictionary");
    EXPECT_EQ(sphinxPronunciationFromSettings(), SphinxPronunciation::Dictionary);
    s.setBool("sphinxPronunciation", true); // wrong type reads as absent
    EXPECT_EQ(sphinxPronunciationFromSettings(), SphinxPronunciation::LetterToSound);
    // Cleared before s goes out of scope, so no later test reads through a dangling pointer.
    Settings::setShared(nullptr);
}

TEST(SphinxDecoder, FillersDropAndAlternatePronunciationsFold)
{
    // An empty result means the token is not shown at all, while "and(2)" loses only its variant
    // number and stays a word.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"hello", "hello"}, {"and(2)", "and"}, {"<s>", ""},    {"</s>", ""}, {"<sil>", ""},
                 {"[NOISE]", ""},    {"[SPEECH]", ""},  {"++UH++", ""}, {"", ""},     {"zażółć", "zażółć"}};
    for (const auto& c : cases)
        EXPECT_EQ(SphinxDecoder::spokenWord(c.in), QString::fromUtf8(c.out)) << c.in;
}
