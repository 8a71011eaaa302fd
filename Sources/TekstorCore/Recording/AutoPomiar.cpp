#include "Recording/AutoPomiar.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace AutoPomiar {

namespace {

constexpr double kLumR = 0.2126;
constexpr double kLumG = 0.7152;
constexpr double kLumB = 0.0722;

// The skin's hue band and the chroma it may have (degrees; chroma of the encoded colour).
constexpr double kSrodekPasa = 123;
constexpr double kPolPasa = 11;
constexpr double kMinNasycenie = 0.055;
constexpr double kMaxNasycenie = 0.21;

double luma(double r, double g, double b) { return kLumR * r + kLumG * g + kLumB * b; }

double zakoduj(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

// sRGB decoding of every byte value, computed once.
const std::array<double, 256>& liniowe()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// The whole part of a coordinate, as the pixel loops use it; a value too large for an int cannot
// lie inside a picture anyway, so it is held at a bound first.
int calaCzesc(double v) { return int(std::clamp(v, -1e9, 1e9)); }

// A copy with every colour channel multiplied by its alpha, as drawing into a premultiplied
// context does; an opaque frame comes back as it is.
cv::Mat premnozony(const cv::Mat& bgra)
{
    bool opaque = true;
    for (int y = 0; y < bgra.rows && opaque; ++y) {
        const uchar* p = bgra.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x)
            if (p[4 * x + 3] != 255) {
                opaque = false;
                break;
            }
    }
    if (opaque)
        return bgra;
    cv::Mat out(bgra.size(), CV_8UC4);
    for (int y = 0; y < bgra.rows; ++y) {
        const uchar* s = bgra.ptr<uchar>(y);
        uchar* d = out.ptr<uchar>(y);
        for (int x = 0; x < 4 * bgra.cols; x += 4) {
            const int a = s[x + 3];
            for (int c = 0; c < 3; ++c)
                d[x + c] = uchar((s[x + c] * a + 127) / 255);
            d[x + 3] = uchar(a);
        }
    }
    return out;
}

// Cost of the logarithmic gains (lr, lb) for a skin colour aimed at hue `cel`: both gains moving
// together is penalised strongly, one against the other lightly, leaving the chroma band or the
// target hue by its own terms. The hue difference is not wrapped around 360°.
double koszt(double r, double g, double b, double cel, double lr, double lb)
{
    const auto [h, c] = detail::odcienSkory(r * std::exp(lr), g, b * std::exp(lb));
    const double m = (lr + lb) / 2;
    const double d = (lr - lb) / 2;
    double p = 0;
    if (c < kMinNasycenie)
        p = (kMinNasycenie - c) / 0.015;
    else if (c > kMaxNasycenie)
        p = (c - kMaxNasycenie) / 0.015;
    const double q = (h - cel) / 3;
    return 12 * m * m + 2 * d * d + p * p + q * q;
}

QString liczba(const char* format, double v) { return QString::asprintf(format, v).replace(u'.', u','); }

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// --- Reduced copy ---------------------------------------------------------------------------------

namespace detail {

std::optional<Bitmapa> Bitmapa::z(const cv::Mat& bgra, int dlugiBok)
{
    if (bgra.empty() || bgra.type() != CV_8UC4 || dlugiBok <= 0)
        return std::nullopt;
    const double s = std::min(double(dlugiBok) / std::max(bgra.cols, bgra.rows), 1.0);
    const int w = std::max(int(s * bgra.cols), 8);
    const int h = std::max(int(s * bgra.rows), 8);
    cv::Mat scaled;
    cv::resize(premnozony(bgra), scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    Bitmapa out;
    out.szerokosc = w;
    out.wysokosc = h;
    out.piksele.resize(std::size_t(w) * h * 4);
    cv::Mat rgba(h, w, CV_8UC4, out.piksele.data());
    cv::cvtColor(scaled, rgba, cv::COLOR_BGRA2RGBA);
    return out;
}

std::optional<Probka> Bitmapa::probka(const QRectF& rect) const
{
    const double minX = rect.x(), maxX = rect.x() + rect.width();
    const double minY = rect.y(), maxY = rect.y() + rect.height();
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return std::nullopt;
    const int x0 = std::max(calaCzesc(minX), 0);
    const int x1 = std::min(szerokosc, calaCzesc(maxX));
    const int y0 = std::max(calaCzesc(minY), 0);
    const int y1 = std::min(wysokosc, calaCzesc(maxY));
    if (x1 - x0 <= 3 || y1 - y0 <= 3)
        return std::nullopt;

    struct Piksel {
        double l, r, g, b;
    };
    const auto& lin = liniowe();
    std::vector<Piksel> px;
    px.reserve(std::size_t(x1 - x0) * (y1 - y0));
    std::vector<double> szczyty;
    szczyty.reserve(px.capacity());
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = piksele.data() + std::size_t(y) * szerokosc * 4;
        for (int x = x0; x < x1; ++x) {
            const double r = lin[row[4 * x]], g = lin[row[4 * x + 1]], b = lin[row[4 * x + 2]];
            px.push_back({luma(r, g, b), r, g, b});
            szczyty.push_back(std::max({r, g, b}));
        }
    }
    const std::size_t n = px.size();
    // Equal luminances keep their reading order, so the band's edges fall on the same pixels
    // every time.
    std::stable_sort(px.begin(), px.end(), [](const Piksel& a, const Piksel& b) { return a.l < b.l; });
    const std::size_t lo = std::size_t(0.4 * double(n));
    const std::size_t hi = std::size_t(0.92 * double(n));
    if (hi < lo + 8)
        return std::nullopt;
    Probka out;
    for (std::size_t i = lo; i < hi; ++i) {
        out.r += px[i].r;
        out.g += px[i].g;
        out.b += px[i].b;
    }
    const double count = double(hi - lo);
    out.r /= count;
    out.g /= count;
    out.b /= count;
    out.y = luma(out.r, out.g, out.b);
    const std::size_t k = std::min(n - 1, std::size_t(0.98 * double(n)));
    std::nth_element(szczyty.begin(), szczyty.begin() + std::ptrdiff_t(k), szczyty.end());
    out.szczyt = szczyty[k];
    return out;
}

Percentyle Bitmapa::percentyleLumy() const
{
    std::array<std::int64_t, 256> hist{};
    const std::size_t n = std::size_t(szerokosc) * wysokosc;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = piksele.data() + 4 * i;
        const int bin = int(kLumR * p[0] + kLumG * p[1] + kLumB * p[2]);
        ++hist[std::size_t(std::min(bin, 255))];
    }
    const auto share = [&](double q) {
        const std::int64_t target = std::int64_t(q * double(n));
        std::int64_t total = 0;
        for (int i = 0; i < 256; ++i) {
            total += hist[std::size_t(i)];
            if (total >= target)
                return i / 255.0;
        }
        return 1.0;
    };
    return {share(0.005), share(0.01), share(0.99)};
}

// --- Colour -------------------------------------------------------------------------------------

std::pair<double, double> odcienSkory(double r, double g, double b)
{
    const double k = 0.38 / std::max(luma(r, g, b), 0.000001);
    const double rr = zakoduj(std::clamp(r * k, 0.0, 1.0));
    const double gg = zakoduj(std::clamp(g * k, 0.0, 1.0));
    const double bb = zakoduj(std::clamp(b * k, 0.0, 1.0));
    const double yy = luma(rr, gg, bb);
    const double cr = (rr - yy) / 1.5748;
    const double cb = (bb - yy) / 1.8556;
    double hue = std::atan2(cr, cb) * 180 / M_PI;
    if (hue < 0)
        hue += 360;
    return {hue, std::sqrt(cb * cb + cr * cr)};
}

std::pair<double, double> balans(double r, double g, double b)
{
    const auto [hue, chroma] = odcienSkory(r, g, b);
    const bool wPasie = std::abs(hue - kSrodekPasa) <= kPolPasa;
    if (wPasie && chroma >= kMinNasycenie && chroma <= kMaxNasycenie)
        return {1, 1};
    // A hue outside the band is pulled to just inside its nearer edge; a hue inside it keeps its
    // angle and only the chroma is brought in.
    const double cel = wPasie ? hue : (hue > kSrodekPasa ? 133 : 113);

    double bestLr = 0, bestLb = 0;
    double best = koszt(r, g, b, cel, 0, 0);
    const auto pass = [&](double centreR, double centreB, double half, double step) {
        for (double lr = centreR - half; lr <= centreR + half + 0.000000001; lr += step)
            for (double lb = centreB - half; lb <= centreB + half + 0.000000001; lb += step) {
                const double c = koszt(r, g, b, cel, lr, lb);
                if (c < best) {
                    best = c;
                    bestLr = lr;
                    bestLb = lb;
                }
            }
    };
    pass(0, 0, 0.45, 0.03);
    pass(bestLr, bestLb, 0.03, 0.005);
    return {std::exp(bestLr), std::exp(bestLb)};
}

// --- Face ---------------------------------------------------------------------------------------

std::optional<QRectF> najwiekszaTwarz(const cv::Mat& bgra, const FaceFinder& twarze)
{
    if (!twarze)
        return std::nullopt;
    std::vector<QRectF> boxes;
    try {
        boxes = twarze(bgra);
    } catch (const std::exception&) {
        return std::nullopt; // a failed detection found no face
    }
    std::optional<QRectF> best;
    for (const QRectF& box : boxes)
        if (!best || box.width() * box.height() > best->width() * best->height())
            best = box;
    return best;
}

// --- Proposal -----------------------------------------------------------------------------------

ImageTune propozycja(const Probka& s, double kr, double kb, bool twarz, const Percentyle& spread)
{
    // The skin's luminance after the white balance, normalised the way the tune's colour matrix is.
    const double c = kLumR * kr + kLumG + kLumB * kb;
    const double yc = kLumR * s.r * kr / c + kLumG * s.g / c + kLumB * s.b * kb / c;
    double a = 0;
    if (!twarz)
        a = std::log2(0.18 / std::max(yc, 0.004));
    else if (yc < 0.32)
        a = std::log2(0.33 / std::max(yc, 0.004));
    else if (yc > 0.45)
        a = std::log2(0.44 / yc);
    // The step that would bring the skin's brightest channel (balanced) to 0.9.
    const double d = std::log2(0.9 / std::max(s.szczyt * std::max({kr / c, 1 / c, kb / c}), 0.004));
    double ev = std::clamp(std::min(a, d), -1.5, 1.5);
    if (std::abs(ev) < 0.08)
        ev = 0;

    ImageTune t;
    t.exposure = ev;
    t.contrast = spread.p99 - spread.p01 < 0.55 ? 1.06 : 1;
    t.shadows = 0;
    t.black = spread.p005 > 0.03 ? std::min(0.8 * spread.p005, 0.06) : 0;
    t.saturation = 1;
    t.sharpness = 0.4;
    t.warmth = 0;
    t.wbR = std::abs(kr - 1) < 0.02 ? 1 : kr;
    t.wbB = std::abs(kb - 1) < 0.02 ? 1 : kb;
    return t;
}

std::optional<Wynik> polacz(const std::vector<Wynik>& wyniki)
{
    if (wyniki.empty())
        return std::nullopt;
    std::vector<const Wynik*> baza;
    for (const Wynik& w : wyniki)
        if (w.twarz)
            baza.push_back(&w);
    if (baza.empty())
        for (const Wynik& w : wyniki)
            baza.push_back(&w);

    const auto mediane = [&](double ImageTune::*field) {
        std::vector<double> v;
        for (const Wynik* w : baza)
            v.push_back(w->tune.*field);
        return mediana(std::move(v));
    };
    Wynik out = *baza.front();
    out.tune.exposure = mediane(&ImageTune::exposure);
    out.tune.black = mediane(&ImageTune::black);
    out.tune.wbR = mediane(&ImageTune::wbR);
    out.tune.wbB = mediane(&ImageTune::wbB);
    out.opis = opis(out.tune, out.twarz);
    return out;
}

} // namespace detail

// --- Public -------------------------------------------------------------------------------------

QString opis(const ImageTune& tune, bool twarz)
{
    QStringList parts;
    parts << (twarz ? QStringLiteral("Pomiar z twarzy") : QStringLiteral("Nie widzę twarzy, pomiar ze środka kadru"));
    parts << QStringLiteral("ekspozycja ") + liczba("%+.2f", tune.exposure) + QStringLiteral(" EV");
    if (twarz) {
        if (tune.wbR != 1 || tune.wbB != 1)
            parts << QStringLiteral("czerwony ×") + liczba("%.2f", tune.wbR) + QStringLiteral(", niebieski ×")
                    + liczba("%.2f", tune.wbB);
        else
            parts << QStringLiteral("balans bieli bez zmian");
    }
    if (tune.black > 0)
        parts << QStringLiteral("czerń ") + liczba("%.2f", tune.black);
    return parts.join(QStringLiteral(", "));
}

std::optional<Wynik> zmierz(const cv::Mat& klatka, const FaceFinder& twarze)
{
    using namespace detail;
    const std::optional<Bitmapa> bitmapa = Bitmapa::z(klatka);
    if (!bitmapa)
        return std::nullopt;
    const double w = bitmapa->szerokosc, h = bitmapa->wysokosc;

    // Detection sees the whole frame; its box is turned into pixels of the reduced copy with the
    // origin at the top left.
    const std::optional<QRectF> face = najwiekszaTwarz(klatka, twarze);
    QRectF rect;
    if (face) {
        const double maxY = face->y() + face->height();
        rect = QRectF((face->x() + 0.2 * face->width()) * w, (1 - maxY + 0.3 * face->height()) * h,
                      0.6 * face->width() * w, 0.38 * face->height() * h);
    } else {
        rect = QRectF(w / 4, h / 4, w / 2, h / 2);
    }
    const std::optional<Probka> sample = bitmapa->probka(rect);
    if (!sample)
        return std::nullopt;

    const auto [kr, kb] = face ? balans(sample->r, sample->g, sample->b) : std::pair<double, double>(1, 1);
    Wynik out;
    out.tune = propozycja(*sample, kr, kb, face.has_value(), bitmapa->percentyleLumy());
    out.twarz = face.has_value();
    out.opis = opis(out.tune, out.twarz);
    const auto [kat, nasycenie] = odcienSkory(sample->r, sample->g, sample->b);
    out.skoraY = sample->y;
    out.skoraKat = kat;
    out.skoraNasycenie = nasycenie;
    return out;
}

std::optional<Wynik> zmierz(const std::vector<cv::Mat>& klatki, const FaceFinder& twarze)
{
    // The frames do not depend on each other; the face detection is most of the time, so they
    // are measured side by side and combined in their own order.
    std::vector<std::optional<Wynik>> each(klatki.size());
    cv::parallel_for_(cv::Range(0, int(klatki.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            each[std::size_t(i)] = zmierz(klatki[std::size_t(i)], twarze);
    });
    std::vector<Wynik> wyniki;
    for (std::optional<Wynik>& w : each)
        if (w)
            wyniki.push_back(std::move(*w));
    return detail::polacz(wyniki);
}

} // namespace AutoPomiar
