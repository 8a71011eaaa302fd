#pragma once
// The post-recording enhancement: an outside script, run by a Python interpreter, makes an
// enhanced copy "<movie> (ulepszone).mov" beside a saved take. Offered only when the script, the
// interpreter and the video tool are there (settings "ulepszSkrypt", "ulepszPython",
// "ulepszFfmpeg"). The script gets an argument list, never a shell, and a fixed PATH.
//
// Threads: dostepne() and uruchom() from any thread; the runs take turns on the queue
// "pl.brevik.tekstor.ulepsz" (made on first use, one script at a time, none cancelled), where the
// callback is called. The queue outlives the program's objects: a script still running at quit
// runs to its end.
#include <QString>

#include <functional>
#include <optional>

class Clock;

class UlepszObraz {
public:
    // The PATH the script sees.
    static constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin";
    // Characters of the script's output shown when it failed.
    static constexpr int kFailureTail = 300;

    // The script's path: the setting, else the default under the Documents folder.
    static QString script();
    // The interpreter when it is an executable file.
    static std::optional<QString> python();
    // The script exists, the video tool is an executable file and an interpreter is found,
    // tested in that order.
    static bool dostepne();

    // (success, the copy's path, detail for the status and the log)
    using Gotowe = std::function<void(bool ok, const QString& copy, const QString& detail)>;
    // Starts the enhancement of `movie` in the background; without an interpreter nothing runs
    // and `gotowe` is never called.
    static void uruchom(const QString& movie, Gotowe gotowe, Clock* clock = nullptr);

    // One run, on the calling thread: what the queue does for each enhancement.
    static void run(const QString& python, const QString& script, const QString& movie, Gotowe gotowe,
                    Clock* clock = nullptr);

    // The detail of a finished script: on success the time and the first background line
    // ("42 s, tło rozmyte (siła 12)"); on failure the last 300 characters of its output.
    static QString successDetail(double seconds, const QString& output);
    static QString failureDetail(const QString& output);
};
