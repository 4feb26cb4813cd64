/*
 * Checks the image-format registry, content detection, and the load and save entry points built on
 * them. The registry's rows are pinned in order with their read and write flags and extensions.
 * Detection is checked per format, for streams that more than one test would claim, and for the
 * order its tests run in. Loading is checked two ways: LoadImageFile picks the reader from the
 * extension alone, while LoadPictureFromFile and LoadPictureFromStream go by content first. The
 * GW_HAVE_* build flags change which types the optional formats are expected to give, and each
 * test removes the temporary files it writes under a process-unique name.
 */
#include "base/paths.h"
#include "imagefile/formats/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"

namespace gw {
namespace {

// Defaults to three 8-bit channels, so most callers only pass the codec and image.
std::vector<std::uint8_t> Encode(const FormatCodec& codec, RasterImage image, int channels = 3,
                                 int bits = 8) {
    return test::EncodeWith(codec, std::move(image), channels, bits);
}

// A one-image icon stream as the shell extraction hands it over: planes and bit count 0, the
// depth in the colour-count byte, a 2 × 2 32-bit bitmap with its mask.
std::vector<std::uint8_t> OneImageIcon() {
    test::Bytes b;
    // Icon header: reserved 0, resource type 1 (icon), one image.
    b.u16le(0).u16le(1).u16le(1);
    // Directory entry: 2 × 2 pixels, then the declared byte size 64 = 40 (info header) + 16 (four
    // 4-byte pixels) + 8 (two mask rows of 4 bytes each), at offset 22 = 6-byte header + 16-byte
    // entry.
    b.u8s({2, 2, 32, 0}).u16le(0).u16le(0).u32le(40 + 16 + 8).u32le(22);
    // Info header of 40 bytes, width 2 and height 4, since an icon bitmap's height counts the
    // colour rows and the mask rows together; one plane and 32 bits, all remaining fields zero.
    b.u32le(40)
        .u32le(2)
        .u32le(4)
        .u16le(1)
        .u16le(32)
        .u32le(0)
        .u32le(0)
        .u32le(0)
        .u32le(0)
        .u32le(0)
        .u32le(0);
    // Rows are stored bottom-up, each pixel as blue, green, red, alpha.
    b.u8s({255, 0, 0, 255, 0, 255, 0, 128});  // bottom row: blue, half-transparent green
    b.u8s({0, 0, 255, 255, 9, 9, 9, 0});      // top row: red, clear
    // Two all-zero mask rows, each padded to 4 bytes, so the mask hides nothing and alpha alone
    // decides transparency.
    b.fill(8, 0);
    return b.v;
}

// Formats of the optional libraries: built in when CMake found them.
#ifdef GW_HAVE_DCMTK
constexpr bool kHaveDcmtk = true;
#else
// Kept as constants rather than preprocessor branches so expectations can mix them into ordinary
// expressions.
constexpr bool kHaveDcmtk = false;
#endif
#ifdef GW_HAVE_OPENJPEG
constexpr bool kHaveOpenJpeg = true;
#else
constexpr bool kHaveOpenJpeg = false;
#endif
#ifdef GW_HAVE_LIBRAW
constexpr bool kHaveLibRaw = true;
#else
constexpr bool kHaveLibRaw = false;
#endif
#ifdef GW_HAVE_JXRLIB
constexpr bool kHaveJxrlib = true;
#else
constexpr bool kHaveJxrlib = false;
#endif

// The type content detection gives for a format of an optional library.
constexpr int IfBuiltIn(bool built, int type) {
    // For example IfBuiltIn(false, 28) gives kTypeUnknown: in a build without DCMTK a DICOM stream
    // is expected to go unrecognised.
    return built ? type : kTypeUnknown;
}

std::string TempFile(const std::string& name) {
    // The process id keeps test binaries running at once from overwriting each other's files in
    // the shared temporary folder.
    return ::testing::TempDir() + "gw_formats_" + std::to_string(::getpid()) + "_" + name;
}

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteWholeFile(path, bytes.data(), bytes.size());
}

bool Exists(const std::string& path) {
    struct stat st {};
    // Goes to stat directly rather than to a library helper, so a check that a failed save created
    // no file does not depend on the code under test.
    return ::stat(path.c_str(), &st) == 0;
}

// ---- registry ----

TEST(ImageFormatRegistry, RowsInOrderWithTheirFlags) {
    struct Row {
        int type;
        const char* name;
        const char* extensions;
        bool read, write;
    };
    // Listed in registry order, not by type number: Raw Bitmap (21) sits between 5 and 6, and HD
    // Photo comes last.
    const Row expected[] = {
        {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true},
        {2, "CompuServe Bitmap", "GIF", true, true},
        {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true},
        {4, "PaintBrush", "PCX", true, true},
        {5, "Windows Bitmap", "BMP;DIB;RLE", true, true},
        {21, "Raw Bitmap", "", true, true},
        {6, "Windows Icon", "ICO", true, true},
        {7, "Windows Cursor", "CUR", true, false},
        {8, "Portable Network Graphics", "PNG", true, true},
        {28, "DICOM Bitmap", "DCM;DIC;DICOM;V2", true, false},
        {9, "Windows Metafile", "WMF", true, false},
        {10, "Enhanced Windows Metafile", "EMF", true, false},
        {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true},
        {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true},
        {16, "Wireless Bitmap", "WBMP", true, true},
        {13, "JPEG2000", "JP2", true, true},
        {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
        {17, "PostScript Level 2", "PS;EPS", false, true},
        {18, "Adobe PDF", "PDF", false, true},
        {19, "Multipage PCX", "DCX", true, true},
        {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", true, false},
        {24, "Photoshop PSD", "PSD", true, true},
        {25, "Vectorial objects", "IEV", true, true},
        {26, "Layers", "LYR", true, true},
        {27, "Layers and objects", "ALL", true, true},
        {29, "Microsoft HD Photo", "WDP;HDP", true, true},  // with jxrlib only
    };
    const auto& rows = ImageFormatRegistry();
    // HD Photo is the last row, so when it is missing the first rows.size() entries of expected
    // still line up index by index.
    ASSERT_EQ(rows.size(), std::size(expected) - (kHaveJxrlib ? 0 : 1));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Type, expected[i].type) << i;
        EXPECT_EQ(rows[i].Name, expected[i].name) << i;
        EXPECT_EQ(rows[i].Extensions, expected[i].extensions) << i;
        EXPECT_EQ(rows[i].CanRead, expected[i].read) << i;
        EXPECT_EQ(rows[i].CanWrite, expected[i].write) << i;
    }
}

TEST(ImageFormatRegistry, HdPhotoRowOnlyWithACodec) {
    EXPECT_EQ(FindFormatByType(kTypeHdPhoto) != nullptr, kHaveJxrlib);
    // With a null codec pointer the HD Photo row is left out (25 rows); any non-null pointer, even
    // to a default-constructed FormatCodec with nothing set, appends it as the 26th, readable and
    // writable.
    EXPECT_EQ(BuildImageFormatRegistry(nullptr).size(), 25u);
    const FormatCodec hdPhoto{};
    auto rows = BuildImageFormatRegistry(&hdPhoto);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows.back().Type, 29);
    EXPECT_EQ(rows.back().Name, "Microsoft HD Photo");
    EXPECT_EQ(rows.back().Extensions, "WDP;HDP");
    EXPECT_TRUE(rows.back().CanRead && rows.back().CanWrite);
}

// The extension comes only from after the last dot of the last path component: "dir.png/file.gif"
// is GIF, while "dir.png/noext" and "trailing." have none. A name that is only ".png" still counts
// as PNG, and case does not matter.
TEST(ImageFormatRegistry, ExtensionLookup) {
    struct Case {
        const char* path;
        int type;
    } cases[] = {
        {"a.TIF", 1},      {"/x/y.Jpeg", 3},     {"dir.png/file.gif", 2},
        {"photo.nef", 20}, {"/x/.png", 8},       {"a.b.pcx", 4},
        {"noext", 0},      {"dir.png/noext", 0}, {"trailing.", 0},
        {"a.avi", 0},      {"a\\b:c.ico", 6},    {"x.pix", 11},
        {"scan.v2", 28},
    };
    for (const Case& c : cases) {
        const TIEFileFormatInfo* row = FindFormatByExtension(c.path);
        EXPECT_EQ(row ? row->Type : 0, c.type) << c.path;
    }
    // The result is lower-cased and has no dot; it is empty when only a folder name has a dot.
    EXPECT_EQ(FileExtension("/a/B.JpEg"), "jpeg");
    EXPECT_EQ(FileExtension("/a.b/c"), "");
}

// Follows CanRead, not CanWrite: read-only formats (cursor, metafiles, camera raw, DICOM) are
// known, write-only PostScript and PDF are not. The file need not exist.
TEST(IsKnownImageFile, FollowsTheReaderFlag) {
    for (const char* known : {"a.CUR", "b.Jpeg", "c.wmf", "d.emf", "e.crw", "f.ico", "g.dcm",
                              "h.psd", "/missing/folder/i.png"})
        EXPECT_TRUE(IsKnownImageFile(known)) << known;
    for (const char* unknown : {"a.pdf", "b.ps", "c.eps", "d.avi", "noextension", "e.txt", "f."})
        EXPECT_FALSE(IsKnownImageFile(unknown)) << unknown;
}

// Defaults a writer gets when the caller sets nothing: 300 dpi, JPEG quality 80 with 2 × 2 chroma
// subsampling, PNG compression 5, uncompressed RGB TIFF.
TEST(FileParams, WriterSettingsStartValues) {
    const FileParams p;
    EXPECT_EQ(p.ChannelCount, 3);
    EXPECT_EQ(p.BitsPerChannel, 8);
    EXPECT_EQ(p.HorizontalDpi, 300);
    EXPECT_EQ(p.VerticalDpi, 300);
    EXPECT_EQ(p.TIFF_ImageIndex, 0);
    EXPECT_EQ(p.JPEG_Quality, 80);
    EXPECT_EQ(p.JPEG_ColorSpace, FileParams::JpegColorSpace::YCbCr);
    EXPECT_EQ(p.JPEG_ChromaH, 2);
    EXPECT_EQ(p.JPEG_ChromaV, 2);
    EXPECT_EQ(p.JPEG_DCTMethod, FileParams::JpegDct::Integer);
    EXPECT_FALSE(p.JPEG_OptimalHuffman);
    EXPECT_EQ(p.JPEG_Smooth, 0);
    EXPECT_FALSE(p.JPEG_Progressive);
    EXPECT_FALSE(p.PNG_Interlaced);
    EXPECT_EQ(p.PNG_Filter, 0);
    EXPECT_EQ(p.PNG_Compression, 5);
    EXPECT_EQ(p.PNG_Background, (Rgb{0, 0, 0}));
    EXPECT_EQ(p.TIFF_Compression, FileParams::TiffCompression::None);
    EXPECT_EQ(p.TIFF_Photometric, FileParams::TiffPhotometric::RGB);
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_FALSE(p.GIF_Interlaced);
    EXPECT_EQ(p.GIF_Disposal, 2);
    EXPECT_EQ(p.GIF_Delay, 0);
}

// ---- detection ----

std::vector<std::uint8_t> DicomStart() {
    // "DICM" at offset 128 after 128 zero bytes, followed by 16 zero bytes of padding.
    return test::Bytes().fill(128, 0).str("DICM").fill(16, 0).v;
}
std::vector<std::uint8_t> Jp2Signature() {
    return test::Bytes().u8s({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}).v;
}
std::vector<std::uint8_t> J2kStart() {
    return test::Bytes().u8s({0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F}).v;
}
std::vector<std::uint8_t> CrwStart() {
    return test::Bytes().str("II").u32le(26).str("HEAPCCDR").fill(8, 0).v;
}

TEST(DetectImageFormat, EveryFormatFromItsContent) {
    test::Bytes cursor;
    cursor.v = OneImageIcon();
    // Changing the header's resource type from 1 to 2 turns the icon stream into a cursor stream
    // with the same directory and bitmap.
    cursor.v[2] = 2;
    test::Bytes emf;
    // Record type 1 with size 108, and " EMF" at offset 40 (4 + 4 + 32 bytes before it).
    emf.u32le(1).u32le(108).fill(32, 0).str(" EMF").fill(64, 0);
    test::Bytes wmf;
    // Metafile header: type 1, header size 9 words, version 0x300.
    wmf.u16le(1).u16le(9).u16le(0x300).fill(12, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int type;
    } cases[] = {
        {"JFIF text", test::Bytes().str("JFIF").fill(8, 0).v, 3},
        {"GIF", Encode(kGifCodec, test::GradientImage(4, 4)), 2},
        {"PCX text", test::Bytes().str("PCX2").fill(8, 0).v, 4},
        {"PCX", Encode(kPcxCodec, test::GradientImage(4, 4)), 4},
        {"PCX version 6 is not PCX", test::Bytes().u8s({10, 6}).fill(10, 0).v, 0},
        {"BMP", Encode(kBmpCodec, test::GradientImage(4, 4)), 5},
        {"TIFF text", test::Bytes().str("TIFF").fill(8, 0).v, 1},
        {"TIFF", Encode(kTiffCodec, test::GradientImage(4, 4)), 1},
        {"big-endian TIFF", test::Bytes().u8s({'M', 'M', 0, 42, 0, 0, 0, 8}).v, 1},
        {"PNG", Encode(kPngCodec, test::GradientImage(4, 4)), 8},
        {"PNG signature alone", test::Bytes().u8s({137, 80, 78, 71, 13, 10, 26, 10}).v, 0},
        {"DICOM", DicomStart(), IfBuiltIn(kHaveDcmtk, 28)},
        {"icon", OneImageIcon(), 6},
        {"cursor", cursor.v, 7},
        {"Targa", Encode(kTgaCodec, test::GradientImage(4, 4)), 11},
        {"portable pixmap", test::Bytes().str("P6\n1 1\n255\n").u8s({1, 2, 3}).v, 12},
        {"JPEG 2000 file", Jp2Signature(), IfBuiltIn(kHaveOpenJpeg, 13)},
        {"JPEG 2000 code stream", J2kStart(), IfBuiltIn(kHaveOpenJpeg, 14)},
        {"video", test::Bytes().str("RIFF").u32le(100).str("AVI LIST").v, 15},
        {"DCX", Encode(kDcxCodec, test::GradientImage(4, 4)), 19},
        {"placeable metafile", test::Bytes().u8s({0xD7, 0xCD, 0xC6, 0x9A}).fill(18, 0).v, 9},
        {"metafile", wmf.v, 9},
        {"enhanced metafile", emf.v, 10},
        {"JPEG", Encode(kJpegCodec, test::GradientImage(4, 4)), 3},
        {"Canon CRW", CrwStart(), IfBuiltIn(kHaveLibRaw, 20)},
        {"Fuji RAF", test::Bytes().str("FUJIFILMCCD-RAW ").v, IfBuiltIn(kHaveLibRaw, 20)},
        {"empty", {}, 0},
        {"text", test::Bytes().str("hello, world").v, 0},
    };
    // Each case is detected from the bytes alone; the name only labels a failing expectation.
    for (const Case& c : cases) EXPECT_EQ(DetectImageFormat(c.bytes), c.type) << c.name;
    // PSD is checked only when its codec has a probe; without one, detection has nothing to
    // recognise it by.
    if (kPsdCodec.Probe) {
        auto psd = Encode(kPsdCodec, test::GradientImage(4, 4));
        EXPECT_EQ(DetectImageFormat(psd), 24);
    }
}

// Content that more than one test claims: the earlier test in the fixed order decides.
#if defined(GW_HAVE_DCMTK) && defined(GW_HAVE_LIBRAW) && defined(GW_HAVE_OPENJPEG)
#define GW_ALL_PROBES 1
#endif

TEST(DetectImageFormat, AmbiguousContentGoesToTheEarlierTest) {
#ifndef GW_HAVE_DCMTK
    // GTEST_SKIP returns from the test body, so no case below runs without DCMTK.
    GTEST_SKIP() << "DICOM content is recognised only with DCMTK";
#endif
    // Any stream with "DICM" at offset 128 passes the DICOM test.
    const auto withDicm = [](std::vector<std::uint8_t> head) {
        // Pads or cuts the head to exactly 128 bytes so "DICM" always lands at offset 128; the
        // 86-byte icon, for example, gets 42 zero bytes.
        head.resize(128, 0);
        test::Bytes b;
        b.raw(head).str("DICM").fill(16, 0);
        return b.v;
    };
    // The signature tests (types 1 to 5) and the PNG probe beat DICOM; the icon, video,
    // JPEG-marker and camera-raw probes run after it, so DICOM wins those.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int type;
    } cases[] = {
        {"JFIF text before DICOM", withDicm(test::Bytes().str("JFIF").v), kTypeJpeg},
        {"GIF text before DICOM", withDicm(test::Bytes().str("GIF").v), kTypeGif},
        {"PCX text before DICOM", withDicm(test::Bytes().str("PCX").v), kTypePcx},
        {"BM before DICOM", withDicm(test::Bytes().str("BM").v), kTypeBmp},
        {"PCX byte before DICOM", withDicm(test::Bytes().u8s({10, 5}).v), kTypePcx},
        {"TIFF text before DICOM", withDicm(test::Bytes().str("TIFF").v), kTypeTiff},
        {"TIFF byte order before DICOM", withDicm(test::Bytes().u8s({'I', 'I', 42, 0}).v),
         kTypeTiff},
        {"PNG before DICOM", withDicm(Encode(kPngCodec, test::GradientImage(2, 2))), kTypePng},
        {"DICOM before icon", withDicm(OneImageIcon()), kTypeDicom},
        {"DICOM before video", withDicm(test::Bytes().str("RIFF").u32le(100).str("AVI ").v),
         kTypeDicom},
        {"DICOM before JPEG marker", withDicm(test::Bytes().u8s({0xFF, 0xD8, 0xFF}).v), kTypeDicom},
        {"DICOM before camera raw", withDicm(test::Bytes().str("FUJIFILMCCD-RAW ").v), kTypeDicom},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectImageFormat(c.bytes), c.type) << c.name;
}

// The order of the content tests, as the table states it.
TEST(DetectImageFormat, TestsRunInTheTablesOrder) {
#ifndef GW_ALL_PROBES
    // The expected order below lists the probes of all three optional libraries, so it only holds
    // when they are all built in.
    GTEST_SKIP() << "the order pinned here has every optional library's probe";
#endif
    std::vector<int> order;
    std::vector<const TIEFileFormatInfo*> probed;
    const FormatCodec hdPhoto{};
    // Passing an HD Photo codec puts type 29 in the table, so its probe takes part in the order.
    const auto table = BuildFormatTable(&hdPhoto);
    for (const TIEFileFormatInfo& row : table)
        if (row.Step != kNeverDetected && row.Probe) probed.push_back(&row);
    std::stable_sort(probed.begin(), probed.end(),
                     [](const auto* a, const auto* b) { return a->Step < b->Step; });
    for (const TIEFileFormatInfo* row : probed) order.push_back(row->Type);
    EXPECT_EQ(order,
              (std::vector<int>{29, 1, 8, 28, 6, 7, 11, 12, 13, 14, 15, 19, 9, 10, 24, 3, 20}));
    std::vector<int> signatures;
    for (const TIEFileFormatInfo& row : table)
        if (row.Signature) signatures.push_back(row.Type);
    // Signature matching is a separate list, covering only TIFF, GIF, JPEG, PCX and BMP.
    EXPECT_EQ(signatures, (std::vector<int>{1, 2, 3, 4, 5}));
}

// A format whose library the build left out keeps its row, without a codec: its files are not
// recognised from content, and loading one fails as for a format without a reader.
struct OptionalFormatCase {
    const char* name;
    int type;
    bool built;
    const char* file;
    // A plain function pointer, so each instance names its builder and the bytes are made fresh
    // when the test runs.
    std::vector<std::uint8_t> (*bytes)();
};

class OptionalFormat : public ::testing::TestWithParam<OptionalFormatCase> {};

TEST_P(OptionalFormat, RowStaysAndReadsOnlyWithItsLibrary) {
    const OptionalFormatCase& c = GetParam();
    const TIEFileFormatInfo* row = FindFormatByType(c.type);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->CanRead);
    // The row stays readable either way; only its codec pointer depends on the build.
    EXPECT_EQ(row->Codec != nullptr, c.built);
    EXPECT_TRUE(IsKnownImageFile(c.file));
    const std::string path = TempFile(c.file);
    Save(path, c.bytes());
    ImageHolder holder;
    // Both loaders must fail on a bare header, but only a missing library gives NoReader; with the
    // library the decoder reports some other error.
    const ImageStatus status = LoadPictureFromFile(holder, path);
    // With the library, a bare header is a damaged file; without it there is no reader.
    EXPECT_NE(status.Code, ImageError::None);
    EXPECT_EQ(status.Code == ImageError::NoReader, !c.built) << static_cast<int>(status.Code);
    EXPECT_EQ(LoadImageFile(holder, path).Code == ImageError::NoReader, !c.built);
    std::remove(path.c_str());
}

// The name generator makes each case's name field the instantiated test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Libraries, OptionalFormat,
    ::testing::Values(
        OptionalFormatCase{"DicomThroughDcmtk", kTypeDicom, kHaveDcmtk, "scan.dcm", DicomStart},
        OptionalFormatCase{"Jpeg2000ThroughOpenJpeg", kTypeJp2, kHaveOpenJpeg, "photo.jp2",
                           Jp2Signature},
        OptionalFormatCase{"CodeStreamThroughOpenJpeg", kTypeJ2k, kHaveOpenJpeg, "photo.j2k",
                           J2kStart},
        OptionalFormatCase{"CameraRawThroughLibRaw", kTypeRaw, kHaveLibRaw, "shot.crw", CrwStart}),
    [](const ::testing::TestParamInfo<OptionalFormatCase>& info) { return info.param.name; });

TEST(DetectImageFormat, OneImageIconIsNeverTargaOrJpeg) {
    const auto ico = OneImageIcon();
    // Asserting the Targa probe exists keeps the check meaningful: the icon must be rejected by
    // that probe, not just skipped.
    ASSERT_TRUE(kTgaCodec.Probe);
    EXPECT_EQ(DetectImageFormat(ico), kTypeIco);
    // 22 bytes are too few for an icon; nothing else claims the stream either.
    EXPECT_NE(DetectImageFormat(std::span(ico).first(22)), kTypeIco);
}

TEST(DetectImageFormat, LooksFromTheStreamPositionAndLeavesItThere) {
    test::Bytes b;
    b.str("junk");
    b.raw(OneImageIcon());
    ByteReader stream(b.v);
    // At position 0 the stream starts with "junk", so nothing matches.
    EXPECT_EQ(DetectImageFormat(stream), 0);
    stream.seek(4);
    EXPECT_EQ(DetectImageFormat(stream), kTypeIco);
    // Detection restores the position it started from and leaves the stream in a good state, so a
    // reader can follow at the same place.
    EXPECT_EQ(stream.pos(), 4u);
    EXPECT_TRUE(stream.ok());
}

// ---- loading by extension ----

TEST(LoadImageFile, ReadsWithTheReaderTheExtensionNames) {
    const std::string path = TempFile("load.png");
    Save(path, Encode(kPngCodec, test::GradientImage(5, 4)));
    ImageHolder holder;

    // Wrapping the result in ImageStatus and testing ok() reduces every error code to one failure
    // flag.
    bool holderFailed = !ImageStatus(LoadImageFile(holder, path)).ok();
    EXPECT_FALSE(holderFailed);
    EXPECT_EQ(holder.Image.Width(), 5);
    EXPECT_EQ(holder.Params.FileType, kTypePng);
    // The loader records both the format it used and the path it was given.
    EXPECT_EQ(holder.Params.FileName, path);
    std::remove(path.c_str());
}

TEST(LoadImageFile, ContentPlaysNoPartInTheChoice) {
    const std::string asBmp = TempFile("png.bmp"), asPng = TempFile("jpeg.png");
    // PNG bytes named .bmp and JPEG bytes named .png: each goes to the wrong reader, and no
    // fallback to content happens.
    Save(asBmp, Encode(kPngCodec, test::GradientImage(5, 4)));
    Save(asPng, Encode(kJpegCodec, test::GradientImage(5, 4)));
    for (const std::string& path : {asBmp, asPng}) {
        ImageHolder holder;
        bool holderFailed = !ImageStatus(LoadImageFile(holder, path)).ok();
        EXPECT_TRUE(holderFailed) << path;
        std::remove(path.c_str());
    }
}

TEST(LoadImageFile, NoReaderFailsAndKeepsTheImage) {
    for (const char* name : {"file.pdf", "file.txt", "noextension"}) {
        ImageHolder holder;
        holder.Image = test::GradientImage(3, 3);
        holder.Params.HorizontalDpi = 72;
        // None of them exists: no reader, so no open.
        EXPECT_EQ(LoadImageFile(holder, TempFile(name)).Code, ImageError::NoReader) << name;
        // A failure leaves the holder's image and parameters as they were.
        EXPECT_EQ(holder.Image.Width(), 3) << name;
        EXPECT_EQ(holder.Params.HorizontalDpi, 72) << name;
    }
}

TEST(LoadImageFile, MissingFileIsCannotOpen) {
    const std::string path = TempFile("missing.png");
    ImageHolder holder;
    const ImageStatus status = LoadImageFile(holder, path);
    EXPECT_EQ(status.Code, ImageError::CannotOpenFile);
    // The message quotes the path and ends with the system's error text.
    EXPECT_EQ(ImageStatusText(status, path),
              "Cannot open file \"" + path + "\". No such file or directory");
}

// ---- saving by extension ----

TEST(SaveImageFile, ExtensionPicksTheWriter) {
    struct Case {
        const char* name;
        int type;
        // Defaults to true, so cases whose writer is always built need only two fields.
        bool built = true;  // false: its library was left out, so there is no writer
    } cases[] = {{"a.png", kTypePng},
                 {"b.JPG", kTypeJpeg},
                 {"c.jpeg", kTypeJpeg},
                 {"d.gif", kTypeGif},
                 {"e.tif", kTypeTiff},
                 {"f.fax", kTypeTiff},
                 {"g.xif", kTypeTiff},
                 {"h.bmp", kTypeBmp},
                 {"i.tga", kTypeTga},
                 {"j.win", kTypeTga},
                 {"k.pcx", kTypePcx},
                 {"l.ppm", kTypePnm},
                 {"m.jp2", kTypeJp2, kHaveOpenJpeg},
                 {"n.J2K", kTypeJ2k, kHaveOpenJpeg},
                 {"o.jpc", kTypeJ2k, kHaveOpenJpeg}};
    for (const Case& c : cases) {
        const std::string path = TempFile(c.name);
        ImageHolder holder;
        holder.Image = test::GradientImage(6, 5);
        // Without its library the save must fail with NoWriter before any file is created.
        if (!c.built) {
            EXPECT_EQ(SaveImageFile(holder, path).Code, ImageError::NoWriter) << c.name;
            EXPECT_FALSE(FileExists(path)) << c.name;
            continue;
        }
        bool holderFailed = !ImageStatus(SaveImageFile(holder, path)).ok();
        ASSERT_FALSE(holderFailed) << c.name;
        auto bytes = ReadWholeFile(path);
        // The written file is checked by content detection, which is independent of the extension.
        EXPECT_EQ(DetectImageFormat(bytes), c.type) << c.name;
        std::remove(path.c_str());
    }
}

// The extension picks the binary kind: pbm gives P4, pgm gives P5, and both ppm and pxm give P6.
TEST(SaveImageFile, PortableExtensionNamesTheKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.pbm", "P4"}, {"b.PGM", "P5"}, {"c.ppm", "P6"}, {"d.pxm", "P6"}};
    for (const auto& [name, magic] : cases) {
        const std::string path = TempFile(name);
        ImageHolder holder;
        holder.Image = test::GradientImage(6, 5);
        bool holderFailed = !ImageStatus(SaveImageFile(holder, path)).ok();
        ASSERT_FALSE(holderFailed) << name;
        auto bytes = ReadWholeFile(path);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), magic) << name;
        std::remove(path.c_str());
    }
}

TEST(SaveImageFile, NoWriterSetsTheFailureFlagAndCreatesNothing) {
    // Read-only formats (cursor, DICOM, camera raw), unknown extensions and no extension all have
    // no writer.
    for (const char* name : {"a.cur", "f.hdp", "g.avi", "h.txt", "noextension", "i.dcm", "j.nef"}) {
        // With jxrlib HD Photo has a writer, so it is skipped here.
        if (kHaveJxrlib && std::string(name) == "f.hdp") continue;  // HD Photo has its writer
        const std::string path = TempFile(name);
        ImageHolder holder;
        holder.Image = test::GradientImage(2, 2);
        bool holderFailed = !ImageStatus(SaveImageFile(holder, path)).ok();
        EXPECT_TRUE(holderFailed) << name;
        EXPECT_FALSE(Exists(path)) << name;
    }
}

TEST(SaveImageFile, EmptyImageSetsTheFailureFlag) {
    const std::string path = TempFile("empty.png");
    ImageHolder holder;
    // A default holder has an empty image; the save fails without creating the file.
    bool holderFailed = !ImageStatus(SaveImageFile(holder, path)).ok();
    EXPECT_TRUE(holderFailed);
    EXPECT_FALSE(Exists(path));
}

TEST(SaveImageFile, UncreatableFileIsCannotCreate) {
    // The parent folder was never made, so creating the file fails with the system's no-such-file
    // error.
    const std::string path = TempFile("no-such-folder") + "/x.png";
    ImageHolder holder;
    holder.Image = test::GradientImage(2, 2);
    const ImageStatus status = SaveImageFile(holder, path);
    EXPECT_EQ(status.Code, ImageError::CannotCreateFile);
    EXPECT_EQ(ImageStatusText(status, path),
              "Cannot create file \"" + path + "\". No such file or directory");
}

TEST(SaveImageFile, AlphaKeptOnlyWhereTheFormatStoresIt) {
    struct Case {
        const char* name;
        bool alphaBack;
        int bmpBits;
    } cases[] = {{"a.png", true, 0},
                 {"b.gif", true, 0},
                 {"c.jpg", false, 0},
                 {"d.tif", false, 0},
                 {"e.bmp", false, 32}};
    for (const Case& c : cases) {
        const std::string path = TempFile(c.name);
        ImageHolder holder;
        holder.Image = test::GradientImage(6, 5);
        test::AddAlphaPattern(holder.Image);
        // Four channels ask the writer to keep alpha where the format can store it.
        holder.Params.ChannelCount = 4;
        bool holderFailed = !ImageStatus(SaveImageFile(holder, path)).ok();
        ASSERT_FALSE(holderFailed) << c.name;
        if (c.bmpBits) {
            auto bytes = ReadWholeFile(path);
            ASSERT_GT(bytes.size(), 54u);
            // Offset 28 is the bit count in the BMP info header; 54 = 14-byte file header +
            // 40-byte info header, where the pixels start.
            EXPECT_EQ(bytes[28], c.bmpBits);
            EXPECT_EQ(bytes[54 + 3], 255);  // alpha byte of the first stored pixel
        }
        ImageHolder back;
        bool backFailed = !ImageStatus(LoadImageFile(back, path)).ok();
        ASSERT_FALSE(backFailed) << c.name;
        // Counts as alpha kept only if the loaded image has alpha that is not all opaque: PNG and
        // GIF keep it, while JPEG, TIFF, and the 32-bit BMP whose first stored alpha byte is 255
        // do not.
        EXPECT_EQ(back.Image.HasAlpha() && !back.Image.AlphaAllOpaque(), c.alphaBack) << c.name;
        std::remove(path.c_str());
    }
}

// ---- catalogue pictures ----

TEST(LoadPictureFromFile, ContentDecidesOverTheName) {
    const std::string path = TempFile("really-jpeg.png");
    Save(path, Encode(kJpegCodec, test::GradientImage(8, 8)));
    ImageHolder holder;
    bool holderFailed = !ImageStatus(LoadPictureFromFile(holder, path)).ok();
    EXPECT_FALSE(holderFailed);
    // The type recorded is the one found in the content (JPEG), not the one the .png name
    // suggests.
    EXPECT_EQ(holder.Params.FileType, kTypeJpeg);
    // Export loads the same file through its extension's reader, which fails.
    ImageHolder exported;
    bool exportedFailed = !ImageStatus(LoadImageFile(exported, path)).ok();
    EXPECT_TRUE(exportedFailed);
    std::remove(path.c_str());
}

TEST(LoadPictureFromFile, UnrecognisedContentFallsBackToTheExtension) {
    // Wireless bitmaps have no content test; their name leads to their reader.
    const auto wbmp = Encode(kWbmpCodec, test::CheckerBits(8, 4, 2));
    // The assertion confirms that WBMP bytes are not recognised, so the load below can only
    // succeed by falling back to the extension.
    ASSERT_EQ(DetectImageFormat(wbmp), kTypeUnknown);
    const std::string path = TempFile("picture.wbmp");
    Save(path, wbmp);
    ImageHolder holder;
    bool holderFailed = !ImageStatus(LoadPictureFromFile(holder, path)).ok();
    EXPECT_FALSE(holderFailed);
    EXPECT_EQ(holder.Params.FileType, kTypeWbmp);
    EXPECT_EQ(holder.Image.Width(), 8);
    std::remove(path.c_str());

    // A missing file with a readable extension reaches the open and fails there.
    EXPECT_EQ(LoadPictureFromFile(holder, TempFile("missing.png")).Code,
              ImageError::CannotOpenFile);
    const std::string folder = TempFile("folder.png");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Opening a folder fails with CannotOpenFile and carries EISDIR as its system error.
    EXPECT_EQ(LoadPictureFromFile(holder, folder), ImageStatus(ImageError::CannotOpenFile, EISDIR));
    ::rmdir(folder.c_str());
    // No reader: nothing to open.
    EXPECT_EQ(LoadPictureFromFile(holder, TempFile("missing.pdf")).Code, ImageError::NoReader);
}

TEST(LoadPictureFromFile, CameraRawNamesWithTiffContentCountAsCameraRaw) {
    const auto tiff = Encode(kTiffCodec, test::GradientImage(4, 4));
    const std::string raw = TempFile("shot.nef"), tif = TempFile("shot.tif");
    Save(raw, tiff);
    Save(tif, tiff);
    ImageHolder holder;
    // TIFF content under a camera-raw name is not read as TIFF, so the load fails; the same bytes
    // named .tif load as TIFF.
    bool holderFailed = !ImageStatus(LoadPictureFromFile(holder, raw)).ok();
    EXPECT_TRUE(holderFailed);  // no camera-raw reader yet
    holderFailed = !ImageStatus(LoadPictureFromFile(holder, tif)).ok();
    EXPECT_FALSE(holderFailed);
    EXPECT_EQ(holder.Params.FileType, kTypeTiff);
    std::remove(raw.c_str());
    std::remove(tif.c_str());
}

TEST(LoadPictureFromFile, FirstImageAtReducedScaleWithTheFileSizeRecorded) {
    const std::string path = TempFile("big.jpg");
    Save(path, Encode(kJpegCodec, test::GradientImage(400, 300)));
    ImageHolder holder;
    holder.Params.TIFF_ImageIndex = 3;
    ReadOptions options;
    options.DisplaySizeHint = 80;
    // With a display-size hint of 80, a 400 × 300 JPEG is read at 100 × 75, a quarter per side,
    // while Params keep the full 400 × 300.
    bool holderFailed = !ImageStatus(LoadPictureFromFile(holder, path, options)).ok();
    ASSERT_FALSE(holderFailed);
    EXPECT_EQ(holder.Image.Width(), 100);
    EXPECT_EQ(holder.Image.Height(), 75);
    EXPECT_EQ(holder.Params.ImageWidth, 400);
    EXPECT_EQ(holder.Params.ImageHeight, 300);
    // The index set to 3 is reset to 0: this loader reads the first image.
    EXPECT_EQ(holder.Params.TIFF_ImageIndex, 0);
    std::remove(path.c_str());
}

TEST(LoadPictureFromStream, ReadsTheDetectedFormat) {
    const auto ico = OneImageIcon();
    ImageHolder holder;
    bool holderFailed = !ImageStatus(LoadPictureFromStream(holder, ByteReader(ico))).ok();
    ASSERT_FALSE(holderFailed);
    EXPECT_EQ(holder.Image.Width(), 2);
    EXPECT_EQ(holder.Image.Height(), 2);
    ASSERT_TRUE(holder.Image.HasAlpha());
    // The top-left pixel is red because icon rows are stored bottom-up; the top-right pixel has
    // alpha 0 and the bottom-right 128, as in OneImageIcon.
    EXPECT_EQ(holder.Image.PixelRgb(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(holder.Image.AlphaRow(0)[1], 0);
    EXPECT_EQ(holder.Image.AlphaRow(1)[1], 128);

    const auto png = Encode(kPngCodec, test::GradientImage(3, 2));
    holderFailed = !ImageStatus(LoadPictureFromStream(holder, ByteReader(png))).ok();
    EXPECT_FALSE(holderFailed);
    EXPECT_EQ(holder.Params.FileType, kTypePng);
    // A stream has no name, so FileName is left empty.
    EXPECT_EQ(holder.Params.FileName, "");

    const auto text = test::Bytes().str("nothing to see").v;
    holderFailed = !ImageStatus(LoadPictureFromStream(holder, ByteReader(text))).ok();
    EXPECT_TRUE(holderFailed);
}

// ---- holder parameters ----

TEST(FileParamsOperations, SelectImageIndexSetsEveryFormat) {
    ImageHolder holder;
    // One call sets the index of every format with several images (icon, cursor, TIFF, GIF, DCX,
    // PSD, raw and generic).
    SelectImageIndex(holder, 4);
    const FileParams& p = holder.Params;
    for (int v : {p.ICO_ImageIndex, p.CUR_ImageIndex, p.TIFF_ImageIndex, p.GIF_ImageIndex,
                  p.DCX_ImageIndex, p.PSD_ImageIndex, p.RAW_ImageIndex, p.Generic_ImageIndex})
        EXPECT_EQ(v, 4);
}

TEST(FileParamsOperations, CopyFileParamsCopiesThePalette) {
    ImageHolder source, target;
    source.Params.Palette = {{1, 2, 3}, {4, 5, 6}};
    source.Params.PaletteCount = 2;
    source.Params.JPEG_Quality = 33;
    source.Params.BitsPerChannel = 4;
    source.Params.ChannelCount = 1;
    // Only parameters are copied, and the palette is copied as its own vector: changing the source
    // afterwards leaves the target's palette alone, and the target's image stays empty.
    CopyFileParams(target, source);
    source.Params.Palette[0] = {9, 9, 9};
    EXPECT_EQ(target.Params.Palette, (std::vector<Rgb>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(target.Params.PaletteCount, 2);
    EXPECT_EQ(target.Params.JPEG_Quality, 33);
    EXPECT_EQ(target.Params.BitsPerChannel, 4);
    EXPECT_TRUE(target.Image.Empty());
}

}  // namespace
}  // namespace gw
