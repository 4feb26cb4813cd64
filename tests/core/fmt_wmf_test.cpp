/*
 * Drives the WMF reader with files that WmfBuilder builds record by record, then checks pixel
 * colours of the rendered image. Alpha 0 marks pixels that no record painted. Read wraps the codec
 * and passes an optional display-size hint; AlphaAt treats an image without alpha as opaque
 * everywhere. The tests cover sizing from the placeable header or window extent, mapping modes,
 * the object table and saved states, shapes, styled pens, text, embedded bitmaps, clipping,
 * damaged records, and the work budget. Most tests start from RedBlue and select its brushes by
 * slot.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "imagefile/formats/codec.h"
#include "imagefile/formats/registry.h"
#include "imagefile/metafile/text.h"
#include "support/metafile_builder.h"
#include "support/picture_bytes.h"

namespace gw {
namespace {

using test::WmfBuilder;

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 160, 0};
// Style values passed as the first argument of Pen and Brush.
constexpr int kNullPen = 5, kSolid = 0, kNullBrush = 1, kHatched = 2;

bool Read(const std::vector<std::uint8_t>& file, ImageHolder& h, int hint = 0) {
    ReadOptions options;
    options.DisplaySizeHint = hint;
    return kWmfCodec.Read(h, file, options) == ImageError::None;
}

// With no alpha channel every pixel counts as opaque, so a check for 0 can pass only when the
// reader kept alpha.
std::uint8_t AlphaAt(const RasterImage& image, int x, int y) {
    return image.HasAlpha() ? image.AlphaRow(y)[x] : 255;
}

// Null pen; objects 0 and 1 are a red and a blue solid brush.
WmfBuilder RedBlue() {
    WmfBuilder b;
    // The pen takes slot 0 and is deleted at once, which frees the slot. The red brush created
    // next lands in slot 0 and the blue one in slot 1.
    b.Pen(kNullPen, 0, {}).Select(0).Delete(0);
    b.Brush(kSolid, kRed).Brush(kSolid, kBlue);
    return b;
}

TEST(WmfRead, PlaceableRedRectangleOnBlueEllipse) {
    // The rectangle's 360..1080 × 240..720 maps to pixels 24..72 × 16..48. So (48, 32) is red,
    // while (8, 32) and (48, 4) lie only in the blue ellipse.
    WmfBuilder b = RedBlue();
    b.SetWindowOrg(0, 0).SetWindowExt(1440, 960);
    b.Select(1).Ellipse(0, 0, 1440, 960).Select(0).Rectangle(360, 240, 1080, 720);
    const std::vector<std::uint8_t> file = b.BuildPlaceable(0, 0, 1440, 960, 1440);
    EXPECT_EQ(DetectImageFormat(file), kTypeWmf);
    EXPECT_TRUE(kWmfCodec.Probe(file));

    ImageHolder h;
    ASSERT_TRUE(Read(file, h));
    const RasterImage& im = h.Image;
    // One inch by two thirds of an inch at 96 dots per inch.
    ASSERT_EQ(im.Width(), 96);
    ASSERT_EQ(im.Height(), 64);
    EXPECT_EQ(h.Params.ImageWidth, 96);
    EXPECT_EQ(h.Params.ImageHeight, 64);
    // Four channels because the corners outside the ellipse need alpha; ManyRecordsEndCleanly,
    // where every pixel is painted, reports 3.
    EXPECT_EQ(h.Params.ChannelCount, 4);
    EXPECT_EQ(im.Format(), PixelFormat::ie24RGB);
    EXPECT_EQ(im.PixelRgb(48, 32), kRed);
    EXPECT_EQ(AlphaAt(im, 48, 32), 255);
    EXPECT_EQ(im.PixelRgb(8, 32), kBlue);
    EXPECT_EQ(im.PixelRgb(48, 4), kBlue);
    // Outside the ellipse nothing was drawn.
    EXPECT_EQ(AlphaAt(im, 1, 1), 0);
    EXPECT_EQ(AlphaAt(im, 94, 62), 0);
}

TEST(WmfRead, PlaceableBoxWithAnOffsetOriginAndNoWindowRecords) {
    WmfBuilder b = RedBlue();
    // There are no window records: the placeable box alone maps 1000..1100 to 96 pixels, so the
    // rectangle's 1000..1050 covers pixels 0..48.
    b.Select(0).Rectangle(1000, 2000, 1050, 2100);
    ImageHolder h;
    ASSERT_TRUE(Read(b.BuildPlaceable(1000, 2000, 1100, 2100, 100), h));
    ASSERT_EQ(h.Image.Width(), 96);
    EXPECT_EQ(h.Image.PixelRgb(20, 48), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 70, 48), 0);
}

// One drawing, its expected size, and pixels that must be red and opaque or left empty.
struct MappingCase {
    std::string name;
    std::vector<std::uint8_t> file;
    int width, height;
    std::vector<std::pair<int, int>> filled, empty;
};

std::vector<MappingCase> MappingCases() {
    std::vector<MappingCase> cases;
    {  // The window fills the picture; without placeable header its extent sets the size.
        WmfBuilder b = RedBlue();
        b.SetWindowOrg(0, 0).SetWindowExt(200, 100).Select(0).Rectangle(0, 0, 100, 100);
        cases.push_back({"anisotropic window", b.Build(), 200, 100, {{50, 50}}, {{150, 50}}});
    }
    {  // A negative extent turns the y axis upwards.
        WmfBuilder b = RedBlue();
        b.SetWindowOrg(0, 100).SetWindowExt(200, -100).Select(0).Rectangle(0, 0, 200, 50);
        // Window y 100 maps to the top row and y 0 to the bottom, so the rectangle's 0..50 fills
        // the lower half.
        cases.push_back({"y axis up", b.Build(), 200, 100, {{100, 75}}, {{100, 25}}});
    }
    {  // Logical units are device units; the window origin still shifts.
        WmfBuilder b = RedBlue();
        b.SetWindowExt(200, 100).SetMapMode(1).SetWindowOrg(10, 0).Select(0);
        // The window extent still fixes the 200 × 100 picture, and the origin 10 moves the
        // rectangle's 10..60 to pixels 0..50.
        b.Rectangle(10, 0, 60, 50);
        cases.push_back({"text", b.Build(), 200, 100, {{25, 25}}, {{75, 25}, {25, 75}}});
    }
    {  // Isotropic keeps the aspect: the smaller scale of the two wins.
        WmfBuilder b = RedBlue();
        // The scales are 200 / 100 = 2 across and 100 / 100 = 1 down. The smaller one, 1, applies
        // to both axes, so only the left half fills.
        b.SetMapMode(7).SetWindowExt(100, 100).SetViewportExt(200, 100).Select(0);
        b.Rectangle(0, 0, 100, 100);
        cases.push_back(
            {"isotropic", b.BuildPlaceable(0, 0, 200, 100, 96), 200, 100, {{50, 50}}, {{150, 50}}});
    }
    {
        WmfBuilder b = RedBlue();
        // Each axis keeps its own scale, 2 and 1, so the square stretches over all 200 columns.
        b.SetMapMode(8).SetWindowExt(100, 100).SetViewportExt(200, 100).Select(0);
        b.Rectangle(0, 0, 100, 100);
        cases.push_back({"anisotropic viewport",
                         b.BuildPlaceable(0, 0, 200, 100, 96),
                         200,
                         100,
                         {{50, 50}, {150, 50}},
                         {}});
    }
    {  // Tenths of a millimetre, y upwards: 254 units are one inch.
        WmfBuilder b = RedBlue();
        // The 96-unit box at 96 per inch is one inch, 96 pixels. 127 units are half an inch, 48
        // pixels, and -254 reaches the bottom row.
        b.SetMapMode(2).Select(0).Rectangle(0, 0, 127, -254);
        cases.push_back(
            {"low metric", b.BuildPlaceable(0, 0, 96, 96, 96), 96, 96, {{24, 90}}, {{72, 48}}});
    }
    {  // The viewport origin moves device space.
        WmfBuilder b = RedBlue();
        b.SetWindowExt(100, 100).SetViewportOrg(50, 0).SetViewportExt(100, 100).Select(0);
        // Window 0..100 maps onto viewport 50..150, so the rectangle's 0..50 lands on pixels
        // 50..100.
        b.Rectangle(0, 0, 50, 50);
        cases.push_back({"viewport origin", b.Build(), 100, 100, {{75, 25}}, {{25, 25}}});
    }
    return cases;
}

TEST(WmfRead, MappingModes) {
    for (const MappingCase& c : MappingCases()) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        ASSERT_TRUE(Read(c.file, h));
        ASSERT_EQ(h.Image.Width(), c.width);
        ASSERT_EQ(h.Image.Height(), c.height);
        for (auto [x, y] : c.filled) {
            EXPECT_EQ(h.Image.PixelRgb(x, y), kRed) << x << "," << y;
            EXPECT_EQ(AlphaAt(h.Image, x, y), 255) << x << "," << y;
        }
        for (auto [x, y] : c.empty) EXPECT_EQ(AlphaAt(h.Image, x, y), 0) << x << "," << y;
    }
}

TEST(WmfRead, PictureSizeWithoutPlaceableHeader) {
    // A negative extent gives its absolute size. A 30000 × 15000 window shrinks to a long side of
    // 1024 with the ratio kept, 1024 × 512. With no window record at all the picture is 256
    // square.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        int width, height;
    } cases[] = {
        {"from the window extent", WmfBuilder().SetWindowExt(300, -120).Build(), 300, 120},
        {"long side capped", WmfBuilder().SetWindowExt(30000, 15000).Build(), 1024, 512},
        {"no window at all", WmfBuilder().Rectangle(0, 0, 10, 10).Build(), 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        ASSERT_TRUE(Read(c.file, h));
        EXPECT_EQ(h.Image.Width(), c.width);
        EXPECT_EQ(h.Image.Height(), c.height);
    }
}

TEST(WmfRead, DisplaySizeHintRendersSmallerButRecordsTheFullSize) {
    WmfBuilder b = RedBlue();
    b.Select(0).Rectangle(0, 0, 1000, 500);
    ImageHolder h;
    // With hint 100 the 1000 × 500 picture renders at 100 × 50, keeping its 2:1 ratio, while
    // Params still record the full size.
    ASSERT_TRUE(Read(b.BuildPlaceable(0, 0, 1000, 500, 96), h, 100));
    EXPECT_EQ(h.Image.Width(), 100);
    EXPECT_EQ(h.Image.Height(), 50);
    EXPECT_EQ(h.Params.ImageWidth, 1000);
    EXPECT_EQ(h.Params.ImageHeight, 500);
    EXPECT_EQ(h.Image.PixelRgb(50, 25), kRed);
}

TEST(WmfRead, ObjectTableAndSavedStates) {
    WmfBuilder b = RedBlue();  // slot 0 red, slot 1 blue; the pen's slot was reused
    // SaveDc keeps the red selection, so selecting blue and then restoring one level brings red
    // back.
    b.SetWindowExt(100, 100).Select(0).SaveDc().Select(1).RestoreDc(-1);
    b.Rectangle(0, 0, 50, 50);                                                // red again
    b.Delete(1).Brush(kHatched, kGreen).Select(1).Rectangle(50, 0, 100, 50);  // reuses slot 1
    // A null brush in slot 2 leaves the lower left quarter empty.
    b.Brush(kNullBrush, {}).Select(2).Rectangle(0, 50, 50, 100);
    b.Select(9).Rectangle(50, 50, 100, 100);  // no such object: still the null brush
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(3), h));
    EXPECT_EQ(h.Image.PixelRgb(25, 25), kRed);
    EXPECT_EQ(h.Image.PixelRgb(75, 25), kGreen);
    EXPECT_EQ(AlphaAt(h.Image, 25, 75), 0);
    EXPECT_EQ(AlphaAt(h.Image, 75, 75), 0);
}

TEST(WmfRead, PolygonsPolylinesAndFillModes) {
    const std::vector<std::pair<int, int>> outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const std::vector<std::pair<int, int>> inner = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};
    // Modes 1 and 2 are the alternate and winding modes that the comment inside the loop compares.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        WmfBuilder b = RedBlue();
        b.SetWindowExt(200, 100).Select(0).SetPolyFillMode(mode).PolyPolygon({outer, inner});
        // A plain blue triangle sits beside the polygon set: (150, 20) is inside it and (190, 90)
        // lies outside its sloping side.
        b.Select(1).Polygon({{100, 0}, {200, 0}, {150, 100}});
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(), h));
        EXPECT_EQ(h.Image.PixelRgb(10, 50), kRed);
        // Alternate leaves the hole; winding with both squares turning the same way fills it.
        if (mode == 1)
            EXPECT_EQ(AlphaAt(h.Image, 50, 50), 0);
        else
            EXPECT_EQ(h.Image.PixelRgb(50, 50), kRed);
        EXPECT_EQ(h.Image.PixelRgb(150, 20), kBlue);
        EXPECT_EQ(AlphaAt(h.Image, 190, 90), 0);
    }
}

TEST(WmfRead, PenLinesAndRoundRectangles) {
    WmfBuilder b;
    // The green pen is six units wide, and the null brush leaves every closed shape unfilled.
    b.SetWindowExt(100, 100).Pen(0, 6, kGreen).Select(0).Brush(kNullBrush, {}).Select(1);
    b.MoveTo(0, 10).LineTo(100, 10).Polyline({{10, 30}, {10, 90}});
    // A corner ellipse 40 wide gives a radius of 20, so (41, 41) lies outside the rounded corner
    // though inside the box.
    b.RoundRect(40, 40, 90, 90, 40, 40);
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(), h));
    EXPECT_EQ(h.Image.PixelRgb(50, 10), kGreen);
    EXPECT_EQ(h.Image.PixelRgb(10, 60), kGreen);
    EXPECT_EQ(h.Image.PixelRgb(65, 40), kGreen);  // the top edge of the rounded box
    EXPECT_EQ(AlphaAt(h.Image, 41, 41), 0);       // cut off by the rounded corner
    EXPECT_EQ(AlphaAt(h.Image, 65, 65), 0);       // null brush: inside stays empty
    EXPECT_EQ(AlphaAt(h.Image, 50, 25), 0);
}

TEST(WmfRead, ArcsChordsAndPiesRunCounterclockwiseOnScreen) {
    struct Case {
        std::string name;
        bool yUp;
        int function;
        std::vector<std::pair<int, int>> filled, empty;
    } cases[] = {
        // From the right end of the circle to its top: the upper right quarter.
        {"pie", false, 0x081A, {{70, 30}}, {{30, 30}, {30, 70}, {70, 70}}},
        {"pie with the y axis up", true, 0x081A, {{70, 30}}, {{30, 30}, {30, 70}, {70, 70}}},
        {"chord", false, 0x0830, {{80, 20}}, {{60, 40}, {30, 70}}},
        {"arc", false, 0x0817, {}, {{80, 20}, {60, 40}, {30, 70}}},
    };
    // For the chord, the line from (100, 50) to (50, 0) puts (80, 20) between the line and the
    // curve, and (60, 40) on the centre's side. The arc is an outline only and paints no sampled
    // pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b = RedBlue();
        // With the y axis up the window origin moves to 100 and the extent turns negative, so
        // logical y 100 becomes the top row.
        const int top = c.yUp ? 100 : 0;
        b.SetWindowOrg(0, top).SetWindowExt(100, c.yUp ? -100 : 100).Select(0);
        // The words give the end point's y and x, the start point's y and x, then the box's
        // bottom, right, top and left. The start is (100, 50), the right end, and the end is x 50
        // at the circle's top.
        b.Words(c.function, {c.yUp ? 100 : 0, 50, 50, 100, 100, 100, 0, 0});
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(), h));
        for (auto [x, y] : c.filled) {
            EXPECT_EQ(h.Image.PixelRgb(x, y), kRed) << x << "," << y;
        }
        for (auto [x, y] : c.empty) {
            EXPECT_EQ(AlphaAt(h.Image, x, y), 0) << x << "," << y;
        }
    }
}

TEST(WmfRead, EmbeddedBitmapsAndPatternOperations) {
    // 2 × 2 bitmap: red green on top, blue white below.
    const std::vector<std::uint8_t> dib =
        test::PackedDib(2, 2, {kRed, kGreen, kBlue, Rgb{255, 255, 255}});
    WmfBuilder b;
    // The window is 40 × 20, and the 2 × 2 bitmap stretches over the left 20 × 20, so each source
    // pixel covers 10 × 10.
    b.SetWindowExt(40, 20).StretchDib(dib, 0, 0, 2, 2, 0, 0, 20, 20);
    // The pattern operation paints 20..40 × 0..10 with the selected blue brush; the quarter below
    // it stays empty.
    b.Brush(kSolid, kBlue).Select(0).PatternBlt(0x00F00021, 20, 0, 20, 10);
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(), h));
    EXPECT_EQ(h.Image.PixelRgb(2, 2), kRed);
    EXPECT_EQ(h.Image.PixelRgb(17, 2), kGreen);
    EXPECT_EQ(h.Image.PixelRgb(2, 17), kBlue);
    EXPECT_EQ(h.Image.PixelRgb(17, 17), (Rgb{255, 255, 255}));
    EXPECT_EQ(h.Image.PixelRgb(30, 5), kBlue);
    EXPECT_EQ(AlphaAt(h.Image, 30, 15), 0);
}

TEST(WmfRead, MalformedFilesFailOrKeepWhatCameBefore) {
    // A red rectangle over the top left quarter of a 100-unit window. The cases below cut this
    // file or extend it.
    const std::vector<std::uint8_t> good = [] {
        WmfBuilder b = RedBlue();
        b.SetWindowExt(100, 100).Select(0).Rectangle(0, 0, 50, 50);
        return b.Build();
    }();
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        bool reads;
        bool drawsFirstRectangle;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false, false});
    cases.push_back({"header cut short", {good.begin(), good.begin() + 12}, false, false});
    // The file holds only the four bytes of the placeable key, with nothing after them.
    cases.push_back({"placeable key only", {0xD7, 0xCD, 0xC6, 0x9A}, false, false});
    // Dropping the last six bytes removes only the end record, so reading still succeeds with the
    // rectangle drawn.
    cases.push_back({"end record missing", {good.begin(), good.end() - 6}, true, true});
    // Ten bytes reach past the end record into the rectangle's record, so the file still reads but
    // that rectangle is lost.
    cases.push_back({"cut inside the last record", {good.begin(), good.end() - 10}, true, false});
    {
        WmfBuilder b = RedBlue();
        // A record that claims size zero sits between two rectangles, and the first rectangle
        // still draws.
        b.SetWindowExt(100, 100).Select(0).Rectangle(0, 0, 50, 50).SizedRaw(0, 0x041B, {});
        b.Rectangle(50, 50, 100, 100);
        cases.push_back({"record size zero", b.Build(), true, true});
    }
    {
        WmfBuilder b = RedBlue();
        b.SetWindowExt(100, 100).Select(0).Rectangle(0, 0, 50, 50);
        // A size of 0x7fffffff with only eight parameter bytes after it.
        b.SizedRaw(0x7fffffff, 0x041B, {0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back({"record size beyond the data", b.Build(), true, true});
    }
    {
        WmfBuilder b = RedBlue();
        // Select 40000 and Delete 65535 name slots that do not exist.
        b.SetWindowExt(100, 100).Select(0).Rectangle(0, 0, 50, 50).Select(40000).Delete(65535);
        b.Words(0x0324, {30000, 1, 2});  // more points than the record holds
        b.Words(0x0538, {5000, 3});      // polygon counts beyond the record
        b.Words(0x0127, {-50});          // nothing saved that deep
        b.Words(0x041B, {1});            // rectangle without its corners
        cases.push_back({"indexes and counts out of range", b.Build(), true, true});
    }
    {
        WmfBuilder b = RedBlue();
        // A scale of 1 unit per inch makes the box enormous. Reading must still succeed, and the
        // loop below checks that the image stays within 4096 pixels a side.
        b.Select(0).Rectangle(0, 0, 32767, 32767);
        cases.push_back(
            {"huge placeable box", b.BuildPlaceable(-32768, -32768, 32767, 32767, 1), true, false});
    }
    {
        WmfBuilder b = RedBlue();
        // A zero window extent, then a 32767:1 window against a 1:1 viewport, and a bitmap of only
        // three bytes.
        b.SetWindowExt(100, 100).Select(0).Rectangle(0, 0, 50, 50).SetWindowExt(0, 0);
        b.SetMapMode(8).SetViewportExt(1, 1).SetWindowExt(32767, 1).Ellipse(-32768, 0, 32767, 1);
        b.StretchDib({1, 2, 3}, 0, 0, 1, 1, 0, 0, 100, 100);  // not a bitmap
        cases.push_back({"degenerate extents and bitmaps", b.Build(), true, true});
    }
    // drawsFirstRectangle samples the red quarter at (25, 25). Every readable case must also keep
    // the image within 4096 pixels a side.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        ASSERT_EQ(Read(c.file, h), c.reads);
        if (c.drawsFirstRectangle) {
            EXPECT_EQ(h.Image.PixelRgb(25, 25), kRed);
        }
        if (c.reads) {
            EXPECT_LE(h.Image.Width(), 4096);
            EXPECT_LE(h.Image.Height(), 4096);
        }
    }
}

TEST(WmfRead, ManyRecordsEndCleanly) {
    WmfBuilder b = RedBlue();
    b.SetWindowExt(10, 10).Select(0);
    // Each rectangle paints one column of the 10 × 10 window, so every pixel is painted and the
    // image comes back with no alpha and three channels.
    for (int i = 0; i < 20000; ++i) b.Rectangle(i % 10, 0, i % 10 + 1, 10);
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(), h));
    EXPECT_EQ(h.Image.PixelRgb(5, 5), kRed);
    EXPECT_FALSE(h.Image.HasAlpha());
    EXPECT_EQ(h.Params.ChannelCount, 3);
}

TEST(WmfRead, LoadedThroughTheRegistryByContent) {
    WmfBuilder b = RedBlue();
    b.SetWindowExt(10, 10).Select(0).Rectangle(0, 0, 10, 10);
    const std::vector<std::uint8_t> file = b.Build();
    ImageHolder h;
    // LoadPictureFromStream gets only the bytes, so the registry must pick the codec from their
    // content.
    bool hFailed = !ImageStatus(LoadPictureFromStream(h, ByteReader(file))).ok();
    ASSERT_FALSE(hFailed);
    EXPECT_EQ(h.Params.FileType, kTypeWmf);
    EXPECT_EQ(h.Image.PixelRgb(5, 5), kRed);
}

}  // namespace
}  // namespace gw

namespace gw {
namespace {

// Red pixels (mostly red: anti-aliased glyph edges count when they are clearly red) inside
// the box, and outside it.
std::pair<int, int> RedInside(const RasterImage& image, int left, int top, int right, int bottom) {
    // A pixel counts as red when alpha ≥ 128, red ≥ 128, and green and blue are ≤ 100. All other
    // pixels are ignored.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Rgb c = image.PixelRgb(x, y);
            if (AlphaAt(image, x, y) < 128 || c.r < 128 || c.g > 100 || c.b > 100) continue;
            (x >= left && x < right && y >= top && y < bottom ? inside : outside)++;
        }
    return {inside, outside};
}

std::vector<std::uint8_t> FontParams(int height, const char* face) {
    std::vector<std::uint8_t> p;
    // Appends v as a little-endian 16-bit word, keeping only its low 16 bits.
    auto word = [&p](int v) {
        p.push_back(static_cast<std::uint8_t>(v));
        p.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // The height, then three zero words and 400, fill the first ten bytes.
    word(height);
    word(0);
    word(0);
    word(0);
    word(400);
    // Eight zero bytes follow, then the face name padded with zeros to 32 bytes, so the face must
    // not exceed 32 characters.
    p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    for (const char* c = face; *c; ++c) p.push_back(static_cast<std::uint8_t>(*c));
    p.resize(p.size() + (32 - std::char_traits<char>::length(face)), 0);
    return p;
}

// TextOut: the string's bytes, then y and x.
std::vector<std::uint8_t> TextOutParams(const std::string& text, int x, int y) {
    std::vector<std::uint8_t> p;
    // The string length goes first as a 16-bit word, and the string is padded to an even byte
    // count.
    p.push_back(static_cast<std::uint8_t>(text.size()));
    p.push_back(0);
    for (char c : text) p.push_back(static_cast<std::uint8_t>(c));
    if (text.size() % 2) p.push_back(0);
    // Each coordinate goes out as its low byte followed by a zero byte, so y and x must lie in
    // 0..255.
    for (int v : {y, 0, x, 0}) p.push_back(static_cast<std::uint8_t>(v));
    return p;
}

TEST(WmfRead, TextIsDrawnWithItsFontColourAndAlignment) {
    struct Case {
        const char* name;
        int align;  // TA_* flags
        int x, y;
        int left, top, right, bottom;  // where the glyphs must lie
    } cases[] = {
        {"left top", 0, 10, 10, 10, 10, 66, 36},
        {"right bottom", 2 | 8, 90, 90, 34, 62, 91, 91},
        {"centre baseline", 6 | 24, 50, 50, 20, 28, 80, 51},
    };
    for (const Case& c : cases) {
        WmfBuilder b;
        b.SetWindowExt(100, 100);
        // Records the font and selects it from slot 0. The three Words records then carry the text
        // settings, the last of them the case's alignment flags, before "HEH" is drawn at the
        // case's point.
        b.Raw(0x02FB, FontParams(-24, "DejaVu Sans")).Select(0);
        b.Words(0x0209, {0x00FF, 0}).Words(0x0102, {1}).Words(0x012E, {c.align});
        b.Raw(0x0521, TextOutParams("HEH", c.x, c.y));
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(), h)) << c.name;
        const auto [inside, outside] = RedInside(h.Image, c.left, c.top, c.right, c.bottom);
        // At least 60 red pixels inside the box and none outside it, which tolerates anti-aliased
        // edges.
        EXPECT_GT(inside, 60) << c.name;
        EXPECT_EQ(outside, 0) << c.name;
    }
}

TEST(MetafileText, StringsDecodeByTheirFontsCharacterSet) {
    using B = std::vector<std::uint8_t>;
    EXPECT_EQ(TextFromCharSet(B{'A', 0x80, 0xE9}, 0), "A\u20AC\u00E9");          // ANSI
    EXPECT_EQ(TextFromCharSet(B{0xD6, 0xD0, 0xCE, 0xC4}, 134), "\u4E2D\u6587");  // GB 2312
    EXPECT_EQ(TextFromCharSet(B{0x82, 0xA0}, 128), "\u3042");                    // Shift-JIS
    EXPECT_EQ(TextFromCharSet(B{0xC0}, 204), "\u0410");                          // Cyrillic
    EXPECT_EQ(TextFromCharSet(B{0xD6}, 134), "?");                               // half a character
    EXPECT_EQ(TextFromUtf16(B{'H', 0, 0xAC, 0x20, 'x'}), "H\u20AC");             // odd byte dropped
}

TEST(WmfRead, OpaqueTextFillsItsBackground) {
    WmfBuilder b;
    b.SetWindowExt(100, 100);
    b.Raw(0x02FB, FontParams(-24, "DejaVu Sans")).Select(0);
    // Compared with the alignment test, the extra record and mode word 2 instead of 1 give the
    // text an opaque blue cell.
    b.Words(0x0209, {0x00FF, 0}).Words(0x0201, {0, 0x00FF}).Words(0x0102, {2});
    b.Raw(0x0521, TextOutParams("HEH", 10, 10));
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(), h));
    EXPECT_EQ(h.Image.PixelRgb(12, 12), kBlue);  // the cell's top left, above the glyphs
    EXPECT_EQ(AlphaAt(h.Image, 12, 12), 255);
    EXPECT_EQ(AlphaAt(h.Image, 80, 80), 0);
}

// A viewer plays a placeable file with the box as window and the picture as viewport, in
// device pixels: viewport records inside the file are in those pixels too.
TEST(WmfRead, ViewportRecordsAreInThePicturesPixels) {
    struct Case {
        const char* name;
        int vpX, vpW;
        int redX, clearX;  // a pixel inside the red field and one left empty (-1: none)
    } cases[] = {
        {"whole picture", 0, 96, 20, -1},
        {"right half", 48, 48, 60, 20},
    };
    for (const Case& c : cases) {
        WmfBuilder b = RedBlue();
        b.SetMapMode(8).SetWindowOrg(0, 0).SetWindowExt(1000, 750);
        // The 1440 × 1080 box at 1440 per inch is 96 × 72 pixels, which matches the viewport
        // height of 72.
        b.SetViewportOrg(c.vpX, 0).SetViewportExt(c.vpW, 72);
        // Blue covers the window's lower right quarter, which maps to pixels from vpX + vpW / 2
        // across and from row 36 down. The sample at vpX + vpW * 3 / 4, row 54, is that quarter's
        // centre.
        b.Select(0).Rectangle(0, 0, 1000, 750).Select(1).Rectangle(500, 375, 1000, 750);
        ImageHolder h;
        ASSERT_TRUE(Read(b.BuildPlaceable(0, 0, 1440, 1080, 1440), h)) << c.name;
        ASSERT_EQ(h.Image.Width(), 96) << c.name;
        EXPECT_EQ(h.Image.PixelRgb(c.redX, 20), kRed) << c.name;
        EXPECT_EQ(h.Image.PixelRgb(c.vpX + c.vpW * 3 / 4, 54), kBlue) << c.name;
        // In the right-half case the viewport starts at 48, so column 20 stays empty.
        if (c.clearX >= 0) {
            EXPECT_EQ(AlphaAt(h.Image, c.clearX, 36), 0) << c.name;
        }
    }
}

TEST(WmfRead, StyledPensLeaveGaps) {
    struct Case {
        const char* name;
        int style, width;
        bool gapAt20;  // a one-pixel dash is 18 pixels long, then 6 free
    } cases[] = {
        {"solid", 0, 1, false},
        {"dash", 1, 1, true},
        {"dot", 2, 1, false},  // dots of 3: pixel 20 lies in the fourth dot
        {"wide dash draws solid", 1, 6, false},
    };
    for (const Case& c : cases) {
        WmfBuilder b;
        b.SetWindowExt(100, 100).Pen(c.style, c.width, {0, 0, 0}).Select(0);
        b.MoveTo(0, 10).LineTo(100, 10);
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(), h)) << c.name;
        // Every style paints column 1.
        EXPECT_EQ(AlphaAt(h.Image, 1, 10), 255) << c.name;
        EXPECT_EQ(AlphaAt(h.Image, 20, 10), c.gapAt20 ? 0 : 255) << c.name;
        if (c.width == 1) {
            EXPECT_EQ(AlphaAt(h.Image, 5, 11), 0) << c.name;  // one pixel wide
        }
    }
    WmfBuilder dots;
    dots.SetWindowExt(100, 100).Pen(2, 1, {0, 0, 0}).Select(0).MoveTo(0, 10).LineTo(100, 10);
    ImageHolder h;
    ASSERT_TRUE(Read(dots.Build(), h));
    // With dots three on and three off, pixel 4 falls in the first gap.
    EXPECT_EQ(AlphaAt(h.Image, 1, 10), 255);
    EXPECT_EQ(AlphaAt(h.Image, 4, 10), 0);
}

// Clip records between the set-up and a red fill of the whole 100 × 100 picture: the pixels
// just inside the clip are red, those just outside are left clear.
struct WmfClipCase {
    std::string name;
    // The case keeps the builder itself, and the test calls Build when it runs.
    WmfBuilder records;
    std::vector<std::pair<int, int>> inside, outside;
};

WmfClipCase ClipCase(std::string name, const std::function<void(WmfBuilder&)>& records,
                     std::vector<std::pair<int, int>> inside,
                     std::vector<std::pair<int, int>> outside) {
    WmfBuilder b = RedBlue();  // the red brush in slot 0, the blue one in slot 1
    b.SetWindowExt(100, 100).Select(0);
    records(b);
    // This rectangle covers the whole picture and more, so only the clip decides which pixels turn
    // red.
    b.Rectangle(-100, -100, 200, 200);
    return {std::move(name), b, std::move(inside), std::move(outside)};
}

std::vector<WmfClipCase> WmfClipCases() {
    std::vector<WmfClipCase> cases;
    // Right and bottom edges are exclusive: 20..60 × 30..70 paints columns 20..59 and rows 30..69.
    cases.push_back(ClipCase("intersect",
                             [](WmfBuilder& b) { b.IntersectClipRect(20, 30, 60, 70); },
                             {{20, 30}, {59, 69}}, {{19, 30}, {60, 69}, {20, 29}, {59, 70}}));
    // The intersection of 20..60 × 30..70 with 40..100 × 0..50 is 40..60 × 30..50.
    cases.push_back(
        ClipCase("two intersections",
                 [](WmfBuilder& b) {
                     b.IntersectClipRect(20, 30, 60, 70).IntersectClipRect(40, 0, 100, 50);
                 },
                 {{40, 30}, {59, 49}}, {{39, 40}, {60, 40}, {50, 50}, {50, 29}}));
    cases.push_back(ClipCase("exclude", [](WmfBuilder& b) { b.ExcludeClipRect(20, 30, 60, 70); },
                             {{19, 30}, {60, 69}, {20, 29}, {59, 70}, {0, 0}, {99, 99}},
                             {{20, 30}, {59, 69}}));
    // Offsetting by (10, -5) moves the clip to 30..70 × 25..65.
    cases.push_back(ClipCase(
        "offset", [](WmfBuilder& b) { b.IntersectClipRect(20, 30, 60, 70).OffsetClipRgn(10, -5); },
        {{30, 25}, {69, 64}}, {{29, 40}, {70, 40}, {40, 24}, {40, 65}}));
    // A region with no scans clips to its box. Its object lands in slot 2, after the two brushes.
    cases.push_back(
        ClipCase("region as its bounding box",
                 [](WmfBuilder& b) { b.CreateRegion(20, 30, 60, 70).SelectClipRegion(2); },
                 {{20, 30}, {59, 69}}, {{19, 30}, {60, 69}, {20, 29}, {59, 70}}));
    // Band 10..20 allows x 10..30 and 50..90, and band 20..40 allows 40..60, so (30, 15) and (20,
    // 25) fall outside.
    cases.push_back(ClipCase(
        "region of scans",
        [](WmfBuilder& b) {
            b.CreateRegion(10, 10, 90, 40, {{10, 20, {{10, 30}, {50, 90}}}, {20, 40, {{40, 60}}}});
            b.SelectClipRegion(2);
        },
        {{10, 10}, {29, 19}, {50, 10}, {89, 19}, {40, 20}, {59, 39}},
        {{30, 15}, {49, 15}, {39, 25}, {60, 25}, {50, 40}, {20, 25}}));
    cases.push_back(ClipCase("region selected as an object",
                             [](WmfBuilder& b) { b.CreateRegion(20, 30, 60, 70).Select(2); },
                             {{20, 30}, {59, 69}}, {{19, 30}, {60, 69}}));
    // The empty region drops the earlier intersection too, so every pixel is painted.
    cases.push_back(ClipCase(
        "an empty region removes the clip",
        [](WmfBuilder& b) {
            b.IntersectClipRect(20, 30, 60, 70).CreateRegion(0, 0, 0, 0).SelectClipRegion(2);
        },
        {{0, 0}, {99, 99}, {20, 30}}, {}));
    cases.push_back(
        ClipCase("restored by a relative restore",
                 [](WmfBuilder& b) { b.SaveDc().IntersectClipRect(20, 30, 60, 70).RestoreDc(-1); },
                 {{0, 0}, {99, 99}}, {}));
    // The clip 10..90 comes before the first save. Restoring by -2 undoes the later intersection
    // and the exclusion, which leaves 10..90.
    cases.push_back(
        ClipCase("restored to the outer save",
                 [](WmfBuilder& b) {
                     b.IntersectClipRect(10, 10, 90, 90).SaveDc().IntersectClipRect(20, 30, 60, 70);
                     b.SaveDc().ExcludeClipRect(0, 0, 100, 100).RestoreDc(-2);
                 },
                 {{10, 10}, {89, 89}}, {{9, 50}, {90, 50}}));
    // Level 1 is the first save, taken before any clip, so the whole picture paints.
    cases.push_back(ClipCase(
        "restored to an absolute level",
        [](WmfBuilder& b) {
            b.SaveDc().IntersectClipRect(20, 30, 60, 70).SaveDc().IntersectClipRect(0, 0, 1, 1);
            b.RestoreDc(1);
        },
        {{0, 0}, {99, 99}}, {}));
    // The clip stays in device pixels when the window changes after it.
    cases.push_back(
        ClipCase("a later mapping change leaves it in place",
                 [](WmfBuilder& b) {
                     b.IntersectClipRect(20, 30, 60, 70).SetWindowOrg(10, 0).SetWindowExt(50, 50);
                 },
                 {{20, 30}, {59, 69}}, {{19, 30}, {60, 69}, {20, 29}, {59, 70}}));
    // A window of 50 makes each unit two pixels, so 10..30 × 15..35 clips to 20..60 × 30..70.
    cases.push_back(
        ClipCase("mapped as the mapping stands",
                 [](WmfBuilder& b) { b.SetWindowExt(50, 50).IntersectClipRect(10, 15, 30, 35); },
                 {{20, 30}, {59, 69}}, {{19, 30}, {60, 69}, {20, 29}, {59, 70}}));
    return cases;
}

class WmfClip : public ::testing::TestWithParam<WmfClipCase> {};

TEST_P(WmfClip, ClipsToWholePixels) {
    const WmfClipCase& c = GetParam();
    ImageHolder h;
    ASSERT_TRUE(Read(c.records.Build(), h));
    ASSERT_EQ(h.Image.Width(), 100);
    for (auto [x, y] : c.inside) {
        EXPECT_EQ(AlphaAt(h.Image, x, y), 255) << x << "," << y;
        EXPECT_EQ(h.Image.PixelRgb(x, y), kRed) << x << "," << y;
    }
    for (auto [x, y] : c.outside) EXPECT_EQ(AlphaAt(h.Image, x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Records, WmfClip, ::testing::ValuesIn(WmfClipCases()),
                         [](const ::testing::TestParamInfo<WmfClipCase>& info) {
                             // Test parameter names may hold only letters, digits and underscores,
                             // so every other character becomes '_'.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(WmfRead, PlaceableClipIsMappedLikeTheShapes) {
    WmfBuilder b = RedBlue();
    b.SetWindowOrg(0, 0).SetWindowExt(1440, 960).Select(0);
    // At 1440 units to 96 pixels, one pixel is 15 units, so 360..1080 × 240..720 becomes 24..72 ×
    // 16..48.
    b.IntersectClipRect(360, 240, 1080, 720).Rectangle(0, 0, 1440, 960);
    ImageHolder h;
    ASSERT_TRUE(Read(b.BuildPlaceable(0, 0, 1440, 960, 1440), h));
    ASSERT_EQ(h.Image.Width(), 96);
    EXPECT_EQ(h.Image.PixelRgb(24, 16), kRed);
    EXPECT_EQ(h.Image.PixelRgb(71, 47), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 23, 30), 0);
    EXPECT_EQ(AlphaAt(h.Image, 72, 30), 0);
    EXPECT_EQ(AlphaAt(h.Image, 40, 15), 0);
    EXPECT_EQ(AlphaAt(h.Image, 40, 48), 0);
}

// Thousands of clip records with regions of hundreds of rectangles: the work they take is
// charged to the picture's budget: once it is spent the drawing stops instead of taking seconds
// (without the charge these records take several seconds).
TEST(WmfRead, ManyClipRecordsAndRegionsStayBounded) {
    WmfBuilder b = RedBlue();
    b.SetWindowExt(1000, 1000).Select(0);
    // A single scan over all rows whose spans open every even column, forming a comb.
    WmfBuilder::Scan comb{0, 1000, {}};
    for (int x = 0; x < 1000; x += 2) comb.spans.push_back({x, x + 1});
    std::vector<WmfBuilder::Scan> rows;
    // Every even row is open across the full width.
    for (int y = 0; y < 1000; y += 2) rows.push_back({y, y + 1, {{0, 1000}}});
    b.CreateRegion(0, 0, 1000, 1000, {comb}).CreateRegion(0, 0, 1000, 1000, rows);
    // The size counts words: 3 header words and the 11 words of 0xff bytes. SelectClipRegion(4)
    // below then refers to the slot after the two regions in slots 2 and 3.
    b.SizedRaw(3 + 11, 0x06FF, std::vector<std::uint8_t>(22, 0xff));  // scans beyond the record
    b.SelectClipRegion(4);
    // Each round saves, selects one of the two regions with an offset of 0, 2 or 4, excludes a
    // strip within columns 0..9, paints the box 296..306 × 8..14, and restores. Even offsets keep
    // the comb's even columns in place, and 40000 rounds spend the budget.
    for (int i = 0; i < 40000; ++i) {
        b.SaveDc().SelectClipRegion(2 + i % 2).OffsetClipRgn(2 * (i % 3), 0);
        b.ExcludeClipRect(i % 7, 0, i % 7 + 3, 1000).Rectangle(296, 8, 306, 14).RestoreDc(-1);
    }
    b.Select(1).Rectangle(0, 900, 1000, 1000);  // beyond the budget: not drawn
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(), h));
    ASSERT_EQ(h.Image.Width(), 1000);
    EXPECT_EQ(h.Image.PixelRgb(300, 11), kRed);  // a tooth of the comb
    EXPECT_EQ(h.Image.PixelRgb(301, 10), kRed);  // a row of the other region
    EXPECT_EQ(AlphaAt(h.Image, 301, 11), 0);
    EXPECT_EQ(AlphaAt(h.Image, 300, 20), 0);
    EXPECT_EQ(AlphaAt(h.Image, 300, 950), 0);
}

}  // namespace
}  // namespace gw
