/*
 * Checks the HD Photo codec end to end. Images are written with Encode, read back and compared
 * pixel for pixel, and header fields such as resolution and channel count are checked. A table of
 * damaged files is built by patching single directory values of a good encoding and handed to the
 * shared DamagedFile suite. A scrambled-payload test only requires that Read and Info return, and
 * the registry test checks that the HD Photo row holds the codec passed in and that Probe tells
 * the signature from a look-alike header.
 */
#include "imagefile/formats/hdphoto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefile/formats/registry.h"
#include "support/decode_table.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"

namespace gw {
namespace {

using test::DamagedFile;

// Writes the image through the codec with the given channel count and one resolution for both
// axes; a failed write is recorded as a test failure without aborting, so the caller still gets
// whatever bytes were produced.
std::vector<std::uint8_t> Encode(const RasterImage& image, int channels = 3, int dpi = 300) {
    ImageHolder holder;
    holder.Image = image;
    holder.Params.ChannelCount = channels;
    holder.Params.HorizontalDpi = holder.Params.VerticalDpi = dpi;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(kHdPhotoCodec.Write(holder, out), ImageError::None);
    return out;
}

RasterImage GreyImage(int w, int h) {
    RasterImage image;
    image.Allocate(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The level is x*13 + y*7 truncated to eight bits, so it wraps: at (20, 0) it is 260
            // mod 256 = 4.
            const auto v = static_cast<std::uint8_t>(x * 13 + y * 7);
            image.SetPixelRgb(x, y, Rgb{v, v, v});
        }
    return image;
}

// ---- round trips ----

struct RoundTrip {
    const char* name;
    int width, height;
    int channels;
    // grey selects GreyImage over the gradient source, and alpha adds the alpha pattern before
    // encoding.
    bool grey, alpha;
    // channels is the count declared to the writer; expectChannels is what Read must report, which
    // stays 3 for a grey image declared as colour.
    int expectChannels;
};

class HdPhotoRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(HdPhotoRoundTrip, IsLossless) {
    const RoundTrip& c = GetParam();
    RasterImage source =
        c.grey ? GreyImage(c.width, c.height) : test::GradientImage(c.width, c.height);
    if (c.alpha) test::AddAlphaPattern(source);
    const auto bytes = Encode(source, c.channels);
    EXPECT_TRUE(kHdPhotoCodec.Probe(bytes));
    ImageHolder back;
    ASSERT_EQ(kHdPhotoCodec.Read(back, bytes, {}), ImageError::None);
    ASSERT_EQ(back.Image.Width(), c.width);
    ASSERT_EQ(back.Image.Height(), c.height);
    // An empty string from FirstColourDifference is the pass condition.
    EXPECT_EQ(test::FirstColourDifference(back.Image, source), "");
    EXPECT_EQ(back.Image.HasAlpha(), c.alpha);
    if (c.alpha) {
        EXPECT_EQ(back.Image.Alpha(), source.Alpha());
    }
    EXPECT_EQ(back.Params.ChannelCount, c.expectChannels);
    EXPECT_EQ(back.Params.ImageWidth, c.width);
}

INSTANTIATE_TEST_SUITE_P(Cases, HdPhotoRoundTrip,
                         ::testing::Values(RoundTrip{"Rgb", 37, 21, 3, false, false, 3},
                                           RoundTrip{"Grey", 20, 17, 1, true, false, 1},
                                           RoundTrip{"GreyDeclaredColour", 8, 8, 3, true, false, 3},
                                           RoundTrip{"RgbAlpha", 18, 19, 4, false, true, 4},
                                           RoundTrip{"OnePixel", 1, 1, 3, false, false, 3},
                                           RoundTrip{"Wide", 70, 2, 3, false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HdPhotoWriter, ResolutionIsStored) {
    ImageHolder back;
    ASSERT_EQ(kHdPhotoCodec.Read(back, Encode(test::GradientImage(4, 4), 3, 96), {}),
              ImageError::None);
    EXPECT_EQ(back.Params.HorizontalDpi, 96);
    EXPECT_EQ(back.Params.VerticalDpi, 96);
}

TEST(HdPhotoWriter, AppendsAfterExistingBytesAndRejectsEmptyImages) {
    ImageHolder holder;
    std::vector<std::uint8_t> out = {9, 9};
    // A holder with no image is rejected, and the output must be left at its two prefix bytes.
    EXPECT_NE(kHdPhotoCodec.Write(holder, out), ImageError::None);
    EXPECT_EQ(out.size(), 2u);
    holder.Image = test::GradientImage(5, 3);
    // The prefix survives a successful write and the encoding starts at index 2, which is why Read
    // is given the span from there.
    ASSERT_EQ(kHdPhotoCodec.Write(holder, out), ImageError::None);
    EXPECT_EQ(out[0], 9);
    ImageHolder back;
    ASSERT_EQ(kHdPhotoCodec.Read(back, std::span(out).subspan(2), {}), ImageError::None);
    EXPECT_EQ(back.Image.Width(), 5);
}

// ---- malformed input ----

std::vector<std::uint8_t> WithTag(std::vector<std::uint8_t> file, unsigned tag, std::uint32_t v) {
    // Overwrites, as a 32-bit little-endian number, the value field of the directory entry with
    // this tag; the file is taken by value, so the encoding it came from is untouched.
    test::PutU32leAt(file, test::DirectoryValueAt(file, tag), v);
    return file;
}

using test::MalformedCase;

std::vector<MalformedCase> MalformedCases() {
    const auto good = Encode(test::GradientImage(40, 24));
    RasterImage translucent = test::GradientImage(16, 16);
    test::AddAlphaPattern(translucent);
    const auto withAlpha = Encode(translucent, 4);
    // Pseudo-random bytes i*57 + 11 (mod 256) behind a valid signature; bytes 4 to 7 hold 8
    // little-endian, the field DirectoryOutside sets, so the directory is sought among the noise.
    std::vector<std::uint8_t> garbage(300);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 57 + 11);
    garbage[0] = garbage[1] = 'I';
    garbage[2] = 0xBC;
    garbage[3] = 1;
    garbage[4] = 8, garbage[5] = garbage[6] = garbage[7] = 0;
    return {
        {"Empty", {}},
        {"SignatureOnly", {'I', 'I', 0xBC, 1}},
        {"DirectoryOutside", test::Bytes{}.u8s({'I', 'I', 0xBC, 1}).u32le(0xFFFFFF00).v},
        {"Garbage", garbage},
        {"TruncatedDirectory", {good.begin(), good.begin() + 30}},
        {"TruncatedImage", {good.begin(), good.end() - 20}},
        {"HugeWidth", WithTag(good, 0xBC80, 0x7FFFFFFF)},
        {"HugeHeightAndWidth", WithTag(WithTag(good, 0xBC80, 60000), 0xBC81, 60000)},
        {"ImageOffsetOutside", WithTag(good, 0xBCC0, 0x7FFFFFF0)},
        {"ImageLengthOutside", WithTag(good, 0xBCC1, 0x7FFFFFF0)},
        {"AlphaOffsetOutside", WithTag(withAlpha, 0xBCC2, 0x7FFFFFF0)},
        {"RegressionTransformationOutOfRangeAborted", WithTag(good, 0xBC02, 9)},
    };
}

INSTANTIATE_TEST_SUITE_P(HdPhoto, DamagedFile,
                         testing::ValuesIn(test::ForCodec(kHdPhotoCodec, MalformedCases())),
                         test::CaseName<MalformedCase>);

// Damaged coded data must not crash; whether something is decoded is the library's call.
TEST(HdPhotoReader, ScrambledCodedDataDoesNotCrash) {
    std::vector<std::uint8_t> scrambled = Encode(test::GradientImage(40, 24));
    // Finds where the directory stores the coded-data offset and assembles that little-endian
    // 32-bit value byte by byte.
    const std::size_t imageAt = test::DirectoryValueAt(scrambled, 0xBCC0);
    const std::uint32_t imageOffset = scrambled[imageAt] | (scrambled[imageAt + 1] << 8) |
                                      (scrambled[imageAt + 2] << 16) |
                                      (scrambled[imageAt + 3] << 24);
    // The directory and the first 40 coded bytes are kept; everything after is overwritten with
    // i*131 (mod 256).
    for (std::size_t i = imageOffset + 40; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<std::uint8_t>(i * 131);
    ImageHolder holder;
    static_cast<void>(kHdPhotoCodec.Read(holder, scrambled, {}));
    ImageInfo info;
    static_cast<void>(kHdPhotoCodec.Info(scrambled, info));
}

// ---- registry ----

TEST(HdPhotoRegistry, RowCarriesTheCodecWhenGiven) {
    const auto rows = BuildImageFormatRegistry(&kHdPhotoCodec);
    // The HD Photo row is expected last, and it must hold the exact codec pointer passed to
    // BuildImageFormatRegistry.
    ASSERT_EQ(rows.back().Type, kTypeHdPhoto);
    EXPECT_EQ(rows.back().Codec, &kHdPhotoCodec);
    const auto bytes = Encode(test::GradientImage(6, 6));
    EXPECT_TRUE(kHdPhotoCodec.Probe(bytes));
    // A header with the same 'II' opening but different following bytes must not probe as HD
    // Photo.
    EXPECT_FALSE(kHdPhotoCodec.Probe(test::Bytes{}.u8s({'I', 'I', 42, 0}).v));
}

}  // namespace
}  // namespace gw
