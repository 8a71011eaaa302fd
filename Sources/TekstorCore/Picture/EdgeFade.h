#pragma once
// A darkening of the left and right edges of the picture: complete beyond `solid` (a share of
// half the width, from the vertical centre line), easing off over `ramp` towards the centre.
#include <QByteArray>
#include <QJsonObject>

#include <opencv2/core.hpp>

#include <optional>

struct EdgeFade {
    double strength = 0; // 0 leaves the picture as it is, 1 makes the edges black
    double solid = 0.667;
    double ramp = 0.3;

    // The frame with the side bands darkened (colours only, alpha kept). Gives back the very input
    // when the fade is off (strength <= 0.001), the frame is 2 pixels or less wide or high, is not
    // BGRA (CV_8UC4), or a field is not a finite number (stored values may be anything).
    cv::Mat apply(const cv::Mat& frame) const;

    QJsonObject toJson() const;
    // "strength", "solid" (else the older "start"), "ramp"; a null key counts as absent. Empty
    // when a present key holds something other than a number.
    static std::optional<EdgeFade> fromJson(const QJsonObject& object);
    static std::optional<EdgeFade> fromJsonBytes(const QByteArray& bytes);

    // Writes "edgeFade"; nothing is written (false) when a field is not a finite number.
    bool save() const;
    // Reads "edgeFade"; nothing stored or anything unreadable gives the defaults.
    static EdgeFade load();

    friend bool operator==(const EdgeFade&, const EdgeFade&) = default;
};
