// What a camera sends, made into BGRA: the raw layouts (padded lines included) and JPEG, and
// frames that cannot be read.
#include "Capture/FrameConverter.h"

#include "Capture/CameraBackend.h"
#include "Platform/Capture/JpegFrame.h"

#include <gtest/gtest.h>

namespace {

// Both sizes are even, as the layouts below share chroma between neighbouring columns and, in the
// planar ones, rows.
constexpr int kW = 64;
constexpr int kH = 32;
// Pure red in limited-range BT.601 YCbCr.
constexpr unsigned char kY = 81, kU = 90, kV = 240;

std::vector<unsigned char> packed(bool yFirst, int bytesPerLine)
{
    // Bytes beyond the 128 used in each line stay zero, so padding read as pixels would not come
    // out red.
    std::vector<unsigned char> out(size_t(bytesPerLine) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            // Four bytes carry two pixels: two luma values and one shared pair of chroma values,
            // hence the step of 4 and half as many turns as pixels.
            unsigned char* p = out.data() + size_t(y) * bytesPerLine + x * 4;
            if (yFirst) {
                p[0] = kY, p[1] = kU, p[2] = kY, p[3] = kV;
            } else {
                p[0] = kU, p[1] = kY, p[2] = kV, p[3] = kY;
            }
        }
    return out;
}

std::vector<unsigned char> planar(bool interleavedChroma)
{
    // A full plane of 2048 luma bytes is followed by 512 U and 512 V bytes, one pair for every 2x2
    // block. That makes 3072 bytes, either as alternating pairs or as two planes.
    std::vector<unsigned char> out(size_t(kW) * kH, kY);
    if (interleavedChroma) {
        for (int i = 0; i < kW * kH / 4; ++i)
            out.insert(out.end(), {kU, kV});
    } else {
        out.insert(out.end(), size_t(kW * kH / 4), kU);
        out.insert(out.end(), size_t(kW * kH / 4), kV);
    }
    return out;
}

void expectColour(const cv::Mat& m, int x, int y, cv::Vec3b bgr, int tolerance, const char* what)
{
    // These asserts leave only this helper, not the calling test; they keep at() away from an
    // empty or differently typed picture.
    ASSERT_FALSE(m.empty()) << what;
    ASSERT_EQ(m.type(), CV_8UC4) << what;
    // at() takes the row first, so y comes before x.
    const cv::Vec4b px = m.at<cv::Vec4b>(y, x);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px[c], bgr[c], tolerance) << what << " channel " << c;
    EXPECT_EQ(px[3], 255) << what;
}

} // namespace

TEST(FrameConverterTest, RawLayoutsBecomeBgra)
{
    const struct {
        const char* name;
        quint32 fourcc;
        int bytesPerLine;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"YUYV", CameraFormat::kYuyv, kW * 2, packed(true, kW * 2)},
        {"YUYV with padded lines", CameraFormat::kYuyv, kW * 2 + 32, packed(true, kW * 2 + 32)},
        {"UYVY", cameraFourcc('U', 'Y', 'V', 'Y'), kW * 2, packed(false, kW * 2)},
        {"NV12", cameraFourcc('N', 'V', '1', '2'), kW, planar(true)},
        {"YU12", cameraFourcc('Y', 'U', '1', '2'), kW, planar(false)},
    };
    for (const auto& c : cases) {
        auto converter = FrameConverter::make(c.fourcc, kW, kH, c.bytesPerLine);
        ASSERT_TRUE(converter) << c.name;
        // The size passed covers padding too: 160 bytes by 32 lines make 5120 in the padded case,
        // and 5119 must already be refused although only a padding byte is missing.
        const cv::Mat out = converter->convert(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(out.cols, kW) << c.name;
        EXPECT_EQ(out.rows, kH) << c.name;
        expectColour(out, kW - 1, kH - 1, {0, 0, 255}, 6, c.name);
        // One byte short of a whole frame reads as nothing, not past the end.
        EXPECT_TRUE(converter->convert(c.bytes.data(), c.bytes.size() - 1).empty()) << c.name;
    }
}

TEST(FrameConverterTest, JpegIsDecodedAndABrokenOneGivesNothing)
{
    cv::Mat picture(kH * 4, kW * 4, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    // Left half red, right half blue, in BGR order, so swapped channels would exchange the two
    // halves. The pixels checked lie far from the border, where JPEG blurs colours, and get a
    // wider tolerance because the coding is lossy.
    picture(cv::Rect(picture.cols / 2, 0, picture.cols / 2, picture.rows)).setTo(cv::Scalar(255, 0, 0, 255));
    const std::vector<uint8_t> jpeg = JpegFrame::encode(picture);
    ASSERT_FALSE(jpeg.empty());

    auto converter = FrameConverter::make(CameraFormat::kMjpeg, picture.cols, picture.rows);
    ASSERT_TRUE(converter);
    const cv::Mat out = converter->convert(jpeg.data(), jpeg.size());
    expectColour(out, 10, 10, {0, 0, 255}, 12, "red half");
    expectColour(out, picture.cols - 10, 10, {255, 0, 0}, 12, "blue half");

    // Twenty bytes keep the JPEG start marker but end long before any complete picture, whereas
    // the block of 0x5a bytes lacks even the marker.
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_TRUE(converter->convert(cut.data(), cut.size()).empty());
    const std::vector<uint8_t> noise(4096, 0x5a);
    EXPECT_TRUE(converter->convert(noise.data(), noise.size()).empty());
    // The decoder is still good for the next frame.
    EXPECT_FALSE(converter->convert(jpeg.data(), jpeg.size()).empty());
}

TEST(FrameConverterTest, UnknownLayoutsAreNotSupported)
{
    const quint32 h264 = cameraFourcc('H', '2', '6', '4');
    EXPECT_FALSE(FrameConverter::supports(h264));
    EXPECT_FALSE(FrameConverter::make(h264, kW, kH));
    EXPECT_TRUE(FrameConverter::supports(CameraFormat::kMjpeg));
    // A supported layout is still refused when a dimension is zero.
    EXPECT_FALSE(FrameConverter::make(CameraFormat::kYuyv, 0, kH));
}
