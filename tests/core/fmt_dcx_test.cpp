/*
 * Tests the DCX multi-page container codec by wrapping pages written by the PCX codec in a
 * container, then reading a chosen page, writing a one-page file and rejecting malformed headers.
 * Page and PalettePage produce one-row PCX pages in 24-bit and 256-colour form. Dcx puts those
 * pages behind a signature and an offset table. The reading test re-reads the same bytes with a
 * different Params.DCX_ImageIndex each time, so each read depends only on that index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefile/formats/codec.h"
#include "support/decode_table.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"

namespace gw {
namespace {

using test::Bytes;

constexpr Rgb R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

// A one-row 24-bit PCX page of the given colours, written by the PCX writer.
std::vector<std::uint8_t> Page(const std::vector<Rgb>& row) {
    ImageHolder h;
    // No Params are set, so the writer's defaults decide the page form; the comment above says
    // that form is 24-bit.
    h.Image = test::RgbImage(static_cast<int>(row.size()), 1, row);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(kPcxCodec.Write(h, out), ImageError::None);
    return out;
}

// A 256-colour page: its palette sits at the end of the page, not of the file.
std::vector<std::uint8_t> PalettePage(const std::vector<Rgb>& row) {
    ImageHolder h;
    h.Image = test::RgbImage(static_cast<int>(row.size()), 1, row);
    // One channel of 8 bits asks the writer for the palette form, and reading such a page back
    // reports ChannelCount 1.
    h.Params.ChannelCount = 1;
    h.Params.BitsPerChannel = 8;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(kPcxCodec.Write(h, out), ImageError::None);
    return out;
}

std::vector<std::uint8_t> Dcx(const std::vector<std::vector<std::uint8_t>>& pages) {
    Bytes b;
    b.u32le(987654321);
    // The first page follows the 4-byte signature and a table of one 32-bit offset per page plus a
    // zero terminator: for three pages that is 4 + 4 × 4 = 20.
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 4 * (pages.size() + 1));
    for (const auto& p : pages) {
        b.u32le(offset);
        // Each later page starts where the previous one ends, so the offsets grow by the page
        // sizes in order.
        offset += static_cast<std::uint32_t>(p.size());
    }
    // A zero entry ends the table; the NoPages case below is a table holding only this entry.
    b.u32le(0);
    for (const auto& p : pages) b.raw(p);
    return b.v;
}

TEST(DcxRead, ImageIndexSelectsThePage) {
    // The palette page comes first and is followed by other pages, so its palette has to be found
    // at the end of the page and not at the end of the file.
    const std::vector<std::uint8_t> file = Dcx({PalettePage({R, G}), Page({B, B, G}), Page({G})});
    EXPECT_TRUE(kDcxCodec.Probe(file));
    ImageHolder h;
    ASSERT_EQ(kDcxCodec.Read(h, file, ReadOptions{}), ImageError::None);
    EXPECT_EQ(test::PixelsOf(h.Image), (std::vector<Rgb>{R, G}));
    EXPECT_EQ(h.Params.ChannelCount, 1);
    // Index 0 was used by default for the first read; each later index is set before a fresh read
    // of the same bytes.
    h.Params.DCX_ImageIndex = 1;
    ASSERT_EQ(kDcxCodec.Read(h, file, ReadOptions{}), ImageError::None);
    EXPECT_EQ(test::PixelsOf(h.Image), (std::vector<Rgb>{B, B, G}));
    h.Params.DCX_ImageIndex = 2;
    ASSERT_EQ(kDcxCodec.Read(h, file, ReadOptions{}), ImageError::None);
    EXPECT_EQ(test::PixelsOf(h.Image), (std::vector<Rgb>{G}));
    // Index 3 is one past the three pages and -1 is negative; both reads must fail.
    h.Params.DCX_ImageIndex = 3;
    EXPECT_NE(kDcxCodec.Read(h, file, ReadOptions{}), ImageError::None);
    h.Params.DCX_ImageIndex = -1;
    EXPECT_NE(kDcxCodec.Read(h, file, ReadOptions{}), ImageError::None);
}

TEST(DcxWrite, OnePageThatReadsBack) {
    ImageHolder h;
    h.Image = test::GradientImage(5, 3, test::GradientKind::Scrambled);
    // Four channels go in, but after the write the holder reports three.
    h.Params.ChannelCount = 4;
    std::vector<std::uint8_t> file;
    ASSERT_EQ(kDcxCodec.Write(h, file), ImageError::None);
    EXPECT_EQ(h.Params.ChannelCount, 3);
    ASSERT_GT(file.size(), 4100u + 128u);
    // The written table places the only page at byte 4100, 4096 bytes after the signature, and the
    // low byte of the next entry is zero.
    EXPECT_EQ(file[4] | (file[5] << 8), 4100);
    EXPECT_EQ(file[8], 0);
    // Byte 10 opens the page, as it opens a PCX header.
    EXPECT_EQ(file[4100], 10);
    EXPECT_TRUE(kDcxCodec.Probe(file));
    ImageHolder back;
    ASSERT_EQ(kDcxCodec.Read(back, file, ReadOptions{}), ImageError::None);
    EXPECT_EQ(test::PixelsOf(back.Image), test::PixelsOf(h.Image));
}

using test::MalformedCase;
using test::RejectedFile;

// Every case must be refused. TableCutShort stops after two of the four bytes of an offset,
// OffsetIntoHeader points at byte 2 inside the signature, and PageIsNotPcx points at 200 zero
// bytes directly after a one-entry table (4 + 4 + 4 = 12).
INSTANTIATE_TEST_SUITE_P(
    Dcx, RejectedFile,
    testing::ValuesIn(test::ForCodec(
        kDcxCodec,
        std::vector<MalformedCase>{
            MalformedCase{"Empty", {}},
            MalformedCase{"WrongMagic", Bytes().u32le(12345).u32le(8).u8(10).v},
            MalformedCase{"NoPages", Bytes().u32le(987654321).u32le(0).v},
            MalformedCase{"TableCutShort", Bytes().u32le(987654321).u16le(8).v},
            MalformedCase{"OffsetPastEnd", Bytes().u32le(987654321).u32le(0xfffffff0).v},
            MalformedCase{"OffsetIntoHeader", Bytes().u32le(987654321).u32le(2).u32le(0).v},
            MalformedCase{"PageIsNotPcx",
                          Bytes().u32le(987654321).u32le(12).u32le(0).fill(200, 0).v}})),
    test::CaseName<MalformedCase>);

}  // namespace
}  // namespace gw
