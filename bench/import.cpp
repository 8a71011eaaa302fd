// Scripts handed over in one batch, as a second launch (or the command line) brings them: parsing
// the URLs, the notebook's import and save, and the notebook view brought up to date and drawn.
// First 3,000 scripts into a fresh notebook, then batches of 10 and of 1 into that notebook of
// 3,000 (a large notebook must not make every later hand-off slow).
#include "Notebook/NotebookView.h"
#include "Script/ScriptInbox.h"
#include "Script/ScriptStore.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {
double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

QStringList urls(int n, const QString& prefix, int bodyChars)
{
    QStringList list;
    const QString body = QString::fromLatin1(QUrl::toPercentEncoding(QString(bodyChars, u'ż')));
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("tekstor://script?title=%1%20%2&body=%3").arg(prefix).arg(i).arg(body);
    return list;
}

// One hand-off: queued, taken and imported as the root view does, then the view laid out and drawn.
double handOff(ScriptInbox& inbox, ScriptStore& store, NotebookView& view, const QStringList& batch)
{
    const auto t0 = std::chrono::steady_clock::now();
    inbox.acceptAll(batch);
    store.importScripts(inbox.takePending());
    QApplication::processEvents();
    view.grab();
    return msSince(t0);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    ScriptStore store(dir.path() + QStringLiteral("/scripts.json"));
    NotebookView view(&store);
    view.resize(1100, 720);
    view.show();
    QApplication::processEvents();
    ScriptInbox inbox;

    std::printf("3,000 scripts of 40 characters into a fresh notebook: %.1f ms\n",
                handOff(inbox, store, view, urls(3000, QStringLiteral("T"), 40)));
    for (int round = 0; round < 3; ++round)
        std::printf("10 scripts of 20,000 characters into %d: %.1f ms\n", store.count(),
                    handOff(inbox, store, view, urls(10, QStringLiteral("D"), 20000)));
    for (int round = 0; round < 3; ++round)
        std::printf("1 script of 40 characters into %d: %.1f ms\n", store.count(),
                    handOff(inbox, store, view, urls(1, QStringLiteral("K"), 40)));

    // For comparison: a hand-off imported one script at a time, one save and one refresh each.
    ScriptStore single(dir.path() + QStringLiteral("/single.json"));
    NotebookView singleView(&single);
    singleView.resize(1100, 720);
    singleView.show();
    QApplication::processEvents();
    const auto t0 = std::chrono::steady_clock::now();
    for (const QString& url : urls(300, QStringLiteral("P"), 40)) {
        inbox.accept(url);
        for (const ScriptInbox::Incoming& in : inbox.takePending())
            single.importScript(in.title, in.body);
    }
    QApplication::processEvents();
    singleView.grab();
    std::printf("for comparison, 300 scripts one at a time into a fresh notebook: %.1f ms\n", msSince(t0));
    return store.lastSaveSucceeded() ? 0 : 1;
}
