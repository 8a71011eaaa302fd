/*
 * Exercises a credential store that keeps each secret in a file of its own, checking the results
 * on the real file system. The fixture opens the umask fully, so permission bits seen afterwards
 * are the store's own doing. Writes return an optional error, so a false value means success;
 * reads return a secret, a failure, or neither when the name is not stored.
 */
#include "System/FileCredentialStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so that a link is judged itself and not its target. A missing path gives 0, which
// matches no expected mode; the mask keeps the setuid, setgid and sticky bits, so a stray one
// fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class FileCredentialStoreTest : public ::testing::Test {
protected:
    // Modes must come from the store itself, whatever the umask lets through.
    void SetUp() override { oldMask_ = ::umask(0); }
    // The umask belongs to the whole process, so it is put back for later tests.
    void TearDown() override { ::umask(oldMask_); }

    // Declared before the store, which is constructed from it.
    QString folder = TestSupport::home() + QStringLiteral("/data/Tekstor/credentials");
    FileCredentialStore store{folder};
    mode_t oldMask_ = 022;
};

TEST_F(FileCredentialStoreTest, KeepsEachSecretOwnerOnlyAndReplacesItWhole)
{
    EXPECT_EQ(FileCredentialStore::defaultFolder(), folder);
    // A name never written is not an error: both fields stay empty.
    const CredentialStore::Lookup none = store.read(QStringLiteral("klucz"));
    EXPECT_FALSE(none.secret);
    EXPECT_FALSE(none.failure);

    ASSERT_FALSE(store.write(QStringLiteral("klucz"), QStringLiteral("pierwszy")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/klucz")), 0600u);
    ASSERT_FALSE(store.write(QStringLiteral("klucz"), QStringLiteral("drugi żółw")));
    EXPECT_EQ(store.read(QStringLiteral("klucz")).secret, QStringLiteral("drugi żółw"));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/klucz")), 0600u);
    // Nothing but the secret is left behind (no temporary files).
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("klucz")});
}

TEST_F(FileCredentialStoreTest, NarrowsAFolderOrFileFoundWiderThanOwnerOnly)
{
    // Made in advance with a wide mode, so the write has to tighten an existing folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_FALSE(store.write(QStringLiteral("klucz"), QStringLiteral("sekret")));
    EXPECT_EQ(modeOf(folder), 0700u);

    ::chmod(QFile::encodeName(folder + QStringLiteral("/klucz")).constData(), 0644);
    // Here the read alone has to narrow the file, as nothing is written after the chmod.
    EXPECT_EQ(store.read(QStringLiteral("klucz")).secret, QStringLiteral("sekret"));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/klucz")), 0600u);
}

TEST_F(FileCredentialStoreTest, RefusesNamesThatAreNotPlainWords)
{
    // Covers empty, path-like, hidden, spaced, non-ASCII and newline names; both write and read
    // must report a failure, not a missing secret.
    for (const char* name : {"", "../klucz", "a/b", ".ukryty", "z spacja", "ż", "klucz\n"}) {
        const QString n = QString::fromUtf8(name);
        EXPECT_TRUE(store.write(n, QStringLiteral("sekret")).has_value()) << name;
        EXPECT_TRUE(store.read(n).failure.has_value()) << name;
    }
    // Only the length can be at fault here, since the letter itself is allowed.
    EXPECT_TRUE(store.write(QString(65, QLatin1Char('a')), QStringLiteral("sekret")).has_value());
    // This is where "../klucz" would have landed, one level above the folder.
    EXPECT_FALSE(QFile::exists(TestSupport::home() + QStringLiteral("/data/Tekstor/klucz")));
}

TEST_F(FileCredentialStoreTest, FollowsNoLinkAndReadsNothingThatIsNotASecretFile)
{
    const QString outside = TestSupport::home() + QStringLiteral("/outside.txt");
    TestSupport::writeFile(outside, "cudzy plik");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(folder + QStringLiteral("/link")).constData()),
              0);

    // A link is reported as a failure, not as a missing secret, even though its target is
    // readable.
    const CredentialStore::Lookup linked = store.read(QStringLiteral("link"));
    EXPECT_FALSE(linked.secret);
    EXPECT_TRUE(linked.failure);
    // Writing replaces the link itself; the file it pointed at stays as it was.
    ASSERT_FALSE(store.write(QStringLiteral("link"), QStringLiteral("sekret")));
    EXPECT_EQ(TestSupport::readFile(outside), "cudzy plik");
    EXPECT_EQ(store.read(QStringLiteral("link")).secret, QStringLiteral("sekret"));

    // One byte over the limit is refused outright, not cut short.
    TestSupport::writeFile(folder + QStringLiteral("/duzy"), QByteArray(FileCredentialStore::kMaxBytes + 1, 'x'));
    EXPECT_TRUE(store.read(QStringLiteral("duzy")).failure);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/katalog")));
    EXPECT_TRUE(store.read(QStringLiteral("katalog")).failure);
}

} // namespace
