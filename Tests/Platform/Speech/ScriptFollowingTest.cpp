// The decoder's side of script following: the window of a long script starts where the engine
// says the reader is, moves on between utterances as the reader advances, and goes away when the
// pronunciation setting asks for the model's own dictionary.
#include "Speech/ScriptFollowing.h"
#include "Speech/SphinxDecoder.h"
#include "Speech/SphinxModel.h"

#include <gtest/gtest.h>

namespace {

QString longScript(int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QStringLiteral("s%1%2").arg(i + 1).arg(i % 8 == 7 ? "." : "");
    return out.join(' ');
}

TEST(ScriptFollowingDecoder, LongScriptWindowFollowsTheReader)
{
    const SphinxModel model = SphinxModel::inFolder(SphinxModel::defaultFolder());
    if (!model.usable())
        GTEST_SKIP() << "Debian's English speech model is missing";
    const SphinxContext atStart{longScript(1000), {QStringLiteral("Tekstor stop")}, 0};
    SphinxDecoder d;
    d.queue().sync([&] {
        ASSERT_TRUE(d.load(model, nullptr, true));
        d.adapt(atStart, true, ScriptFollowing::adapter());
        ASSERT_TRUE(d.followsScript());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(0, 400));

        // the reader was found further on: the next utterance gets the window around it
        ScriptFollowing::stateFor(atStart)->position = 350;
        ASSERT_TRUE(d.startUtterance());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(250, 650));
        d.endUtterance(0);
        // a small step does not rebuild
        ScriptFollowing::stateFor(atStart)->position = 360;
        ASSERT_TRUE(d.startUtterance());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(250, 650));
        d.endUtterance(0);

        // a new request for the same script: the engine's position wins when it lies elsewhere
        SphinxContext later = atStart;
        later.position = 900;
        d.adapt(later, true, ScriptFollowing::adapter());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(600, 1000));
        later.position = -1; // no position: keep following where we are
        d.adapt(later, true, ScriptFollowing::adapter());
        EXPECT_EQ(d.scriptWindow(), std::make_pair(600, 1000));

        // "dictionary": the model's own dictionary and general model, nothing filtered
        d.adapt(later, false, ScriptFollowing::adapter());
        EXPECT_FALSE(d.followsScript());
        EXPECT_TRUE(d.startUtterance());
        d.endUtterance(0);
    });
}

} // namespace
