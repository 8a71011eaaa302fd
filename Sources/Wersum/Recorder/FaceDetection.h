#pragma once
// The face tracker's detection on the platform's face detector: the first face found, at its
// nose when the detector knows landmarks, else at the middle of its box.
#include "Recording/FaceCenterTracker.h"
#include "Vision/FaceDetector.h"

#include <memory>

namespace FaceDetection {

inline FaceCenterTracker::Detect with(std::shared_ptr<FaceDetector> detector)
{
    return [detector = std::move(detector)](const cv::Mat& frame) -> std::optional<double> {
        if (!detector)
            return std::nullopt;
        const auto faces = detector->detect(frame);
        if (faces.empty())
            return std::nullopt;
        return faces.front().centerX();
    };
}

} // namespace FaceDetection
