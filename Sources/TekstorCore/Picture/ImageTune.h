#pragma once
// The user's picture adjustment: nine numbers applied, in a fixed order of steps, to every
// preview frame and every processed recorded frame. A neutral value costs nothing.
#include <QByteArray>
#include <QJsonObject>

#include <opencv2/core.hpp>

#include <optional>

struct ImageTune {
    double exposure = 0;   // EV stops
    double contrast = 1;   // factor around mid grey
    double shadows = 0;    // shadow lift; negative deepens them
    double black = 0;      // positive crushes the darkest inputs to black, negative lifts black to a grey
    double saturation = 1; // factor
    double sharpness = 0;  // luminance sharpening; only values above 0 act
    double warmth = 0;     // the white-point target moves by 6 K per unit
    double wbR = 1;        // white-balance gain of red
    double wbB = 1;        // white-balance gain of blue

    static const ImageTune neutral;

    bool isNeutral() const;

    // The adjusted picture of a BGRA frame (CV_8UC4); the input is left as it is. A neutral value,
    // an empty frame or one of another type give back the very input. A step whose numbers would
    // divide by zero or make NaN (stored values may be anything) is skipped; the others still run.
    cv::Mat apply(const cv::Mat& frame) const;

    // Stored form: a JSON object with all nine field names as number keys.
    QJsonObject toJson() const;
    // Key by key: a missing, null or non-number key gives that field its neutral value.
    static ImageTune fromJson(const QJsonObject& object);
    // Empty when the bytes are not JSON or not a JSON object.
    static std::optional<ImageTune> fromJsonBytes(const QByteArray& bytes);

    // Writes the value to the settings under "imageTune"; writes nothing and returns false when a
    // field is not a finite number (the stored value stays as it was).
    bool save() const;
    // Reads "imageTune"; nothing stored or a stored value that is not a JSON object gives neutral.
    static ImageTune load();

    friend bool operator==(const ImageTune&, const ImageTune&) = default;
};
