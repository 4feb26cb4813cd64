/*
 * Tests the EMF reader, which renders enhanced metafile records into an RGBA picture: frame and
 * reference-device sizing, world transforms, polygons and fill modes, path brackets, mapping modes
 * with saved states, pies, embedded bitmaps, text, dashed pens, clipping and malformed or hostile
 * files. Records are assembled with EmfBuilder; Build takes the frame in hundredths of a
 * millimetre, so kInch becomes 96 pixels. Pixels no record paints keep alpha 0, which AlphaAt
 * reads, and painted pixels are checked by colour. WideFont, WideText and the pen lambda lay out
 * record payloads by hand, and the clip cases share one fixture that paints the whole picture red
 * after their clip records.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "imagefile/formats/codec.h"
#include "imagefile/formats/registry.h"
#include "support/metafile_builder.h"
#include "support/picture_bytes.h"

namespace gw {
namespace {

using test::EmfBuilder;

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};
// The high bit marks these handles as stock objects, not slots created by the file.
constexpr std::uint32_t kStockBlackBrush = 0x80000004, kStockNullPen = 0x80000008;
// One inch in hundredths of a millimetre: 96 pixels.
constexpr int kInch = 2540;

bool Read(const std::vector<std::uint8_t>& file, ImageHolder& h) {
    return kEmfCodec.Read(h, file, ReadOptions{}) == ImageError::None;
}

std::uint8_t AlphaAt(const RasterImage& image, int x, int y) {
    // A picture without an alpha channel counts as fully opaque everywhere.
    return image.HasAlpha() ? image.AlphaRow(y)[x] : 255;
}

// Brush 1 red, brush 2 blue, no pen.
EmfBuilder RedBlue() {
    // Selecting the null pen keeps shapes free of outlines, so the checks see only the red fill of
    // brush 1.
    EmfBuilder b;
    b.Brush(1, 0, kRed).Brush(2, 0, kBlue).Select(kStockNullPen).Select(1);
    return b;
}

TEST(EmfRead, FrameGivesThePictureSizeAndDetectionFindsIt) {
    EmfBuilder b = RedBlue();
    b.Rectangle(0, 0, 48, 32);
    // A frame of 2540 × 1693 hundredths of a millimetre becomes 96 × 64 pixels.
    const std::vector<std::uint8_t> file = b.Build(kInch, kInch * 2 / 3);
    EXPECT_EQ(DetectImageFormat(file), kTypeEmf);
    EXPECT_TRUE(kEmfCodec.Probe(file));
    ImageHolder h;
    ASSERT_TRUE(Read(file, h));
    EXPECT_EQ(h.Image.Width(), 96);
    EXPECT_EQ(h.Image.Height(), 64);
    EXPECT_EQ(h.Params.ImageWidth, 96);
    // The reader always reports four channels, since unpainted pixels stay transparent.
    EXPECT_EQ(h.Params.ChannelCount, 4);
    EXPECT_EQ(h.Image.PixelRgb(24, 16), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 24, 16), 255);
    // The rectangle covers 0..48 × 0..32, so (70, 50) lies outside it and stays clear.
    EXPECT_EQ(AlphaAt(h.Image, 70, 50), 0);
}

TEST(EmfRead, ReferenceDeviceResolutionScalesDeviceUnits) {
    // A 192-dpi reference device: device units are half a picture pixel.
    EmfBuilder b = RedBlue();
    b.Rectangle(0, 0, 96, 96);
    ImageHolder h;
    // A 96-unit rectangle in 192-dpi device units covers only 48 picture pixels, so (40, 40) is
    // red and (60, 60) clear.
    ASSERT_TRUE(Read(b.Build(kInch, kInch, 1920, 1920, 254, 254), h));
    ASSERT_EQ(h.Image.Width(), 96);
    EXPECT_EQ(h.Image.PixelRgb(40, 40), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 60, 60), 0);
}

TEST(EmfRead, PolygonsUnderAWorldTransform) {
    EmfBuilder b = RedBlue();
    // Scale 2 then translate 40 maps the 0..20 square onto 40..80, which the checks at (60, 60),
    // (38, 60) and (85, 85) confirm.
    b.SetWorldTransform({2, 0, 0, 2, 40, 40});
    b.Poly(86, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});  // 16-bit polygon, to 40..80
    b.ModifyWorldTransform({1, 0, 0, 1, 0, 0}, 1);     // identity
    b.Select(2).Poly(3, {{0, 0}, {30, 0}, {0, 30}});
    // Left multiplication applies the new transform first: scale, then the translation.
    b.SetWorldTransform({1, 0, 0, 1, 50, 0}).ModifyWorldTransform({2, 0, 0, 2, 0, 0}, 2);
    b.Poly(86, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(h.Image.PixelRgb(60, 60), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 38, 60), 0);
    EXPECT_EQ(AlphaAt(h.Image, 85, 85), 0);
    EXPECT_EQ(h.Image.PixelRgb(5, 5), kBlue);
    EXPECT_EQ(h.Image.PixelRgb(60, 10), kBlue);
    EXPECT_EQ(AlphaAt(h.Image, 75, 10), 0);
}

TEST(EmfRead, PolyPolygonsAndFillModes) {
    const std::vector<std::pair<int, int>> outer = {{0, 0}, {90, 0}, {90, 90}, {0, 90}};
    const std::vector<std::pair<int, int>> inner = {{30, 30}, {60, 30}, {60, 60}, {30, 60}};
    // The two squares wind the same way. Fill mode 1 leaves the inner square as a hole, and mode 2
    // fills it because its winding count is 2.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        EmfBuilder b = RedBlue();
        b.SetPolyFillMode(mode).PolyPoly(91, {outer, inner});
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
        EXPECT_EQ(h.Image.PixelRgb(10, 45), kRed);
        if (mode == 1)
            EXPECT_EQ(AlphaAt(h.Image, 45, 45), 0);
        else
            EXPECT_EQ(h.Image.PixelRgb(45, 45), kRed);
    }
}

TEST(EmfRead, PathBracketFillsStrokesAndDrawsNothingUntilThen) {
    struct Case {
        std::string name;
        std::uint32_t paint;  // 62 fill, 63 stroke and fill, 64 stroke
        bool interior, edgeBlack;
    } cases[] = {
        {"fill", 62, true, false},
        {"stroke and fill", 63, true, true},
        {"stroke", 64, false, true},
        {"no paint record", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.Brush(1, 0, kRed).Select(1).Pen(2, 0, 4, kBlack).Select(2);
        // The open figure runs along the top edge (10,10)-(80,10), then a curve to (10,80); the
        // closing record shuts it before the bracket ends.
        b.Longs(59, {}).MoveTo(10, 10).LineTo(80, 10);
        b.Poly(88, {{80, 40}, {80, 80}, {10, 80}});  // 16-bit bezier from the current point
        b.Longs(61, {}).Longs(60, {});
        // With no paint record, the path is built but nothing is drawn, so every check sees clear
        // pixels.
        if (c.paint) b.Longs(c.paint, {0, 0, 0, 0});
        ImageHolder h;
        ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
        if (c.interior)
            EXPECT_EQ(h.Image.PixelRgb(40, 40), kRed);
        else
            EXPECT_EQ(AlphaAt(h.Image, 40, 40), 0);
        // (45, 10) lies on the top edge under the 4-wide black pen; with fill alone the row just
        // below it, (45, 11), is red.
        if (c.edgeBlack)
            EXPECT_EQ(h.Image.PixelRgb(45, 10), kBlack);
        else if (c.interior)
            EXPECT_EQ(h.Image.PixelRgb(45, 11), kRed);
        else
            EXPECT_EQ(AlphaAt(h.Image, 45, 10), 0);
        // (5, 5) lies outside the figure in every case, so no mode may paint there.
        EXPECT_EQ(AlphaAt(h.Image, 5, 5), 0);
    }
}

TEST(EmfRead, StockObjectsMappingAndSavedStates) {
    EmfBuilder b = RedBlue();
    // Window extent 10 over viewport extent 96 makes one logical unit 9.6 pixels: (0,0,5,5) covers
    // 0..48 and (5,5,10,10) covers 48..96.
    b.SetMapMode(8).SetWindowExt(10, 10).SetViewportExt(96, 96);
    // RestoreDc(-1) returns to the state saved just before, which drops the stock black brush and
    // brings back red brush 1.
    b.SaveDc().Select(kStockBlackBrush).Rectangle(0, 0, 5, 5).RestoreDc(-1);
    b.Rectangle(5, 5, 10, 10);  // red again after the restore
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(h.Image.PixelRgb(24, 24), kBlack);
    EXPECT_EQ(h.Image.PixelRgb(72, 72), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 72, 24), 0);
}

TEST(EmfRead, PieFromTheRightEndToTheTop) {
    EmfBuilder b = RedBlue();
    // A bounding box of 0..96 with radial end points (96, 48) and (48, 0); only the top-right
    // quarter is filled, so (70, 25) is red while (25, 25) and (70, 70) are clear.
    b.Longs(47, {0, 0, 96, 96, 96, 48, 48, 0});
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(h.Image.PixelRgb(70, 25), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 25, 25), 0);
    EXPECT_EQ(AlphaAt(h.Image, 70, 70), 0);
}

TEST(EmfRead, EmbeddedTwentyFourBitBitmap) {
    // The colours are given top row first: red and black above, blue and white below.
    const std::vector<std::uint8_t> dib = test::PackedDib(2, 2, {kRed, kBlack, kBlue, kWhite});
    EmfBuilder b;
    // The whole 2 × 2 bitmap is stretched onto 0..48, 24 pixels per source pixel.
    b.StretchDiBits(dib, 0, 0, 2, 2, 0, 0, 48, 48);
    // Source rows count from the bottom of a bottom-up bitmap: (1, 0) is the lower right.
    b.StretchDiBits(dib, 1, 0, 1, 1, 48, 0, 48, 48);
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(h.Image.PixelRgb(5, 5), kRed);
    EXPECT_EQ(h.Image.PixelRgb(42, 5), kBlack);
    EXPECT_EQ(h.Image.PixelRgb(5, 42), kBlue);
    EXPECT_EQ(h.Image.PixelRgb(42, 42), kWhite);
    // The second copy fills 48..96 × 0..48 with the lower-right source pixel, white; the block
    // below it stays clear.
    EXPECT_EQ(h.Image.PixelRgb(72, 24), kWhite);
    EXPECT_EQ(AlphaAt(h.Image, 72, 72), 0);
}

TEST(EmfRead, MalformedFilesFailOrKeepWhatCameBefore) {
    const auto first = [] {
        EmfBuilder b = RedBlue();
        b.Rectangle(0, 0, 48, 48);
        return b;
    };
    const std::vector<std::uint8_t> good = first().Build(kInch, kInch);
    // reads says whether Read must succeed, and drawsFirst whether the red 0..48 square painted
    // before the fault must survive.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        bool reads, drawsFirst;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false, false});
    cases.push_back({"header cut short", {good.begin(), good.begin() + 60}, false, false});
    {
        std::vector<std::uint8_t> f = good;
        f[4] = 0xff;  // header size beyond the data
        f[5] = 0xff;
        cases.push_back({"header size beyond the data", f, false, false});
    }
    // Cutting 20 bytes removes the final record, yet the records before it are still drawn.
    cases.push_back({"end record missing", {good.begin(), good.end() - 20}, true, true});
    cases.push_back({"no frame and no bounds", first().Build(0, 0), false, false});
    {
        EmfBuilder b = first();
        b.SizedRaw(43, 0, {}).Rectangle(48, 48, 96, 96);
        cases.push_back({"record size zero", b.Build(kInch, kInch), true, true});
    }
    {
        EmfBuilder b = first();
        b.SizedRaw(43, 0x7ffffff0, {0, 0, 0, 0});
        cases.push_back({"record size beyond the data", b.Build(kInch, kInch), true, true});
    }
    {
        EmfBuilder b = first();
        b.SizedRaw(43, 13, {0, 0, 0, 0, 0}).Rectangle(48, 48, 96, 96);
        cases.push_back({"record size not in whole longs", b.Build(kInch, kInch), true, true});
    }
    {
        EmfBuilder b = first();
        b.Select(500).Brush(70000, 0, kBlue).Select(70000).Longs(40, {0x7fffffff});
        b.Longs(3, {0, 0, 0, 0, 0x40000000, 1, 2});  // more points than the record holds
        b.Longs(8, {0, 0, 0, 0, 0x40000000, 9, 1});  // polygon counts beyond the record
        b.Longs(8, {0, 0, 0, 0, 2, 5, 3, 3, 0, 0});  // counts that do not add up
        b.SetWorldTransform({0, 0, 0, 0, 0, 0});     // singular: ignored
        b.Longs(81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0x7fffffff, 40, 0, 0, 0, 0, 10, 10});
        b.Rectangle(50, 50, 60, 60);
        cases.push_back({"indexes, counts and offsets out of range",
                         b.Build(kInch, kInch, 960, 960, 254, 254, 3), true, true});
    }
    {
        EmfBuilder b = RedBlue();
        b.Rectangle(0, 0, 100000, 100000);
        // Even a frame of 0x7fffffff hundredths of a millimetre must read, and the loop below
        // requires the picture to stay within 4096 × 4096.
        cases.push_back({"huge frame", b.Build(0x7fffffff, 0x7fffffff), true, false});
    }
    {
        EmfBuilder b = first();
        b.SetMapMode(8).SetWindowExt(0x7fffffff, 1).SetViewportExt(1, 0x7fffffff);
        b.Ellipse(-0x7fffffff, 0, 0x7fffffff, 1).SetMapMode(3).Rectangle(0, 0, 1, 1);
        b.SetMapMode(1).Poly(2, {{0, 0}, {0x7fffffff, -0x7fffffff}, {5, 5}, {-0x7fffffff, 9}});
        cases.push_back({"extreme extents", b.Build(kInch, kInch), true, true});
    }
    {
        cases.push_back({"implausible reference device",
                         first().Build(kInch, kInch, 1, 1, 0x7fffffff, 1), true, true});
    }
    // Read's success must match reads exactly, and any picture that reads must stay within 4096
    // pixels each way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        ASSERT_EQ(Read(c.file, h), c.reads);
        if (c.drawsFirst) {
            EXPECT_EQ(h.Image.PixelRgb(24, 24), kRed);
        }
        if (c.reads) {
            EXPECT_LE(h.Image.Width(), 4096);
            EXPECT_LE(h.Image.Height(), 4096);
        }
    }
}

}  // namespace
}  // namespace gw

namespace gw {
namespace {

void Put32(std::vector<std::uint8_t>& p, std::uint32_t v) {
    // Writes v little-endian, low byte first.
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ExtCreateFontIndirectW: slot, LOGFONTW with a face name in UTF-16.
std::vector<std::uint8_t> WideFont(std::uint32_t slot, int height, const char* face) {
    // Fields follow LOGFONTW: height, then width, escapement and orientation as zero, weight 700,
    // eight single-byte fields, and a face name of 32 UTF-16 units padded with zeros. The face
    // must have at most 32 characters, and each char is widened by adding a zero high byte.
    std::vector<std::uint8_t> p;
    Put32(p, slot);
    Put32(p, static_cast<std::uint32_t>(height));
    for (int i = 0; i < 3; ++i) Put32(p, 0);
    Put32(p, 700);
    p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    std::size_t n = 0;
    for (; face[n]; ++n) p.insert(p.end(), {static_cast<std::uint8_t>(face[n]), 0});
    p.resize(p.size() + 2 * (32 - n), 0);
    return p;
}

// ExtTextOutW at (x, y) with ETO_OPAQUE's rectangle when given.
std::vector<std::uint8_t> WideText(const std::u16string& text, int x, int y, const int* rect) {
    // Offset 76 is the 8-byte record head plus 68 payload bytes: 16 bounds, three longs for mode
    // and scales, 8 for the reference point, 4 for the count, 4 for the offset, 4 for options, 16
    // for the rectangle and 4 for the zero spacing offset. No spacing array is written.
    std::vector<std::uint8_t> p(16, 0);  // bounds
    Put32(p, 1);                         // compatible graphics mode
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, static_cast<std::uint32_t>(x));
    Put32(p, static_cast<std::uint32_t>(y));
    Put32(p, static_cast<std::uint32_t>(text.size()));
    Put32(p, 76);  // the string follows these fields and the record's head
    // Option 2 is ETO_OPAQUE; without a rectangle the options and rectangle are zeros.
    Put32(p, rect ? 2 : 0);
    for (int i = 0; i < 4; ++i) Put32(p, rect ? static_cast<std::uint32_t>(rect[i]) : 0);
    Put32(p, 0);
    for (char16_t c : text)
        p.insert(p.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    return p;
}

TEST(EmfRead, WideTextWithItsFontAndAnOpaqueRectangle) {
    const int rect[4] = {50, 50, 90, 90};
    EmfBuilder b;
    // A negative height of -24 asks for a 24-pixel character height in the chosen face.
    b.Raw(82, WideFont(1, -24, "DejaVu Sans")).Select(1);
    b.Longs(24, {test::ColorRef(kRed)}).Longs(18, {1});
    // The red ColorRef record before this decides the glyph colour the check counts.
    b.Raw(84, WideText(u"HEH", 10, 10, nullptr));
    b.Longs(25, {test::ColorRef(kBlue)});
    // An empty string with an opaque rectangle paints only the rectangle, in the colour of the
    // blue ColorRef record just before it.
    b.Raw(84, WideText(u"", 0, 0, rect));
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    int red = 0;
    for (int y = 10; y < 36; ++y)
        for (int x = 10; x < 70; ++x)
            if (h.Image.PixelRgb(x, y) == kRed && AlphaAt(h.Image, x, y) == 255) ++red;
    // Over 60 opaque red pixels in 10..70 × 10..36 show that glyphs were drawn, and (30, 45),
    // below them, stays clear.
    EXPECT_GT(red, 60);
    EXPECT_EQ(AlphaAt(h.Image, 30, 45), 0);
    EXPECT_EQ(h.Image.PixelRgb(70, 70), kBlue);
    EXPECT_EQ(AlphaAt(h.Image, 70, 70), 255);
}

TEST(EmfRead, GeometricDashesScaleWithTheirWidth) {
    // ExtCreatePen: slot, bitmap fields, style (geometric, dash, flat ends), width, solid brush.
    auto pen = [](std::uint32_t style, std::uint32_t width) {
        std::vector<std::uint8_t> p;
        // Fields after slot 1: four zero bitmap fields, style, width, then brush style, colour and
        // hatch as zero and no custom dash entries.
        Put32(p, 1);
        for (int i = 0; i < 4; ++i) Put32(p, 0);
        Put32(p, style);
        Put32(p, width);
        Put32(p, 0);
        Put32(p, 0);
        Put32(p, 0);
        Put32(p, 0);
        return p;
    };
    EmfBuilder b;
    // With flat ends the dashes stop exactly at 12 and the gaps at 16, so the checks at 5, 14 and
    // 18 fall clearly on a dash, a gap and the next dash.
    b.Raw(95, pen(0x00010000 | 1 | 0x0200, 4)).Select(1).MoveTo(0, 20).LineTo(96, 20);
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(AlphaAt(h.Image, 5, 20), 255);  // a dash of three widths: 0..12
    EXPECT_EQ(AlphaAt(h.Image, 14, 20), 0);   // then one width free: 12..16
    EXPECT_EQ(AlphaAt(h.Image, 18, 20), 255);
}

}  // namespace
}  // namespace gw

namespace gw {
namespace {

// Clip records between the set-up and a red fill of the whole 96 × 96 picture (device units
// are its pixels): the pixels just inside the clip are red, those just outside are left clear.
struct EmfClipCase {
    // inside pixels must be opaque red, and outside pixels must keep alpha 0.
    std::string name;
    EmfBuilder records;
    std::vector<std::pair<int, int>> inside, outside;
};

EmfClipCase ClipCase(std::string name, const std::function<void(EmfBuilder&)>& records,
                     std::vector<std::pair<int, int>> inside,
                     std::vector<std::pair<int, int>> outside) {
    EmfBuilder b = RedBlue();
    records(b);
    // The rectangle far beyond the picture paints every pixel red unless the clip excludes it, and
    // the null pen from RedBlue adds no outline.
    b.Rectangle(-1000, -1000, 1000, 1000);
    return {std::move(name), b, std::move(inside), std::move(outside)};
}

// The ExtSelectClipRgn and SelectClipPath modes: intersect, union, exclusive or, difference and
// replace.
constexpr int kAnd = 1, kOr = 2, kXor = 3, kDiff = 4, kCopy = 5;

std::vector<EmfClipCase> EmfClipCases() {
    std::vector<EmfClipCase> cases;
    // A clip of (20, 30, 60, 70) keeps columns 20..59 and rows 30..69, so the probes test each
    // edge one pixel either side.
    const std::vector<std::pair<int, int>> rectInside{{20, 30}, {59, 69}},
        rectOutside{{19, 30}, {60, 69}, {20, 29}, {59, 70}};
    cases.push_back(ClipCase(
        "intersect", [](EmfBuilder& b) { b.IntersectClipRect(20, 30, 60, 70); }, rectInside,
        rectOutside));
    cases.push_back(ClipCase(
        "exclude", [](EmfBuilder& b) { b.ExcludeClipRect(20, 30, 60, 70); }, rectOutside,
        rectInside));
    cases.push_back(ClipCase(
        "offset", [](EmfBuilder& b) { b.IntersectClipRect(10, 35, 50, 75).OffsetClipRgn(10, -5); },
        rectInside, rectOutside));
    cases.push_back(ClipCase("region copy of two rectangles",
                             [](EmfBuilder& b) {
                                 b.IntersectClipRect(0, 0, 5, 5);
                                 // Copy replaces the earlier tiny clip, so (2, 2) is outside, and
                                 // rectangles in the list join.
                                 b.ExtSelectClipRgn(kCopy, {{10, 10, 40, 40}, {50, 50, 80, 80}});
                             },
                             {{10, 10}, {39, 39}, {50, 50}, {79, 79}},
                             {{2, 2}, {40, 40}, {49, 49}, {80, 80}, {45, 20}}));
    cases.push_back(
        ClipCase("region and",
                 [](EmfBuilder& b) {
                     b.IntersectClipRect(10, 10, 60, 60).ExtSelectClipRgn(kAnd, {{30, 30, 80, 80}});
                 },
                 {{30, 30}, {59, 59}}, {{29, 40}, {60, 40}, {20, 20}, {70, 70}}));
    cases.push_back(
        ClipCase("region or",
                 [](EmfBuilder& b) {
                     b.IntersectClipRect(10, 10, 40, 40).ExtSelectClipRgn(kOr, {{50, 50, 80, 80}});
                 },
                 {{10, 10}, {39, 39}, {50, 50}, {79, 79}}, {{40, 40}, {49, 49}, {45, 20}}));
    cases.push_back(
        ClipCase("region xor",
                 [](EmfBuilder& b) {
                     // Exclusive or with (40, 40, 80, 80) keeps each square only where the other
                     // does not cover it, so the overlap 40..59 is clear.
                     b.IntersectClipRect(10, 10, 60, 60).ExtSelectClipRgn(kXor, {{40, 40, 80, 80}});
                 },
                 {{20, 20}, {39, 50}, {60, 60}, {79, 79}, {50, 39}},
                 {{40, 40}, {59, 59}, {70, 20}, {5, 5}}));
    cases.push_back(ClipCase(
        "region diff",
        [](EmfBuilder& b) {
            b.IntersectClipRect(10, 10, 60, 60).ExtSelectClipRgn(kDiff, {{30, 30, 80, 80}});
        },
        {{10, 10}, {29, 59}, {59, 29}}, {{30, 30}, {59, 59}, {70, 70}, {9, 9}}));
    cases.push_back(ClipCase(
        "region xor without a clip",
        [](EmfBuilder& b) {
            // With no clip set the whole picture counts as the clip, so exclusive or with the box
            // leaves everything but the box.
            b.ExtSelectClipRgn(kXor, {{20, 30, 60, 70}});
        },
        rectOutside, rectInside));
    cases.push_back(
        ClipCase("copy of no region removes the clip",
                 [](EmfBuilder& b) {
                     // The true flag writes a region record with no data; copying no region drops
                     // the clip entirely.
                     b.IntersectClipRect(20, 30, 60, 70).ExtSelectClipRgn(kCopy, {}, true);
                 },
                 {{0, 0}, {95, 95}}, {}));
    cases.push_back(ClipCase("and with an empty region clips everything",
                             [](EmfBuilder& b) { b.ExtSelectClipRgn(kAnd, {}); }, {},
                             {{0, 0}, {50, 50}, {95, 95}}));
    cases.push_back(ClipCase(
        "a region stays in device units",
        [](EmfBuilder& b) {
            // These extents double logical units, yet the region's rectangle still lands on the
            // shared box, because region records are in device units.
            b.SetMapMode(8).SetWindowExt(50, 50).SetViewportExt(100, 100);
            b.ExtSelectClipRgn(kCopy, {{20, 30, 60, 70}});
        },
        rectInside, rectOutside));
    cases.push_back(ClipCase(
        "a path",
        [](EmfBuilder& b) {
            b.BeginPath().Poly(3, {{10, 10}, {90, 10}, {10, 90}}).EndPath().SelectClipPath(kCopy);
        },
        {{11, 11}, {40, 40}, {80, 12}, {12, 80}}, {{9, 50}, {50, 9}, {60, 45}, {80, 80}}));
    cases.push_back(
        ClipCase("a path excluded",
                 [](EmfBuilder& b) {
                     b.BeginPath().Ellipse(20, 20, 80, 80).EndPath().SelectClipPath(kDiff);
                 },
                 {{10, 10}, {85, 50}, {21, 21}}, {{50, 50}, {25, 50}, {74, 50}}));
    cases.push_back(ClipCase("the meta region bounds later clips",
                             [](EmfBuilder& b) {
                                 // The meta region bounds every later clip: copying (40, 40, 90,
                                 // 90) afterwards leaves only 40..59.
                                 b.IntersectClipRect(10, 10, 60, 60).SetMetaRgn();
                                 b.ExtSelectClipRgn(kCopy, {{40, 40, 90, 90}});
                             },
                             {{40, 40}, {59, 59}}, {{39, 50}, {60, 50}, {20, 20}, {70, 70}}));
    cases.push_back(ClipCase(
        "the meta region outlives a reset clip",
        [](EmfBuilder& b) {
            // The narrower intersect and the following reset act on the clip alone, so the meta
            // region box remains.
            b.IntersectClipRect(20, 30, 60, 70).SetMetaRgn().IntersectClipRect(0, 0, 25, 35);
            b.ExtSelectClipRgn(kCopy, {}, true);
        },
        rectInside, rectOutside));
    cases.push_back(
        ClipCase("restored",
                 [](EmfBuilder& b) {
                     b.IntersectClipRect(10, 10, 90, 90).SaveDc().IntersectClipRect(20, 30, 60, 70);
                     // RestoreDc(-2) returns to the first save, before the second intersect and
                     // the meta region, so the clip is 10..90 again.
                     b.SetMetaRgn().SaveDc().ExcludeClipRect(0, 0, 96, 96).RestoreDc(-2);
                 },
                 {{10, 10}, {89, 89}}, {{9, 50}, {90, 50}}));
    cases.push_back(ClipCase(
        "a later world transform leaves it in place",
        [](EmfBuilder& b) {
            // A clip already set is not moved by a later transform.
            b.IntersectClipRect(20, 30, 60, 70).SetWorldTransform({2, 0, 0, 2, 5, 5});
        },
        rectInside, rectOutside));
    cases.push_back(ClipCase(
        "mapped through the world transform",
        [](EmfBuilder& b) {
            // Scale 2 then move 10 down turns (10, 10, 30, 30) into (20, 30, 60, 70).
            b.SetWorldTransform({2, 0, 0, 2, 0, 10}).IntersectClipRect(10, 10, 30, 30);
        },
        rectInside, rectOutside));
    cases.push_back(ClipCase(
        "turned by the world transform",
        [](EmfBuilder& b) {
            // 45 degrees around (50, 50): a diamond whose corners lie 14 pixels from its centre.
            b.SetWorldTransform({0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 50, 50});
            // Resetting the transform afterwards leaves the turned clip in place, so (50, 37)
            // inside the diamond is red and (50, 35) beyond its corner is clear.
            b.IntersectClipRect(-10, -10, 10, 10).SetWorldTransform({1, 0, 0, 1, 0, 0});
        },
        {{50, 50}, {50, 37}, {62, 50}, {44, 44}}, {{50, 35}, {65, 50}, {58, 58}, {41, 41}}));
    return cases;
}

class EmfClip : public ::testing::TestWithParam<EmfClipCase> {};

TEST_P(EmfClip, ClipsToWholePixels) {
    const EmfClipCase& c = GetParam();
    ImageHolder h;
    ASSERT_TRUE(Read(c.records.Build(kInch, kInch), h));
    ASSERT_EQ(h.Image.Width(), 96);
    for (auto [x, y] : c.inside) {
        EXPECT_EQ(AlphaAt(h.Image, x, y), 255) << x << "," << y;
        EXPECT_EQ(h.Image.PixelRgb(x, y), kRed) << x << "," << y;
    }
    for (auto [x, y] : c.outside) EXPECT_EQ(AlphaAt(h.Image, x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Records, EmfClip, ::testing::ValuesIn(EmfClipCases()),
                         [](const ::testing::TestParamInfo<EmfClipCase>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Region records claiming more rectangles than they hold are skipped; a region of thousands of
// rectangles moved, cut and combined with clip paths thousands of times is charged to the
// picture's work budget: once it is spent the drawing stops (without the charge these records
// take over a minute).
TEST(EmfRead, HostileClipRegionsStayBounded) {
    EmfBuilder b = RedBlue();
    b.IntersectClipRect(10, 10, 60, 60);
    // Both region records claim more rectangles than they hold and are skipped, so the clip stays
    // (10, 10, 60, 60) and the next rectangle shows red only from 10 to 48.
    b.Longs(75, {48, kCopy, 32, 1, 0x7fffffff, 16, 0, 0, 0, 0, 0, 0, 96, 96});
    b.Longs(75, {0x7fffffff, kOr, 32, 1, 1, 16, 0, 0, 0, 0});
    b.Rectangle(0, 0, 48, 48);  // still clipped to the first rectangle
    std::vector<std::vector<int>> checks;
    for (int y = 0; y < 96; ++y)
        for (int x = y % 2; x < 96; x += 2) checks.push_back({x, y, x + 1, y + 1});
    b.SaveDc().ExtSelectClipRgn(kCopy, checks);
    // Each pass saves, moves, cuts and combines the big region with an ellipse path, draws, then
    // restores, so the work grows with the region's size on every pass.
    for (int i = 0; i < 20000; ++i) {
        b.SaveDc().OffsetClipRgn(1, 0).ExcludeClipRect(i % 90, 0, i % 90 + 3, 96);
        b.BeginPath().Ellipse(i % 50, 0, 96, 96).EndPath().SelectClipPath(kXor);
        b.Rectangle(60, 60, 96, 96).RestoreDc(-1);
    }
    b.RestoreDc(-1).Select(2).Rectangle(0, 0, 96, 96);  // beyond the budget: not drawn
    ImageHolder h;
    ASSERT_TRUE(Read(b.Build(kInch, kInch), h));
    EXPECT_EQ(h.Image.PixelRgb(20, 20), kRed);
    EXPECT_EQ(AlphaAt(h.Image, 5, 20), 0);
    // (30, 50) lies below the red square, so it would be blue only if the last rectangle had been
    // drawn.
    EXPECT_EQ(AlphaAt(h.Image, 30, 50), 0);
}

}  // namespace
}  // namespace gw
