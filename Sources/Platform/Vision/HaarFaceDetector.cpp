/*
 * Finds faces by running a Haar cascade over a shrunken grey copy of the picture, and reports them
 * as shares of its size. makeHaar builds a detector and hands it out only when its cascade loaded.
 * detect reuses the grey_ and small_ buffers from call to call, so two detections on one object
 * must not overlap.
 */
#include "Vision/HaarFaceDetector.h"

#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>

QString FaceDetector::defaultCascadePath()
{
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
}

std::unique_ptr<FaceDetector> FaceDetector::makeHaar(FaceDetectorFailure* failure, const QString& cascadePath,
                                                     int searchLines)
{
    const QString path = cascadePath.isEmpty() ? defaultCascadePath() : cascadePath;
    auto detector = std::make_unique<HaarFaceDetector>(path, searchLines);
    if (detector->isValid())
        return detector;
    // Tells a cascade file that is absent from one that is there but did not load; on success
    // `failure` is left as it was.
    if (failure) {
        failure->message = QStringLiteral("Nie mogę wczytać wzorca twarzy (%1).").arg(QFileInfo(path).fileName());
        failure->detail = QFileInfo::exists(path)
            ? QStringLiteral("cascade %1 could not be parsed").arg(path)
            : QStringLiteral("cascade %1 not found (package opencv-data)").arg(path);
    }
    return nullptr;
}

HaarFaceDetector::HaarFaceDetector(const QString& cascadePath, int searchLines)
    : searchLines_(std::max(24, searchLines))
{
    // load() throws on a file that is XML but no cascade; either way the detector stays empty.
    try {
        if (QFileInfo::exists(cascadePath))
            cascade_.load(cascadePath.toStdString());
    } catch (const cv::Exception&) {
    }
}

std::vector<DetectedFace> HaarFaceDetector::detect(const cv::Mat& bgra)
{
    std::vector<DetectedFace> faces;
    if (!isValid() || bgra.empty() || bgra.type() != CV_8UC4)
        return faces;
    cv::cvtColor(bgra, grey_, cv::COLOR_BGRA2GRAY);
    // Only ever shrinks: with 360 search lines a 1920x1080 picture becomes 640x360, and one of 300
    // lines stays as it is.
    const double scale = std::min(1.0, double(searchLines_) / double(bgra.rows));
    if (scale < 1.0)
        cv::resize(grey_, small_, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        small_ = grey_;
    // Works in place. Without shrinking, small_ shares grey_'s pixels, so both change; the next
    // call fills grey_ anew.
    cv::equalizeHist(small_, small_);

    // A face smaller than a tenth of the picture's height is someone in the background.
    const int minSide = std::max(24, small_.rows / 10);
    std::vector<cv::Rect> found;
    cascade_.detectMultiScale(small_, found, 1.1, 5, cv::CASCADE_SCALE_IMAGE, cv::Size(minSide, minSide));
    std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });

    // Dividing by the searched copy's size gives shares that hold for the full picture too: x =
    // 160 of 640 is 0.25 at either size.
    const double w = small_.cols, h = small_.rows;
    faces.reserve(found.size());
    for (const cv::Rect& r : found)
        faces.push_back({QRectF(r.x / w, r.y / h, r.width / w, r.height / h), std::nullopt});
    return faces;
}
