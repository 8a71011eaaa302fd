#pragma once
// The laid-out script of one canvas: where the line holding a character begins, how tall the whole
// text is, and the drawing of its visible lines. One QTextLayout serves measuring and drawing, so
// the measured line tops are always those of the drawn lines. Stage directions carry the gold
// colour as format ranges of that layout.
//
// Character indices are grapheme clusters of the script. The layout is rebuilt only when the text,
// the column width, the font size or `monospaced` changes. Main thread only.
#include "Base/Grapheme.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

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
    // in the painter's pen colour (stage directions in gold).
    void draw(QPainter& painter, const QPointF& topLeft, const QRectF& clip) const;

    // The semibold system face (or the monospaced one) at `pixelSize`, as measured and drawn.
    static QFont font(double pixelSize, bool monospaced);
    static double lineSpacing(double fontSize) { return 0.35 * fontSize; }

    // Choose the monospaced system face; nothing in the program sets it.
    bool monospaced = false;
    // Counts the builds, so callers can tell a rebuilt layout from the one they measured.
    quint64 generation() const { return generation_; }

private:
    void build();
    double lineTopAtUtf16(int pos) const;

    std::unique_ptr<QTextLayout> layout_;
    Grapheme::Index index_;
    // Per laid-out line: its first UTF-16 position and its top, ascending.
    std::vector<int> lineStarts_;
    std::vector<double> lineTops_;
    QString cachedText_;
    double cachedWidth_ = -1;
    double cachedFontSize_ = -1;
    bool cachedMono_ = false;
    double height_ = 0;
    quint64 generation_ = 0;
};
