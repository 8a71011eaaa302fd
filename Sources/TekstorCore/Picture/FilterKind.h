#pragma once
// The fixed look filters the user can put on the picture after the image tune.
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

class FilterKind {
public:
    enum Kind { none, vignette, positiveFilm, sepia };

    constexpr FilterKind(Kind kind = none)
        : kind_(kind)
    {
    }

    // Exactly one of the four raw values (case-sensitive); anything else gives none.
    static std::optional<FilterKind> fromRawValue(const QString& raw);
    // Picker order.
    static const std::array<FilterKind, 4>& allCases();

    Kind kind() const { return kind_; }
    // Stored form (settings key "videoFilter") and identity.
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The filtered BGRA frame (CV_8UC4), same size; the input is left as it is. `none`, an empty
    // frame or one of another type give back the very input.
    //  vignette:     darkened corners.
    //  positiveFilm: a warm, slightly soft film look (brighter, more saturated, lifted blacks, soft
    //                highlights, a hair of blur with the border pixels repeated outwards).
    //  sepia:        a mild sepia tone.
    cv::Mat apply(const cv::Mat& frame) const;

    friend constexpr bool operator==(FilterKind a, FilterKind b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

template <>
struct std::hash<FilterKind> {
    std::size_t operator()(FilterKind f) const noexcept { return std::hash<int>()(int(f.kind())); }
};
