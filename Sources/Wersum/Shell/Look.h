#pragma once
// The look of every window: the five colours, the house type face, the version and QR codes.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

class QLabel;
class QWidget;

namespace Look {
QColor ink();
QColor paper();
QColor paperEdge();
QColor leather();
QColor gold();
// `colour` at opacity `alpha` (0 to 1).
QColor withAlpha(QColor colour, double alpha);

// Every styled text names this family with its own point size; an installed typewriter face
// with the Polish letters stands in for it (see installFontSubstitution).
inline const QString kHouseFamily = QStringLiteral("American Typewriter");
QFont houseFont(double pointSize, QFont::Weight weight = QFont::Normal);
// Maps the house family to an installed typewriter font; call once after the app object exists.
void installFontSubstitution();

// A label of plain text (never read as markup) in this font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
} // namespace Look

// The application's short version, "?" when none was set; read once.
QString appVersion();

// A QR code of `text` (UTF-8, error correction M), each module 4 x 4 pixels; null on failure.
QImage qrImage(const QString& text);
