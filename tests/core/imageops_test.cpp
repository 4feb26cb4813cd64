/*
 * Checks the image operations on small hand-built holders. Picture paints a 4 × 3 ie24RGB image
 * and BlackAndWhite an 8 × 2 ie1g one. Each test runs one operation, or the transparency sequence
 * followed by a resample, then reads pixels back and the alpha plane through AlphaAt. The
 * expectations pin down which pixels an operation touches, that colour and alpha are written
 * separately, and how 1-bit and palette images are treated. The last test compares the row helpers
 * with a per-pixel reading for widths 0 to 19, with guard bytes after each buffer.
 */
#include "imagefile/ops/imageops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagefile/ops/resample.h"
#include "imagefile/raster.h"

namespace gw {
namespace {

// A 4 × 3 ie24RGB picture of `background` with the given pixels set.
ImageHolder Picture(Rgb background, const std::vector<std::pair<std::pair<int, int>, Rgb>>& set) {
    ImageHolder h;
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void and this helper returns the holder.
    EXPECT_TRUE(h.Image.Allocate(4, 3, PixelFormat::ie24RGB));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) h.Image.SetPixelRgb(x, y, background);
    // Listed pixels are painted after the background, so each one overrides it; positions are (x,
    // y), and a later entry for the same position wins.
    for (auto [at, c] : set) h.Image.SetPixelRgb(at.first, at.second, c);
    return h;
}

// An 8 × 2 ie1g picture; `bits` are the two rows, first pixel in the high bit.
ImageHolder BlackAndWhite(std::uint8_t top, std::uint8_t bottom) {
    ImageHolder h;
    EXPECT_TRUE(h.Image.Allocate(8, 2, PixelFormat::ie1g));
    // Eight 1-bit pixels fit in the first byte of each row; a set bit reads as white, as
    // ReadPixelColor shows with 0x80 giving white at x = 0.
    h.Image.Row(0)[0] = top;
    h.Image.Row(1)[0] = bottom;
    return h;
}

std::uint8_t AlphaAt(const ImageHolder& h, int x, int y) {
    // Indexes the alpha plane directly, one byte per pixel, so it only means something once the
    // operation under test has given the image a plane.
    return h.Image.AlphaRow(y)[x];
}

// ---------------------------------------------------------------------------------------------
// MakeColorTransparent

TEST(MakeColorTransparent, ExactColourEverywhereOthersOpaque) {
    // near differs from c only by one in blue, to show that a range holding a single colour
    // matches exactly.
    const Rgb c{10, 20, 30}, near{10, 20, 31};
    ImageHolder h = Picture({200, 200, 200}, {{{0, 2}, c}, {{3, 0}, c}, {{1, 1}, near}});
    // Low and high bounds are both c, and matched pixels get alpha 0; (3, 0) matches as well, so
    // matching goes by colour over the whole image rather than spreading from (0, 2).
    MakeColorTransparent(h, c, c, 0);
    ASSERT_TRUE(h.Image.HasAlpha());
    EXPECT_EQ(AlphaAt(h, 0, 2), 0);
    EXPECT_EQ(AlphaAt(h, 3, 0), 0);  // not connected to the corner
    EXPECT_EQ(AlphaAt(h, 1, 1), 255);
    EXPECT_EQ(AlphaAt(h, 2, 2), 255);
    // Only the alpha plane changes; the matched pixel keeps its colour.
    EXPECT_EQ(h.Image.PixelRgb(0, 2), c);  // colours untouched
}

TEST(MakeColorTransparent, RangeBoundsAreInclusive) {
    // Each channel is tested against its own bounds. Both bound colours themselves match; {21, 20,
    // 20} fails on red above 20 and {15, 9, 15} on green below 10. The black background fails
    // every channel and stays opaque.
    ImageHolder h = Picture({0, 0, 0}, {{{0, 0}, {10, 10, 10}},
                                        {{1, 0}, {20, 20, 20}},
                                        {{2, 0}, {21, 20, 20}},
                                        {{3, 0}, {15, 9, 15}}});
    MakeColorTransparent(h, {10, 10, 10}, {20, 20, 20}, 40);
    EXPECT_EQ(AlphaAt(h, 0, 0), 40);
    EXPECT_EQ(AlphaAt(h, 1, 0), 40);
    EXPECT_EQ(AlphaAt(h, 2, 0), 255);
    EXPECT_EQ(AlphaAt(h, 3, 0), 255);
}

TEST(MakeColorTransparent, KeepsAnExistingPlaneAndAddsOneWhenNothingMatches) {
    ImageHolder h = Picture({1, 2, 3}, {});
    // No pixel is {9, 9, 9}, yet a plane is still added and left fully opaque.
    MakeColorTransparent(h, {9, 9, 9}, {9, 9, 9}, 0);
    ASSERT_TRUE(h.Image.HasAlpha());
    EXPECT_TRUE(h.Image.AlphaAllOpaque());
    // Writing 100 first shows that a match overwrites whatever value the existing plane held, here
    // with 7.
    h.Image.AlphaRow(0)[0] = 100;
    MakeColorTransparent(h, {1, 2, 3}, {1, 2, 3}, 7);
    EXPECT_EQ(AlphaAt(h, 0, 0), 7);
}

TEST(MakeColorTransparent, BlackAndWhiteByTheRedBound) {
    // Top byte 0xF0 makes x 0..3 white and bottom byte 0x0F makes x 4..7 white; a white range
    // clears those pixels, and a black range clears the others.
    ImageHolder white = BlackAndWhite(0xF0, 0x0F);
    MakeColorTransparent(white, {255, 255, 255}, {255, 255, 255}, 0);
    EXPECT_EQ(AlphaAt(white, 0, 0), 0);
    EXPECT_EQ(AlphaAt(white, 7, 1), 0);
    EXPECT_EQ(AlphaAt(white, 7, 0), 255);
    ImageHolder black = BlackAndWhite(0xF0, 0x0F);
    MakeColorTransparent(black, {0, 0, 0}, {0, 0, 0}, 0);
    EXPECT_EQ(AlphaAt(black, 0, 0), 255);
    EXPECT_EQ(AlphaAt(black, 7, 0), 0);
}

TEST(MakeColorTransparent, PaletteImageKeepsItsAlpha) {
    ImageHolder h;
    ASSERT_TRUE(h.Image.Allocate(2, 1, PixelFormat::ie8p));
    // The palette's only entry is the matched colour; a plane is added, yet every pixel stays
    // opaque.
    h.Image.Palette() = {{5, 5, 5}};
    MakeColorTransparent(h, {5, 5, 5}, {5, 5, 5}, 0);
    ASSERT_TRUE(h.Image.HasAlpha());
    EXPECT_TRUE(h.Image.AlphaAllOpaque());
}

TEST(MakeColorTransparent, OnlyInsideASelection) {
    const Rgb c{10, 20, 30};
    ImageHolder h = Picture(c, {});
    // One selection byte per pixel, row by row at index y × 4 + x, so 12 bytes cover the 4 × 3
    // picture and 5 is 1 × 4 + 1.
    h.Selection.assign(12, 0);
    h.Selection[5] = 1;  // (1, 1)
    // Every pixel has colour c, but only the selected one turns transparent.
    MakeColorTransparent(h, c, c, 0);
    EXPECT_EQ(AlphaAt(h, 1, 1), 0);
    EXPECT_EQ(AlphaAt(h, 0, 0), 255);
}

// ---------------------------------------------------------------------------------------------
// ReadPixelColor, ColorToTriple

TEST(ReadPixelColor, EveryPixelFormat) {
    ImageHolder bw = BlackAndWhite(0x80, 0x00);
    // The high bit 0x80 is pixel 0 and reads as white; clear bits read as black.
    EXPECT_EQ(ReadPixelColor(bw.Image, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(ReadPixelColor(bw.Image, 1, 0), (Rgb{0, 0, 0}));

    RasterImage pal;
    ASSERT_TRUE(pal.Allocate(2, 1, PixelFormat::ie8p));
    pal.Palette() = {{1, 2, 3}, {70, 80, 90}};
    pal.Row(0)[1] = 1;
    EXPECT_EQ(ReadPixelColor(pal, 1, 0), (Rgb{70, 80, 90}));  // the colour, not the index

    ImageHolder rgb = Picture({0, 0, 0}, {{{3, 2}, {11, 22, 33}}});
    EXPECT_EQ(ReadPixelColor(rgb.Image, 3, 2), (Rgb{11, 22, 33}));
    // At three bytes per pixel, pixel 3 occupies bytes 9..11; byte 9 holding 33 pins down the byte
    // order.
    EXPECT_EQ(rgb.Image.Row(2)[9], 33);  // stored blue first
}

TEST(ReadPixelColor, OutsideTheImageIsBlack) {
    ImageHolder h = Picture({9, 9, 9}, {});
    // Negative or past-the-end coordinates, and any coordinate on an empty image, give the default
    // Rgb, which is black.
    EXPECT_EQ(ReadPixelColor(h.Image, -1, 0), (Rgb{}));
    EXPECT_EQ(ReadPixelColor(h.Image, 0, 3), (Rgb{}));
    EXPECT_EQ(ReadPixelColor(RasterImage{}, 0, -1), (Rgb{}));
}

TEST(ColorToTriple, ExplicitColoursSplitLowByteFirst) {
    // 10582346 is 0xA1794A: the low byte 0x4A = 74 is red, then 0x79 = 121 is green and 0xA1 = 161
    // is blue.
    EXPECT_EQ(ColorToTriple(10582346), (Rgb{74, 121, 161}));
    EXPECT_EQ(ColorToTriple(16777215), (Rgb{255, 255, 255}));
}

TEST(ColorToTriple, SystemColoursGoThroughTheResolver) {
    // A high byte of 0xFF sends the value to the system colour resolver; the low byte, 0x0F = 15,
    // is the index the resolver is asked for.
    const ColorValue buttonFace = static_cast<ColorValue>(0xFF00000F);
    EXPECT_EQ(ColorToTriple(buttonFace), (Rgb{240, 240, 240}));
    int asked = -1;
    // A resolver passed by the caller replaces the default one, and its answer is split low byte
    // first like any explicit colour.
    const Rgb c = ColorToTriple(buttonFace, [&](int index) {
        asked = index;
        return ColorValue{0x00332211};
    });
    EXPECT_EQ(asked, 15);
    EXPECT_EQ(c, (Rgb{0x11, 0x22, 0x33}));
    // With no resolver given, the default table answers, here white for index 5.
    EXPECT_EQ(ColorToTriple(static_cast<ColorValue>(0xFF000005)), (Rgb{255, 255, 255}));
    // An index the default table does not know gives colour 0.
    EXPECT_EQ(DefaultSystemColor(99), 0);
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST(Selection, SelectFillAndClear) {
    const Rgb c{10, 20, 30};
    ImageHolder h = Picture({1, 1, 1}, {{{0, 0}, c}, {{2, 1}, c}});
    // Alpha 99 everywhere shows that filling a selection leaves the alpha plane as it was.
    h.Image.AddAlpha(99);
    // Marks exactly the pixels equal to c, here (0, 0) and (2, 1).
    SelectColor(h, c);
    EXPECT_TRUE(HasSelection(h));
    FillSelection(h, {200, 100, 50});
    EXPECT_EQ(h.Image.PixelRgb(0, 0), (Rgb{200, 100, 50}));
    EXPECT_EQ(h.Image.PixelRgb(2, 1), (Rgb{200, 100, 50}));
    EXPECT_EQ(h.Image.PixelRgb(1, 0), (Rgb{1, 1, 1}));
    EXPECT_EQ(AlphaAt(h, 0, 0), 99);
    ClearSelection(h);
    EXPECT_FALSE(HasSelection(h));
    // After ClearSelection nothing is selected, so this fill changes no pixel.
    FillSelection(h, {0, 0, 0});
    EXPECT_EQ(h.Image.PixelRgb(1, 0), (Rgb{1, 1, 1}));
}

TEST(Selection, NoMatchSelectsNothing) {
    ImageHolder h = Picture({1, 1, 1}, {});
    // A full selection made beforehand is replaced, not merged: with no match the result is empty.
    h.Selection.assign(12, 1);
    SelectColor(h, {2, 2, 2});
    EXPECT_FALSE(HasSelection(h));
}

TEST(Selection, FillChangesNothingOnPaletteAndBlackAndWhite) {
    ImageHolder pal;
    ASSERT_TRUE(pal.Image.Allocate(2, 1, PixelFormat::ie8p));
    pal.Image.Palette() = {{7, 7, 7}};
    const RasterImage palBefore = pal.Image;
    SelectColor(pal, {7, 7, 7});
    // Selecting by colour works on palette and 1-bit images, yet filling then changes neither
    // their pixel bytes nor the palette.
    EXPECT_TRUE(HasSelection(pal));
    FillSelection(pal, {200, 0, 0});
    EXPECT_EQ(pal.Image.Pixels(), palBefore.Pixels());
    EXPECT_EQ(pal.Image.Palette(), palBefore.Palette());

    ImageHolder bw = BlackAndWhite(0xF0, 0xF0);
    const RasterImage bwBefore = bw.Image;
    SelectColor(bw, {255, 255, 255});
    EXPECT_TRUE(HasSelection(bw));
    FillSelection(bw, {0, 0, 0});
    EXPECT_EQ(bw.Image.Pixels(), bwBefore.Pixels());
}

// ---------------------------------------------------------------------------------------------
// Assign, BlankView, HasAlpha

TEST(Assign, CopiesImageAlphaBackgroundAndResolution) {
    ImageHolder src = Picture({1, 2, 3}, {});
    src.Image.AddAlpha(50);
    src.Background = {9, 8, 7};
    src.Params.HorizontalDpi = 72;
    src.Params.VerticalDpi = 96;
    src.Params.JPEG_Quality = 12;
    ImageHolder dst;
    // The destination's quality of 90 must survive Assign, and its 4-byte selection must be
    // cleared.
    dst.Params.JPEG_Quality = 90;
    dst.Selection.assign(4, 1);
    Assign(dst, src);
    EXPECT_EQ(dst.Image.Width(), 4);
    EXPECT_EQ(dst.Image.Pixels(), src.Image.Pixels());
    EXPECT_TRUE(HasAlpha(dst));
    EXPECT_EQ(dst.Background, (Rgb{9, 8, 7}));
    EXPECT_EQ(dst.Params.HorizontalDpi, 72);
    EXPECT_EQ(dst.Params.VerticalDpi, 96);
    EXPECT_EQ(dst.Params.JPEG_Quality, 90);
    EXPECT_TRUE(dst.Selection.empty());

    Assign(dst, BlackAndWhite(0, 0));  // absence of alpha is copied too
    EXPECT_FALSE(HasAlpha(dst));
    EXPECT_EQ(dst.Image.Format(), PixelFormat::ie1g);
    // Assigning a holder to itself leaves it intact.
    Assign(dst, dst);
    EXPECT_EQ(dst.Image.Width(), 8);
}

TEST(BlankView, OnePixelOfTheBackground) {
    ImageHolder h = Picture({1, 2, 3}, {});
    // The alpha plane added here must not survive BlankView.
    h.Image.AddAlpha(0);
    h.Background = {40, 50, 60};
    BlankView(h);
    EXPECT_EQ(h.Image.Width(), 1);
    EXPECT_EQ(h.Image.Height(), 1);
    EXPECT_FALSE(HasAlpha(h));
    EXPECT_EQ(h.Image.PixelRgb(0, 0), (Rgb{40, 50, 60}));
}

// ---------------------------------------------------------------------------------------------
// The transparency sequence

TEST(MakeBackgroundTransparent, CornerColourBecomesTransparentFill) {
    const Rgb c{10, 20, 30};
    ImageHolder h = Picture(c, {{{1, 1}, {10, 20, 31}}, {{2, 1}, {200, 0, 0}}});
    // ColorValue is split low byte first, so 0x00FF0000 gives {0, 0, 255}.
    MakeBackgroundTransparent(h, ColorValue{0x00FF0000});  // blue
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Only (1, 1), one step off in blue, and the red (2, 1) differ from the corner colour
            // c and stay opaque; every other pixel turns clear and takes the blue fill.
            const bool kept = y == 1 && (x == 1 || x == 2);
            EXPECT_EQ(AlphaAt(h, x, y), kept ? 255 : 0) << x << "," << y;
            if (!kept) {
                EXPECT_EQ(h.Image.PixelRgb(x, y), (Rgb{0, 0, 255}));
            }
        }
    EXPECT_EQ(h.Image.PixelRgb(1, 1), (Rgb{10, 20, 31}));
    // The sequence leaves no selection behind.
    EXPECT_FALSE(HasSelection(h));
}

TEST(MakeBackgroundTransparent, EdgesBlendTheFillNotTheOldBackground) {
    // A red dot on green: after the sequence (fill blue) and a reduction, the half-transparent
    // edge pixels carry red and blue, never green.
    ImageHolder h;
    ASSERT_TRUE(h.Image.Allocate(8, 8, PixelFormat::ie24RGB));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            h.Image.SetPixelRgb(
                x, y, x >= 2 && x < 6 && y >= 2 && y < 6 ? Rgb{255, 0, 0} : Rgb{0, 255, 0});
    // Every green pixel has the corner colour, so after this call they are all clear and blue.
    MakeBackgroundTransparent(h, Rgb{0, 0, 255});
    // Hermite 8 → 3 blends clear neighbours into the edge pixels, so their colour can only come
    // from blue and red.
    ResampleImage(h, 3, 3, ResampleFilter::rfHermite);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(h.Image.PixelRgb(x, y).g, 0);
    // The centre output covers the red square, so it keeps some opacity.
    EXPECT_GT(AlphaAt(h, 1, 1), 0);
}

TEST(MakeBackgroundTransparent, BlackAndWhiteKeepsItsColours) {
    ImageHolder h = BlackAndWhite(0x0F, 0xF0);  // bottom-left pixel white
    const RasterImage before = h.Image;
    MakeBackgroundTransparent(h, Rgb{255, 0, 0});
    // The 1-bit pixel bytes stay exactly as they were; the red fill is not written into a
    // black-and-white image, and only the alpha plane changes.
    EXPECT_EQ(h.Image.Pixels(), before.Pixels());
    EXPECT_EQ(AlphaAt(h, 0, 1), 0);
    EXPECT_EQ(AlphaAt(h, 4, 0), 0);
    // White pixels turn clear and black ones stay opaque; (0, 0) is black.
    EXPECT_EQ(AlphaAt(h, 0, 0), 255);
}

TEST(MakeBackgroundTransparent, EmptyImageIsLeftAlone) {
    ImageHolder h;
    // An empty image gets no alpha plane and stays empty.
    MakeBackgroundTransparent(h, Rgb{1, 2, 3});
    EXPECT_TRUE(h.Image.Empty());
    EXPECT_FALSE(HasAlpha(h));
}

}  // namespace
}  // namespace gw

// The word-at-a-time row moves against a pixel-by-pixel reading of their contract, for every
// width up to past two whole blocks, with guard bytes after each row to catch a write too far.
TEST(PixelRows, InterleaveSplitAndMaskEveryWidth) {
    // 0xA5 pre-fills every output buffer, so a guard byte still holding it past the written length
    // shows that nothing was written beyond.
    constexpr std::uint8_t kGuard = 0xA5;
    for (std::size_t w = 0; w <= 19; ++w) {
        SCOPED_TRACE(w);
        std::vector<std::uint8_t> samples(3 * w), alpha(w);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
        for (std::size_t x = 0; x < w; ++x)
            alpha[x] = static_cast<std::uint8_t>(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : x * 50);

        std::vector<std::uint8_t> packed(4 * w + 4, kGuard), opaque(4 * w + 4, kGuard);
        gw::InterleaveAlphaRow(samples.data(), alpha.data(), w, packed.data());
        // With no alpha row, the fourth byte of each pixel must be 255.
        gw::InterleaveAlphaRow(samples.data(), nullptr, w, opaque.data());
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(packed[4 * x + c], samples[3 * x + c]);
                EXPECT_EQ(opaque[4 * x + c], samples[3 * x + c]);
            }
        for (std::size_t x = 0; x < w; ++x) {
            EXPECT_EQ(packed[4 * x + 3], alpha[x]);
            EXPECT_EQ(opaque[4 * x + 3], 255);
        }
        EXPECT_EQ(packed[4 * w], kGuard);
        EXPECT_EQ(opaque[4 * w], kGuard);

        std::vector<std::uint8_t> back(3 * w + 4, kGuard), backAlpha(w + 4, kGuard);
        // Splitting the packed row must give back the samples and the alpha bytes byte for byte.
        gw::SplitAlphaRow(packed.data(), w, back.data(), backAlpha.data());
        EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 3 * w), samples);
        EXPECT_EQ(std::vector<std::uint8_t>(backAlpha.begin(), backAlpha.begin() + w), alpha);
        EXPECT_EQ(back[3 * w], kGuard);
        EXPECT_EQ(backAlpha[w], kGuard);

        // below = 1 marks only alpha 0, while below = 255 marks every pixel except fully opaque
        // ones.
        for (std::uint8_t below : {std::uint8_t{1}, std::uint8_t{255}}) {
            std::vector<std::uint8_t> mask((w + 7) / 8 + 1, kGuard);
            gw::PackMaskRow(alpha.data(), w, below, mask.data());
            // Each mask bit, high bit first, is 1 when the pixel's alpha is under below; the
            // padding bits after w in the last byte must be 0.
            for (std::size_t x = 0; x < (w + 7) / 8 * 8; ++x)
                EXPECT_EQ((mask[x / 8] >> (7 - x % 8)) & 1, x < w && alpha[x] < below ? 1 : 0)
                    << "pixel " << x << " below " << int{below};
            EXPECT_EQ(mask[(w + 7) / 8], kGuard);
        }
    }
}
