/*
 * Unpacks archives built by ZipMaker into a staging folder and inspects what reaches the disk. A
 * good archive must yield just the wanted top folder with normalised modes, and a refused one must
 * leave nothing behind, even when its first entry is fine. The fixture keeps archive, staging
 * folder and possible escape targets under one temporary root, so a single walk over that root
 * reveals stray files. The value returned by unpack tests true on failure, and carries a message
 * and a detail.
 */
#include "Archive/ZipUnpacker.h"
#include "Platform/ZipMaker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

namespace {
const QString kTop = QStringLiteral("Tekstor");

struct ZipUnpackerFixture : ::testing::Test {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    QTemporaryDir root;
    QString archive = root.filePath("update.zip");
    // The staging folder sits in a folder of its own, so anything landing beside it shows.
    QString outside = root.filePath("opt");
    QString staging = outside + "/.tekstor-update-3.25-abc";

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(staging)); }

    // Every path under the temporary root but the archive and the staging folder itself.
    QStringList everythingWritten() const
    {
        QStringList found;
        // Hidden is needed because the staging folder's own name starts with a dot, and System
        // because broken links, fifos and devices are listed only with it. Links are not followed.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path != archive && path != outside && path != staging)
                found << QDir(root.path()).relativeFilePath(path);
        }
        return found;
    }
    mode_t modeOf(const QString& relative) const
    {
        struct stat st;
        // lstat reports on a link itself instead of its target. The mask keeps the permission,
        // setuid, setgid and sticky bits; a missing path gives 0, which matches none of the
        // expected modes.
        return ::lstat(QFile::encodeName(staging + "/" + relative).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

QByteArray noise(qsizetype size)
{
    // The bytes start uninitialised and are filled in whole 32-bit units, so size has to be a
    // multiple of 4. The fixed seed makes each run use the same data, and random bytes do not
    // compress, which keeps size ratios out of the tests that use them.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(29);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}
} // namespace

TEST_F(ZipUnpackerFixture, UnpacksTheFolderWithItsModesAndLeavesOutTheRest)
{
    ZipMaker zip(archive);
    zip.folder("Tekstor/")
        .file("Tekstor/bin/tekstor", "#!/bin/sh\n", 0755)
        .file("Tekstor/tool", "x", 0700)
        .file("Tekstor/tekstor-install.json", "{}", 0600)
        .file("Tekstor/share/applications/tekstor.desktop", "[Desktop Entry]\n", 0664)
        .folder("Tekstor/empty/")
        .file("Inny/readme.txt", "nie moje")
        .file("__MACOSX/Tekstor/._tekstor", "resource fork");
    ASSERT_TRUE(zip.write());
    // The process's umask does not decide the modes.
    const mode_t previous = ::umask(077);
    // Under the umask of 077 a plain create with 0755 would end as 0700, so correct modes below
    // prove they were set explicitly. The old umask is put back before the first assertion, which
    // could leave the test early.
    const auto failure = ZipUnpacker().unpack(archive, staging, kTop);
    ::umask(previous);
    ASSERT_FALSE(failure) << failure->detail.toStdString();

    EXPECT_EQ(TestSupport::readFile(staging + "/Tekstor/bin/tekstor"), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(TestSupport::readFile(staging + "/Tekstor/share/applications/tekstor.desktop"),
              QByteArray("[Desktop Entry]\n"));
    // Modes are reduced to two: 0755 and 0700 both become 0755, while 0600 and 0664 both become
    // 0644.
    EXPECT_EQ(modeOf("Tekstor/bin/tekstor"), 0755u);
    EXPECT_EQ(modeOf("Tekstor/tool"), 0755u);
    EXPECT_EQ(modeOf("Tekstor/tekstor-install.json"), 0644u);
    EXPECT_EQ(modeOf("Tekstor/share/applications/tekstor.desktop"), 0644u);
    EXPECT_EQ(modeOf("Tekstor/empty"), 0755u);
    EXPECT_TRUE(QFileInfo(staging + "/Tekstor/empty").isDir());
    EXPECT_FALSE(QFileInfo::exists(staging + "/Inny"));
    EXPECT_FALSE(QFileInfo::exists(staging + "/__MACOSX"));
}

TEST_F(ZipUnpackerFixture, HostileArchivesWriteNothing)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
        ArchiveUnpacker::Limits limits;
    };
    const QString absolute = root.filePath("absolute-target");
    // Wraps a function that adds the bad entry into one that builds the whole archive. fill is
    // captured by value because the returned function outlives this call.
    const auto plain = [](std::function<void(ZipMaker&)> fill) {
        return [fill](const QString& path) {
            ZipMaker zip(path);
            zip.file("Tekstor/bin/tekstor", "#!/bin/sh\n", 0755); // a good entry first: still nothing written
            fill(zip);
            return zip.write();
        };
    };
    ArchiveUnpacker::Limits small;
    // 1 MiB is 1048576 bytes. Each 600 KiB entry of the "over the total" case fits with its 614400
    // bytes, but the two together make 1228800, so only a running sum over entries catches it.
    small.maxTotalBytes = 1 << 20;
    std::vector<Case> cases = {
        {"parent folder", plain([](ZipMaker& z) { z.file("../x", "x"); }), {}},
        {"absolute name", plain([&](ZipMaker& z) { z.file(absolute, "x"); }), {}},
        {"out of the folder", plain([](ZipMaker& z) { z.file("Tekstor/../../x", "x"); }), {}},
        {"backslashes", plain([](ZipMaker& z) { z.file("Tekstor\\..\\..\\x", "x"); }), {}},
        {"dot component", plain([](ZipMaker& z) { z.file("Tekstor/./x", "x"); }), {}},
        {"empty component", plain([](ZipMaker& z) { z.file("Tekstor//x", "x"); }), {}},
        {"symbolic link", plain([](ZipMaker& z) { z.entry("Tekstor/lib", "/etc", S_IFLNK | 0777); }), {}},
        {"device", plain([](ZipMaker& z) { z.entry("Tekstor/dev", "", S_IFCHR | 0666); }), {}},
        {"fifo", plain([](ZipMaker& z) { z.entry("Tekstor/fifo", "", S_IFIFO | 0644); }), {}},
        {"a file named like a folder", plain([](ZipMaker& z) { z.entry("Tekstor/x/", "", S_IFREG | 0644); }), {}},
        {"duplicate",
         [](const QString& path) {
             ZipMaker zip(path);
             // The two names have equal length, so renaming the second in the finished file shifts
             // no offsets and the archive differs from a good one only by the repeated name.
             zip.file("Tekstor/dupA", "first").file("Tekstor/dupB", "second");
             return zip.write() && ZipMaker::patch(path, "Tekstor/dupB", "Tekstor/dupA");
         },
         {}},
        {"file and folder of one name", plain([](ZipMaker& z) { z.file("Tekstor/a", "x").folder("Tekstor/a/"); }), {}},
        {"too many entries",
         plain([](ZipMaker& z) {
             // With the good entry in front this makes 20001 entries, all empty, so their number
             // is the reason for refusal and not their size.
             for (int i = 0; i < 20000; ++i)
                 z.file(QStringLiteral("Tekstor/f/%1").arg(i), {});
         }),
         {}},
        {"bomb", plain([](ZipMaker& z) { z.file("Tekstor/zeros", QByteArray(8 << 20, '\0')); }), {}},
        {"over the total",
         plain([](ZipMaker& z) { z.stored("Tekstor/a", noise(600 << 10)).stored("Tekstor/b", noise(600 << 10)); }),
         small},
    };
    // Added only where the ZipMaker in use can write encrypted entries.
    if (ZipMaker::canEncrypt())
        cases.push_back({"encrypted", plain([](ZipMaker& z) { z.encrypted("Tekstor/secret", "x"); }), {}});
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make(archive)) << c.what;
        const auto failure = ZipUnpacker(c.limits).unpack(archive, staging, kTop);
        // Has to stop the test on success, since the next lines dereference the failure.
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->message, QStringLiteral("rozpakowanie nie wyszło")) << c.what;
        EXPECT_FALSE(failure->detail.isEmpty()) << c.what;
        // The folders are shared by all cases, so this also requires that nothing is left over
        // from the case before.
        EXPECT_EQ(everythingWritten(), QStringList()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(absolute)) << c.what;
    }
}

TEST_F(ZipUnpackerFixture, ALinkInTheDestinationIsNeverFollowed)
{
    const QString elsewhere = root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link stands exactly where the unpacker wants its top folder, so following it would put
    // bin/tekstor into the other folder.
    ASSERT_TRUE(QFile::link(elsewhere, staging + "/Tekstor"));
    ZipMaker zip(archive);
    zip.file("Tekstor/bin/tekstor", "#!/bin/sh\n", 0755);
    ASSERT_TRUE(zip.write());
    EXPECT_TRUE(ZipUnpacker().unpack(archive, staging, kTop));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(ZipUnpackerFixture, DamagedOrForeignArchivesFail)
{
    // A stored entry whose bytes no longer match its checksum.
    {
        ZipMaker zip(archive);
        zip.stored("Tekstor/data", QByteArray(4096, 'A'));
        ASSERT_TRUE(zip.write());
    }
    // Swaps 64 bytes for 64 others, so lengths and offsets still agree and only the checksum can
    // reveal the damage.
    ASSERT_TRUE(ZipMaker::patch(archive, QByteArray(64, 'A'), QByteArray(64, 'B')));
    const auto damaged = ZipUnpacker().unpack(archive, staging, kTop);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->message, QStringLiteral("rozpakowanie nie wyszło"));

    TestSupport::writeFile(archive, "<html>404</html>");
    EXPECT_TRUE(ZipUnpacker().unpack(archive, staging, kTop));
    EXPECT_TRUE(ZipUnpacker().unpack(root.filePath("missing.zip"), staging, kTop));
}

TEST_F(ZipUnpackerFixture, AFolderDeeperDownIsNotTheTop)
{
    ZipMaker zip(archive);
    zip.file("Paczka/Tekstor/bin/tekstor", "#!/bin/sh\n", 0755);
    ASSERT_TRUE(zip.write());
    // Having no entry under the wanted top folder is not a failure; the unpacker succeeds and
    // writes nothing.
    EXPECT_FALSE(ZipUnpacker().unpack(archive, staging, kTop));
    EXPECT_TRUE(QDir(staging).isEmpty());
}
