#pragma once
// Finds frontal faces in a camera picture. The recorder's face-centred crop, the light calibration
// and the automatic picture measurement ask it where the speaker's face is.
//
// Threads: any thread may call detect(), which blocks for the detection (tens of milliseconds on a
// full-HD frame); one object is not meant for two detections at once, so each caller that
// detects on its own queue keeps an object of its own (or serialises its calls).
#include <QRectF>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <vector>

struct DetectedFace {
    // The face box as shares of the picture's width and height, origin at the top left.
    QRectF box;
    // The horizontal place of the nose as a share of the picture's width, when the detector
    // knows landmarks (the Haar cascade does not; callers then use the middle of the box).
    std::optional<double> noseX;

    double centerX() const { return noseX.value_or(box.center().x()); }
};

struct FaceDetectorFailure {
    QString message; // for the user, in Polish
    QString detail;  // for the log, in English
};

class FaceDetector {
public:
    virtual ~FaceDetector() = default;

    // The faces in a BGRA (CV_8UC4) picture, largest first; none for an empty picture or one of
    // another type. The picture is only read.
    virtual std::vector<DetectedFace> detect(const cv::Mat& bgra) = 0;

    // Debian's frontal-face cascade (opencv-data).
    static QString defaultCascadePath();
    // The OpenCV Haar detector on `cascadePath` (empty: the default), searching a copy of about
    // `searchLines` lines; none, with the reason in `failure`, when the cascade cannot be read.
    static std::unique_ptr<FaceDetector> makeHaar(FaceDetectorFailure* failure = nullptr,
                                                  const QString& cascadePath = {}, int searchLines = 360);
};
