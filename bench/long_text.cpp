// A script without break opportunities in the notebook and in the prompter: one "word" of N
// characters (what a tool may hand over), shown in the notebook view and drawn once, and laid out
// for the prompter, each with its own line breaking (anywhere, once a run goes 1,000 characters
// without a break opportunity). For comparison at the smaller sizes, a bare editor and a bare
// layout with each of Qt's ways of breaking. The time per character must
// stay flat as N grows: no text may cost more than linear time.
//
//     bench_long_text [largest N, default 1048576]
#include "Notebook/NotebookView.h"
#include "Prompter/ScriptLayout.h"
#include "Script/ScriptStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

QString oneWord(qsizetype n)
{
    static const QString letters = QStringLiteral("zażółćgęśląjaźń");
    QString s;
    s.reserve(n);
    while (s.size() < n)
        s += letters;
    s.truncate(n);
    return s;
}

// Selecting the script puts it in the editor; then the view is laid out and drawn once.
double showInNotebook(const QString& body)
{
    QTemporaryDir dir;
    ScriptStore store(dir.path() + QStringLiteral("/scripts.json"));
    store.importScript(QStringLiteral("krótki"), QStringLiteral("Dzień dobry."));
    NotebookView view(&store);
    view.resize(1100, 720);
    view.show();
    QApplication::processEvents();
    const auto t0 = std::chrono::steady_clock::now();
    store.importScript(QStringLiteral("długi"), body); // selected: the page shows it
    QApplication::processEvents();
    view.grab();
    return msSince(t0); // with the save of the notebook the import makes
}

// A bare editor of the notebook's size with a given way of breaking lines.
double showInEditor(const QString& body, QTextOption::WrapMode mode)
{
    QTextEdit editor;
    editor.resize(800, 600);
    editor.setWordWrapMode(mode);
    editor.show();
    QApplication::processEvents();
    const auto t0 = std::chrono::steady_clock::now();
    editor.setPlainText(body);
    QApplication::processEvents();
    editor.grab();
    return msSince(t0);
}

// The prompter's layout of the script in a full-HD column at the reading size, built once.
double layOutForPrompter(const QString& body)
{
    ScriptLayout layout;
    const auto t0 = std::chrono::steady_clock::now();
    layout.rebuildIfNeeded(body, 1500, 64);
    return msSince(t0);
}

// A bare QTextLayout of the same column with a given way of breaking lines.
double layOutBare(const QString& body, QTextOption::WrapMode mode)
{
    QTextLayout layout(body, ScriptLayout::font(64, false));
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    const auto t0 = std::chrono::steady_clock::now();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1500);
    layout.endLayout();
    return msSince(t0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qsizetype largest = argc > 1 ? std::atoll(argv[1]) : qsizetype(1) << 20;

    std::printf("one word of N characters shown in the notebook view and drawn once\n");
    for (qsizetype n = 65536; n <= largest; n *= 2) {
        const QString body = oneWord(n);
        const double shown = showInNotebook(body);
        std::printf("  N = %8lld: %9.1f ms (%.2f us per character)\n", static_cast<long long>(n), shown,
                    shown * 1000.0 / double(n));
    }
    std::printf("the same in a bare editor breaking lines only between words, or between words and then anywhere\n");
    for (qsizetype n = 16384; n <= std::min<qsizetype>(largest, 131072); n *= 2) {
        const QString body = oneWord(n);
        const double words = showInEditor(body, QTextOption::WordWrap);
        const double either = showInEditor(body, QTextOption::WrapAtWordBoundaryOrAnywhere);
        const double anywhere = showInEditor(body, QTextOption::WrapAnywhere);
        std::printf("  N = %8lld: %9.1f ms between words, %9.1f ms words then anywhere, %9.1f ms anywhere\n",
                    static_cast<long long>(n), words, either, anywhere);
    }
    std::printf("one word of N characters laid out for the prompter (a 1500 px column at 64 px)\n");
    for (qsizetype n = 65536; n <= largest; n *= 2) {
        const double ms = layOutForPrompter(oneWord(n));
        std::printf("  N = %8lld: %9.1f ms (%.2f us per character)\n", static_cast<long long>(n), ms,
                    ms * 1000.0 / double(n));
    }
    std::printf("the same in a bare layout breaking between words and then anywhere, or anywhere\n");
    for (qsizetype n = 16384; n <= std::min<qsizetype>(largest, 131072); n *= 2) {
        const QString body = oneWord(n);
        const double either = layOutBare(body, QTextOption::WrapAtWordBoundaryOrAnywhere);
        const double anywhere = layOutBare(body, QTextOption::WrapAnywhere);
        std::printf("  N = %8lld: %9.1f ms words then anywhere, %9.1f ms anywhere\n", static_cast<long long>(n), either,
                    anywhere);
    }
    return 0;
}
