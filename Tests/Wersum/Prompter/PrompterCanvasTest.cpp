// The prompter canvas on the real engine (scripted recogniser, fake sound system, virtual clock),
// measured through its renderer and looked at through grab().
#include "Prompter/PrompterCanvas.h"

#include "Base/Grapheme.h"
#include "Base/SettingsKeys.h"
#include "Wersum/EngineFixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace {

// Stands for whatever hosts a canvas: paints the black behind it and counts what reaches it.
class Host : public QWidget {
public:
    Host()
    {
        // Without the fill, the black set in the palette would not be painted behind the canvas.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
    }
    int wheels = 0;
    int presses = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheels;
        // Accepting ends the event here, so the counter tells exactly what the canvas let through.
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
};

// Near white. With the countdown up, this picks out the digit, because the dark layer dims the
// text beneath it.
bool isBright(QRgb c) { return qRed(c) >= 240 && qGreen(c) >= 240 && qBlue(c) >= 240; }
// A lower bar than isBright, so the blended edges of letters count as well.
bool isInk(QRgb c) { return qRed(c) > 120 && qGreen(c) > 120 && qBlue(c) > 120; }
// Needs both red and green clearly above blue. White and grey fail because their channels are
// equal, and the red rule fails on green.
bool isGold(QRgb c) { return qRed(c) > 110 && qRed(c) - qBlue(c) > 55 && qGreen(c) - qBlue(c) > 30; }
bool isRuleRed(QRgb c) { return qRed(c) > 80 && qGreen(c) < 25 && qBlue(c) < 25; }

int countIn(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    // Clipped to the image, so callers may pass a rectangle that reaches past its edge; one wholly
    // outside counts 0.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Brightness summed per column.
std::vector<double> columnInk(const QImage& image)
{
    std::vector<double> ink(image.width(), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink[x] += qGray(image.pixel(x, y));
    return ink;
}

// How far `a` is from `b` read right to left, as a share of all ink.
double mirrorMismatch(const std::vector<double>& a, const std::vector<double>& b)
{
    // Both lists must have the same length, as the length of `a` is used to index `b`. For {3, 1}
    // against {1, 3} the result is 0, an exact mirror; {3, 1} against itself gives (2 + 2) / 4 =
    // 1.
    double diff = 0, total = 0;
    const size_t n = a.size();
    for (size_t x = 0; x < n; ++x) {
        diff += std::abs(a[x] - b[n - 1 - x]);
        total += a[x];
    }
    // A blank picture gives 1, so it cannot pass as a good mirror image.
    return total > 0 ? diff / total : 1;
}

std::set<std::pair<int, int>> brightPixels(const QImage& image)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isBright(image.pixel(x, y)))
                out.insert({x, y});
    return out;
}

// The share of `a` not in `b`.
double shareNotIn(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b)
{
    size_t missing = 0;
    for (const auto& p : a)
        missing += b.count(p) ? 0 : 1;
    // An empty `a` gives 1, the worst result, so a digit that was not drawn at all fails a check
    // for a small share.
    return a.empty() ? 1 : double(missing) / a.size();
}

class PrompterCanvasTest : public EngineFixture {
protected:
    // A shown canvas of `size` in a black host, on the fixture's engine.
    PrompterCanvas& addCanvas(QSize size, PrompterRenderer::Options options = {}, const QString& text = kScript)
    {
        auto host = std::make_unique<Host>();
        host->resize(size);
        // Owned by its host, which `hosts` keeps until the fixture goes; the returned reference
        // stays good when further canvases are added, since the vector moves pointers and not the
        // widgets.
        auto* canvas = new PrompterCanvas(engine.get(), clock, options, host.get());
        canvas->setGeometry(QRect(QPoint(0, 0), size));
        canvas->setText(text);
        host->show();
        hosts.push_back(std::move(host));
        return *canvas;
    }
    // Relies on addCanvas having made a Host the direct parent.
    Host& hostOf(PrompterCanvas& canvas) { return *static_cast<Host*>(canvas.parentWidget()); }
    QImage grab(PrompterCanvas& canvas)
    {
        // The host is grabbed and not the canvas, because the black background belongs to the
        // host.
        return hostOf(canvas).grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A manual move to token `i`, as every mover does it.
    void moveTo(int i)
    {
        // The cursor is set first, so that the engine is told of the move with the new position
        // already in place.
        engine->matcher().ustawNaTokenie(i);
        engine->poRecznymRuchu();
    }
    // The drawn offset once any easing has run out.
    double settledOffset(PrompterCanvas& canvas)
    {
        // This call begins an ease that is still due. Without it the clock would run before the
        // ease had started, and the second call would return the starting offset.
        canvas.renderer().offsetNow(QSizeF(canvas.size()));
        clock.advance(PrompterRenderer::kEaseSeconds + 0.05);
        return canvas.renderer().offsetNow(QSizeF(canvas.size()));
    }
    static void sendWheel(QWidget* target, QPoint pixels, QPoint angle)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // The pixel delta and the angle delta are passed separately, since the canvas handles
        // either kind of scrolling.
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    std::vector<std::unique_ptr<Host>> hosts;
};

} // namespace

TEST_F(PrompterCanvasTest, GeometryFollowsTheSizeTheBasisAndTheKeptSettings)
{
    // By default the line is at half the height and the column is half the width; the strip puts
    // its line at 60 of 200. In the tiny case half the width would be 50, but 60 is expected.
    // Scales of 0.5 and 0.001 give 120 and 20 at the same height, so the kept scale is limited at
    // both ends. A stored width of 0.8 gives 800 of 1000, unless the options carry their own 0.3,
    // which gives 300.
    const struct {
        const char* name;
        QSizeF size;
        PrompterRenderer::Options options;
        std::optional<double> storedScale, storedWidth;
        double lineY, fontSize, column;
    } cases[] = {
        {"defaults", {1000, 600}, {}, {}, {}, 300, 45, 500},
        {"local column", {640, 600}, PrompterRenderer::Options::local(false, 1400), {}, {}, 300, 31.5, 588.8},
        {"strip", {1000, 200}, PrompterRenderer::Options::strip(), {}, {}, 60, 45, 500},
        {"tiny", {100, 40}, {}, {}, {}, 20, 12, 60},
        {"scale above range", {1000, 600}, {}, 0.5, {}, 300, 120, 500},
        {"scale below range", {1000, 600}, {}, 0.001, {}, 300, 20, 500},
        {"stored width", {1000, 600}, {}, {}, 0.8, 300, 45, 800},
        {"override beats stored width", {1000, 600}, {false, 0.5, 0.3, {}}, {}, 0.8, 300, 45, 300},
    };
    // Both keys are written or removed in each case, so no value carries over from the one before.
    for (const auto& c : cases) {
        if (c.storedScale)
            SettingsKeys::fontScale.write(*c.storedScale);
        else
            settings.remove(SettingsKeys::fontScale.key());
        if (c.storedWidth)
            SettingsKeys::textWidthFrac.write(*c.storedWidth);
        else
            settings.remove(SettingsKeys::textWidthFrac.key());
        // Geometry depends on the size, the options and the settings, so no engine is needed.
        PrompterRenderer renderer(nullptr, clock, c.options);
        const PrompterRenderer::Geometry g = renderer.geometry(c.size);
        EXPECT_DOUBLE_EQ(g.lineY, c.lineY) << c.name;
        EXPECT_DOUBLE_EQ(g.fontSize, c.fontSize) << c.name;
        EXPECT_NEAR(g.column, c.column, 1e-9) << c.name;
    }
}

TEST_F(PrompterCanvasTest, VoiceModeSetsTheLineOfThePositionOnTheReadingLine)
{
    const QSize size(400, 300);
    const double lineY = 150;
    // The engine reads the long script; this canvas shows three short lines of its own.
    const QString shortText = QStringLiteral("jeden\ndwa\ntrzy");
    PrompterCanvas& canvas = addCanvas(size, {}, shortText);
    PrompterRenderer& r = canvas.renderer();

    moveTo(3);
    // The engine's position has to lie past the end of the short text, or the limit tested here
    // would not come into play.
    ASSERT_GT(engine->charIndex(), Grapheme::count(shortText));
    const double offset = r.targetOffset(size);
    // The text has 14 characters, so the position is held to the last one, index 13, which is in
    // the third line.
    const double lastLineTop = r.layout().yOffset(Grapheme::count(shortText) - 1);
    ASSERT_GT(lastLineTop, r.layout().yOffset(5)); // the third line
    EXPECT_DOUBLE_EQ(offset, lastLineTop - lineY);

    canvas.setText(QString());
    // With no text the line's top counts as 0, which leaves just the shift down to the reading
    // line.
    EXPECT_DOUBLE_EQ(r.targetOffset(size), -lineY);

    canvas.setText(kScript);
    moveTo(12);
    const double reading = r.targetOffset(size);
    EXPECT_GT(r.layout().yOffset(engine->charIndex()), 0);
    EXPECT_DOUBLE_EQ(reading, r.layout().yOffset(engine->charIndex()) - lineY);
}

TEST_F(PrompterCanvasTest, AVoiceMoveEasesOutOverAFifthOfASecond)
{
    const QSize size(400, 300);
    PrompterCanvas& canvas = addCanvas(size);
    PrompterRenderer& r = canvas.renderer();
    grab(canvas); // first showing: no easing
    const double before = r.offsetNow(size);
    EXPECT_FALSE(canvas.framesRunning());

    moveTo(20);
    const double target = r.targetOffset(size);
    ASSERT_GT(target, before);
    grab(canvas); // the paint that begins the ease asks for frames
    EXPECT_TRUE(canvas.framesRunning());
    // The ease has begun but no virtual time has passed, so the text has not moved yet.
    EXPECT_DOUBLE_EQ(r.offsetNow(size), before);
    // Just over half of the 0.2 seconds. The further 0.12 below makes 0.23, past the end of the
    // ease.
    clock.advance(0.11);
    const double midway = r.offsetNow(size);
    // Ease-out: past half the way at half the time.
    EXPECT_GT(midway, before + (target - before) / 2);
    EXPECT_LT(midway, target);
    clock.advance(0.12);
    // A paint after the ease has ended is needed before the frames are checked, just as a paint
    // started them.
    grab(canvas);
    EXPECT_DOUBLE_EQ(r.offsetNow(size), target);
    EXPECT_FALSE(canvas.framesRunning());
}

TEST_F(PrompterCanvasTest, TheWheelMovesTheReadingPositionByTokens)
{
    PrompterCanvas& canvas = addCanvas(QSize(400, 300));
    moveTo(10);
    // Twelve points of pixel scrolling, or an angle of 120, make one token, and a positive delta
    // goes back. The steps share one canvas, so remainders carry over and each cursor value is the
    // position reached so far: -30 is two tokens forward with -6 left, and the next -6 fills the
    // third.
    const struct {
        QPoint pixels, angle;
        int cursor;
    } steps[] = {
        {{0, 5}, {0, 0}, 10},   {{0, 6}, {0, 0}, 10},  // 11 points: no token yet
        {{0, 1}, {0, 0}, 9},                           // the twelfth: one token back
        {{0, -30}, {0, 0}, 11},                        // two forward, −6 kept
        {{0, -6}, {0, 0}, 12},                         // the kept −6 completes a token
        {{0, 0}, {0, 120}, 11},                        // a wheel notch is one token
        {{0, 0}, {0, 60}, 11},  {{0, 0}, {0, 60}, 10}, // half notches add up
    };
    const ScriptMatcher& m = engine->matcher();
    for (const auto& s : steps) {
        sendWheel(&canvas, s.pixels, s.angle);
        EXPECT_EQ(m.cursor, s.cursor) << s.pixels.y() << "/" << s.angle.y();
        // Every move goes through the engine's manual-move path.
        EXPECT_EQ(engine->charIndex(), m.charOffset(2));
        EXPECT_DOUBLE_EQ(engine->progress(), m.progressFraction());
        // After a move the tempo's base time is the time of the token at the cursor, so scrolling
        // by tempo agrees with the position set by hand.
        EXPECT_DOUBLE_EQ(engine->tempo().baza, engine->tempo().czasy[m.cursor]);
    }
}

TEST_F(PrompterCanvasTest, TheWheelStopsAtTheCanvasAndClicksPassToTheHost)
{
    PrompterCanvas& canvas = addCanvas(QSize(400, 300));
    Host& host = hostOf(canvas);
    // Qt offers an ignored wheel event to the parent widget, so a canvas that accepted just the
    // full tokens would let this small step scroll the host.
    sendWheel(&canvas, {0, 3}, {0, 0}); // no token, still consumed
    sendWheel(&canvas, {0, -40}, {0, 0});
    EXPECT_EQ(host.wheels, 0);

    const QPointF at(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, at, canvas.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The canvas leaves clicks unaccepted, and Qt then passes them on to the parent.
    QApplication::sendEvent(&canvas, &press);
    EXPECT_EQ(host.presses, 1);
}

TEST_F(PrompterCanvasTest, TempoScrollFollowsTheClockAndStopsWithIt)
{
    // Written before the canvas is built, so it works in tempo mode from its first paint.
    SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo);
    const QSize size(400, 300);
    PrompterCanvas& canvas = addCanvas(size);
    PrompterRenderer& r = canvas.renderer();
    const PrompterRenderer::Geometry g = r.geometry(size);
    ASSERT_TRUE(r.tempoMode());

    // Stopped at the start: the first token's line.
    EXPECT_DOUBLE_EQ(r.offsetNow(size), -1.35 * g.fontSize - g.lineY);
    EXPECT_FALSE(canvas.framesRunning());

    engine->start();
    ASSERT_TRUE(engine->tempoBiegnie());
    EXPECT_TRUE(canvas.framesRunning());
    double previous = r.offsetNow(size);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1.0);
        const double now = r.offsetNow(size);
        // Strictly greater: the text may not pause for a whole second, not even between
        // paragraphs.
        EXPECT_GT(now, previous) << "second " << i + 1;
        previous = now;
    }

    engine->stop();
    EXPECT_FALSE(canvas.framesRunning());
    const double stopped = r.offsetNow(size);
    // Time goes on while the scroll is stopped, and the offset must not follow it.
    clock.advance(3.0);
    EXPECT_DOUBLE_EQ(r.offsetNow(size), stopped);
    // Where the clock stood when it stopped.
    EXPECT_DOUBLE_EQ(stopped, r.track().wysokosc(engine->tempo().baza) - 1.35 * g.fontSize - g.lineY);

    // Run to the end: the text's bottom.
    engine->start();
    // Far longer than the script takes, so this also shows that the offset is held at the bottom
    // and does not run on past it.
    clock.advance(120.0);
    EXPECT_DOUBLE_EQ(r.offsetNow(size), r.layout().height() - 1.35 * g.fontSize - g.lineY);
}

TEST_F(PrompterCanvasTest, ANewScriptRebuildsTheTempoTrack)
{
    SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo);
    const QSize size(400, 300);
    PrompterCanvas& canvas = addCanvas(size);
    PrompterRenderer& r = canvas.renderer();
    // Called for its effect: it brings the layout and the track up to date before they are read.
    // The same goes for the call after the new script.
    r.targetOffset(size);
    const double oldEnd = r.track().y.last();
    ASSERT_DOUBLE_EQ(oldEnd, r.layout().height());

    const QString next = kScript + QStringLiteral("\nI jeszcze jeden akapit na koniec, żeby tekst był dłuższy.");
    // The engine and the canvas each hold their own text. The track joins the engine's token times
    // with the canvas's line heights, so both need the new script.
    engine->setScript(next);
    canvas.setText(next);
    r.targetOffset(size);
    EXPECT_GT(r.track().y.last(), oldEnd);
    EXPECT_DOUBLE_EQ(r.track().y.last(), r.layout().height());
    EXPECT_DOUBLE_EQ(r.track().t.last(), engine->tempo().czasy.last());
}

TEST_F(PrompterCanvasTest, TheReadingRuleSitsOnTheReadingLine)
{
    PrompterCanvas& canvas = addCanvas(QSize(600, 400));
    const QImage image = grab(canvas);
    // Half of the height of 400. The rule is two pixels thick, rows 200 and 201, and the rows on
    // either side must not be red.
    const int lineY = 200;
    // At the left edge nothing but the rule and the veil is drawn.
    for (int y = lineY - 4; y <= lineY + 4; ++y) {
        const bool onRule = y == lineY || y == lineY + 1;
        EXPECT_EQ(isRuleRed(image.pixel(2, y)), onRule) << "row " << y;
    }
}

TEST_F(PrompterCanvasTest, MirroringFlipsTheTextButNotTheCountdown)
{
    const QSize size(600, 400);
    const QString text = QStringLiteral("Alfa beta gamma\nDelta");
    PrompterCanvas& plain = addCanvas(size, {}, text);
    PrompterCanvas& mirrored = addCanvas(size, {true, 0.5, {}, {}}, text);
    const QImage a = grab(plain);
    const QImage b = grab(mirrored);
    const std::vector<double> inkA = columnInk(a);
    // Comparing the text with itself shows how far it is from symmetrical. A symmetrical text
    // would pass the next check without being flipped.
    ASSERT_GT(mirrorMismatch(inkA, inkA), 0.2); // the text itself is lopsided
    EXPECT_LT(mirrorMismatch(inkA, columnInk(b)), 0.06);

    // Both canvases read the same engine, so one call puts the digit on each.
    engine->setCountdown(3);
    const auto digitA = brightPixels(grab(plain));
    const auto digitB = brightPixels(grab(mirrored));
    ASSERT_GT(digitA.size(), 100u);
    std::set<std::pair<int, int>> flipped;
    // Column 0 of the 600 goes to 599, so this is where the digit's pixels would be if it were
    // mirrored along with the text.
    for (auto [x, y] : digitA)
        flipped.insert({size.width() - 1 - x, y});
    // The digit's edges blend with the (flipped) text under the dark layer; its body is the same.
    EXPECT_LT(shareNotIn(digitB, digitA), 0.05);
    // Shows that the check above can tell the difference: a flipped digit would miss the plain one
    // by far more than the 5 percent allowed.
    EXPECT_GT(shareNotIn(flipped, digitA), 0.3);
}

TEST_F(PrompterCanvasTest, OnlyStageDirectionsAreGold)
{
    const QSize size(800, 400);
    // The first line has a closed direction, the second a bracket that is never closed, which has
    // to be drawn as ordinary text.
    const QString text = QStringLiteral("[pauza] słowa dalej\nsłowa [niedomknięte");
    PrompterCanvas& canvas = addCanvas(size, {}, text);
    const QImage image = grab(canvas);
    const PrompterRenderer& r = canvas.renderer();
    const PrompterRenderer::Geometry g = r.geometry(QSizeF(size));
    const int lineY = int(g.lineY);
    // The first line is 19 characters and a line break, so character 20 opens the second one.
    const int secondLine = lineY + int(r.layout().yOffset(20));
    // The column is centred: 400 of 800 pixels leaves 200 on each side.
    const double x0 = (size.width() - g.column) / 2;
    const double bracketEnd = x0 + QFontMetricsF(ScriptLayout::font(g.fontSize, false)).horizontalAdvance(
                                       QStringLiteral("[pauza]"));
    ASSERT_GT(secondLine, lineY + g.fontSize);

    int gold = 0;
    for (int y = lineY + 2; y < image.height(); ++y) { // below the rule
        for (int x = 0; x < image.width(); ++x) {
            if (!isGold(image.pixel(x, y)))
                continue;
            ++gold;
            EXPECT_LT(y, secondLine) << "gold in the line with the unclosed bracket at " << x << "," << y;
            // One pixel of slack here and on the right, for the blended edges of the letters.
            EXPECT_GE(x, x0 - 1);
            EXPECT_LE(x, bracketEnd + 1) << "gold after the stage direction at " << x << "," << y;
        }
    }
    // The checks in the loop hold trivially when nothing is gold, so some gold has to be found as
    // well.
    EXPECT_GT(gold, 50);
    // The words after it, and the unclosed line, are white.
    EXPECT_GT(countIn(image, QRect(int(bracketEnd) + 8, lineY + 2, 300, secondLine - lineY - 2), isInk), 50);
    EXPECT_GT(countIn(image, QRect(0, secondLine, size.width(), int(g.fontSize * 1.3)), isInk), 50);
}

TEST_F(PrompterCanvasTest, TheThreeHostsShowTheSameLineOverOneEngine)
{
    struct Built {
        const char* name;
        QSize size;
        PrompterRenderer::Options options;
    };
    const Built built[] = {
        {"prompter screen", {640, 500}, PrompterRenderer::Options::local(false, 1400)},
        {"strip", {700, 200}, PrompterRenderer::Options::strip()},
        {"external screen", {1000, 600}, PrompterRenderer::Options::external(true)},
    };
    std::vector<PrompterCanvas*> canvases;
    for (const Built& b : built)
        canvases.push_back(&addCanvas(b.size, b.options));

    // A single move of the shared engine has to reach each of the canvases.
    moveTo(14);
    const int charIndex = engine->charIndex();
    for (size_t i = 0; i < canvases.size(); ++i) {
        PrompterCanvas& c = *canvases[i];
        const PrompterRenderer::Geometry g = c.renderer().geometry(QSizeF(c.size()));
        // Taken after the ease has run out, as the picture below must show the text at rest on the
        // line.
        const double offset = settledOffset(c);
        // The line holding the engine's character has its top on this canvas's reading line...
        EXPECT_DOUBLE_EQ(offset + g.lineY, c.renderer().layout().yOffset(charIndex)) << built[i].name;
        // ...and is drawn there, in this canvas's own column.
        const QImage image = grab(c);
        // Starts 3 pixels below the reading line, so the two-pixel rule is left out and just the
        // text is counted.
        const QRect line(int((c.width() - g.column) / 2), int(g.lineY) + 3, int(g.column), int(g.fontSize));
        EXPECT_GT(countIn(image, line, isInk), 30) << built[i].name;
    }
    // Each canvas measured with its own layout.
    EXPECT_NE(canvases[0]->renderer().layout().height(), canvases[2]->renderer().layout().height());

    engine->setCountdown(3);
    for (size_t i = 0; i < canvases.size(); ++i) {
        PrompterCanvas& c = *canvases[i];
        const QImage image = grab(c);
        // The middle third across and the middle half down, where the digit is expected at each
        // size.
        const QRect middle(c.width() / 3, c.height() / 4, c.width() / 3, c.height() / 2);
        EXPECT_GT(countIn(image, middle, isBright), 50) << built[i].name;
        // The dark layer: no full white outside the digit.
        EXPECT_EQ(countIn(image, QRect(0, 0, c.width() / 4, c.height()), isBright), 0) << built[i].name;
    }
}

TEST_F(PrompterCanvasTest, TheRendererPaintsNoBackground)
{
    PrompterRenderer renderer(engine.get(), clock);
    renderer.setText(kScript);
    QImage image(500, 300, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, an alpha of 0 later proves that a pixel was not painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.paint(painter, QSizeF(image.size()));
    painter.end();
    // Below the rule and left of the text column nothing is painted at all.
    EXPECT_EQ(qAlpha(image.pixel(10, 250)), 0);
    // The column takes the middle 250 of 500 pixels, from 125 to 375, so x = 10 and x = 490 are
    // both outside it. The rule runs at half the height, y = 150.
    EXPECT_EQ(qAlpha(image.pixel(490, 290)), 0);
    EXPECT_GT(qAlpha(image.pixel(10, 150)), 0); // the rule
}
