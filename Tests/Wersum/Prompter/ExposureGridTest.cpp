/*
 * Checks how a picture is turned into a grid of brightness zones, how the zones are coloured and
 * painted, and how the preview pane keeps them up to date. The first tests feed plain images to
 * the grid's functions and compare numbers or pixels. The pane test adds shared settings, a fake
 * recorder and a virtual clock, since there the grid comes and goes with a setting and is measured
 * again as time passes. The last test paints a pane from a bare state, with no widget involved.
 */
#include "Prompter/ExposureGrid.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Prompter/PreviewPane.h"
#include "Shell/Look.h"
#include "Wersum/ShellFakes.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Whether any pixel of `image` is the colour `c` (within a little, for antialiasing).
bool hasColour(const QImage& image, const QColor& c)
{
    // Each channel may differ by at most 7, and the search stops at the first pixel that fits.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 8 && std::abs(p.green() - c.green()) < 8
                && std::abs(p.blue() - c.blue()) < 8)
                return true;
        }
    }
    return false;
}
} // namespace

TEST(ExposureGridTest, UniformPicturesReadAsTheirBrightnessInEveryZone)
{
    const struct {
        const char* name;
        QColor colour;
        int percent;
        QColor label;
    } cases[] = {
        {"black", Qt::black, 0, ExposureGrid::lightBlue()},
        {"white", Qt::white, 100, ExposureGrid::red()},
        {"grey 128", QColor(128, 128, 128), 50, ExposureGrid::green()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Any size: the picture is stretched to the measuring bitmap.
        const ExposureGrid::Zones zones = ExposureGrid::compute(filled(QSize(1280, 720), c.colour));
        ASSERT_EQ(zones.size(), ExposureGrid::kRows);
        for (const QList<double>& row : zones) {
            ASSERT_EQ(row.size(), ExposureGrid::kColumns);
            for (double v : row) {
                // The conversion cuts off the fraction: grey 128 is 128 / 255 = 0.50196, which
                // reads as 50. A white zone a little under 1.0 would read 99 and fail.
                EXPECT_EQ(int(v * 100), c.percent);
                EXPECT_EQ(ExposureGrid::zoneColor(v), c.label);
            }
        }
    }
}

TEST(ExposureGridTest, ZonesFollowThePicturesRowsAndColumns)
{
    // White top band and white left third, on a picture of another shape than the bitmap.
    QImage image = filled(QSize(600, 100), Qt::black);
    QPainter p(&image);
    // With 4 rows and 6 columns on 600 by 100 pixels a zone is 100 wide and 25 high, so this band
    // is exactly row 0 and the next rectangle exactly columns 0 and 1. No zone is partly white,
    // which is why the expected values are plain 1 and 0.
    p.fillRect(QRect(0, 0, 600, 25), Qt::white);
    p.fillRect(QRect(0, 0, 200, 100), Qt::white);
    // The painter has to let go of the image before its pixels are read.
    p.end();
    const ExposureGrid::Zones zones = ExposureGrid::compute(image);
    ASSERT_EQ(zones.size(), 4);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            const bool white = r == 0 || c < 2;
            EXPECT_NEAR(zones[r][c], white ? 1.0 : 0.0, 1e-9) << r << "," << c;
        }
    }
    // Green alone, by its BT.709 weight.
    EXPECT_NEAR(ExposureGrid::compute(filled(QSize(72, 48), QColor(0, 255, 0)))[2][3], 0.7152, 1e-9);
    // A null picture gives no rows at all, not a grid of zeros.
    EXPECT_TRUE(ExposureGrid::compute(QImage()).isEmpty());
}

TEST(ExposureGridTest, LabelColoursChangeAtTheirBoundaries)
{
    // A boundary belongs to the band above it: 0.2999 is still light blue, while 0.3 is already
    // yellow.
    const struct {
        double v;
        QColor colour;
    } cases[] = {
        {0.2999, ExposureGrid::lightBlue()}, {0.3, ExposureGrid::yellow()},   {0.3999, ExposureGrid::yellow()},
        {0.4, ExposureGrid::green()},        {0.5999, ExposureGrid::green()}, {0.6, ExposureGrid::orange()},
        {0.7499, ExposureGrid::orange()},    {0.75, ExposureGrid::red()},     {1.0, ExposureGrid::red()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExposureGrid::zoneColor(c.v), c.colour) << c.v;
    EXPECT_EQ(ExposureGrid::lightBlue(), QColor::fromRgbF(0.45f, 0.65f, 1.0f));
}

TEST(ExposureGridTest, CellsShowNumbersOnlyOnceMeasured)
{
    auto painted = [](const ExposureGrid::Zones& zones) {
        QImage canvas = filled(QSize(360, 240), Qt::black);
        QPainter p(&canvas);
        ExposureGrid::paint(p, QRectF(0, 0, 360, 240), zones);
        return canvas;
    };
    const QImage before = painted({});
    EXPECT_FALSE(hasColour(before, ExposureGrid::green()));
    // Six columns on 360 pixels are 60 wide, so x = 60 is the border between the first two cells.
    EXPECT_GT(before.pixelColor(60, 1).red(), 0); // the cell borders are there
    // 0.5 lies in the green band, from 0.4 up to 0.6, so the numbers have to appear in that
    // colour.
    const ExposureGrid::Zones grey(4, QList<double>(6, 0.5));
    EXPECT_TRUE(hasColour(painted(grey), ExposureGrid::green()));
    // A result without rows draws borders only, like none at all.
    EXPECT_EQ(painted(ExposureGrid::Zones{}), before);
}

TEST(ExposureGridTest, ThePaneMeasuresTwiceASecondWhileTheGridIsOnAndThereIsAPicture)
{
    Settings settings;
    Settings::setShared(&settings);
    VirtualClock clock;
    FakeTakeRecorder recorder(false);
    {
        // The inner block ends the pane's life before the shared settings are withdrawn below.
        PreviewPane pane(&recorder, nullptr, clock, PreviewPane::Look::Full);
        pane.resize(360, 240);
        pane.show();
        // No picture: the placeholder, no grid, even with the grid switched on.
        settings.setBool(QStringLiteral("expoGrid"), true);
        pane.refresh();
        EXPECT_EQ(pane.grid(), nullptr);
        EXPECT_EQ(PreviewPane::placeholderText(recorder.previewOn()), QStringLiteral("Czekam na obraz z kamery…"));

        recorder.setPreviewImage(filled(QSize(64, 36), Qt::black));
        pane.refresh();
        ASSERT_NE(pane.grid(), nullptr);
        EXPECT_EQ(pane.grid()->zones()[0][0], 0.0); // measured when it came
        recorder.setPreviewImage(filled(QSize(64, 36), Qt::white));
        pane.refresh();
        // A refresh with a grid already in place does not measure again; the zones still describe
        // the black picture.
        EXPECT_EQ(pane.grid()->zones()[0][0], 0.0); // the next tick reads the new picture
        // Half a second is one full measuring interval, so this runs exactly the tick that reads
        // the white picture.
        clock.advance(0.5);
        EXPECT_EQ(pane.grid()->zones()[0][0], 1.0);

        // Switched off, the grid and its timer go.
        const int timers = clock.pendingCount();
        settings.setBool(QStringLiteral("expoGrid"), false);
        // The changed setting takes effect for the pane here, at its refresh.
        pane.refresh();
        EXPECT_EQ(pane.grid(), nullptr);
        EXPECT_EQ(clock.pendingCount(), timers - 1);
    }
    Settings::setShared(nullptr);
}

TEST(ExposureGridTest, TheFullPaneFramesATakeInRedAndShowsTheCountdownInGold)
{
    PreviewPane::State s;
    s.image = filled(QSize(160, 90), QColor(40, 40, 40));
    s.previewOn = true;
    auto paint = [](const PreviewPane::State& state, PreviewPane::Look look) {
        // A new QImage has undefined pixels, so whatever is checked below has to be painted by
        // paintPane itself, the black around the inset picture included.
        QImage out(QSize(320, 240), QImage::Format_ARGB32);
        QPainter p(&out);
        PreviewPane::paintPane(p, QSizeF(out.size()), state, look);
        return out;
    };
    // x = 1 at half the height is on the left edge, where the frame of a take runs.
    EXPECT_NE(paint(s, PreviewPane::Look::Full).pixelColor(1, 120), QColor(Qt::red));
    // Both looks are painted from this one state, so the missing gold in the inset comes from the
    // look and not from a missing countdown.
    s.recording = true;
    s.countdown = 2;
    const QImage full = paint(s, PreviewPane::Look::Full);
    EXPECT_EQ(full.pixelColor(1, 120), QColor(Qt::red));
    EXPECT_TRUE(hasColour(full, Look::gold()));
    // Beside the text column the picture stands alone, inset 10 with rounded corners.
    const QImage inset = paint(s, PreviewPane::Look::Inset);
    // With an inset of 10, x = 5 is still outside the picture and x = 15 is inside it.
    EXPECT_EQ(inset.pixelColor(5, 120), QColor(Qt::black));
    EXPECT_EQ(inset.pixelColor(15, 120), QColor(40, 40, 40));
    EXPECT_FALSE(hasColour(inset, Look::gold()));
}
