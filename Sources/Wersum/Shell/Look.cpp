/*
 * Holds the shared styling helpers, the version text and the QR code drawing. Fonts are requested
 * under one house family name, and the substitution installed at start-up decides which real
 * typeface answers to it. The QR code is encoded by libqrencode and then painted module by module
 * into an image with a white margin.
 */
#include "Shell/Look.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>

#include <qrencode.h>

namespace Look {
QColor ink() { return QColor::fromRgbF(0.16f, 0.13f, 0.10f); }
QColor paper() { return QColor::fromRgbF(0.96f, 0.93f, 0.84f); }
QColor paperEdge() { return QColor::fromRgbF(0.90f, 0.86f, 0.75f); }
QColor leather() { return QColor::fromRgbF(0.24f, 0.14f, 0.11f); }
QColor gold() { return QColor::fromRgbF(0.85f, 0.68f, 0.36f); }

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    // QLabel draws its text with the WindowText role, so this sets the text colour and leaves the
    // background alone.
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QFont houseFont(double pointSize, QFont::Weight weight)
{
    QFont f(kHouseFamily);
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

void installFontSubstitution()
{
    // Typewriter faces Debian ships with every Polish letter, best first.
    const QStringList candidates{QStringLiteral("Nimbus Mono PS"), QStringLiteral("Courier Prime"),
                                 QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
    // The database names a family with its foundry when several foundries ship one ("Nimbus Mono PS [urw]").
    QStringList installed;
    // Cuts the name at the first " [": "Nimbus Mono PS [urw]" gives "Nimbus Mono PS", and a name
    // without a bracket stays whole.
    for (const QString& family : QFontDatabase::families())
        installed << family.section(QStringLiteral(" ["), 0, 0);
    QStringList present;
    // Looping over the candidates, not the installed fonts, keeps the order of preference, which
    // is the order Qt tries substitutes in.
    for (const QString& c : candidates) {
        if (installed.contains(c, Qt::CaseInsensitive))
            present << c;
    }
    if (!present.isEmpty())
        QFont::insertSubstitutions(kHouseFamily, present);
}
} // namespace Look

QString appVersion()
{
    // The first call fixes the answer for the whole run, so the application version must be set
    // before anything asks for it; otherwise "?" stays.
    static const QString version = [] {
        const QString v = QCoreApplication::applicationVersion();
        return v.isEmpty() ? QStringLiteral("?") : v;
    }();
    return version;
}

QImage qrImage(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The byte count is passed explicitly, and version 0 lets the library choose the symbol size.
    // Text too long for a QR code yields null.
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return {};
    constexpr int kScale = 4;
    // The generator's own output has no quiet zone; add the standard 4 modules so readers cope.
    constexpr int kQuiet = 4;
    // A code 21 modules wide becomes 21 + 8 = 29 with the margin, so the image is 116 pixels
    // square.
    const int modules = code->width + 2 * kQuiet;
    QImage img(modules * kScale, modules * kScale, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit tells dark from light; the other bits of the byte carry the
            // library's own flags.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < kScale; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine((y + kQuiet) * kScale + dy));
                for (int dx = 0; dx < kScale; ++dx)
                    line[(x + kQuiet) * kScale + dx] = qRgb(0, 0, 0);
            }
        }
    }
    QRcode_free(code);
    return img;
}
