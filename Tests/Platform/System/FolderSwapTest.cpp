/*
 * Exercises swapping two folders and moving one, on real files in temporary folders. The swap runs
 * once per way, and both ways must give the same visible result. Either call returns something
 * that tests true on failure, so EXPECT_TRUE here expects a refusal and ASSERT_FALSE a success.
 */
#include "System/FolderSwap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

TEST(FolderSwap, FoldersTradePlacesEitherWay)
{
    for (const FolderSwap::Way way : {FolderSwap::Way::Exchange, FolderSwap::Way::Renames}) {
        QTemporaryDir root;
        const QString oldCopy = root.filePath("opt/Tekstor");
        const QString newCopy = root.filePath("opt/.tekstor-update-3.25-x/Tekstor");
        TestSupport::writeFile(oldCopy + "/bin/tekstor", "old");
        TestSupport::writeFile(newCopy + "/bin/tekstor", "new");
        const auto failed = FolderSwap::exchange(newCopy, oldCopy, way);
        ASSERT_FALSE(failed) << failed->toStdString();
        EXPECT_EQ(TestSupport::readFile(oldCopy + "/bin/tekstor"), QByteArray("new"));
        EXPECT_EQ(TestSupport::readFile(newCopy + "/bin/tekstor"), QByteArray("old"));
        // Hidden is needed because one name starts with a dot, which also sorts it first. A third
        // entry would be a folder the swap set aside and did not put back.
        EXPECT_EQ(QDir(root.filePath("opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{".tekstor-update-3.25-x", "Tekstor"}))
            << "nothing left aside";
        // And back.
        ASSERT_FALSE(FolderSwap::exchange(newCopy, oldCopy, way));
        // The arguments were the same as before: paths stay, contents trade, so a second swap
        // restores the start.
        EXPECT_EQ(TestSupport::readFile(oldCopy + "/bin/tekstor"), QByteArray("old"));
    }
}

TEST(FolderSwap, AFailedSwapLeavesBothWhereTheyWere)
{
    for (const FolderSwap::Way way : {FolderSwap::Way::Exchange, FolderSwap::Way::Renames}) {
        QTemporaryDir root;
        const QString oldCopy = root.filePath("Tekstor");
        TestSupport::writeFile(oldCopy + "/bin/tekstor", "old");
        // With one side missing the swap must fail, leaving the old content at its path and no
        // extra entry.
        EXPECT_TRUE(FolderSwap::exchange(root.filePath("missing"), oldCopy, way));
        EXPECT_EQ(TestSupport::readFile(oldCopy + "/bin/tekstor"), QByteArray("old"));
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Tekstor"});
    }
}

TEST(FolderSwap, MoveNeverReplaces)
{
    QTemporaryDir root;
    TestSupport::writeFile(root.filePath("a/f"), "a");
    TestSupport::writeFile(root.filePath("b/f"), "b");
    EXPECT_TRUE(FolderSwap::move(root.filePath("a"), root.filePath("b")));
    EXPECT_EQ(TestSupport::readFile(root.filePath("b/f")), QByteArray("b"));
    // Also shows that the refused move left its source whole, ready to go to a free name.
    EXPECT_FALSE(FolderSwap::move(root.filePath("a"), root.filePath("c")));
    EXPECT_EQ(TestSupport::readFile(root.filePath("c/f")), QByteArray("a"));
}
