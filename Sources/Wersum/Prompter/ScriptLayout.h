#pragma once
// The laid-out script of one canvas: where the line holding a character begins, how tall the whole
// text is, and the drawing of its visible lines. One QTextLayout serves measuring and drawing, so
// the measured line tops are always those of the drawn lines. Stage directions carry the gold
// colour as format ranges of that layout.
//
// Character indices are grapheme clusters of the script. The layout is rebuilt only when the text,
// the column width, the font size or `monospaced` changes. Main thread only (the pictures of
// lines about to come into view are painted on a thread of its own, from its own copy).
#include "Base/Grapheme.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <map>
#include <memory>
#include <vector>

class QPainter;

class ScriptLayout {
public:
    ScriptLayout();
    ~ScriptLayout();
    ScriptLayout(const ScriptLayout&) = delete;
    ScriptLayout& operator=(const ScriptLayout&) = delete;

    // Brings the layout in line with the arguments; a width that is not above 0 keeps the old one.
    void rebuildIfNeeded(const QString& text, double width, double fontSize);
    // Top of the line holding character `charIndex`, from the top of the text; 0 before any layout
    // or for an empty text. Indices outside the text count as its first or last character.
    double yOffset(int charIndex) const;
    // The same for many indices in one pass (the canvas asks it for every token start at once).
    QList<double> yOffsety(const QList<int>& charIndices) const;
    // Height of the whole laid-out text.
    double height() const { return height_; }
    // Draws the lines crossing `clip` (painter coordinates) with the text's top left at `topLeft`,
    // in the painter's pen colour (stage directions in gold). Each visible line is drawn once into
    // a picture of its own and reused while it stays in view: Qt caches glyphs only up to 64
    // pixels and fills every larger outline anew, which made a full-HD frame cost ~25 ms.
    void draw(QPainter& painter, const QPointF& topLeft, const QRectF& clip) const;
    // Waits until the lines asked for ahead are painted (tests and benchmarks).
    void waitForLinesAhead() const;

    // The semibold system face (or the monospaced one) at `pixelSize`, as measured and drawn.
    static QFont font(double pixelSize, bool monospaced);
    static double lineSpacing(double fontSize) { return 0.35 * fontSize; }

    // Choose the monospaced system face; nothing in the program sets it.
    bool monospaced = false;
    // How the current text is broken into lines: between words (and anywhere inside a word longer
    // than the line), or anywhere when the text holds a run too long to look for its end.
    QTextOption::WrapMode wrapMode() const { return wrapMode_; }
    // Counts the builds, so callers can tell a rebuilt layout from the one they measured.
    quint64 generation() const { return generation_; }

private:
    struct Inputs;
    struct Built;
    class LinePainter;
    static Built layOut(const Inputs& inputs);
    void build();
    double lineTopAtUtf16(int pos) const;

    std::unique_ptr<QTextLayout> layout_;
    std::unique_ptr<Inputs> inputs_;
    Grapheme::Index index_;
    // Per laid-out line: its first UTF-16 position and its top, ascending.
    std::vector<int> lineStarts_;
    std::vector<double> lineTops_;
    std::vector<double> lineHeights_;

    // Pictures of the lines in and near view, by line number, for one build, pen colour and pixel
    // ratio; the painter makes the next ones on its own thread.
    mutable std::map<int, QImage> pictures_;
    std::unique_ptr<LinePainter> ahead_;
    mutable quint64 picturesGeneration_ = 0;
    mutable QRgb picturesPen_ = 0;
    mutable qreal picturesRatio_ = 0;
    QString cachedText_;
    double cachedWidth_ = -1;
    double cachedFontSize_ = -1;
    bool cachedMono_ = false;
    double height_ = 0;
    QTextOption::WrapMode wrapMode_ = QTextOption::WrapAtWordBoundaryOrAnywhere;
    quint64 generation_ = 0;
};
