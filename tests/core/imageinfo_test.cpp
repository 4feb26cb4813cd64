/*
 * Checks that ReadImageInfo, which reports a file's type, size, channel layout, alpha and image
 * count from its bytes and path, agrees with what the format's codec Read yields for the first
 * image. It also checks that ReadImageInfo needs only the header bytes, how it picks a format, and
 * how it reports failure. All test files are built in memory by encoders and builders from the
 * test support code. Cases for formats backed by optional libraries are compiled only when the
 * matching GW_HAVE_ macro is defined. The two parameterised suites draw their cases from InfoCases
 * and HeaderCases and name each test through CaseName.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagefile/formats/registry.h"
#ifdef GW_HAVE_DCMTK
#include "imagefile/formats/dicom.h"
#include "support/dicom_builder.h"
#endif
#ifdef GW_HAVE_JXRLIB
#include "imagefile/formats/hdphoto.h"
#endif
#ifdef GW_HAVE_OPENJPEG
#include "imagefile/formats/jp2.h"
#endif
#ifdef GW_HAVE_LIBRAW
#include "imagefile/formats/raw.h"
#include "support/dng_builder.h"
#endif
#include "support/icobuilder.h"
#include "support/metafile_builder.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"

namespace gw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EncodeWith;

// Takes the image by value and returns the changed copy, so one gradient can serve both the opaque
// and the alpha cases.
RasterImage WithAlpha(RasterImage image) {
    test::AddAlphaPattern(image);
    return image;
}

// Entry i is (4 + i) × (3 + i) with every pixel 0x80FF0000. The first image is therefore always 4
// × 3, which is what the info cases expect, and the image count equals images.
Bytes IconOf(std::uint16_t type, int images) {
    std::vector<test::IcoEntry> entries;
    for (int i = 0; i < images; ++i) {
        test::DibSpec dib;
        dib.width = 4 + i;
        dib.height = 3 + i;
        dib.bitCount = 32;
        dib.pixels.assign(static_cast<std::size_t>(dib.width * dib.height), 0x80FF0000u);
        test::IcoEntry entry;
        entry.width = static_cast<std::uint8_t>(dib.width);
        entry.height = static_cast<std::uint8_t>(dib.height);
        entry.bitCount = 32;
        entry.payload = test::BuildDib(dib);
        entries.push_back(entry);
    }
    return test::BuildIconContainer(entries, type);
}

// A 40 × 20 placeable metafile with a rectangle of the given size in its top left corner.
Bytes Metafile(int width = 40, int height = 20) {
    // The window extent matches the 40 × 20 placeable bounds. The default rectangle covers
    // everything, while Metafile(20, 20) leaves the right half uncovered.
    test::WmfBuilder b;
    b.SetWindowOrg(0, 0).SetWindowExt(40, 20).Rectangle(0, 0, width, height);
    return b.BuildPlaceable(0, 0, 40, 20, 96);
}

// The case table expects this picture to be described as 96 × 64. The second Build argument is
// 2540 * 2 / 3 = 1693 after integer division.
Bytes EnhancedMetafile() {
    test::EmfBuilder b;
    b.Rectangle(0, 0, 48, 32);
    return b.Build(2540, 2540 * 2 / 3);
}

// A 2 × 1 bitmap of 32-bit pixels (0xAARRGGBB). With an alpha mask it has a version 5 header
// with bit fields, else a plain 40-byte header.
Bytes Bmp32(std::uint32_t left, std::uint32_t right, bool alphaMask) {
    // For example, with a mask the file size is 14 + 124 + 8 = 146 and the pixels start at 138.
    // Without a mask these are 62 and 54.
    const std::uint32_t header = alphaMask ? 124 : 40;
    test::Bytes b;
    b.str("BM").u32le(14 + header + 8).u32le(0).u32le(14 + header);
    // The fields are width 2, height 1, one plane and 32 bits per pixel. Compression 3 (bit
    // fields) is used only with the mask, otherwise 0.
    b.u32le(header).u32le(2).u32le(1).u16le(1).u16le(32).u32le(alphaMask ? 3 : 0);
    // The pixel data size is 8 bytes, two 4-byte pixels, followed by equal horizontal and vertical
    // resolutions and zero colour counts.
    b.u32le(8).u32le(2835).u32le(2835).u32le(0).u32le(0);
    if (alphaMask) {
        // The red, green, blue and alpha masks in that order.
        b.u32le(0xFF0000).u32le(0xFF00).u32le(0xFF).u32le(0xFF000000);
        // The 40-byte header plus 16 bytes of masks is 56, so 124 - 56 = 68 zero bytes complete
        // the version 5 header.
        b.fill(header - 56, 0);
    }
    return b.u32le(left).u32le(right).v;
}

#ifdef GW_HAVE_OPENJPEG
// The JP2 file with its colour box changed to enumerated CMYK.
Bytes NamedCmyk(Bytes jp2) {
    const std::string colr = "colr";
    // A missed search records a test failure but does not stop the function.
    const auto at = std::search(jp2.begin(), jp2.end(), colr.begin(), colr.end());
    EXPECT_NE(at, jp2.end());
    // After the four-byte box type come the method, precedence and approximation bytes, so this is
    // the first byte of the enumerated colour space. It is rewritten below as the big-endian value
    // 12.
    const std::size_t enumerated = static_cast<std::size_t>(at - jp2.begin()) + 4 + 3;
    jp2[enumerated] = jp2[enumerated + 1] = jp2[enumerated + 2] = 0;
    jp2[enumerated + 3] = 12;
    return jp2;
}
#endif

#ifdef GW_HAVE_DCMTK
// Builds a 6 × 4 picture with samples values per pixel. Each value is i * 7, so RGB gets 72 values
// running up to 497.
Bytes Dicom(Uint16 samples, const char* photometric) {
    test::DicomFixture s;
    s.samples = samples;
    s.photometric = photometric;
    for (int i = 0; i < 6 * 4 * samples; ++i) s.pixels.push_back(static_cast<Uint16>(i * 7));
    return test::BuildDicom(s);
}
#endif

// Holds the name used for printing and the test name, the path whose extension is offered to
// ReadImageInfo, the file bytes, and the expected type, size and image count.
struct InfoCase {
    std::string name;
    std::string path;
    Bytes bytes;
    int type;
    int width;
    int height;
    int imageCount;
};

// Found by googletest through argument-dependent lookup, so a failing case prints its name instead
// of dumping its bytes.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<InfoCase> InfoCases() {
    // The 7 × 5 gradient is the base image for most cases, so most cases expect 7 × 5.
    const RasterImage rgb = test::GradientImage(7, 5);
    std::vector<InfoCase> cases = {
        {"tiff", "a.tif", EncodeWith(kTiffCodec, rgb), kTypeTiff, 7, 5, 1},
        {"gif", "a.gif", EncodeWith(kGifCodec, rgb), kTypeGif, 7, 5, 1},
        {"gif with alpha", "a.gif", EncodeWith(kGifCodec, WithAlpha(rgb), 4, 8), kTypeGif, 7, 5, 1},
        {"jpeg", "a.jpg", EncodeWith(kJpegCodec, rgb), kTypeJpeg, 7, 5, 1},
        {"pcx", "a.pcx", EncodeWith(kPcxCodec, rgb), kTypePcx, 7, 5, 1},
        {"pcx 16 colours", "a.pcx", EncodeWith(kPcxCodec, test::FewColours(7, 5, 9), 1, 4),
         kTypePcx, 7, 5, 1},
        {"bmp", "a.bmp", EncodeWith(kBmpCodec, rgb), kTypeBmp, 7, 5, 1},
        {"bmp 1 bit", "a.bmp", EncodeWith(kBmpCodec, test::CheckerBits(9, 3, 1), 1, 1), kTypeBmp, 9,
         3, 1},
        {"bmp 32 bits opaque", "a.bmp", EncodeWith(kBmpCodec, WithAlpha(rgb), 4, 8), kTypeBmp, 7, 5,
         1},
        {"bmp alpha mask", "a.bmp", Bmp32(0x80102030, 0xFF405060, true), kTypeBmp, 2, 1, 1},
        {"icon", "a.ico", IconOf(1, 2), kTypeIco, 4, 3, 2},
        {"cursor", "a.cur", IconOf(2, 1), kTypeCur, 4, 3, 1},
        {"png", "a.png", EncodeWith(kPngCodec, rgb), kTypePng, 7, 5, 1},
        {"png with alpha", "a.png", EncodeWith(kPngCodec, WithAlpha(rgb), 4, 8), kTypePng, 7, 5, 1},
        {"png palette", "a.png", EncodeWith(kPngCodec, test::FewColours(7, 5, 9), 1, 4), kTypePng,
         7, 5, 1},
        // Drawn over transparency that the rectangle leaves uncovered.
        {"metafile", "a.wmf", Metafile(20, 20), kTypeWmf, 40, 20, 1},
        {"enhanced metafile", "a.emf", EnhancedMetafile(), kTypeEmf, 96, 64, 1},
        {"targa", "a.tga", EncodeWith(kTgaCodec, rgb), kTypeTga, 7, 5, 1},
        {"targa with alpha", "a.tga", EncodeWith(kTgaCodec, WithAlpha(rgb), 4, 8), kTypeTga, 7, 5,
         1},
        {"pixmap", "a.ppm", EncodeWith(kPnmCodec, rgb), kTypePnm, 7, 5, 1},
        {"bitmap", "a.pbm", EncodeWith(kPnmCodec, test::CheckerBits(9, 3, 1), 1, 1), kTypePnm, 9, 3,
         1},
        {"wireless bitmap", "a.wbmp", EncodeWith(kWbmpCodec, test::CheckerBits(9, 3, 1), 1, 1),
         kTypeWbmp, 9, 3, 1},
        {"dcx", "a.dcx", EncodeWith(kDcxCodec, rgb), kTypeDcx, 7, 5, 1},
        {"photoshop", "a.psd", EncodeWith(kPsdCodec, WithAlpha(rgb), 4, 8), kTypePsd, 7, 5, 1},
        {"photoshop opaque", "a.psd", EncodeWith(kPsdCodec, rgb), kTypePsd, 7, 5, 1},
    };
#ifdef GW_HAVE_OPENJPEG
    // Kept in a variable because the named CMYK case is made by patching these same bytes.
    const Bytes jp2Alpha = EncodeWith(kJp2Codec, WithAlpha(rgb), 4, 8);
    cases.push_back({"jpeg 2000", "a.jp2", EncodeWith(kJp2Codec, rgb), kTypeJp2, 7, 5, 1});
    cases.push_back({"jpeg 2000 with alpha", "a.jp2", jp2Alpha, kTypeJp2, 7, 5, 1});
    cases.push_back({"jpeg 2000 named cmyk", "a.jp2", NamedCmyk(jp2Alpha), kTypeJp2, 7, 5, 1});
    cases.push_back(
        {"jpeg 2000 code stream", "a.j2k", EncodeWith(kJ2kCodec, rgb), kTypeJ2k, 7, 5, 1});
#endif
#ifdef GW_HAVE_DCMTK
    cases.push_back({"dicom grey", "a.dcm", Dicom(1, "MONOCHROME2"), kTypeDicom, 6, 4, 1});
    cases.push_back({"dicom inverted grey", "a.dcm", Dicom(1, "MONOCHROME1"), kTypeDicom, 6, 4, 1});
    cases.push_back({"dicom colour", "a.dcm", Dicom(3, "RGB"), kTypeDicom, 6, 4, 1});
#endif
#ifdef GW_HAVE_LIBRAW
    // A DNG given a .nef path, so the content, not the extension, must decide the raw type.
    cases.push_back({"camera raw", "a.nef", test::LinearDng(40, 24), kTypeRaw, 40, 24, 1});
#endif
#ifdef GW_HAVE_JXRLIB
    cases.push_back({"hd photo", "a.wdp", EncodeWith(kHdPhotoCodec, rgb), kTypeHdPhoto, 7, 5, 1});
    cases.push_back({"hd photo with alpha", "a.wdp", EncodeWith(kHdPhotoCodec, WithAlpha(rgb), 4),
                     kTypeHdPhoto, 7, 5, 1});
    cases.push_back({"hd photo grey", "a.wdp",
                     EncodeWith(kHdPhotoCodec, test::CheckerBits(9, 3, 1), 1, 1), kTypeHdPhoto, 9,
                     3, 1});
#endif
    return cases;
}

// googletest names may hold only letters, digits and underscores, so "jpeg 2000 with alpha"
// becomes "jpeg_2000_with_alpha". The cast keeps isalnum away from negative char values.
std::string CaseName(const std::string& text) {
    std::string name = text;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

class ImageInfoTest : public ::testing::TestWithParam<InfoCase> {};

// The header tells what the full read of the first image yields.
TEST_P(ImageInfoTest, HeaderAgreesWithTheFullRead) {
    const InfoCase& c = GetParam();
    // The header reader must succeed before anything is compared, and its error text is shown on
    // failure.
    auto info = ReadImageInfo(c.bytes, c.path);
    ASSERT_TRUE(info) << ImageErrorText(info.error());
    EXPECT_EQ(info->Type, c.type);
    EXPECT_EQ(info->Width, c.width);
    EXPECT_EQ(info->Height, c.height);
    EXPECT_EQ(info->ImageCount, c.imageCount);

    ImageHolder holder;
    // Selects index 0 so that Read decodes the first image. For the two-image icon that is the 4 ×
    // 3 entry the header describes.
    SelectImageIndex(holder, 0);
    // Relies on every expected type being found in the registry.
    const FormatCodec* codec = FindFormatByType(c.type)->Codec;
    ASSERT_EQ(codec->Read(holder, c.bytes, {}), ImageError::None);
    EXPECT_EQ(info->Width, holder.Params.ImageWidth);
    EXPECT_EQ(info->Height, holder.Params.ImageHeight);
    EXPECT_EQ(info->BitsPerChannel, holder.Params.BitsPerChannel);
    EXPECT_EQ(info->ChannelCount, holder.Params.ChannelCount);
    EXPECT_EQ(info->HasAlpha, holder.Image.HasAlpha());
}

// InfoCases runs once, at registration, and its result is copied into the parameter list.
INSTANTIATE_TEST_SUITE_P(EveryFormat, ImageInfoTest, ::testing::ValuesIn(InfoCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- the header is enough ----

// The first n bytes.
Bytes Keep(const Bytes& bytes, std::size_t n) {
    // n must not exceed bytes.size().
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// On a miss the failure is recorded and bytes.size() is returned.
std::size_t Find(const Bytes& bytes, const std::string& text) {
    const Bytes wanted(text.begin(), text.end());
    const auto at = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
    EXPECT_NE(at, bytes.end()) << text;
    return static_cast<std::size_t>(at - bytes.begin());
}

std::uint32_t U32le(const Bytes& bytes, std::size_t at) {
    // The top byte is widened before the shift so that a value of 0x80 or more does not overflow
    // int. For example, bytes 36 00 00 00 give 54.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A GIF up to the first byte of its first image's coded data.
Bytes GifHeader(const Bytes& gif) {
    // A set 0x80 flag means a colour table of 3 << ((flags & 7) + 1) bytes follows. For example,
    // flags 0xF7 give 768 bytes.
    auto table = [&](std::uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
    // The 6-byte signature and 7-byte screen descriptor come first, with the descriptor's flags at
    // byte 10.
    std::size_t at = 13 + table(gif[10]);
    // Each 0x21 extension is skipped past its label and then its sub-blocks, each a length byte
    // plus that many bytes, until the zero terminator.
    while (gif[at] == 0x21) {
        at += 2;
        while (gif[at] != 0) at += gif[at] + 1u;
        ++at;
    }
    // The 10-byte image descriptor ends with its flags byte, which tells whether a local colour
    // table follows.
    at += 10;
    at += table(gif[at - 1]);
    return Keep(gif, at + 3);  // the code size, the first block's length and one byte
}

// A TIFF-structured file whose strips are moved past its end.
Bytes StripsPastTheEnd(Bytes tiff) {
    // Tag 273 holds the strip offsets. For a single strip the value is the offset itself, so
    // pointing it 4096 bytes past the end leaves the directory intact but no strip readable.
    test::PutU32leAt(tiff, test::DirectoryValueAt(tiff, 273),
                     static_cast<std::uint32_t>(tiff.size() + 4096));
    return tiff;
}

struct HeaderCase {
    std::string name;
    std::string path;
    Bytes whole;
    // The cut must still describe the picture exactly as the whole file does.
    Bytes cut;  // the header intact, the pixel data (or all but its first bytes) gone
};

std::vector<HeaderCase> HeaderCases() {
    const RasterImage rgb = test::GradientImage(7, 5);
    const Bytes bmp = EncodeWith(kBmpCodec, rgb), gif = EncodeWith(kGifCodec, rgb);
    const Bytes jpeg = EncodeWith(kJpegCodec, rgb), pcx = EncodeWith(kPcxCodec, rgb);
    const Bytes png = EncodeWith(kPngCodec, rgb), tga = EncodeWith(kTgaCodec, WithAlpha(rgb), 4);
    const Bytes ppm = EncodeWith(kPnmCodec, rgb), dcx = EncodeWith(kDcxCodec, rgb);
    const Bytes wbmp = EncodeWith(kWbmpCodec, test::CheckerBits(9, 3, 1), 1, 1);
    const Bytes psd = EncodeWith(kPsdCodec, WithAlpha(rgb), 4), tiff = EncodeWith(kTiffCodec, rgb);
    // The icon cut keeps the file up to the first directory entry's image offset, read at 6 + 12,
    // plus the 40-byte bitmap header and one byte.
    const Bytes ico = IconOf(1, 2), cur = IconOf(2, 1);
    // The WMF cut keeps the 22-byte placeable header and the 18-byte standard header. The EMF cut
    // keeps only the header record, whose size is stored at offset 4.
    const Bytes wmf = Metafile(), emf = EnhancedMetafile();
    // The scan header's big-endian length, which counts its own two bytes, follows the marker. So
    // jpegScan + 2 + length is the first coded byte, and the cut keeps only that one.
    const std::size_t jpegScan = Find(jpeg, "\xFF\xDA");
    // PCX keeps its 128-byte header and BMP keeps up to its pixel offset at byte 10, each plus one
    // byte. PNG keeps "IDAT" plus one byte, TGA its 18-byte header, WBMP four bytes, and DCX the
    // first page's offset plus 128, each plus one. PPM and PSD drop all but one of their last 7 ×
    // 5 × 3 and 7 × 5 × 4 bytes.
    std::vector<HeaderCase> cases = {
        {"tiff", "a.tif", tiff, StripsPastTheEnd(tiff)},
        {"gif", "a.gif", gif, GifHeader(gif)},
        {"jpeg", "a.jpg", jpeg,
         Keep(jpeg, jpegScan + 2 + (jpeg[jpegScan + 2] << 8 | jpeg[jpegScan + 3]) + 1)},
        {"pcx", "a.pcx", pcx, Keep(pcx, 128 + 1)},
        {"bmp", "a.bmp", bmp, Keep(bmp, U32le(bmp, 10) + 1)},
        {"icon", "a.ico", ico, Keep(ico, U32le(ico, 6 + 12) + 40 + 1)},
        {"cursor", "a.cur", cur, Keep(cur, U32le(cur, 6 + 12) + 40 + 1)},
        {"png", "a.png", png, Keep(png, Find(png, "IDAT") + 4 + 1)},
        {"metafile", "a.wmf", wmf, Keep(wmf, 22 + 18)},
        {"enhanced metafile", "a.emf", emf, Keep(emf, U32le(emf, 4))},
        {"targa", "a.tga", tga, Keep(tga, 18 + 1)},
        {"pixmap", "a.ppm", ppm, Keep(ppm, ppm.size() - 7 * 5 * 3 + 1)},
        {"wireless bitmap", "a.wbmp", wbmp, Keep(wbmp, 4 + 1)},
        {"dcx", "a.dcx", dcx, Keep(dcx, U32le(dcx, 4) + 128 + 1)},
        {"photoshop", "a.psd", psd, Keep(psd, psd.size() - 7 * 5 * 4 + 1)},
    };
#ifdef GW_HAVE_OPENJPEG
    const Bytes jp2 = EncodeWith(kJp2Codec, rgb), j2k = EncodeWith(kJ2kCodec, rgb);
    // Both cuts end just after the first FF 90 tile-part marker, before any tile data.
    cases.push_back({"jpeg 2000", "a.jp2", jp2, Keep(jp2, Find(jp2, "\xFF\x90") + 2)});
    cases.push_back({"jpeg 2000 code stream", "a.j2k", j2k, Keep(j2k, Find(j2k, "\xFF\x90") + 2)});
#endif
#ifdef GW_HAVE_DCMTK
    const Bytes dicom = Dicom(3, "RGB");
    // Drops all but one of the last 6 × 4 × 3 = 72 bytes.
    cases.push_back({"dicom", "a.dcm", dicom, Keep(dicom, dicom.size() - 6 * 4 * 3 + 1)});
#endif
#ifdef GW_HAVE_LIBRAW
    const Bytes dng = test::LinearDng(40, 24);
    cases.push_back({"camera raw", "a.nef", dng, StripsPastTheEnd(dng)});
#endif
#ifdef GW_HAVE_JXRLIB
    // A 40 × 24 picture. The cut keeps 32 bytes past the offset stored at the position
    // DirectoryValueAt reports for tag 0xBCC0.
    const Bytes wdp = EncodeWith(kHdPhotoCodec, test::GradientImage(40, 24));
    cases.push_back({"hd photo", "a.wdp", wdp,
                     Keep(wdp, U32le(wdp, test::DirectoryValueAt(wdp, 0xBCC0)) + 32)});
#endif
    return cases;
}

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderOnly : public ::testing::TestWithParam<HeaderCase> {};

// Cut off after its header (a metafile: after its headers, its records gone), a file is
// described as the whole file is.
TEST_P(HeaderOnly, PixelDataIsNotNeeded) {
    const HeaderCase& c = GetParam();
    // Both the whole and the cut file must be read successfully before their fields are compared
    // one by one.
    auto whole = ReadImageInfo(c.whole, c.path);
    auto cut = ReadImageInfo(c.cut, c.path);
    ASSERT_TRUE(whole) << ImageErrorText(whole.error());
    ASSERT_TRUE(cut) << ImageErrorText(cut.error());
    EXPECT_EQ(cut->Type, whole->Type);
    EXPECT_EQ(cut->Width, whole->Width);
    EXPECT_EQ(cut->Height, whole->Height);
    EXPECT_EQ(cut->BitsPerChannel, whole->BitsPerChannel);
    EXPECT_EQ(cut->ChannelCount, whole->ChannelCount);
    EXPECT_EQ(cut->HasAlpha, whole->HasAlpha);
    EXPECT_EQ(cut->ImageCount, whole->ImageCount);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, HeaderOnly, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// Where only the pixels tell whether a picture has alpha, the header's answer is what it
// declares: the read drops an alpha plane that is opaque everywhere, and takes alpha from the
// fourth byte of plain 32-bit bitmap pixels when it varies.
TEST(ReadImageInfo, AlphaIsWhatTheHeaderDeclares) {
    // Alpha 255 everywhere, so the plane is present in the header but carries no transparency.
    RasterImage opaque = test::GradientImage(7, 5);
    opaque.AddAlpha(255);
    struct Case {
        const char* name;
        std::string path;
        Bytes bytes;
        // declared is the HasAlpha that ReadImageInfo must report, and read is the HasAlpha of the
        // decoded image.
        bool declared, read;
    } cases[] = {
        {"targa with opaque alpha", "a.tga", EncodeWith(kTgaCodec, opaque, 4), true, false},
        {"photoshop with opaque alpha", "a.psd", EncodeWith(kPsdCodec, opaque, 4), true, false},
        {"bmp with alpha in plain pixels", "a.bmp", Bmp32(0x80102030, 0xFF405060, false), false,
         true},
        {"metafile drawn all over", "a.wmf", Metafile(), true, false},
        {"icon without transparent pixels", "a.ico",
         EncodeWith(kIcoCodec, test::GradientImage(16, 16)), true, false},
    };
    // In the plain BMP the left pixel's fourth byte is 0x80 and the right's 0xFF. The header
    // declares no alpha, yet the read finds it varying. The full-size metafile and the gradient
    // icon leave nothing transparent, although their headers declare alpha.
    for (const Case& c : cases) {
        auto info = ReadImageInfo(c.bytes, c.path);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->HasAlpha, c.declared) << c.name;
        ImageHolder holder;
        ASSERT_EQ(FindFormatByType(info->Type)->Codec->Read(holder, c.bytes, {}), ImageError::None)
            << c.name;
        EXPECT_EQ(holder.Image.HasAlpha(), c.read) << c.name;
    }
}

// ReadImageInfo never falls back to decoding a picture: every reader has a header reader.
TEST(ReadImageInfo, EveryReadableFormatHasAHeaderReader) {
    // Only rows that can read and have both a codec and a Read function need an Info function.
    for (const TIEFileFormatInfo& row : ImageFormatRegistry())
        if (row.CanRead && row.Codec && row.Codec->Read) {
            EXPECT_NE(row.Codec->Info, nullptr) << row.Name;
        }
}

TEST(ReadImageInfo, ChoosesTheFormatAsThePictureLoaderDoes) {
    // Content first: a PNG named ".bmp" is a PNG.
    auto png = ReadImageInfo(EncodeWith(kPngCodec, test::GradientImage(3, 2)), "x.bmp");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Type, kTypePng);
    // Nothing recognised: the extension decides.
    auto wbmp = ReadImageInfo(EncodeWith(kWbmpCodec, test::CheckerBits(5, 4, 1), 1, 1), "x.wbmp");
    ASSERT_TRUE(wbmp);
    EXPECT_EQ(wbmp->Type, kTypeWbmp);
    // Checks that the width came from the WBMP reader and not just the type.
    EXPECT_EQ(wbmp->Width, 5);
}

TEST(ReadImageInfo, FailsWithTheReason) {
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    // The same unrecognised content gives NotRecognised with a .txt path and NoReader with a .pdf
    // path.
    EXPECT_EQ(ReadImageInfo(text, "x.txt").error(), ImageError::NotRecognised);
    EXPECT_EQ(ReadImageInfo(text, "x.pdf").error(), ImageError::NoReader);
    auto png = EncodeWith(kPngCodec, test::GradientImage(3, 2));
    // Twenty bytes hold the PNG signature and only the first twelve bytes of the following chunk,
    // so the test requires only that the read fails, not any particular reason.
    png.resize(20);
    EXPECT_FALSE(ReadImageInfo(png, "x.png"));
}

}  // namespace
}  // namespace gw
