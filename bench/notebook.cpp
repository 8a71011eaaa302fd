// Load and save times of a large notebook: 1,000 scripts of 5,000 characters each. Every keystroke
// in the notebook saves the whole file, so the save time is most of the cost of one keystroke; the
// last figure is a whole keystroke in the notebook view (editor, store, list, save).
#include "Notebook/NotebookView.h"
#include "Script/ScriptStore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Steps of 7 through ten words visit all ten before repeating: seed 0 gives 0, 7, 4, 1, 8, 5, 2,
// 9, 6, 3. Seeds that differ by 10 give the same text.
QString scriptText(int seed)
{
    // Polish prose with line breaks and quotes, so escaping and UTF-8 take their real share.
    static const QString words[]
        = {QStringLiteral("Zażółć"),    QStringLiteral("gęślą"), QStringLiteral("jaźń"),     QStringLiteral("prompter"),
           QStringLiteral("\"cytat\""), QStringLiteral("tekst"), QStringLiteral("nagranie"), QStringLiteral("[pauza]"),
           QStringLiteral("mówię"),     QStringLiteral("kamera")};
    QString text;
    // The loop overshoots 5,000 by less than one word and its separator, so this reserve avoids
    // growing the string on the way.
    text.reserve(5100);
    for (int i = 0; text.size() < 5000; ++i) {
        text += words[(seed + i * 7) % 10];
        text += (i % 12 == 11) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    // The length counts UTF-16 units; the Polish letters take more than one byte each in the file.
    text.truncate(5000);
    return text;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Needs at least one time. The copy is sorted, so the caller's order stays as it was; with 15 runs
// the median is the eighth value.
void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms, mean %.1f ms (%zu runs)\n", what,
                times[times.size() / 2], times.front(), times.back(), sum / double(times.size()), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform while QApplication is constructed, so this must come first. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the stores and the view, so the directory is removed only after they are
    // gone.
    QTemporaryDir dir;
    QApplication app(argc, argv);
    const QString path = dir.path() + QStringLiteral("/Tekstor/scripts.json");

    constexpr int kScripts = 1000;
    {
        // The file is written directly instead of through a store, which keeps the set-up out of
        // the code being measured.
        QJsonArray array;
        for (int i = 0; i < kScripts; ++i)
            array.append(ScriptDoc{QUuid::createUuid(), QStringLiteral("Skrypt numer %1").arg(i), scriptText(i),
                                   787834567.25 + i}
                             .toJson());
        // The Tekstor folder does not exist yet in the fresh directory, and QSaveFile does not
        // create folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
        // Only the commit puts the file at its path; until then the data sits in a temporary file.
        f.commit();
    }
    std::printf("notebook: %d scripts of 5000 characters, file %.1f MB\n", kScripts,
                double(QFileInfo(path).size()) / 1e6);

    constexpr int kRuns = 15;
    std::vector<double> loads;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // The time is taken before the store goes out of scope, so its destruction is not counted.
        // The count check then makes sure that a quick but incomplete load does not pass as a good
        // figure.
        ScriptStore store(path);
        loads.push_back(msSince(t0));
        if (store.count() != kScripts) {
            std::printf("load failed: %d scripts\n", store.count());
            return 1;
        }
    }
    report("load (construction)", loads);

    ScriptStore store(path);
    std::vector<double> saves;
    for (int r = 0; r < kRuns; ++r) {
        // Each run lengthens another script by one letter. The change is made before the clock
        // starts, so the figure covers the explicit save alone.
        store.setBodyAt(r % kScripts, store.scripts().at(r % kScripts).body + QStringLiteral("ą"));
        const auto t0 = std::chrono::steady_clock::now();
        store.save();
        saves.push_back(msSince(t0));
    }
    report("save (one keystroke)", saves);

    NotebookView view(&store);
    view.resize(1100, 720);
    view.show();
    QApplication::processEvents();
    // The editor is looked up by its object name, so renaming it in the view means changing this
    // line as well.
    auto* editor = view.findChild<QTextEdit*>(QStringLiteral("bodyEditor"));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    std::vector<double> keys;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // The letter travels in the event's text, so no key code is needed. sendEvent delivers it
        // at once and does not take ownership, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ż"));
        QApplication::sendEvent(editor, &press);
        // Work queued by the keystroke, such as repainting, runs here and so counts towards its
        // time.
        QApplication::processEvents();
        keys.push_back(msSince(t0));
    }
    report("keystroke in the notebook view", keys);
    // A failed last save makes the exit code 1, so times without a written file do not look like a
    // success.
    return store.lastSaveSucceeded() ? 0 : 1;
}
