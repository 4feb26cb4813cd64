#include "imagefile/formats/raw.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "imagefile/formats/registry.h"
#include "support/decode_table.h"
#include "support/dng_builder.h"
#include "support/picture_bytes.h"

namespace gw {
namespace {

using test::DamagedFile;
using test::LinearDng;

// ---- decoding ----

TEST(CameraRawReader, DecodesALinearDng) {
    const auto dng = LinearDng(40, 24);
    ImageHolder holder;
    ASSERT_EQ(kCameraRawCodec.Read(holder, dng, {}), ImageError::None);
    ASSERT_EQ(holder.Image.Width(), 40);
    ASSERT_EQ(holder.Image.Height(), 24);
    EXPECT_EQ(holder.Image.Format(), PixelFormat::ie24RGB);
    const Rgb left = holder.Image.PixelRgb(5, 12), right = holder.Image.PixelRgb(35, 12);
    EXPECT_GT(left.r, left.b + 100);
    EXPECT_GT(right.b, right.r + 100);
    EXPECT_EQ(holder.Params.ChannelCount, 3);
    EXPECT_EQ(holder.Params.BitsPerChannel, 8);
    EXPECT_EQ(holder.Params.ImageWidth, 40);
    EXPECT_EQ(holder.Params.ImageHeight, 24);
}

TEST(CameraRawReader, DisplaySizeHintTakesTheBigEnoughPreview) {
    const auto dng = LinearDng(64, 48, 32, 24);
    struct Case {
        int hint;
        int width;
        bool green;  // the preview is green, the developed image red and blue
    } cases[] = {{0, 64, false}, {24, 32, true}, {32, 32, true}, {33, 64, false}};
    for (const Case& c : cases) {
        ImageHolder holder;
        ASSERT_EQ(kCameraRawCodec.Read(holder, dng, ReadOptions{c.hint}), ImageError::None)
            << c.hint;
        EXPECT_GE(holder.Image.Width(), c.width == 64 && c.hint > 0 ? 32 : c.width) << c.hint;
        if (c.green) {
            EXPECT_EQ(holder.Image.Width(), c.width) << c.hint;
        }
        const Rgb px = holder.Image.PixelRgb(1, 1);
        EXPECT_EQ(px.g > px.r && px.g > px.b, c.green) << c.hint;
        EXPECT_EQ(holder.Params.ImageWidth, 64) << c.hint;
    }
}

// The raw image's strip moved past the end of the file, or its samples all zero.
std::vector<std::uint8_t> WithoutRaster(bool pastTheEnd) {
    auto dng = LinearDng(40, 24);
    const std::size_t at = test::DirectoryValueAt(dng, TIFFTAG_STRIPOFFSETS);
    if (pastTheEnd) {
        test::PutU32leAt(dng, at, static_cast<std::uint32_t>(dng.size() + 4096));
    } else {
        ByteReader r(dng);
        r.seek(at);
        const std::size_t offset = r.u32le();
        std::fill(dng.begin() + offset, dng.begin() + offset + 40 * 24 * 6, 0);
    }
    return dng;
}

// Width and height rewritten to 65520 (SHORT or LONG values in place).
std::vector<std::uint8_t> HugeDeclaredSize() {
    auto dng = LinearDng(40, 24);
    for (unsigned tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH}) {
        const std::size_t at = test::DirectoryValueAt(dng, tag);
        dng[at] = 0xF0;
        dng[at + 1] = 0xFF;
    }
    return dng;
}

using test::MalformedCase;

// Every case fails, both for a full picture and for a thumbnail (which may take the preview).
std::vector<MalformedCase> MalformedCases() {
    const auto dng = LinearDng(40, 24);
    std::vector<std::uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 131 + 17);
    std::vector<std::uint8_t> tiffGarbage = garbage;
    std::memcpy(tiffGarbage.data(), "II*\0\x08\0\0\0", 8);
    std::vector<std::uint8_t> noDirectory = dng;
    noDirectory.resize(dng.size() / 3);  // the directory comes last: without it nothing is found
    const std::vector<MalformedCase> cases = {
        {"Empty", {}},
        {"Garbage", garbage},
        {"TiffHeaderThenGarbage", tiffGarbage},
        {"TiffHeaderOnly", {dng.begin(), dng.begin() + 8}},
        {"Truncated", noDirectory},
        {"CrwSignatureOnly", test::Bytes{}.str("II").u32le(26).str("HEAPCCDR").fill(20, 0).v},
        {"RafSignatureOnly", test::Bytes{}.str("FUJIFILMCCD-RAW ").fill(100, 0xFF).v},
        // A missing raster fails instead of developing nothing.
        {"RasterPastTheEnd", WithoutRaster(true)},
        {"RasterAllZero", WithoutRaster(false)},
        // A huge declared size fails before decoding.
        {"HugeDeclaredSize", HugeDeclaredSize()},
    };
    std::vector<MalformedCase> v;
    for (const MalformedCase& c : cases) {
        v.push_back(c);
        v.push_back({c.name + "AsThumbnail", c.file, false, ReadOptions{16}});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(CameraRaw, DamagedFile,
                         testing::ValuesIn(test::ForCodec(kCameraRawCodec, MalformedCases())),
                         test::CaseName<MalformedCase>);

// ---- registry ----

TEST(CameraRawRegistry, RowUsesTheReaderAndHasNoWriter) {
    const TIEFileFormatInfo* row = FindFormatByExtension("photo.NEF");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Type, kTypeRaw);
    EXPECT_EQ(row->Codec, &kCameraRawCodec);
    EXPECT_EQ(kCameraRawCodec.Write, nullptr);
}

TEST(CameraRawRegistry, SignaturesOfNonTiffCameraFiles) {
    const std::vector<std::uint8_t> cases[] = {
        test::Bytes{}.str("II").u32le(26).str("HEAPCCDR").v,
        test::Bytes{}.str("FUJIFILMCCD-RAW").v,
        test::Bytes{}.str("FOVb").fill(8, 0).v,
        test::Bytes{}.u8s({0, 'M', 'R', 'M'}).fill(8, 0).v,
        test::Bytes{}.u8s({'I', 'I', 'R', 'O', 8, 0}).fill(8, 0).v,
        test::Bytes{}.u8s({'I', 'I', 'U', 0}).fill(8, 0).v,
    };
    for (const auto& bytes : cases) EXPECT_EQ(DetectImageFormat(bytes), kTypeRaw);
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "fmt_raw_" + std::to_string(::getpid()) + "_" + name;
}

TEST(CameraRawRegistry, TiffContentNamedAsCameraRawGoesTheCameraRawWay) {
    const auto dng = LinearDng(40, 24);
    EXPECT_EQ(DetectImageFormat(dng), kTypeTiff);
    const std::string asNef = TempPath("photo.nef"), asTif = TempPath("photo.tif");
    WriteWholeFile(asNef, dng.data(), dng.size());
    WriteWholeFile(asTif, dng.data(), dng.size());
    ImageHolder nef;
    bool nefFailed = !ImageStatus(LoadPictureFromFile(nef, asNef)).ok();
    EXPECT_FALSE(nefFailed);
    EXPECT_EQ(nef.Params.FileType, kTypeRaw);
    EXPECT_EQ(nef.Image.Width(), 40);
    ImageHolder tif;
    // Whether the TIFF reader decodes a linear DNG does not matter here, only the route taken.
    static_cast<void>(LoadPictureFromFile(tif, asTif));
    EXPECT_NE(tif.Params.FileType, kTypeRaw);
    std::remove(asNef.c_str());
    std::remove(asTif.c_str());
}

TEST(CameraRawRegistry, MalformedCameraFileSetsTheFailureFlag) {
    const std::string path = TempPath("broken.cr2");
    const std::uint8_t bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3};
    WriteWholeFile(path, bytes, sizeof bytes);
    ImageHolder holder;
    bool holderFailed = !ImageStatus(LoadPictureFromFile(holder, path)).ok();
    EXPECT_TRUE(holderFailed);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace gw
