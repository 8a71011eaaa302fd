#pragma once
// "Auto z kadru" of the tuning panel: five raw frames from the recorder (crop without tune, filter
// or fade), 120 ms apart, measured with the face detector; a result becomes the recorder's tune
// (which the recorder stores and hands to its pipeline) and is logged, and the panel is told its
// description, or "Kamera nie podała klatki do pomiaru" when nothing could be measured.
//
// Threads: main thread only. run() returns at once; the frames arrive and the waits end on the
// main thread, where the measurement then runs (it blocks for the face detection, a few tens of
// milliseconds per frame).
#include "Recording/AutoPomiar.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class FaceDetector;
class TakeRecorder;

class AutoZKadru : public QObject {
    Q_OBJECT
public:
    static constexpr int kKlatki = 5;
    static constexpr double kOdstep = 0.12; // seconds after each frame request
    static inline const QString kBrakKlatki = QStringLiteral("Kamera nie podała klatki do pomiaru");

    // The panel's text after a run: the measurement's description or the failure text.
    using Opis = std::function<void(const QString& autoOpis)>;

    // `twarze` finds the faces of a frame; an empty one measures the middle of every frame.
    AutoZKadru(Clock& clock, AutoPomiar::FaceFinder twarze, QObject* parent = nullptr);
    ~AutoZKadru() override;

    // The lines of the copy a detector of the measurement searches (FaceDetector::makeHaar): the
    // speaker's face fills a good part of a raw frame and only the middle of the largest face is
    // needed, so a small copy finds it at a fraction of the cost (the boxes are shares of the
    // picture either way).
    static constexpr int kSzukajLinii = 180;
    // The faces of a frame as the measurement takes them (origin at the bottom left), found by
    // detectors that `make` builds when first needed. The measurement asks for several frames at
    // once and one detector serves one search at a time, so the finder keeps each detector it made
    // for later searches and makes another only while all of its own are busy. A detector that
    // cannot be made finds no faces. No `make`: an empty finder.
    using MakeDetector = std::function<std::unique_ptr<FaceDetector>()>;
    static AutoPomiar::FaceFinder twarzeZ(MakeDetector make);

    // One run against `recorder`. `opis` is called once when it ends, if `context` (the panel)
    // still exists then; the tune and the log line do not depend on the panel. A recorder
    // that goes away ends its runs without a word. Runs started while another one goes on proceed
    // independently: the one that ends last decides the tune and the text.
    void run(TakeRecorder& recorder, QObject* context, Opis opis);

private:
    struct Run;
    void next(const std::shared_ptr<Run>& run);
    void finish(const Run& run);

    Clock& clock_;
    AutoPomiar::FaceFinder twarze_;
};
