/*
 * Tests for icon sources: which file names count as icon sources, how image headers are probed and
 * ranked, how a single image is written as a one-image 32-bit icon stream, and how icons are
 * counted and extracted from PE32, PE32+ and NE libraries and from .ico files. Libraries and icons
 * are built in memory with `pefix::ResourceBuilder` and the `Make*Icon` helpers, then written to a
 * temporary folder and opened through `IconSource`, `CountIcons` or `ExtractIconImage`. The stream
 * helpers below read a written stream back: a 22-byte directory, a 40-byte bitmap header,
 * bottom-up BGRA rows, then a 1-bit mask. Later tests damage files on purpose and check counts,
 * deliveries, and the decode and read counters of `IconSource` and `FileCache`.
 */
#include "catalogue/iconsource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/paths.h"
#include "imagefile/ico/reader.h"
#include "support/pebuilder.h"

namespace gw {
namespace {

using pefix::IconImage;
using pefix::MakeDibIcon;
using pefix::MakePngIcon;
using pefix::ResourceBuilder;
using pefix::Rgba;
using Bytes = std::vector<std::uint8_t>;

// Distinct opaque colours, so the centre pixel of an extracted stream shows which source image was
// chosen; `CachedLibraryIsReadOnceUntilItChanges` compares against these same 200/90 values as
// `Rgb`.
constexpr Rgba kRed{200, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 200, 255},
    kYellow{200, 200, 0, 255}, kGrey{90, 90, 90, 255};

// A unique folder per test, made by `mkdtemp` and removed with everything in it by the destructor.
class TempDir {
  public:
    TempDir() {
        // `mkdtemp` replaces the six X characters in place, so it needs the writable buffer of
        // this string.
        std::string pattern = std::filesystem::temp_directory_path() / "gw-iconsource-XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Writes the bytes under `name` in the folder, replacing any earlier file of that name, and
    // returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string p = path_ + "/" + name;
        pefix::WriteBytes(p, bytes);
        return p;
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Little-endian reads. The top byte is widened to 32 bits before shifting, so a byte of 0x80 or
// more shifted by 24 does not overflow a signed `int`; the bytes 28 00 00 00 read as 40.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// One pixel of a one-image 32-bit icon stream, rows counted from the top.
Rgba StreamPixel(const Bytes& s, int x, int y) {
    // Width is at offset 4 of the bitmap header (22 + 4); the header's height counts colour rows
    // and mask rows together, so it is halved.
    const int w = static_cast<int>(Get32(s, 22 + 4)), h = static_cast<int>(Get32(s, 22 + 8)) / 2;
    // Rows are stored bottom-up after the 22 + 40 header bytes, 4 bytes per pixel. For a 32 × 32
    // stream, pixel (0, 0) lies in the last colour row: 62 + (31 × 32) × 4 = 4030.
    const std::size_t at = 22 + 40 + (std::size_t(h - 1 - y) * w + x) * 4;
    // The stream stores blue, green, red, alpha; this reorders them into `Rgba`.
    return {s[at + 2], s[at + 1], s[at], s[at + 3]};
}

// Reads the bit for (x, y) from the 1-bit mask that follows the colour rows; rows are bottom-up
// like the colour data.
bool StreamMaskBit(const Bytes& s, int x, int y) {
    const int w = static_cast<int>(Get32(s, 22 + 4)), h = static_cast<int>(Get32(s, 22 + 8)) / 2;
    // Each mask row is padded to a multiple of 4 bytes: a width of 20 gives (20 + 31) / 32 × 4 = 4
    // bytes, a width of 33 gives 8.
    const std::size_t row = (std::size_t(w) + 31) / 32 * 4;
    const std::size_t at = 22 + 40 + std::size_t(w) * h * 4 + std::size_t(h - 1 - y) * row;
    // The leftmost pixel of each byte is its highest bit, so x = 0 is bit 7 and x = 9 is bit 6 of
    // the second byte.
    return (s[at + x / 8] >> (7 - x % 8)) & 1;
}

// Checks the fixed layout of a one-image stream of width × height.
void ExpectStreamLayout(const Bytes& s, int w, int h) {
    // The data size is header, colour and mask: for 32 × 32 that is 40 + 4096 + 4 × 32 = 4264
    // bytes.
    const std::size_t maskRow = (std::size_t(w) + 31) / 32 * 4;
    const std::size_t dataSize = 40 + std::size_t(w) * h * 4 + maskRow * h;
    // Greater-or-equal, not equal: a stream written into a larger buffer keeps that buffer's
    // length (see `RewrittenFromTheStartWithoutShrinking`).
    ASSERT_GE(s.size(), 22 + dataSize);
    // Directory header: 0, then 1, then an image count of 1.
    EXPECT_EQ(Get16(s, 0), 0);
    EXPECT_EQ(Get16(s, 2), 1);
    EXPECT_EQ(Get16(s, 4), 1);
    // The directory's width and height are single bytes, so 256 is written as 0.
    EXPECT_EQ(s[6], w == 256 ? 0 : w);
    EXPECT_EQ(s[7], h == 256 ? 0 : h);
    // The remaining directory fields at 8, 10 and 12 are fixed at 32, 0 and 0; the data size
    // follows at 14 and the data offset at 18, right after the 22 directory bytes.
    EXPECT_EQ(Get16(s, 8), 32);
    EXPECT_EQ(Get16(s, 10), 0);
    EXPECT_EQ(Get16(s, 12), 0);
    EXPECT_EQ(Get32(s, 14), dataSize);
    EXPECT_EQ(Get32(s, 18), 22u);
    // Bitmap header: size 40, width, and twice the height because the mask rows are counted too.
    EXPECT_EQ(Get32(s, 22), 40u);
    EXPECT_EQ(static_cast<int>(Get32(s, 26)), w);
    EXPECT_EQ(static_cast<int>(Get32(s, 30)), 2 * h);
    // One plane, 32 bits per pixel, compression 0, and a colour size of 4 bytes per pixel, without
    // the mask.
    EXPECT_EQ(Get16(s, 34), 1);
    EXPECT_EQ(Get16(s, 36), 32);
    EXPECT_EQ(Get32(s, 38), 0u);
    EXPECT_EQ(Get32(s, 42), std::size_t(w) * h * 4);
    // Every pixel: its mask bit is set exactly where its alpha is 0, so the mask is derived from
    // alpha.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(StreamMaskBit(s, x, y), StreamPixel(s, x, y).a == 0) << x << "," << y;
}

// ---- Names -------------------------------------------------------------------------------

TEST(IconSourceNames, ExtensionsAndIconSources) {
    struct Case {
        const char* path;
        const char* extension;
        bool source;
    };
    // The extension is the last dot suffix of the final path component, lowercased with its dot: a
    // dot in a folder name ("/x.d/") does not count, a trailing dot gives ".", and a name made
    // only of ".dll" still counts. Only .dll, .exe, .ocx, .cpl, .icl and .ico are icon sources.
    const Case cases[] = {
        {"/x/shell.dll", ".dll", true},
        {"/x/SHELL.DLL", ".dll", true},
        {"/x/App.Exe", ".exe", true},
        {"/x/a.ocx", ".ocx", true},
        {"/x/a.cpl", ".cpl", true},
        {"/x/a.ICL", ".icl", true},
        {"/x/a.ico", ".ico", true},
        {"/x/a.cur", ".cur", false},
        {"/x/a.ico.png", ".png", false},
        {"/x/archive.tar.ICO", ".ico", true},
        {"/x.d/noextension", "", false},
        {"C:\\icons\\a.ico", ".ico", true},  // backslashes are ordinary characters
        {"/x/.dll", ".dll", true},
        {"/x/a.dll.", ".", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LowerExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(IsIconSourceFile(c.path), c.source) << c.path;
    }
}

// ---- Image headers and the choice of image -----------------------------------------------

TEST(IconImageProbe, ReadsSizeAndDepthOfBitmapsAndPngs) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        IconImageInfo info;
    };
    // One byte short of the header plus the 32 × 32 × 4 colour rows: 40 + 4096 − 1 = 4135 bytes.
    Bytes cut = MakeDibIcon(32, 32, 32, kRed).Bytes;
    cut.resize(40 + 32 * 32 * 4 - 1);
    // An 8-bit image missing only its last mask byte is refused.
    Bytes noMask = MakeDibIcon(32, 32, 8, kRed).Bytes;
    noMask.resize(noMask.size() - 1);
    // Header and 24-bit colour rows only, 96 bytes per row with no padding, and no mask: this one
    // is accepted.
    Bytes colourOnly = MakeDibIcon(32, 32, 24, kRed).Bytes;
    colourOnly.resize(40 + 32 * 32 * 3);
    // Byte 16 of the bitmap header is its compression field; 3 here is refused.
    Bytes bitfields = MakeDibIcon(16, 16, 32, kRed).Bytes;
    bitfields[16] = 3;
    // Byte 14 is the bit count; 16 bits per pixel is refused.
    Bytes sixteen = MakeDibIcon(16, 16, 32, kRed).Bytes;
    sixteen[14] = 16;
    // Byte 11 is the top byte of the height field at 8..11, so setting it to 0xFF makes the height
    // negative.
    Bytes topDown = MakeDibIcon(16, 16, 32, kRed).Bytes;
    topDown[11] = 0xFF;  // negative height
    // Corrupts byte 12, the type of the chunk that follows the 8-byte PNG signature and its 4-byte
    // length.
    Bytes pngBadHeader = MakePngIcon(16, 16, kRed).Bytes;
    pngBadHeader[12] = 'X';
    // Widths of 1025 for a bitmap and 2048 for a PNG are refused; a PNG always probes as 32 bits.
    const Case cases[] = {
        {"Dib32", MakeDibIcon(48, 48, 32, kRed).Bytes, true, {48, 48, 32, false}},
        {"Dib24WithoutMask", colourOnly, true, {32, 32, 24, false}},
        {"Dib8", MakeDibIcon(32, 16, 8, kRed).Bytes, true, {32, 16, 8, false}},
        {"Dib4", MakeDibIcon(16, 16, 4, kRed).Bytes, true, {16, 16, 4, false}},
        {"Dib1", MakeDibIcon(16, 16, 1, kRed).Bytes, true, {16, 16, 1, false}},
        {"Png", MakePngIcon(256, 256, kRed).Bytes, true, {256, 256, 32, true}},
        {"DibColourRowsCut", cut, false, {}},
        {"DibPaletteWithoutFullMask", noMask, false, {}},
        {"DibBitfields", bitfields, false, {}},
        {"Dib16Bits", sixteen, false, {}},
        {"DibTopDown", topDown, false, {}},
        {"DibTooLarge", MakeDibIcon(1025, 1, 32, kRed).Bytes, false, {}},
        {"PngTooLarge", MakePngIcon(2048, 1, kRed).Bytes, false, {}},
        {"PngWithoutHeaderChunk", pngBadHeader, false, {}},
        {"Empty", {}, false, {}},
        {"Text", Bytes(64, 'a'), false, {}},
    };
    for (const Case& c : cases) {
        IconImageInfo info;
        EXPECT_EQ(ProbeIconImage(c.bytes, info), c.ok) << c.name;
        // On failure the info fields are not compared, since no values are promised.
        if (!c.ok) continue;
        EXPECT_EQ(info.Width, c.info.Width) << c.name;
        EXPECT_EQ(info.Height, c.info.Height) << c.name;
        EXPECT_EQ(info.BitCount, c.info.BitCount) << c.name;
        EXPECT_EQ(info.Png, c.info.Png) << c.name;
    }
}

TEST(IconImageChoice, BestFitComesFirst) {
    struct Image {
        int w, h, bits;
    };
    struct Case {
        const char* name;
        std::vector<Image> images;
        int width, height;
        std::vector<int> order;  // indexes into images, best first
    };
    // Rules these cases fix: an exact size first, then larger images from the nearest up, then
    // smaller ones from the largest down; among equal sizes, more bits first; size beats depth;
    // ties keep directory order. 64 × 16 for a 32 × 32 request counts as smaller because one side
    // is short.
    const Case cases[] = {
        {"ExactSize", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 32, 32, {1, 2, 0}},
        {"NearestLarger", {{16, 16, 32}, {256, 256, 32}, {48, 48, 32}}, 32, 32, {2, 1, 0}},
        {"LargestWhenAllSmaller", {{16, 16, 32}, {48, 48, 32}, {24, 24, 32}}, 64, 64, {1, 2, 0}},
        {"DeepestAmongEqualSizes", {{32, 32, 8}, {32, 32, 32}, {32, 32, 4}}, 32, 32, {1, 0, 2}},
        {"DepthDoesNotBeatSize", {{48, 48, 32}, {32, 32, 4}}, 32, 32, {1, 0}},
        {"TiesKeepDirectoryOrder", {{32, 32, 32}, {32, 32, 32}}, 32, 32, {0, 1}},
        {"OnlyOneSideLargerIsSmaller", {{64, 16, 32}, {40, 40, 32}}, 32, 32, {1, 0}},
        {"NonSquareRequest", {{16, 16, 32}, {32, 16, 32}, {48, 48, 32}}, 32, 16, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        std::vector<IconCandidate> list;
        for (const Image& im : c.images) {
            IconCandidate cand;
            // Only header info takes part in ranking; the candidates carry no image bytes.
            cand.Info = {im.w, im.h, im.bits, false};
            list.push_back(cand);
        }
        // Ranked in a copy, so `list` keeps directory order for looking up the expected entries.
        std::vector<IconCandidate> ranked = list;
        RankIconCandidates(ranked, c.width, c.height);
        ASSERT_EQ(ranked.size(), c.order.size()) << c.name;
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            const IconImageInfo& want = list[static_cast<std::size_t>(c.order[i])].Info;
            EXPECT_EQ(ranked[i].Info.Width, want.Width) << c.name << " #" << i;
            EXPECT_EQ(ranked[i].Info.Height, want.Height) << c.name << " #" << i;
            EXPECT_EQ(ranked[i].Info.BitCount, want.BitCount) << c.name << " #" << i;
        }
    }
}

// ---- The stream ----------------------------------------------------------------------------

RasterImage HalfTransparent(int w, int h) {
    // Red is x, green is y and blue is 7; the left half is fully transparent and the right half
    // has alpha 128 + y % 100, from 128 to 227.
    RasterImage im;
    im.Allocate(w, h, PixelFormat::ie24RGB);
    // A 24-bit image gets its alpha plane here, filled with 255 before the loop overwrites it.
    im.AddAlpha(255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            im.SetPixelRgb(x, y,
                           Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
            im.AlphaRow(y)[x] = x < w / 2 ? 0 : static_cast<std::uint8_t>(128 + y % 100);
        }
    return im;
}

TEST(IconStream, LayoutColourAlphaAndMask) {
    // Sizes 1 and 31 exercise mask-row padding; 256 exercises the zero size bytes.
    for (int size : {1, 16, 31, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const RasterImage im = HalfTransparent(size, size);
        Bytes s;
        // The return value is the number of bytes written.
        const std::size_t n = WriteIconStream(im, s);
        EXPECT_EQ(n, s.size());
        ExpectStreamLayout(s, size, size);
        // Samples every seventh row and fifth column, including both the transparent and the
        // translucent halves.
        for (int y = 0; y < size; y += 7)
            for (int x = 0; x < size; x += 5) {
                const Rgba p = StreamPixel(s, x, y);
                EXPECT_EQ(p.r, x);
                EXPECT_EQ(p.g, y);
                EXPECT_EQ(p.b, 7);
                EXPECT_EQ(p.a, im.AlphaRow(y)[x]);
            }
    }
}

TEST(IconStream, OpaqueImageGetsFullAlphaAndEmptyMask) {
    RasterImage im;
    // No alpha is added, so every pixel must come out with alpha 255 and every mask bit clear.
    im.Allocate(20, 10, PixelFormat::ie24RGB);
    Bytes s;
    ASSERT_GT(WriteIconStream(im, s), 0u);
    ExpectStreamLayout(s, 20, 10);
    EXPECT_EQ(StreamPixel(s, 19, 9).a, 255);
}

TEST(IconStream, RewrittenFromTheStartWithoutShrinking) {
    // For 16 × 16 the stream is 22 + 40 + 1024 + 4 × 16 = 1150 bytes; the rest of the 100000 bytes
    // must keep 0xEE.
    Bytes s(100000, 0xEE);
    const std::size_t n = WriteIconStream(HalfTransparent(16, 16), s);
    EXPECT_EQ(s.size(), 100000u);
    // The last byte written belongs to the top row's mask (rows are bottom-up) and is row padding,
    // hence 0.
    EXPECT_EQ(s[n - 1], 0);
    EXPECT_EQ(s[n], 0xEE);
    EXPECT_EQ(s.back(), 0xEE);
}

TEST(IconStream, SizesOutsideOneTo256WriteNothing) {
    Bytes s(10, 0xEE);
    // An empty image and a width of 257 both return 0 and leave the buffer as it was.
    EXPECT_EQ(WriteIconStream(RasterImage(), s), 0u);
    EXPECT_EQ(WriteIconStream(HalfTransparent(257, 4), s), 0u);
    EXPECT_EQ(s, Bytes(10, 0xEE));
}

// ---- Files ---------------------------------------------------------------------------------

class IconFiles : public ::testing::Test {
  protected:
    // Each test gets its own folder, removed when the fixture ends.
    TempDir dir_;
};

TEST_F(IconFiles, CountsWhatTheFilesHold) {
    ResourceBuilder one;
    one.AddIconGroup(1, {MakeDibIcon(32, 32, 32, kRed)});
    ResourceBuilder three;
    three.AddIconGroup(1, {MakeDibIcon(32, 32, 32, kRed)});
    three.AddIconGroup(2, {MakeDibIcon(32, 32, 32, kGreen)});
    three.AddIconGroup(3, {MakeDibIcon(32, 32, 32, kBlue)});
    ResourceBuilder none;
    none.Add(16, 1, Bytes(100, 1));  // version information only
    ResourceBuilder looseIcons;
    looseIcons.AddIcons({MakeDibIcon(32, 32, 32, kRed)});
    // A folder named like a library must count as nothing.
    std::filesystem::create_directory(dir_.Path() + "/folder.dll");
    const std::string text = "Just some text.\n";
    struct Case {
        const char* name;
        std::string path;
        int count;
    };
    // The count is the number of icon groups: an .ico counts once however many images it holds;
    // loose icons without a group and non-icon resources count 0. `bad.ico` has 2 at offset 2
    // where an icon stream has 1. Text in a .dll counts 0, so detection goes by content as well as
    // name.
    const Case cases[] = {
        {"OneIcon", dir_.Write("one.dll", one.BuildPe()), 1},
        {"ThreeIcons", dir_.Write("three.exe", three.BuildPe()), 3},
        {"ThreeIconsPe32Plus", dir_.Write("three64.dll", three.BuildPe(true)), 3},
        {"ThreeIconsNe", dir_.Write("three.icl", three.BuildNe()), 3},
        {"CapitalExtension", dir_.Write("THREE.DLL", three.BuildPe()), 3},
        {"NoIconGroups", dir_.Write("none.dll", none.BuildPe()), 0},
        {"IconsWithoutGroup", dir_.Write("loose.dll", looseIcons.BuildPe()), 0},
        {"IconFileCountsOnce",
         dir_.Write("a.ico", pefix::BuildIcoFile(
                                 {MakeDibIcon(16, 16, 32, kRed), MakeDibIcon(32, 32, 32, kRed)})),
         1},
        {"IconFileWithBadHeader", dir_.Write("bad.ico", Bytes{0, 0, 2, 0, 1, 0}), 0},
        {"TextNamedDll", dir_.Write("text.dll", Bytes(text.begin(), text.end())), 0},
        {"EmptyFile", dir_.Write("empty.exe", {}), 0},
        {"MissingFile", dir_.Path() + "/missing.dll", 0},
        {"Folder", dir_.Path() + "/folder.dll", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CountIcons(c.path), c.count) << c.name;
}

TEST_F(IconFiles, NothingFromFilesThatAreNoIconSource) {
    const std::string text = "Just some text.\n";
    const std::string path = dir_.Write("text.dll", Bytes(text.begin(), text.end()));
    IconSource source;
    // The file has an icon-source name but text content; the source then holds no icons.
    EXPECT_EQ(source.Open(path), IconSourceError::NotIconSource);
    EXPECT_EQ(source.Count(), 0);
    Bytes s(5, 0xEE);
    // Extraction by path fails the same way and must leave the buffer untouched.
    EXPECT_FALSE(ExtractIconImage(path, 0, 32, 32, s));
    EXPECT_EQ(s, Bytes(5, 0xEE));
    // A missing file reports a different error from a file that is not an icon source.
    EXPECT_EQ(source.Open(dir_.Path() + "/missing.exe"), IconSourceError::CannotOpenFile);
}

struct FormatCase {
    const char* name;
    int kind;  // 0 PE32, 1 PE32+, 2 NE
    // Lets test names and failures show the case name.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class IconFormats : public ::testing::TestWithParam<FormatCase> {
  protected:
    std::string Write(const ResourceBuilder& b, const std::string& name) {
        const int k = GetParam().kind;
        // Kind 2 builds an NE file; kinds 0 and 1 build PE32 and PE32+.
        return dir_.Write(name, k == 2 ? b.BuildNe() : b.BuildPe(k == 1));
    }
    TempDir dir_;
};

TEST_P(IconFormats, ThreeIconsComeOutInOrder) {
    ResourceBuilder b;
    // Resource ids 5, 6 and 9 are not consecutive: extraction indexes are positions 0..2 in the
    // list, not ids.
    b.AddIconGroup(5, {MakeDibIcon(32, 32, 32, kRed)});
    b.AddIconGroup(6, {MakeDibIcon(32, 32, 32, kGreen)});
    b.AddIconGroup(9, {MakeDibIcon(32, 32, 32, kBlue)});
    const std::string path = Write(b, "three.dll");
    IconSource source;
    ASSERT_EQ(source.Open(path), IconSourceError::None);
    ASSERT_EQ(source.Count(), 3);
    const Rgba expected[] = {kRed, kGreen, kBlue};
    Bytes s;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(source.Extract(i, 32, 32, s)) << i;
        ExpectStreamLayout(s, 32, 32);
        EXPECT_EQ(StreamPixel(s, 10, 10), expected[i]) << i;
    }
    // One past the last index and −1 both fail.
    EXPECT_FALSE(source.Extract(3, 32, 32, s));
    EXPECT_FALSE(source.Extract(-1, 32, 32, s));
}

TEST_P(IconFormats, OneIconAtEveryExportSize) {
    ResourceBuilder b;
    // One group with a 16 × 16 8-bit image, a 32 × 32 32-bit image and a 256 × 256 PNG, so
    // `CountIcons` reports 1.
    b.AddIconGroup(1, {MakeDibIcon(16, 16, 8, kGreen), MakeDibIcon(32, 32, 32, kRed),
                       MakePngIcon(256, 256, kBlue)});
    const std::string path = Write(b, "one.dll");
    EXPECT_EQ(CountIcons(path), 1);
    // 24 is scaled down from the 32 image; 48 and above from the 256 PNG.
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256}) {
        Bytes s;
        ASSERT_TRUE(ExtractIconImage(path, 0, size, size, s)) << size;
        ExpectStreamLayout(s, size, size);
        // 16 and 32 exist; every other size is the nearest larger image scaled down.
        const Rgba want = size == 16 ? kGreen : size <= 32 ? kRed : kBlue;
        EXPECT_EQ(StreamPixel(s, size / 2, size / 2), want) << size;
    }
}

TEST_P(IconFormats, EveryBitmapDepthAndPngDecodes) {
    // 1-bit images appear twice, white and black, so a decoder that mapped every 1-bit pixel to
    // one colour fails one of them.
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    struct Case {
        const char* name;
        IconImage image;
        Rgba centre;
    };
    const Case cases[] = {
        {"OneBit", MakeDibIcon(32, 32, 1, white), white},
        {"FourBits", MakeDibIcon(32, 32, 4, kRed), kRed},
        {"EightBits", MakeDibIcon(32, 32, 8, kGreen), kGreen},
        {"TwentyFourBits", MakeDibIcon(32, 32, 24, kBlue), kBlue},
        {"ThirtyTwoBits", MakeDibIcon(32, 32, 32, kYellow), kYellow},
        {"Png", MakePngIcon(32, 32, kGrey), kGrey},
        {"OneBitBlack", MakeDibIcon(32, 32, 1, black), black},
    };
    ResourceBuilder b;
    // Each image gets its own group, id i + 1, and is extracted by index i.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        b.AddIconGroup(static_cast<std::uint32_t>(i + 1), {cases[i].image});
    IconSource source;
    ASSERT_EQ(source.Open(Write(b, "depths.dll")), IconSourceError::None);
    ASSERT_EQ(source.Count(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Bytes s;
        ASSERT_TRUE(source.Extract(static_cast<int>(i), 32, 32, s)) << cases[i].name;
        ExpectStreamLayout(s, 32, 32);
        EXPECT_EQ(StreamPixel(s, 16, 16), cases[i].centre) << cases[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, IconFormats,
                         ::testing::Values(FormatCase{"PE32", 0}, FormatCase{"PE32Plus", 1},
                                           FormatCase{"NE", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IconFiles, IconFileGivesItsExactSizeImage) {
    // The 32 image is a pattern, so any scaling would show.
    const IconImage pattern = MakeDibIcon(32, 32, 32, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 50,
                    static_cast<std::uint8_t>((x + y) % 3 ? 255 : 0)};
    });
    const std::string path =
        dir_.Write("three.ico", pefix::BuildIcoFile({MakeDibIcon(16, 16, 32, kRed), pattern,
                                                     MakeDibIcon(48, 48, 32, kBlue)}));
    // An .ico counts as one icon; its images are the sizes of that icon, chosen like a group's.
    EXPECT_EQ(CountIcons(path), 1);
    Bytes s;
    ASSERT_TRUE(ExtractIconImage(path, 0, 32, 32, s));
    ExpectStreamLayout(s, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Rgba p = StreamPixel(s, x, y);
            // Colour is compared only on opaque pixels; transparent pixels only need alpha 0.
            const std::uint8_t a = (x + y) % 3 ? 255 : 0;
            ASSERT_EQ(p.a, a) << x << "," << y;
            if (a) {
                ASSERT_EQ(p, (Rgba{std::uint8_t(x * 8), std::uint8_t(y * 8), 50, 255}));
            }
        }
    // Index 1 does not exist in an .ico.
    EXPECT_FALSE(ExtractIconImage(path, 1, 32, 32, s));
}

TEST_F(IconFiles, IconFileWithOnly256IsScaledTo32) {
    const std::string path =
        dir_.Write("big.ico", pefix::BuildIcoFile({MakePngIcon(256, 256, kYellow)}));
    EXPECT_EQ(CountIcons(path), 1);
    Bytes s;
    // The only image is a 256 PNG, scaled down to 32; a single colour must survive everywhere.
    ASSERT_TRUE(ExtractIconImage(path, 0, 32, 32, s));
    ExpectStreamLayout(s, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(StreamPixel(s, x, y), kYellow) << x << "," << y;
}

TEST_F(IconFiles, At256TheSizeBytesAreZeroAndTheStreamReadsBack) {
    const std::string path =
        dir_.Write("a.ico", pefix::BuildIcoFile({MakeDibIcon(48, 48, 32, [](int x, int) {
                       return x < 24 ? Rgba{0, 0, 0, 0} : kGreen;
                   })}));
    Bytes s;
    ASSERT_TRUE(ExtractIconImage(path, 0, 256, 256, s));
    // Offsets 6 and 7 are the directory's one-byte width and height, written as 0 for 256.
    EXPECT_EQ(s[6], 0);
    EXPECT_EQ(s[7], 0);
    ExpectStreamLayout(s, 256, 256);
    ByteReader reader(s);
    RasterImage image;
    FileParams params;
    bool failed = false;
    // The written stream is read back with the project's own icon reader, so it must parse as an
    // icon file.
    failed = ReadIconImage(reader, image, params) != ImageError::None;
    ASSERT_FALSE(failed);
    EXPECT_EQ(image.Width(), 256);
    EXPECT_EQ(image.Height(), 256);
    ASSERT_TRUE(image.HasAlpha());
    // Row 100 is arbitrary; column 0 maps into the transparent half and column 255 into the opaque
    // half.
    EXPECT_EQ(image.AlphaRow(100)[0], 0);
    EXPECT_EQ(image.AlphaRow(100)[255], 255);
}

// Colour under transparent pixels must not bleed into the edge when an icon is scaled.
TEST_F(IconFiles, ScalingWeighsColourByAlpha) {
    const std::string path =
        dir_.Write("edge.ico", pefix::BuildIcoFile({MakeDibIcon(64, 64, 32, [](int x, int) {
                       return x < 30 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 255, 255};
                   })}));
    Bytes s;
    ASSERT_TRUE(ExtractIconImage(path, 0, 32, 32, s));
    ExpectStreamLayout(s, 32, 32);
    // Counts edge pixels with partial alpha, so the red check below is made on blended pixels and
    // not only on copies.
    int partial = 0;
    for (int x = 0; x < 32; ++x) {
        const Rgba p = StreamPixel(s, x, 16);
        if (p.a == 0) continue;
        if (p.a < 255) ++partial;
        // No visible pixel may take red from the transparent source pixels: their colour must
        // carry no weight.
        EXPECT_EQ(p.r, 0) << x;
        EXPECT_GE(p.b, 250) << x;
    }
    EXPECT_GT(partial, 0);
    // The far columns stay fully transparent and fully opaque.
    EXPECT_EQ(StreamPixel(s, 0, 16).a, 0);
    EXPECT_EQ(StreamPixel(s, 31, 16).a, 255);
}

TEST_F(IconFiles, ChoosesAmongSizesDepthsAndPngs) {
    ResourceBuilder b;
    // Group 1 has 16 (32-bit), 32 (8-bit), 32 (32-bit) and 48 images; group 2 a 24-bit and a PNG
    // at 32.
    b.AddIconGroup(1, {MakeDibIcon(16, 16, 32, kRed), MakeDibIcon(32, 32, 8, kGrey),
                       MakeDibIcon(32, 32, 32, kYellow), MakeDibIcon(48, 48, 32, kGreen)});
    b.AddIconGroup(2, {MakeDibIcon(32, 32, 24, kGrey), MakePngIcon(32, 32, kBlue)});
    const std::string path = dir_.Write("choice.dll", b.BuildPe());
    struct Case {
        const char* name;
        int index, size;
        Rgba colour;
    };
    // 32 takes the 32-bit image over the 8-bit one; 24 takes the nearest larger, the 32-bit 32; 64
    // takes the largest, 48, scaled up; the PNG beats the 24-bit image at the same size.
    const Case cases[] = {
        {"ExactSizeDeepest", 0, 32, kYellow},
        {"ExactSmall", 0, 16, kRed},
        {"NearestLargerScaledDown", 0, 24, kYellow},
        {"LargestScaledUp", 0, 64, kGreen},
        {"PngIsDeepest", 1, 32, kBlue},
    };
    IconSource source;
    ASSERT_EQ(source.Open(path), IconSourceError::None);
    for (const Case& c : cases) {
        Bytes s;
        ASSERT_TRUE(source.Extract(c.index, c.size, c.size, s)) << c.name;
        EXPECT_EQ(StreamPixel(s, c.size / 2, c.size / 2), c.colour) << c.name;
    }
}

TEST_F(IconFiles, BadSizesAndIndexesGiveFalseAndLeaveTheStream) {
    ResourceBuilder b;
    b.AddIconGroup(1, {MakeDibIcon(32, 32, 32, kRed)});
    const std::string path = dir_.Write("one.dll", b.BuildPe());
    IconSource source;
    ASSERT_EQ(source.Open(path), IconSourceError::None);
    struct Case {
        const char* name;
        int index, w, h;
        IconSourceError error;
    };
    const Case cases[] = {
        {"ZeroWidth", 0, 0, 32, IconSourceError::SizeNotSupported},
        {"Above256", 0, 32, 257, IconSourceError::SizeNotSupported},
        {"NegativeIndex", -1, 32, 32, IconSourceError::IndexOutOfRange},
        {"IndexPastCount", 1, 32, 32, IconSourceError::IndexOutOfRange},
    };
    for (const Case& c : cases) {
        Bytes s(3, 0xEE);
        IconSourceError e = IconSourceError::None;
        // The optional fifth argument receives the error; it starts as None so the test sees it is
        // set.
        EXPECT_FALSE(source.Extract(c.index, c.w, c.h, s, &e)) << c.name;
        EXPECT_EQ(e, c.error) << c.name;
        // A failed extraction leaves the caller's buffer unchanged.
        EXPECT_EQ(s, Bytes(3, 0xEE)) << c.name;
    }
}

TEST_F(IconFiles, LooksAtTheFirstImagesOfAnIconOnly) {
    // Fills the group up to `kMaxImagesPerIcon` with 16 × 16 red images.
    std::vector<IconImage> images(kMaxImagesPerIcon, MakeDibIcon(16, 16, 32, kRed));
    // An exact 32 × 32 match placed just past that limit.
    images.push_back(MakeDibIcon(32, 32, 32, kBlue));
    ResourceBuilder b;
    b.AddIconGroup(1, images);
    Bytes s;
    ASSERT_TRUE(ExtractIconImage(dir_.Write("many.dll", b.BuildPe()), 0, 32, 32, s));
    // Red means the image past the limit was not considered and a 16 image was scaled up instead.
    EXPECT_EQ(StreamPixel(s, 16, 16), kRed);
}

// Damaged libraries: what is counted, and which icons can still be delivered.
TEST_F(IconFiles, DamagedLibraries) {
    // The first half of the bitmap only.
    auto truncatedDib = [] {
        IconImage im = MakeDibIcon(32, 32, 32, kGreen);
        im.Bytes.resize(im.Bytes.size() / 2);
        return im;
    };
    auto brokenPng = [] {
        IconImage im = MakePngIcon(32, 32, kGreen);
        // XORs all but the first 41 and last 12 bytes, so the PNG header is intact while its data
        // is scrambled.
        for (std::size_t i = 41; i < im.Bytes.size() - 12; ++i) im.Bytes[i] ^= 0x5A;
        return im;
    };
    struct Case {
        const char* name;
        std::function<Bytes()> build;
        int count;
        std::vector<bool> delivered;
    };
    const Case cases[] = {
        {"GroupNamesMissingIcons",
         [] {
             ResourceBuilder b;
             b.AddIconGroup(1, {MakeDibIcon(32, 32, 32, kRed)});
             // Group 2's directory names icon id 77, which the file never holds: it is counted but
             // not delivered.
             b.Add(kRtGroupIcon, 2,
                   pefix::BuildGroupDirectory({MakeDibIcon(32, 32, 32, kRed)}, {77}));
             b.AddIconGroup(3, {MakeDibIcon(32, 32, 32, kBlue)});
             return b.BuildPe();
         },
         3,
         {true, false, true}},
        {"GroupWithTruncatedImageOnly",
         [&] {
             ResourceBuilder b;
             // The only image of group 1 is truncated; group 2 still delivers, and both are
             // counted.
             b.AddIconGroup(1, {truncatedDib()});
             b.AddIconGroup(2, {MakeDibIcon(16, 16, 32, kRed)});
             return b.BuildPe();
         },
         2,
         {false, true}},
        {"BrokenBestImageGivesWayToTheNext",
         [&] {
             ResourceBuilder b;
             // The broken PNG ranks best for 32 but fails to decode; the 16 image is used instead.
             b.AddIconGroup(1, {MakeDibIcon(16, 16, 32, kRed), brokenPng()});
             return b.BuildPe();
         },
         1,
         {true}},
        {"GroupDirectoryOfWrongType",
         [] {
             ResourceBuilder b;
             Bytes dir = pefix::BuildGroupDirectory({MakeDibIcon(32, 32, 32, kRed)},
                                                    b.AddIcons({MakeDibIcon(32, 32, 32, kRed)}));
             // Byte 2 of the group directory, the field the case name calls its type, is set to 2.
             dir[2] = 2;
             b.Add(kRtGroupIcon, 1, dir);
             return b.BuildPe();
         },
         1,
         {false}},
        {"GroupDirectoryClaimsMoreImagesThanItHolds",
         [] {
             ResourceBuilder b;
             Bytes dir = pefix::BuildGroupDirectory({MakeDibIcon(32, 32, 32, kRed)},
                                                    b.AddIcons({MakeDibIcon(32, 32, 32, kRed)}));
             // The directory's image count at 4..5 becomes 65535 while one entry is present; that
             // entry is still delivered.
             dir[4] = 0xFF, dir[5] = 0xFF;
             b.Add(kRtGroupIcon, 1, dir);
             return b.BuildPe();
         },
         1,
         {true}},
        {"EmptyGroupDirectory",
         [] {
             ResourceBuilder b;
             // An empty directory still counts as a group but yields no image.
             b.Add(kRtGroupIcon, 1, {});
             return b.BuildPe();
         },
         1,
         {false}},
        {"FileCutInsideTheIcons",
         [] {
             // Groups first, so that the cut falls inside the last icon's bytes.
             ResourceBuilder b;
             // Entries stay in insertion order, so both groups come before the icon data.
             b.SortEntries = false;
             const IconImage first = MakeDibIcon(32, 32, 32, kRed);
             const IconImage last = MakeDibIcon(48, 48, 32, kBlue);
             b.Add(kRtGroupIcon, 1, pefix::BuildGroupDirectory({first}, {1}));
             b.Add(kRtGroupIcon, 2, pefix::BuildGroupDirectory({last}, {2}));
             b.Add(kRtIcon, 1, first.Bytes);
             b.Add(kRtIcon, 2, last.Bytes);
             Bytes f = b.BuildPe();
             // The last icon, a 48 × 48 32-bit bitmap, takes over 9000 bytes, so cutting 5000
             // leaves the first icon whole and breaks only the last.
             f.resize(f.size() - 5000);
             return f;
         },
         2,
         {true, false}},
        {"GroupDirectoryLoopsToRoot",
         [] {
             ResourceBuilder b;
             b.AddIconGroup(1, {MakeDibIcon(32, 32, 32, kRed)});
             pefix::PeLayout layout;
             Bytes f = b.BuildPe(false, &layout);
             // The resource directory has a 16-byte header and 8-byte entries; 16 + 8 is the
             // second entry and + 4 its offset field.
             const std::size_t entry = layout.Resources + 16 + 8 + 4;  // type 14's target
             // Zeroing the low three bytes keeps the top byte with its subdirectory flag, so the
             // entry points at offset 0, the root; opening must still end, with two groups counted
             // and none delivered.
             f[entry] = f[entry + 1] = f[entry + 2] = 0;
             return f;
         },
         2,
         {false, false}},
        {"IconFileWhoseImageLiesOutsideIt",
         [] {
             Bytes f = pefix::BuildIcoFile({MakeDibIcon(32, 32, 32, kRed)});
             // Bytes 18 and 19 are the low half of the image's offset, now 65535, past the end of
             // the file.
             f[6 + 12] = 0xFF, f[6 + 13] = 0xFF;
             return f;
         },
         1,
         {false}},
    };
    for (const Case& c : cases) {
        // Every case is written with a .dll name, so the .ico case is recognised by content.
        const std::string path = dir_.Write(std::string(c.name) + ".dll", c.build());
        IconSource source;
        // The open result is not checked: the count must be right even when a file opens only
        // partly.
        source.Open(path);
        ASSERT_EQ(source.Count(), c.count) << c.name;
        for (int i = 0; i < c.count; ++i) {
            Bytes s;
            EXPECT_EQ(source.Extract(i, 32, 32, s), c.delivered[static_cast<std::size_t>(i)])
                << c.name << " #" << i;
            if (c.delivered[static_cast<std::size_t>(i)]) ExpectStreamLayout(s, 32, 32);
        }
    }
}

// Cut and scrambled copies of sound files: whatever is counted or delivered stays well formed.
TEST_F(IconFiles, CutAndScrambledFilesStaySafe) {
    // Both a numbered group and a named group, with 4-bit, PNG and 32-bit images.
    ResourceBuilder b;
    b.AddIconGroup(1, {MakeDibIcon(16, 16, 4, kRed), MakePngIcon(48, 48, kBlue)});
    b.AddNamedIconGroup("MAIN", {MakeDibIcon(32, 32, 32, kGreen)});
    // Four fixtures: PE32, PE32+, NE and an .ico.
    const Bytes originals[] = {
        b.BuildPe(), b.BuildPe(true), b.BuildNe(),
        pefix::BuildIcoFile({MakeDibIcon(16, 16, 8, kRed), MakePngIcon(32, 32, kBlue)})};
    // A fixed seed makes the scrambled variants the same on every run.
    std::mt19937 random(12345);
    int delivered = 0, written = 0;
    for (const Bytes& original : originals) {
        std::vector<Bytes> variants;
        // Prefixes from 0 bytes up, in steps of 1 + size / 97: a 9700-byte file gives steps of
        // 101, about 97 prefixes.
        for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97)
            variants.emplace_back(original.begin(), original.begin() + static_cast<long>(cut));
        // Headers and directories sit in the first 0x600 bytes of every fixture.
        const std::size_t region = std::min<std::size_t>(original.size(), 0x600);
        // 300 variants, each with 1 to 4 random bytes changed inside the header region.
        for (int k = 0; k < 300; ++k) {
            Bytes v = original;
            for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
                v[random() % region] = static_cast<std::uint8_t>(random());
            variants.push_back(std::move(v));
        }
        for (const Bytes& v : variants) {
            // A fresh name each time: rewriting one file in place makes the file system flush.
            const std::string path = dir_.Write("v" + std::to_string(++written) + ".dll", v);
            IconSource source;
            source.Open(path);
            // Deleted right after opening; the extractions below still run on the open source.
            std::filesystem::remove(path);
            // At most 64 indexes per variant, to bound the time spent on inflated counts.
            for (int i = 0; i < source.Count() && i < 64; ++i) {
                Bytes s;
                // Failing is allowed; only a delivered stream must be well formed.
                if (!source.Extract(i, 24, 24, s)) continue;
                ++delivered;
                ExpectStreamLayout(s, 24, 24);
            }
        }
    }
    // Some variants must deliver, so the layout checks above actually ran.
    EXPECT_GT(delivered, 0);
}

// Regression: a 4 KB library whose 281 groups name one damaged 1024 × 1024 PNG decoded that
// image again for every group, minutes of work for nothing.
TEST_F(IconFiles, RegressionDamagedImageSharedByManyGroupsIsDecodedOnce) {
    IconImage damaged = MakePngIcon(1024, 1024, kGreen);
    // The same scramble as `brokenPng`: the header survives, the data does not decode.
    for (std::size_t i = 41; i < damaged.Bytes.size() - 12; ++i) damaged.Bytes[i] ^= 0x5A;
    ResourceBuilder b;
    const std::vector<std::uint16_t> ids = b.AddIcons({damaged});
    // 281 groups all name the one damaged image id.
    for (std::uint32_t g = 1; g <= 281; ++g)
        b.Add(kRtGroupIcon, g, pefix::BuildGroupDirectory({damaged}, ids));
    IconSource source;
    ASSERT_EQ(source.Open(dir_.Write("hostile.dll", b.BuildPe())), IconSourceError::None);
    ASSERT_EQ(source.Count(), 281);
    RasterImage image;
    for (int i = 0; i < source.Count(); ++i)
        for (int size : {16, 32, 256}) EXPECT_FALSE(source.ExtractImage(i, size, size, image));
    // 281 × 3 = 843 failed extractions, yet the image is decoded once: the failure is remembered.
    EXPECT_EQ(source.Decodes(), 1);
}

// Every size scaled from one image, in two groups sharing it, decodes it once and gives what a
// fresh source gives for that size alone.
TEST_F(IconFiles, ImageScaledToManySizesIsDecodedOnce) {
    // Alpha (x + y) / 2 runs from 0 to 255, so scaling results differ visibly between sizes.
    const IconImage png = MakePngIcon(256, 256, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90,
                    static_cast<std::uint8_t>((x + y) / 2)};
    });
    ResourceBuilder b;
    const std::vector<std::uint16_t> ids = b.AddIcons({png, MakeDibIcon(16, 16, 32, kRed)});
    b.Add(kRtGroupIcon, 1, pefix::BuildGroupDirectory({png, MakeDibIcon(16, 16, 32, kRed)}, ids));
    // Group 2 names only the PNG's id, so both groups share one image.
    b.Add(kRtGroupIcon, 2, pefix::BuildGroupDirectory({png}, {ids[0]}));
    const std::string path = dir_.Write("shared.dll", b.BuildPe());
    IconSource source;
    ASSERT_EQ(source.Open(path), IconSourceError::None);
    // Every size here is above 16, so the 256 PNG is the image chosen in both groups.
    for (int group : {0, 1})
        for (int size : {64, 72, 96, 128, 256, 48}) {
            RasterImage image, alone;
            ASSERT_TRUE(source.ExtractImage(group, size, size, image)) << size;
            IconSource fresh;
            ASSERT_EQ(fresh.Open(path), IconSourceError::None);
            ASSERT_TRUE(fresh.ExtractImage(group, size, size, alone)) << size;
            EXPECT_EQ(image.Pixels(), alone.Pixels()) << size;
            EXPECT_EQ(image.Alpha(), alone.Alpha()) << size;
        }
    // Twelve extractions from `source`, one decode; the fresh sources decode separately and are
    // not counted here.
    EXPECT_EQ(source.Decodes(), 1);
}

// An export opens the library once per icon: through a cache it is read from disk once, and
// again only when the file was replaced meanwhile.
TEST_F(IconFiles, CachedLibraryIsReadOnceUntilItChanges) {
    // Builds a library with one 32 × 32 group per colour.
    auto library = [](const std::vector<Rgba>& colours) {
        ResourceBuilder b;
        for (std::size_t i = 0; i < colours.size(); ++i)
            b.AddIconGroup(static_cast<std::uint16_t>(i + 1),
                           {MakeDibIcon(32, 32, 32, colours[i])});
        return b.BuildPe();
    };
    const std::string path = dir_.Write("cached.dll", library({kRed, kGreen, kBlue}));
    FileCache cache;
    auto colourOf = [&](int index) {
        IconSource source;
        // Each call opens a new source through the shared cache.
        EXPECT_EQ(source.Open(path, &cache), IconSourceError::None);
        RasterImage image;
        EXPECT_TRUE(source.ExtractImage(index, 32, 32, image));
        // An empty image gives a black `Rgb` so the comparison fails instead of reading a pixel
        // that does not exist.
        return image.Empty() ? Rgb{} : image.PixelRgb(5, 5);
    };
    EXPECT_EQ(colourOf(0), (Rgb{200, 0, 0}));
    EXPECT_EQ(colourOf(1), (Rgb{0, 200, 0}));
    EXPECT_EQ(colourOf(2), (Rgb{0, 0, 200}));
    // Three opens, one read from disk.
    EXPECT_EQ(cache.Reads(), 1);

    std::filesystem::remove(path);
    // The file is replaced with a different library of four groups at the same path.
    dir_.Write("cached.dll", library({kYellow, kGrey, kRed, kGreen}));
    EXPECT_EQ(colourOf(0), (Rgb{200, 200, 0}));
    EXPECT_EQ(colourOf(1), (Rgb{90, 90, 90}));
    // The replacement is noticed and read once more.
    EXPECT_EQ(cache.Reads(), 2);

    std::filesystem::remove(path);
    IconSource gone;
    // After removal, opening through the cache reports the missing file instead of using cached
    // bytes.
    EXPECT_EQ(gone.Open(path, &cache), IconSourceError::CannotOpenFile);
}

}  // namespace
}  // namespace gw
