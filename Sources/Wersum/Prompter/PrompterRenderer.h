#pragma once
// The painting of the prompter text, apart from any window: a centred column of large white text
// moved so that the line being read sits on a fixed reading line, a faint band and a thin red rule
// on that line, a veil over what was read, stage directions in gold and the 3-2-1 countdown over
// everything. It paints no background, so each host puts its own behind it. The canvas widget,
// offscreen tests and the benchmark all draw through this class; each canvas has its own renderer
// and so its own layout and track caches.
//
// Voice mode scrolls to the engine's character position and eases every change of it over 0.22 s;
// constant-tempo mode ("trybPrzewijania" exactly "tempo") reads the engine's tempo clock at the
// Clock's now through a time-to-height track. Main thread only.
#include "Prompter/ScriptLayout.h"
#include "Script/TempoZegar.h"

#include <QEasingCurve>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <optional>

class Clock;
class QPainter;
class Settings;
class SpeechSync;

// How a host builds its canvas.
struct PrompterOptions {
    bool mirrored = false;         // flip the text left to right (beam-splitter glass)
    double readingLineFrac = 0.5;  // the reading line, as a share of the height from the top
    std::optional<double> wrapFracOverride; // column width share; none = "textWidthFrac"
    std::optional<double> fontBasis;        // width the font scale applies to; none = own width

    // The prompter screen's own column; the font follows half of its reading area.
    static PrompterOptions local(bool mirrored, double readingAreaWidth);
    // The strip under the camera.
    static PrompterOptions strip();
    // The external prompter screen.
    static PrompterOptions external(bool mirrored);
};

class PrompterRenderer {
public:
    using Options = PrompterOptions;

    struct Geometry {
        double lineY = 0;
        double fontSize = 12;
        double column = 60;
    };

    static constexpr double kEaseSeconds = 0.22;
    static constexpr double kMinFontSize = 12;
    static constexpr double kMinColumn = 60;

    // `engine` is held weakly; without it the text rests at its start and no countdown shows.
    PrompterRenderer(SpeechSync* engine, Clock& clock, Options options = {});

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setOptions(const Options& options) { options_ = options; }
    const Options& options() const { return options_; }
    // Re-reads "fontScale", "textWidthFrac" and "trybPrzewijania".
    void reloadSettings();
    bool tempoMode() const { return tempoMode_; }

    static Geometry geometry(QSizeF size, const Options& options, double fontScale, double textWidthFrac);
    Geometry geometry(QSizeF size) const;
    // How far up the text is to be moved now (no easing); rebuilds the layout when needed.
    double targetOffset(QSizeF size);
    // The offset drawn now: the target, or on the way to it while a voice-mode move eases.
    double offsetNow(QSizeF size);
    // A voice-mode move is still easing (as of the last offsetNow()).
    bool easing() const { return easing_; }
    // Paints one frame at the Clock's now into a canvas of `size`.
    void paint(QPainter& painter, QSizeF size);

    const ScriptLayout& layout() const { return layout_; }
    const TempoTor& track() const { return track_; }

private:
    struct TrackKey {
        size_t textHash = 0;
        double column = -1;
        double fontSize = -1;
        qsizetype tokens = -1;
        bool operator==(const TrackKey&) const = default;
    };
    double tempoOffset(const Geometry& g);

    QPointer<SpeechSync> engine_;
    Clock& clock_;
    Options options_;
    QString text_;
    size_t textHash_ = 0;
    double fontScale_ = 0.045;
    double textWidthFrac_ = 0.5;
    bool tempoMode_ = false;

    ScriptLayout layout_;
    TrackKey trackKey_;
    TempoTor track_;

    // Easing of voice-mode moves.
    QEasingCurve curve_;
    bool shownOnce_ = false;
    double shownOffset_ = 0;
    int shownCharIndex_ = 0;
    bool easing_ = false;
    double easeFrom_ = 0;
    double easeStart_ = 0;
};
