#pragma once
// The automatic picture measurement behind "Auto z kadru": a few raw camera frames (crop without
// tune, filter or fade) become a proposed image tune and a one-line Polish description. The
// largest face is found, the skin in its middle is sampled, the white balance is moved until the
// skin's hue and chroma lie in a fixed band, the exposure brings the skin to a target brightness
// without clipping its highlights, and the brightness spread of the whole picture gives a black
// point and a contrast step. Without a face the middle of the picture is measured instead.
//
// Pure: no state, nothing logged (the caller logs the outcome). Synchronous: the call returns
// with the result; the frames of one call are measured in parallel on OpenCV's thread pool, the
// caller's thread taking part. The core knows no face detection of its own: the caller hands one
// in.
#include "Picture/ImageTune.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace AutoPomiar {

// The faces of a whole picture (BGRA, CV_8UC4, as given to zmierz) as shares of its width and
// height with the origin at the BOTTOM left: x, y are the lower left corner, the box's top edge is
// y + height. An exception thrown by the finder counts as no face. zmierz(klatki) measures its
// frames side by side, so the finder may be called from several threads at once.
using FaceFinder = std::function<std::vector<QRectF>(const cv::Mat& bgra)>;

struct Wynik {
    ImageTune tune;
    QString opis;
    bool twarz = false;        // the skin came from a face (else from the middle of the picture)
    double skoraY = 0;         // linear luminance of the skin sample before any correction
    double skoraKat = 0;       // its hue angle in degrees, 0 to below 360, before correction
    double skoraNasycenie = 0; // its chroma before correction
};

// Measures every frame in order and combines the usable measurements: the frames with a face when
// there are any, otherwise all; exposure, black and both gains are their medians. Nothing when no
// frame gave a measurement (also for an empty list).
std::optional<Wynik> zmierz(const std::vector<cv::Mat>& klatki, const FaceFinder& twarze);
// One frame (BGRA, CV_8UC4, straight alpha). Nothing for a null, empty or non-BGRA frame, or when
// the skin sample is too small.
std::optional<Wynik> zmierz(const cv::Mat& klatka, const FaceFinder& twarze);

// The description of a tune: "Pomiar z twarzy, ekspozycja +0,35 EV, czerwony ×1,05, …".
QString opis(const ImageTune& tune, bool twarz);

// ---------------------------------------------------------------------------------------------
// The steps of the measurement, exposed for their tests.
namespace detail {

struct Probka {
    double r = 0, g = 0, b = 0; // mean linear channels of the middle of the brightness range
    double y = 0;               // their luminance
    double szczyt = 0;          // 98th percentile of each pixel's brightest linear channel
};

struct Percentyle {
    double p005 = 0, p01 = 0, p99 = 0;
};

// A reduced copy of one frame: 8-bit red, green, blue, alpha per pixel (alpha premultiplied,
// last), rows from the top down, szerokosc·4 bytes per row.
struct Bitmapa {
    int szerokosc = 0;
    int wysokosc = 0;
    std::vector<std::uint8_t> piksele;

    // The frame scaled (bilinear) to at most `dlugiBok` pixels on its longest side, never
    // enlarged, at least 8 × 8. Nothing for a null, empty or non-BGRA frame.
    static std::optional<Bitmapa> z(const cv::Mat& bgra, int dlugiBok = 480);

    // Statistics of the pixels in `rect` (pixels of this copy, origin at the top left); nothing
    // when the rectangle, cut to the picture, is 3 pixels or less wide or high, or when the
    // middle band of its brightness order holds fewer than 8 pixels.
    std::optional<Probka> probka(const QRectF& rect) const;
    // Shares of the encoded luma histogram at 0.5 %, 1 % and 99 %.
    Percentyle percentyleLumy() const;
};

// The skin hue (degrees) and chroma of a linear colour, judged at luminance 0.38.
std::pair<double, double> odcienSkory(double r, double g, double b);
// Gains of red and blue that bring a skin colour's hue and chroma into the band.
std::pair<double, double> balans(double r, double g, double b);
// The face with the largest area (the first of equal ones); nothing without faces.
std::optional<QRectF> najwiekszaTwarz(const cv::Mat& bgra, const FaceFinder& twarze);
// The tune proposed for a sample, the white-balance gains found for it and the spread of the
// picture.
ImageTune propozycja(const Probka& probka, double kr, double kb, bool twarz, const Percentyle& spread);
// The combination of several frames' results; nothing for none.
std::optional<Wynik> polacz(const std::vector<Wynik>& wyniki);

} // namespace detail
} // namespace AutoPomiar
