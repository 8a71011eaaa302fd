// What an update costs once the archive is on disk, for a 100 MiB archive: the feed's signature
// check (Ed25519), the archive's SHA-256 and unpacking it with every entry check. Two archives:
// one of incompressible data (what a folder of already packed media looks like) and one that
// packs about 2.7:1 (programs and libraries), both 100 MiB as downloaded. The archive was just
// written, so it is read from the page cache, as it is after a download. Each figure is the
// median of five runs, as wall-clock time and as the CPU time of the measuring thread (the work
// runs on that one thread), which a machine busy with other work disturbs much less.
#include "Archive/ZipUnpacker.h"
#include "Platform/Ed25519TestKey.h"
#include "Platform/ZipMaker.h"
#include "Releases/Appcast.h"
#include "Signing/Ed25519SignatureCheck.h"
#include "Signing/FileDigest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr qint64 kMiB = 1 << 20;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// `prepare` and `tidy` run around each timed run, untimed.
template <typename F, typename P = void (*)(), typename T = void (*)()>
Timing medianMs(int runs, F&& f, P prepare = [] {}, T tidy = [] {})
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        f();
        cpus.push_back(threadCpuMs() - cpuStart);
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        tidy();
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

void printRow(const char* what, const Timing& t, double mib, const char* per)
{
    std::printf("  %-27s %8.1f ms wall %7.0f MiB/s   %8.1f ms CPU %7.0f MiB/s%s\n", what, t.wallMs,
                mib / t.wallMs * 1000, t.cpuMs, mib / t.cpuMs * 1000, per);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Bytes that deflate packs about 2.7:1: random letters from a small alphabet in short runs.
QByteArray packableBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + g.bounded(6));
    return bytes;
}

// Files of 4 MiB under Tekstor/ until the archive is 100 MiB.
QString makeArchive(const QString& folder, const char* name, bool packable)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    const qint64 fileSize = 4 * kMiB;
    // The packable data shrinks to about 1/2.7: that many more files.
    const int files = packable ? 68 : 25;
    ZipMaker zip(path);
    zip.file("Tekstor/bin/tekstor", randomBytes(64 * 1024, 1), 0755);
    for (int i = 0; i < files; ++i) {
        const QString entry = QStringLiteral("Tekstor/lib/part%1.bin").arg(i);
        if (packable)
            zip.file(entry, packableBytes(fileSize, quint32(i)));
        else
            zip.stored(entry, randomBytes(fileSize, quint32(i)));
    }
    if (!zip.write())
        std::fprintf(stderr, "could not write %s\n", name);
    return path;
}

void measure(const QString& folder, const char* label, const QString& archive)
{
    const qint64 size = QFileInfo(archive).size();
    double unpacked = 0;
    const Timing hash = medianMs(5, [&] { FileDigest::sha256Hex(archive); });
    const Timing qtHash = medianMs(5, [&] {
        QFile f(archive);
        f.open(QIODevice::ReadOnly);
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        h.result();
    });
    const QString staging = QStringLiteral("%1/staging-%2").arg(folder, QLatin1String(label));
    const Timing unpack = medianMs(
        5,
        [&] {
            if (auto failure = ZipUnpacker().unpack(archive, staging, QStringLiteral("Tekstor")))
                std::fprintf(stderr, "unpack failed: %s\n", qPrintable(failure->detail));
        },
        [&] { QDir().mkpath(staging); },
        [&] {
            unpacked = 0;
            for (const QFileInfo& f : QDir(staging + QStringLiteral("/Tekstor/lib")).entryInfoList(QDir::Files))
                unpacked += double(f.size());
            QDir(staging).removeRecursively();
        });
    const double mib = double(size) / kMiB;
    std::printf("%s archive: %.1f MiB, unpacks to %.1f MiB\n", label, mib, unpacked / kMiB);
    printRow("sha256 (OpenSSL)", hash, mib, "");
    printRow("sha256 (QCryptographicHash)", qtHash, mib, "");
    printRow("unpack with checks", unpack, mib, " of archive");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tekstor-bench-update-XXXXXX"));

    // The feed's signature: one check per update.
    const Ed25519TestKey key;
    const auto check = Ed25519SignatureCheck::fromRawKey(key.publicRaw());
    const QByteArray message = Appcast::signedMessage(97, QStringLiteral("3.25"), QString(64, QLatin1Char('a')));
    const QByteArray signature = key.sign(message);
    constexpr int kChecks = 2000;
    bool allValid = true;
    const Timing verify = medianMs(5, [&] {
        for (int i = 0; i < kChecks; ++i)
            allValid = check->verify(message, signature) && allValid;
    });
    std::printf("Ed25519 verify of the feed: %.1f us wall, %.1f us CPU each (%s)\n", verify.wallMs * 1000 / kChecks,
                verify.cpuMs * 1000 / kChecks, allValid ? "valid" : "INVALID");

    measure(dir.path(), "incompressible", makeArchive(dir.path(), "random.zip", false));
    measure(dir.path(), "packable", makeArchive(dir.path(), "packable.zip", true));
    return 0;
}
