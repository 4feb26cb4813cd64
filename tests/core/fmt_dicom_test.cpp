/*
 * Tests the DICOM reader on files built by BuildDicom from a DicomFixture: grey scaling by range
 * or stored window, MONOCHROME1 inversion, RGB and sub-sampled YBR colour, bare datasets,
 * compressed transfer syntaxes and a JPEG 2000 frame split over fragments. Each test fills a
 * fixture, serialises it and reads the bytes through kDicomCodec.Read, then checks pixels and
 * Params. The malformed-input test patches a good file at tag value offsets found by ValueOffset,
 * and the registry test loads through LoadPictureFromStream to check that the .dcm row routes to
 * this reader.
 */
#include "imagefile/formats/dicom.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef GW_HAVE_OPENJPEG
#include "imagefile/formats/jp2.h"
#endif
#include "imagefile/formats/registry.h"
#include "support/dicom_builder.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"

namespace gw {
namespace {

using test::BuildDicom;
using test::DicomFixture;

std::vector<Uint16> Ramp(std::size_t n, unsigned step, unsigned offset = 0) {
    std::vector<Uint16> v(n);
    // Values wrap modulo 65536 in the Uint16 cast, so callers keep offset + (n - 1) × step below
    // that.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<Uint16>(offset + i * step);
    return v;
}

Rgb Grey(unsigned v) {
    const auto b = static_cast<std::uint8_t>(v);
    return Rgb{b, b, b};
}

// ---- decoding ----

TEST(DicomReader, EightBitGreyIsScaledByItsOwnRange) {
    // The fixture's default size is 6 columns by 4 rows, so 24 samples fill it.
    DicomFixture s;
    s.pixels = Ramp(24, 10, 20);  // 20 .. 250
    const auto bytes = BuildDicom(s);
    EXPECT_EQ(DetectImageFormat(bytes), kTypeDicom);
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, bytes, {}), ImageError::None);
    ASSERT_EQ(holder.Image.Width(), 6);
    ASSERT_EQ(holder.Image.Height(), 4);
    // The smallest sample, 20, maps to black and the largest, 250, to white.
    EXPECT_EQ(holder.Image.PixelRgb(0, 0), Grey(0));
    EXPECT_EQ(holder.Image.PixelRgb(5, 3), Grey(255));
    const Rgb mid = holder.Image.PixelRgb(3, 1);
    // Pixel (3, 1) is sample 1 × 6 + 3 = 9, value 110, so (110 - 20) / 230 × 255 ≈ 99.8, written
    // as 255 × 9 / 23 = 99 with a tolerance of 2.
    EXPECT_NEAR(mid.r, 255 * 9 / 23, 2);
    EXPECT_EQ(holder.Params.ChannelCount, 1);
    EXPECT_EQ(holder.Params.BitsPerChannel, 8);
    // No spacing is set here, and the reader reports 300 dpi for the fixture's defaults.
    EXPECT_EQ(holder.Params.HorizontalDpi, 300);
}

TEST(DicomReader, SixteenBitGreyUsesTheStoredWindow) {
    DicomFixture s;
    s.bits = 16;
    s.rows = 2;
    s.columns = 3;
    s.pixels = {0, 1000, 1500, 2000, 3000, 60000};
    // Centre 2000 and width 2000 give the range 1000 to 3000: sample 2000 lands near 128, and
    // 60000 is clamped to white.
    s.window = "2000\\2000";  // 1000 .. 3000 maps to black .. white
    s.spacing = "0.5\\0.25";  // rows 0.5 mm apart, columns 0.25 mm
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, BuildDicom(s), {}), ImageError::None);
    EXPECT_EQ(holder.Image.PixelRgb(0, 0), Grey(0));
    EXPECT_LE(holder.Image.PixelRgb(1, 0).r, 1);
    EXPECT_NEAR(holder.Image.PixelRgb(0, 1).r, 128, 2);
    EXPECT_EQ(holder.Image.PixelRgb(1, 1), Grey(255));
    EXPECT_EQ(holder.Image.PixelRgb(2, 1), Grey(255));
    // 25.4 mm / 0.5 mm = 50.8 rounds to 51 dpi vertically, and 25.4 / 0.25 = 101.6 rounds to 102
    // horizontally.
    EXPECT_EQ(holder.Params.VerticalDpi, 51);
    EXPECT_EQ(holder.Params.HorizontalDpi, 102);
}

TEST(DicomReader, SixteenBitGreyWithoutWindowUsesMinMax) {
    DicomFixture s;
    s.bits = 16;
    s.rows = 1;
    s.columns = 3;
    s.pixels = {4000, 5000, 6000};
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, BuildDicom(s), {}), ImageError::None);
    EXPECT_EQ(holder.Image.PixelRgb(0, 0), Grey(0));
    // With no window, 4000 to 6000 spans black to white, so 5000 falls midway near 128.
    EXPECT_NEAR(holder.Image.PixelRgb(1, 0).r, 128, 2);
    EXPECT_EQ(holder.Image.PixelRgb(2, 0), Grey(255));
}

TEST(DicomReader, MonochromeOneIsShownInverted) {
    DicomFixture s;
    s.photometric = "MONOCHROME1";
    s.rows = 1;
    s.columns = 2;
    s.pixels = {0, 255};
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, BuildDicom(s), {}), ImageError::None);
    // MONOCHROME1 stores 0 as white, so the sample order is reversed in the output.
    EXPECT_EQ(holder.Image.PixelRgb(0, 0), Grey(255));
    EXPECT_EQ(holder.Image.PixelRgb(1, 0), Grey(0));
}

TEST(DicomReader, RgbKeepsItsColours) {
    DicomFixture s;
    s.samples = 3;
    s.photometric = "RGB";
    s.rows = 2;
    s.columns = 2;
    s.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // Explicit and implicit little-endian encodings of the same samples must give the same pixels.
    for (E_TransferSyntax xfer : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit}) {
        s.xfer = xfer;
        ImageHolder holder;
        ASSERT_EQ(kDicomCodec.Read(holder, BuildDicom(s), {}), ImageError::None);
        EXPECT_EQ(holder.Image.PixelRgb(0, 0), (Rgb{255, 0, 0}));
        EXPECT_EQ(holder.Image.PixelRgb(1, 0), (Rgb{0, 255, 0}));
        EXPECT_EQ(holder.Image.PixelRgb(0, 1), (Rgb{0, 0, 255}));
        EXPECT_EQ(holder.Image.PixelRgb(1, 1), (Rgb{10, 20, 30}));
        EXPECT_EQ(holder.Params.ChannelCount, 3);
    }
}

TEST(DicomReader, BareDatasetWithoutPreambleIsRead) {
    DicomFixture s;
    // Without the file format there is no preamble or meta header, only the dataset.
    s.fileFormat = false;
    s.xfer = EXS_LittleEndianImplicit;
    s.pixels = Ramp(24, 10);
    const auto bytes = BuildDicom(s);
    // Content detection cannot recognise such bytes, but Read still parses the dataset.
    EXPECT_EQ(DetectImageFormat(bytes), kTypeUnknown);  // only the extension names it
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, bytes, {}), ImageError::None);
    EXPECT_EQ(holder.Image.Width(), 6);
    // Ramp(24, 10) runs 0 to 230, so the last pixel is the maximum and scales to 255.
    EXPECT_EQ(holder.Image.PixelRgb(5, 3), Grey(255));
}

// ---- compressed and sub-sampled pixel data ----

TEST(DicomReader, CompressedFramesReadAsTheirUncompressedData) {
    // Samples x × 200 + y × 40 reach at most 3600, within the 12 stored bits; the window 2000\3000
    // spans 500 to 3500.
    DicomFixture grey12;
    grey12.rows = grey12.columns = 16;
    grey12.bits = 16;
    grey12.stored = 12;
    grey12.window = "2000\\3000";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) grey12.pixels.push_back(static_cast<Uint16>(x * 200 + y * 40));
    DicomFixture rgb;
    rgb.rows = rgb.columns = 16;
    rgb.samples = 3;
    rgb.photometric = "RGB";
    // Samples x × 6 + y × 3 + c × 60 reach at most 255, so they fit 8 bits.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.pixels.push_back(static_cast<Uint16>(x * 6 + y * 3 + c * 60));
    DicomFixture grey8;
    grey8.rows = grey8.columns = 16;
    grey8.pixels = Ramp(256, 1);
    struct Case {
        const char* name;
        DicomFixture fixture;
        E_TransferSyntax xfer;
        int tolerance;
    } cases[] = {
        {"RLE colour", rgb, EXS_RLELossless, 0},
        {"JPEG lossless 12-bit", grey12, EXS_JPEGProcess14SV1, 0},
        {"JPEG extended 12-bit", grey12, EXS_JPEGProcess2_4, 3},
        {"JPEG baseline colour", rgb, EXS_JPEGProcess1, 12},
        {"JPEG-LS lossless", grey8, EXS_JPEGLSLossless, 0},
    };
    // Each fixture is read first in its default uncompressed form as the reference, then its xfer
    // is switched, which is why the loop takes a non-const reference. Lossless syntaxes must match
    // exactly; the lossy JPEG cases allow up to 3 and 12 levels per channel.
    for (Case& c : cases) {
        ImageHolder plain, compressed;
        ASSERT_EQ(kDicomCodec.Read(plain, BuildDicom(c.fixture), {}), ImageError::None) << c.name;
        c.fixture.xfer = c.xfer;
        ASSERT_EQ(kDicomCodec.Read(compressed, BuildDicom(c.fixture), {}), ImageError::None)
            << c.name;
        ASSERT_EQ(compressed.Image.Width(), 16) << c.name;
        EXPECT_LE(test::MaxChannelDifference(compressed.Image, plain.Image), c.tolerance)
            << c.name << " " << test::FirstColourDifference(compressed.Image, plain.Image);
    }
}

TEST(DicomReader, YbrFull422IsReadAtTwoSamplesAPixel) {
    DicomFixture s;
    s.rows = 2;
    s.columns = 4;
    s.samples = 3;
    s.photometric = "YBR_FULL_422";
    // Y0 Y1 Cb Cr for each pair of pixels: greys, then a red pair.
    s.pixels = {10, 200, 128, 128, 90, 90, 128, 128, 76, 76, 85, 255, 0, 255, 128, 128};
    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, BuildDicom(s), {}), ImageError::None);
    // DCMTK's conversion may round a channel of a grey one level apart.
    auto nearGrey = [&](int x, int y, int v) {
        const Rgb c = holder.Image.PixelRgb(x, y);
        return std::abs(c.r - v) <= 1 && std::abs(c.g - v) <= 1 && std::abs(c.b - v) <= 1;
    };
    EXPECT_TRUE(nearGrey(0, 0, 10));
    EXPECT_TRUE(nearGrey(1, 0, 200));
    EXPECT_TRUE(nearGrey(3, 0, 90));
    const Rgb red = holder.Image.PixelRgb(0, 1);
    EXPECT_GE(red.r, 250);
    EXPECT_LE(red.g, 4);
    EXPECT_LE(red.b, 4);
    EXPECT_TRUE(nearGrey(3, 1, 255));
}

// Without OpenJPEG such a frame is not decoded.
#ifdef GW_HAVE_OPENJPEG
TEST(DicomReader, Jpeg2000FrameIsTakenOutAndDecoded) {
    // The reference is the code stream decoded directly by the J2K codec, so the DICOM path must
    // reproduce it with no difference at all.
    ImageHolder source;
    source.Image = test::GradientImage(12, 8);
    std::vector<std::uint8_t> codeStream;
    ASSERT_EQ(kJ2kCodec.Write(source, codeStream), ImageError::None);
    ImageHolder direct;
    ASSERT_EQ(kJ2kCodec.Read(direct, codeStream, {}), ImageError::None);

    DicomFixture s;
    s.rows = 8;
    s.columns = 12;
    s.samples = 3;
    s.photometric = "RGB";
    s.pixels.assign(12 * 8 * 3, 0);
    DcmFileFormat file;
    {
        // The plain RGB file is parsed back into a DcmFileFormat only to get a complete dataset
        // whose pixel data can be swapped for an encapsulated sequence.
        const auto plain = BuildDicom(s);
        DcmInputBufferStream in;
        in.setBuffer(plain.data(), static_cast<offile_off_t>(plain.size()));
        in.setEos();
        file.transferInit();
        ASSERT_TRUE(file.read(in).good());
        file.transferEnd();
    }
    // The frame split over two fragments, as encoders may write it.
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The first, empty item is the basic offset table that starts every encapsulated pixel
    // sequence; the frame's fragments follow it.
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    // The split point is rounded down to an even byte count because DICOM item lengths must be
    // even; / binds tighter than &, so half the size is what gets rounded.
    const std::size_t half = codeStream.size() / 2 & ~std::size_t{1};
    for (auto [from, to] : {std::pair{std::size_t{0}, half}, std::pair{half, codeStream.size()}}) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(codeStream.data() + from, static_cast<unsigned long>(to - from));
        sequence->insert(item);
    }
    // The sequence, its items and this element are allocated with new and handed to DCMTK
    // containers, not deleted here.
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    // The true argument replaces the dataset's existing uncompressed PixelData element.
    file.getDataset()->insert(pixelData, true);
    // One mebibyte is enough for a 12 × 8 picture; flushBuffer then reports how much of it the
    // write used.
    std::vector<char> buffer(1 << 20);
    DcmOutputBufferStream out(buffer.data(), buffer.size());
    file.transferInit();
    ASSERT_TRUE(file.write(out, EXS_JPEG2000LosslessOnly, EET_ExplicitLength, nullptr).good());
    file.transferEnd();
    void* data = nullptr;
    offile_off_t length = 0;
    out.flushBuffer(data, length);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    const std::vector<std::uint8_t> bytes(begin, begin + length);

    ImageHolder holder;
    ASSERT_EQ(kDicomCodec.Read(holder, bytes, {}), ImageError::None);
    EXPECT_EQ(test::MaxChannelDifference(holder.Image, direct.Image), 0)
        << test::FirstColourDifference(holder.Image, direct.Image);
}
#endif

// ---- malformed input ----

// The byte offset of a tag's value in an explicit little-endian file (short VR form).
std::size_t ValueOffset(const std::vector<std::uint8_t>& bytes, Uint16 group, Uint16 element) {
    // The tag's group and element are matched little-endian, and the search starts at byte 132,
    // past the 128-byte preamble and the 4-byte DICM marker. The value starts 8 bytes later, after
    // the tag, a 2-byte VR and a 2-byte length. The first match wins, and a missing tag records a
    // test failure and returns 0.
    const std::uint8_t key[4] = {
        static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8),
        static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(element >> 8)};
    for (std::size_t i = 132; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, key, 4) == 0) return i + 8;
    ADD_FAILURE() << "tag not found";
    return 0;
}

TEST(DicomReader, MalformedInputFailsCleanly) {
    DicomFixture s;
    s.pixels = Ramp(24, 10);
    const auto good = BuildDicom(s);
    // The patch copies the good file and overwrites bytes at the start of the tag's value, so only
    // that field changes.
    auto patched = [&](Uint16 group, Uint16 element, std::initializer_list<std::uint8_t> v) {
        auto b = good;
        std::size_t at = ValueOffset(b, group, element);
        for (std::uint8_t x : v) b[at++] = x;
        return b;
    };
    // The pixel data element's length (explicit VR OB: 4 bytes after two reserved bytes).
    auto hugePixelLength = good;
    // An OB element uses the long form: tag 4, VR 2, 2 reserved bytes, then a 4-byte length at tag
    // + 8. ValueOffset's short-form answer minus 8 is therefore the tag's own position.
    const std::size_t pixelTag = ValueOffset(good, 0x7FE0, 0x0010) - 8;
    // The bytes FF FF FF 7F read little-endian as 0x7FFFFFFF, far beyond the data in the file.
    for (int i = 0; i < 4; ++i) hugePixelLength[pixelTag + 8 + i] = i == 3 ? 0x7F : 0xFF;
    std::vector<std::uint8_t> garbage(600);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 71 + 3);
    // The DICM marker at byte 128 lets the garbage pass the preamble check, so the parser has to
    // meet the nonsense after it.
    std::memcpy(garbage.data() + 128, "DICM", 4);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"Empty", {}},
        {"PreambleOnly", test::Bytes{}.fill(128, 0).str("DICM").v},
        {"GarbageAfterPreamble", garbage},
        {"TruncatedInMetaHeader", {good.begin(), good.begin() + 150}},
        {"TruncatedPixels", {good.begin(), good.end() - 10}},
        {"HugeRows", patched(0x0028, 0x0010, {0xFF, 0xFF})},
        {"HugeRowsAndColumns",
         [&] {
             auto b = patched(0x0028, 0x0010, {0xFF, 0xFF});
             std::size_t at = ValueOffset(b, 0x0028, 0x0011);
             b[at] = b[at + 1] = 0xFF;
             return b;
         }()},
        {"ZeroColumns", patched(0x0028, 0x0011, {0, 0})},
        {"TwoSamples", patched(0x0028, 0x0002, {2, 0})},
        {"HugePixelLength", hugePixelLength},
    };
    // Every case only has to return an error; no partial image is checked.
    for (const Case& c : cases) {
        ImageHolder holder;
        EXPECT_NE(kDicomCodec.Read(holder, c.bytes, {}), ImageError::None) << c.name;
    }
}

// ---- registry ----

TEST(DicomRegistry, RowUsesTheReader) {
    // The row found by the .dcm extension must use this codec, and its Write entry is null, so the
    // format can be read but not written.
    const TIEFileFormatInfo* row = FindFormatByExtension("scan.dcm");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Codec, &kDicomCodec);
    EXPECT_EQ(kDicomCodec.Write, nullptr);
    DicomFixture s;
    s.pixels = Ramp(24, 3);
    const auto bytes = BuildDicom(s);
    ImageHolder holder;
    // Loading through the generic stream path must succeed and record the DICOM file type in
    // Params.
    bool holderFailed = !ImageStatus(LoadPictureFromStream(holder, ByteReader(bytes))).ok();
    EXPECT_FALSE(holderFailed);
    EXPECT_EQ(holder.Params.FileType, kTypeDicom);
}

}  // namespace
}  // namespace gw
