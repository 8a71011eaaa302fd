#pragma once
// The camera preview of the prompter screen, in one of its two looks:
//  - Full (the reading area's only content while the text goes to another output): the picture
//    fitted into the whole area on black, the exposure grid over it while "expoGrid" is on, a red
//    border while a take records, a placeholder while there is no picture, and the countdown;
//  - Inset (left of the text column): the picture alone, fitted into the area less 10 points
//    on every side, with rounded corners.
// It reads the recorder and the engine, which it holds weakly; the screen calls refresh() when
// they change. The painting lives in paintPane(), which an offscreen test can drive. Main thread
// only; it never reacts to the pointer.
#include "Base/Clock.h"
#include "Prompter/ExposureGrid.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class SpeechSync;
class TakeRecorder;

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class Look { Full, Inset };

    // What one frame shows.
    struct State {
        QImage image; // null: no picture
        bool previewOn = false;
        bool recording = false;
        std::optional<int> countdown;
        const ExposureGrid::Zones* zones = nullptr; // null: no grid
    };

    PreviewPane(TakeRecorder* recorder, SpeechSync* engine, Clock& clock, Look look, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Re-reads the picture, the take, the countdown and "expoGrid"; keeps the grid only while
    // it has something to measure.
    void refresh();
    // The grid over the picture, while there is one.
    ExposureGrid* grid() const { return grid_.get(); }
    Look look() const { return look_; }
    State state() const;

    // The picture scaled to its place (and, beside the text, with its corners rounded), made once
    // per camera frame and pane size rather than on every repaint.
    struct PictureCache {
        qint64 key = 0;
        QSize size;
        double pixelRatio = 0;
        QImage picture;
    };

    // The placeholder's line under the camera symbol.
    static QString placeholderText(bool previewOn);
    static void paintPane(QPainter& painter, QSizeF size, const State& state, Look look, PictureCache* cache = nullptr);
    // Where a picture of `image` size sits when fitted, without cropping, centred in `frame`.
    static QRectF fitted(QSizeF image, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<TakeRecorder> recorder_;
    QPointer<SpeechSync> engine_;
    Clock& clock_;
    Look look_;
    std::unique_ptr<ExposureGrid> grid_;
    PictureCache cache_;
};
