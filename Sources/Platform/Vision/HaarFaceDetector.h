#pragma once
// FaceDetector on OpenCV's Haar cascade classifier (objdetect). The search runs on a grey,
// contrast-evened copy of about 360 lines (or as many as the caller asks for): faces a camera sees
// from a desk are large, and the cascade's cost grows with the area searched.
#include "Vision/FaceDetector.h"

#include <opencv2/objdetect.hpp>

class HaarFaceDetector : public FaceDetector {
public:
    static constexpr int kSearchLines = 360;

    // Check `isValid()`: a cascade that cannot be read leaves the detector without faces.
    explicit HaarFaceDetector(const QString& cascadePath, int searchLines = kSearchLines);
    bool isValid() const { return !cascade_.empty(); }

    std::vector<DetectedFace> detect(const cv::Mat& bgra) override;

private:
    int searchLines_;
    cv::CascadeClassifier cascade_;
    cv::Mat grey_;
    cv::Mat small_;
};
