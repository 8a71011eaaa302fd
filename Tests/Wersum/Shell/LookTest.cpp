/*
 * Checks the look helpers against references from outside them. QR images are read back by a
 * decoder and compared pixel by pixel with the matrix from libqrencode, colours are held against
 * fixed components, and the house font against the face the font system really picks. The last
 * test covers the version text and the window title built from it.
 */
#include "Shell/Look.h"
#include "QrDecode.h"
#include "Shell/MainWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qrencode.h>

namespace {

using TestSupport::decodeQr;

TEST(QrImage, DecodesBackToTheSameBytes)
{
    ASSERT_TRUE(TestSupport::haveQrReader()) << "zbar-tools missing";
    const QString texts[] = {
        QStringLiteral("http://192.168.1.20:9124/?app=1"),
        QStringLiteral("abc"),
        QStringLiteral("Zażółć gęślą jaźń"),
    };
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const QImage img = qrImage(t);
        ASSERT_FALSE(img.isNull());
        // Compared as UTF-8 bytes, so the Polish text also proves that letters of more than one
        // byte survive the encoding.
        EXPECT_EQ(decodeQr(img), t.toUtf8());
    }
}

TEST(QrImage, EveryModuleIsFourByFourPixels)
{
    const QByteArray abc = "abc";
    QRcode* raw
        = QRcode_encodeData(abc.size(), reinterpret_cast<const unsigned char*>(abc.constData()), 0, QR_ECLEVEL_M);
    ASSERT_NE(raw, nullptr);
    // For "abc" the smallest code is 21 modules wide, so 21 + 8 = 29 modules and an image of 116
    // pixels.
    const int modules = raw->width + 8; // the code plus a 4-module quiet zone each side
    const QImage img = qrImage("abc");
    EXPECT_EQ(img.width(), modules * 4);
    EXPECT_EQ(img.height(), modules * 4);
    // Each 4x4 block is one colour, and it matches the generator's module.
    for (int y = 0; y < raw->width; ++y) {
        for (int x = 0; x < raw->width; ++x) {
            // Only the lowest bit of each byte gives the colour; libqrencode uses the others for
            // its own marks.
            const bool dark = raw->data[y * raw->width + x] & 1;
            const QRgb want = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // Walks the 16 pixels of a block, d % 4 across and d / 4 down; the + 4 skips the quiet
            // zone. For module (0, 0) and d = 6 the pixel is (18, 17).
            for (int d = 0; d < 16; ++d)
                ASSERT_EQ(img.pixel((x + 4) * 4 + d % 4, (y + 4) * 4 + d / 4), want) << x << "," << y;
        }
    }
    QRcode_free(raw);
    EXPECT_EQ(qrImage("abc").size(), img.size());
}

TEST(Look, ColoursAreTheHouseValues)
{
    struct {
        QColor c;
        double r, g, b;
    } table[] = {
        {Look::ink(), 0.16, 0.13, 0.10},     {Look::paper(), 0.96, 0.93, 0.84}, {Look::paperEdge(), 0.90, 0.86, 0.75},
        {Look::leather(), 0.24, 0.14, 0.11}, {Look::gold(), 0.85, 0.68, 0.36},
    };
    for (const auto& row : table) {
        // Rounding to 8 bits can shift a component by up to 1/510, about 0.00196, which this
        // tolerance just admits.
        EXPECT_NEAR(row.c.redF(), row.r, 0.002);
        EXPECT_NEAR(row.c.greenF(), row.g, 0.002);
        EXPECT_NEAR(row.c.blueF(), row.b, 0.002);
        EXPECT_EQ(row.c.alphaF(), 1.0);
    }
}

TEST(Look, HouseFaceResolvesToATypewriterFontWithPolishLetters)
{
    Look::installFontSubstitution();
    const QFont f = Look::houseFont(18);
    EXPECT_EQ(f.family(), Look::kHouseFamily);
    // QFont::family() gives back the name asked for even when another face is used. QFontInfo
    // tells which face was matched, so a missing substitution shows here.
    const QFontInfo info(f);
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    // The install script brings the URW Courier twin; a generic fallback would mean the mapping failed.
    EXPECT_TRUE(info.family().startsWith(QStringLiteral("Nimbus Mono PS"))) << info.family().toStdString();
    const QFontMetrics fm(f);
    for (const QChar c : QStringLiteral("ąęłńśźżćóĄĘŁŃŚŹŻĆÓ"))
        EXPECT_TRUE(fm.inFont(c)) << QString(c).toStdString() << " in " << info.family().toStdString();
}

TEST(Look, VersionFallsBackToQuestionMarkAndNamesTheWindow)
{
    // The test process sets no application version.
    EXPECT_EQ(appVersion(), "?");
    MainWindow w;
    EXPECT_EQ(w.objectName(), "glowne");
    EXPECT_EQ(w.windowTitle(), "Tekstor v?");
}

} // namespace
