/*
 * Runs an external Python script on a finished movie and reports whether it produced a new
 * enhanced copy. A request reads the settings on the caller's thread and then queues the run,
 * which blocks the queue's thread until the script exits. Success is judged by comparing the
 * copy's file stamp from before and after as well as by the exit code. Each run calls the callback
 * once, with a detail text built from the elapsed time or the script's output.
 */
#include "Recorder/UlepszObraz.h"

#include "Base/Clock.h"
#include "Base/Grapheme.h"
#include "Base/SerialQueue.h"
#include "Base/SettingsKeys.h"
#include "Recording/TakeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

SerialQueue& queue()
{
    // Never destroyed: a run still going at quit keeps its thread to the end of the process
    // instead of holding the quit back.
    static SerialQueue* q = new SerialQueue(QStringLiteral("pl.brevik.tekstor.ulepsz"));
    return *q;
}

bool executable(const QString& path)
{
    // Directories can carry the execute permission too, so that check alone would accept a folder.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// What identifies one version of a file: a copy left by an earlier run keeps it.
struct Stamp {
    bool exists = false;
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp(const QString& path)
{
    // The error_code overloads don't throw; a missing file leaves the default stamp, with exists
    // false.
    Stamp s;
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    s.exists = std::filesystem::is_regular_file(p, ec);
    if (s.exists) {
        s.written = std::filesystem::last_write_time(p, ec);
        s.size = std::filesystem::file_size(p, ec);
    }
    return s;
}

} // namespace

QString UlepszObraz::script()
{
    if (const std::optional<QString> stored = SettingsKeys::ulepszSkrypt.read())
        return *stored;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Verka - robocze/montaz-wideo/scripts/poprawa_obrazu.py"));
}

std::optional<QString> UlepszObraz::python()
{
    const QString path = SettingsKeys::ulepszPython.read();
    if (executable(path))
        return path;
    return std::nullopt;
}

bool UlepszObraz::dostepne()
{
    return QFileInfo(script()).isFile() && executable(SettingsKeys::ulepszFfmpeg.read()) && python().has_value();
}

void UlepszObraz::uruchom(const QString& movie, Gotowe gotowe, Clock* clock)
{
    const std::optional<QString> interpreter = python();
    if (!interpreter)
        return;
    // The interpreter and script paths are fixed here, so a settings change doesn't affect runs
    // already queued. The clock is captured as a bare pointer and must outlive the run.
    queue().async([interpreter = *interpreter, script = script(), movie, gotowe = std::move(gotowe), clock] {
        run(interpreter, script, movie, gotowe, clock);
    });
}

void UlepszObraz::run(const QString& python, const QString& script, const QString& movie, Gotowe gotowe,
                      Clock* clock)
{
    Clock& c = clock ? *clock : Clock::system();
    const QString copy = TakeFiles::enhancedPath(movie);
    // Must be taken before the script starts, or a fresh copy could not be told from an old one.
    const Stamp before = stamp(copy);

    QProcess process;
    process.setProgram(python);
    process.setArguments({script, movie, copy});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces only the inherited PATH; the other environment variables pass through.
    env.insert(QStringLiteral("PATH"), QString::fromLatin1(kPath));
    process.setProcessEnvironment(env);
    // Error messages join the normal output, so the failure detail can show them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Background work: it must not slow the next take.
    process.setChildProcessModifier([] { [[maybe_unused]] const int n = ::nice(10); });

    const double began = c.now();
    process.start();
    if (!process.waitForStarted(-1)) {
        gotowe(false, copy, QStringLiteral("nie da się uruchomić: ") + process.errorString());
        return;
    }
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        // Waits without a time limit, and also returns when the process ends, which lets the loop
        // finish.
        process.waitForReadyRead(-1);
        output += process.readAll();
    }
    // Collects whatever is still buffered after the process has stopped.
    output += process.readAll();
    const double elapsed = c.now() - began;

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(output);
    // Output that isn't valid UTF-8 is dropped whole: success then shows just the time, and
    // failure an empty detail.
    if (decoder.hasError())
        text.clear();

    // Only a copy this run wrote counts: one left by an earlier run may stand there untouched.
    const Stamp after = stamp(copy);
    // The exit code means something only after a normal exit. A script that returns 0 but leaves
    // an old copy with the same time and size counts as failed.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && after.exists
        && !(after == before);
    gotowe(ok, copy, ok ? successDetail(elapsed, text) : failureDetail(text));
}

QString UlepszObraz::successDetail(double seconds, const QString& output)
{
    // Rounds to whole seconds: 41.6 becomes "42 s".
    QString detail = QString::asprintf("%.0f s", seconds);
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("tło: rozmyte")) || line.startsWith(QStringLiteral("tło: ostre"))) {
            QString shown = line;
            detail += QStringLiteral(", ") + shown.replace(QStringLiteral("tło: "), QStringLiteral("tło "));
            break;
        }
    }
    return detail;
}

// A Python traceback ends with the error message, so the tail is the part that explains the
// failure.
QString UlepszObraz::failureDetail(const QString& output) { return Grapheme::suffix(output, kFailureTail); }
