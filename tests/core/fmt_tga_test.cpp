/*
 * Checks the Targa codec against hand-built files. Header assembles the 18-byte header field by
 * field, and each case appends a colour map, pixels or run-length packets after it. Shared
 * fixtures then decode each file and compare its pixels, alpha and format. Further tests write
 * images at several depths and read them back, probe headers for consistency, and feed truncated
 * or contradictory files through the damaged-file fixture. Read wraps the codec so that a test can
 * ignore or capture whether decoding succeeded.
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

using test::DamagedFile;
using test::DecodeCase;
using test::ReferenceDecode;

using test::Bytes;

// Colours shared by the expected pixel lists. Stored true-colour pixels are in blue, green, red
// order, so R is written as the bytes 0, 0, 255.
constexpr Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

// The 18-byte header; the colour map and pixels follow as the caller appends them.
Bytes Header(unsigned type, unsigned w, unsigned h, unsigned depth, unsigned descriptor = 0,
             unsigned mapLength = 0, unsigned mapBits = 0, unsigned mapFirst = 0,
             unsigned idLength = 0) {
    Bytes b;
    // Byte 1 marks a colour map as present exactly when mapLength is nonzero, so a mapped type
    // built with mapLength 0 yields a file that has no map.
    b.u8(idLength).u8(mapLength ? 1 : 0).u8(type).u16le(mapFirst).u16le(mapLength).u8(mapBits);
    // The two zero words are the x and y origin. Byte 16 is the depth and byte 17 the descriptor;
    // the write tests read both back by these offsets.
    b.u16le(0).u16le(0).u16le(w).u16le(h).u8(depth).u8(descriptor);
    return b;
}

// Returns the holder even when the codec fails, so a caller that passes no flag gets whatever
// state the codec left behind. ok receives the outcome only when it is non-null.
ImageHolder Read(const std::vector<std::uint8_t>& file, bool* ok = nullptr) {
    ImageHolder h;
    bool r = kTgaCodec.Read(h, file, ReadOptions{}) == ImageError::None;
    if (ok) *ok = r;
    return h;
}

std::vector<DecodeCase> DecodeCases() {
    using PF = PixelFormat;
    // Map entries are stored blue first, so the three entries are blue, green and red. The stored
    // rows hold indices 0 1 and then 2 2. Bottom-up order puts 2 2 on top, giving R R over B G.
    std::vector<DecodeCase> v;
    // Without the top-down bit the first stored row is the bottom row.
    v.push_back(
        {"ColourMappedBottomUp",
         Header(1, 2, 2, 8, 0, 3, 24).u8s({255, 0, 0, 0, 255, 0, 0, 0, 255}).u8s({0, 1, 2, 2}).v,
         2,
         2,
         PF::ie24RGB,
         {R, R, B, G},
         {},
         1,
         8,
         false});
    // The map starts at index 5, so stored indices 5 and 6 pick entries 0 and 1. 0x7c00 sets only
    // the five red bits and 0x001f only the blue ones. Index 0 lies below the first entry and
    // decodes as black, and descriptor 0x20 makes the rows top-down.
    v.push_back({"ColourMapFirstEntryAnd16BitEntries",
                 Header(1, 3, 1, 8, 0x20, 2, 16, 5).u16le(0x7c00).u16le(0x001f).u8s({5, 6, 0}).v,
                 3,
                 1,
                 PF::ie24RGB,
                 {R, B, K},
                 {},
                 1,
                 8,
                 false});
    // Thirty-two-bit entries carry blue, green, red and alpha. Descriptor 0x28 adds eight alpha
    // bits to the top-down flag, so the first entry's 10 becomes the first pixel's alpha.
    v.push_back({"ColourMapWithAlphaEntries",
                 Header(1, 2, 1, 8, 0x28, 2, 32).u8s({0, 0, 255, 10, 0, 255, 0, 255}).u8s({0, 1}).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {R, G},
                 {10, 255},
                 1,
                 8,
                 false});
    // Packet 0x82 has its high bit set: a run of 2 + 1 = 3 copies of index 1, which is white. 0x00
    // is a raw packet of one index, 0, which is black.
    v.push_back(
        {"ColourMappedRle",
         Header(9, 4, 1, 8, 0x20, 2, 24).u8s({0, 0, 0, 255, 255, 255}).u8s({0x82, 1, 0x00, 0}).v,
         4,
         1,
         PF::ie24RGB,
         {W, W, W, K},
         {},
         1,
         8,
         true});
    // The last pixel's bytes 1, 2, 3 read back as red 3, green 2, blue 1, which pins down the byte
    // order.
    v.push_back({"TrueColour24TopDown",
                 Header(2, 2, 2, 24, 0x20).u8s({0, 0, 255, 0, 255, 0, 255, 0, 0, 1, 2, 3}).v,
                 2,
                 2,
                 PF::ie24RGB,
                 {R, G, B, Rgb{3, 2, 1}},
                 {},
                 3,
                 8,
                 false});
    // Descriptor bit 0x10 reverses each row, so pixels stored as red, green, blue display as blue,
    // green, red.
    v.push_back({"TrueColour24RightToLeft",
                 Header(2, 3, 1, 24, 0x30).u8s({0, 0, 255, 0, 255, 0, 255, 0, 0}).v,
                 3,
                 1,
                 PF::ie24RGB,
                 {B, G, R},
                 {},
                 3,
                 8,
                 false});
    // The fourth byte of each pixel becomes its alpha because the descriptor declares eight alpha
    // bits.
    v.push_back({"TrueColour32WithAlpha",
                 Header(2, 2, 1, 32, 0x28).u8s({0, 0, 255, 128, 255, 0, 0, 255}).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {R, B},
                 {128, 255},
                 4,
                 8,
                 false});
    // Here no alpha bits are declared and every fourth byte is zero. The result keeps no alpha
    // list and expects 3 where the case above expects 4.
    v.push_back({"TrueColour32AllZeroAlphaIsOpaque",
                 Header(2, 2, 1, 32, 0x20).u8s({0, 0, 255, 0, 255, 0, 0, 0}).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {R, B},
                 {},
                 3,
                 8,
                 false});
    // Descriptor 0x21 declares one alpha bit. 0x7c00 has bit 15 clear, giving red with alpha 0.
    // 0x83e0 has bit 15 set over the green bits, giving green with alpha 255.
    v.push_back({"TrueColour16AttributeBitAsAlpha",
                 Header(2, 2, 1, 16, 0x21).u16le(0x7c00).u16le(0x83e0).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {R, G},
                 {0, 255},
                 4,
                 8,
                 false});
    // 0x4210 holds 16 in each five-bit field. The expected 132 matches widening by repeating the
    // top bits: (16 << 3) | (16 >> 2) = 128 + 4.
    v.push_back({"TrueColour15",
                 Header(2, 2, 1, 15, 0x20).u16le(0x001f).u16le(0x4210).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {B, Rgb{132, 132, 132}},
                 {},
                 3,
                 8,
                 false});
    // The run of three red pixels fills the first row and spills into the second, where a raw
    // packet adds green. Packets are therefore not cut at row ends.
    v.push_back({"TrueColourRleRunCrossesRows",
                 Header(10, 2, 2, 24, 0x20).u8s({0x82, 0, 0, 255}).u8s({0x00, 0, 255, 0}).v,
                 2,
                 2,
                 PF::ie24RGB,
                 {R, R, R, G},
                 {},
                 3,
                 8,
                 true});
    v.push_back({"Grey8",
                 Header(3, 2, 1, 8, 0x20).u8s({0, 200}).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {K, Rgb{200, 200, 200}},
                 {},
                 1,
                 8,
                 false});
    // 0x81 repeats the grey value 9 twice, then a raw packet of one pixel gives 255.
    v.push_back({"GreyRle",
                 Header(11, 3, 1, 8, 0x20).u8s({0x81, 9, 0x00, 255}).v,
                 3,
                 1,
                 PF::ie24RGB,
                 {Rgb{9, 9, 9}, Rgb{9, 9, 9}, W},
                 {},
                 1,
                 8,
                 true});
    // A depth of 16 with eight alpha bits stores grey and then alpha for each pixel.
    v.push_back({"GreyWithAlpha",
                 Header(3, 2, 1, 16, 0x28).u8s({50, 0, 60, 255}).v,
                 2,
                 1,
                 PF::ie24RGB,
                 {Rgb{50, 50, 50}, Rgb{60, 60, 60}},
                 {0, 255},
                 2,
                 8,
                 false});
    // Ten pixels need two bytes per row, read most significant bit first with 1 as white.
    // Descriptor 0 keeps bottom-up order, so the second stored row, 0xA0 0x80, becomes the top row
    // W K W K K K K K W K.
    v.push_back({"OneBitGrey",
                 Header(3, 10, 2, 1, 0).u8s({0x00, 0x40, 0xA0, 0x80}).v,
                 10,
                 2,
                 PF::ie1g,
                 {W, K, W, K, K, K, K, K, W, K, K, K, K, K, K, K, K, K, K, W},
                 {},
                 1,
                 1,
                 false});
    // The three identification bytes follow the header and must be skipped before the single pixel
    // is read.
    v.push_back({"IdentificationFieldSkipped",
                 Header(2, 1, 1, 24, 0, 0, 0, 0, 3).str("abc").u8s({1, 2, 3}).v,
                 1,
                 1,
                 PF::ie24RGB,
                 {Rgb{3, 2, 1}},
                 {},
                 3,
                 8,
                 false});
    {
        // Extension area attributes type 2: the fourth byte is not alpha.
        Bytes f = Header(2, 1, 1, 32, 0x28).u8s({1, 2, 3, 4});
        // The extension area starts right after the pixels, and the footer's first offset points
        // at it.
        const std::uint32_t ext = static_cast<std::uint32_t>(f.size());
        // A 495-byte area: the size word, 492 zero bytes, and the attribute type at offset 494.
        f.u16le(495).fill(492, 0).u8(2);
        // The 26-byte footer: the extension offset, a second offset of zero, and the signature
        // with its terminating zero.
        f.u32le(ext).u32le(0).str("TRUEVISION-XFILE.").u8(0);
        v.push_back(
            {"ExtensionAreaSaysNoAlpha", f.v, 1, 1, PF::ie24RGB, {Rgb{3, 2, 1}}, {}, 3, 8, false});
    }
    return v;
}

// Runs every case through the shared ReferenceDecode fixture for this codec and names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(Tga, ReferenceDecode,
                         testing::ValuesIn(test::ForCodec(kTgaCodec, DecodeCases())),
                         test::CaseName<DecodeCase>);

TEST(TgaRead, RecordsColourMapAndDefaultResolution) {
    ImageHolder h;
    h.Params.HorizontalDpi = 72;
    // One pixel of index 1 against a two-entry map stored blue first, so the palette reads back as
    // red, then green.
    std::vector<std::uint8_t> f = Header(1, 1, 1, 8, 0, 2, 24).u8s({0, 0, 255, 0, 255, 0, 1}).v;
    ASSERT_EQ(kTgaCodec.Read(h, f, ReadOptions{}), ImageError::None);
    EXPECT_EQ(h.Params.Palette, (std::vector<Rgb>{R, G}));
    EXPECT_EQ(h.Params.PaletteCount, 2);
    // The preset 72 is overwritten with 300, although this file carries no resolution of its own.
    EXPECT_EQ(h.Params.HorizontalDpi, 300);
}

TEST(TgaProbe, ConsistencyChecks) {
    // A minimal 24-bit file with its three pixel bytes passes.
    EXPECT_TRUE(kTgaCodec.Probe(Header(2, 1, 1, 24).u8s({0, 0, 0}).v));
    // The start of a one-image icon stream is not a Targa file.
    EXPECT_FALSE(kTgaCodec.Probe(
        Bytes()
            .u8s({0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 0x16, 0})
            .fill(40, 0)
            .v));
    EXPECT_FALSE(kTgaCodec.Probe(Header(2, 1, 1, 24).v));                       // no pixel data
    EXPECT_FALSE(kTgaCodec.Probe(Header(2, 1, 1, 24, 0xc0).u8s({0, 0, 0}).v));  // interleave bits
    EXPECT_FALSE(kTgaCodec.Probe(Header(1, 1, 1, 8, 0, 200, 24).u8s({0, 0, 0}).v));  // short map
    // A depth of 12 is rejected even though enough bytes follow.
    EXPECT_FALSE(kTgaCodec.Probe(Header(2, 1, 1, 12).u8s({0, 0, 0}).v));
    EXPECT_FALSE(kTgaCodec.Probe(Header(3, 1, 1, 8, 9).u8s({0, 0, 0}).v));  // alpha bits > depth
}

// Write settings for one image, plus the header bytes expected back. compressedBefore is the
// TGA_Compressed flag handed to the writer; compressedAfter is the value the flag must hold
// afterwards.
struct WriteCase {
    std::string name;
    int channels, bits;
    bool alpha;
    bool compressedBefore;
    unsigned expectType, expectDepth;
    bool compressedAfter;
};

class TgaWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(TgaWrite, RoundTripsAtDeclaredDepth) {
    const WriteCase& c = GetParam();
    ImageHolder h;
    // One-bit cases get a black-and-white pattern, single-channel cases an image of few colours,
    // and the rest a scrambled gradient.
    if (c.bits == 1)
        h.Image = test::BlackWhite({"#..#.#.#.#", "..##....##", "##########"});
    else if (c.channels == 1)
        h.Image = test::FewColours(9, 4, 12);
    else
        h.Image = test::GradientImage(9, 4, test::GradientKind::Scrambled);
    // Alpha values of 0 and 99 among the 255s show that partial alpha survives the round trip.
    if (c.alpha) {
        h.Image.AddAlpha(255);
        h.Image.Alpha()[2] = 0;
        h.Image.Alpha()[5] = 99;
    }
    h.Params.ChannelCount = c.channels;
    h.Params.BitsPerChannel = c.bits;
    h.Params.TGA_Compressed = c.compressedBefore;
    std::vector<std::uint8_t> file;
    ASSERT_EQ(kTgaCodec.Write(h, file), ImageError::None);
    // 18 header bytes plus 26 trailing bytes, the same size as the footer the extension case
    // builds.
    ASSERT_GE(file.size(), 18u + 26u);
    // Byte 2 is the image type and byte 16 the depth, as Header lays them out.
    EXPECT_EQ(file[2], c.expectType);
    EXPECT_EQ(file[16], c.expectDepth);
    EXPECT_EQ(h.Params.TGA_Compressed, c.compressedAfter);
    EXPECT_TRUE(kTgaCodec.Probe(file));

    bool ok = false;
    ImageHolder back = Read(file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::PixelsOf(back.Image), test::PixelsOf(h.Image));
    EXPECT_EQ(back.Image.Alpha(), h.Image.Alpha());
}

// The rows show several outcomes. One-bit images are written as uncompressed grey, type 3.
// Four-bit images are written as uncompressed mapped type 1 with 8-bit indices. 32-bit output
// stays uncompressed and clears the flag. Four channels without alpha fall back to 24-bit RLE.
INSTANTIATE_TEST_SUITE_P(
    Depths, TgaWrite,
    testing::Values(WriteCase{"OneBit", 1, 1, false, true, 3, 1, false},
                    WriteCase{"SixteenColours", 1, 4, false, true, 1, 8, false},
                    WriteCase{"TwoHundredFiftySixColoursRle", 1, 8, false, true, 9, 8, true},
                    WriteCase{"TwoHundredFiftySixColoursRaw", 1, 8, false, false, 1, 8, false},
                    WriteCase{"TwentyFourBitsRle", 3, 8, false, true, 10, 24, true},
                    WriteCase{"TwentyFourBitsRaw", 3, 8, false, false, 2, 24, false},
                    WriteCase{"ThirtyTwoBits", 4, 8, true, true, 2, 32, false},
                    WriteCase{"FourChannelsWithoutAlphaAreTwentyFour", 4, 8, false, true, 10, 24,
                              true}),
    [](const auto& info) { return info.param.name; });

TEST(TgaWrite, ThirtyTwoBitSaveSwitchesLaterSavesToUncompressed) {
    ImageHolder h;
    h.Image = test::GradientImage(4, 4, test::GradientKind::Scrambled);
    h.Image.AddAlpha(128);
    h.Params.ChannelCount = 4;
    std::vector<std::uint8_t> first, second;
    ASSERT_EQ(kTgaCodec.Write(h, first), ImageError::None);
    // The low four descriptor bits hold the alpha bit count, which is 8 for the first file.
    EXPECT_EQ(first[17] & 15, 8);
    h.Image.RemoveAlpha();
    h.Params.ChannelCount = 3;
    // The 32-bit save cleared TGA_Compressed, so this 24-bit save writes type 2 even though
    // nothing set the flag back.
    ASSERT_EQ(kTgaCodec.Write(h, second), ImageError::None);
    EXPECT_EQ(second[2], 2);  // uncompressed true colour
    // 18 header bytes, 4 × 4 × 3 raw pixel bytes and 26 trailing bytes, leaving no room for a
    // colour map, an identification field or run-length packets.
    EXPECT_EQ(second.size(), 18u + 4 * 4 * 3 + 26u);
}

TEST(TgaWrite, RunLengthPacketsCoverLongRunsAndMixedRows) {
    ImageHolder h;
    // Row 0 is red with green at every seventh pixel, giving runs of six. Row 1 holds red values
    // 0..255 and then 0..43 as the cast wraps, so neighbours never repeat and the row needs raw
    // packets across all 300 pixels.
    std::vector<Rgb> px(300 * 2, R);
    for (int x = 0; x < 300; x += 7) px[x] = G;
    for (int x = 0; x < 300; ++x) px[300 + x] = Rgb{static_cast<std::uint8_t>(x), 0, 0};
    h.Image = test::RgbImage(300, 2, px);
    std::vector<std::uint8_t> file;
    ASSERT_EQ(kTgaCodec.Write(h, file), ImageError::None);
    EXPECT_EQ(file[2], 10);
    // The file is smaller than raw storage, so run-length packets were used.
    EXPECT_LT(file.size(), 18u + 300 * 2 * 3 + 26u);
    ImageHolder back = Read(file);
    EXPECT_EQ(test::PixelsOf(back.Image), px);
}

TEST(TgaWrite, TooLargeForTheHeaderIsRefused) {
    ImageHolder h;
    // 70000 does not fit the header's 16-bit width field.
    h.Image.Allocate(70000, 1, PixelFormat::ie1g);
    std::vector<std::uint8_t> file;
    EXPECT_NE(kTgaCodec.Write(h, file), ImageError::None);
}

using test::MalformedCase;

std::vector<MalformedCase> MalformedCases() {
    // The last field is true only for damage inside the pixel stream: run-length packets that end
    // early or overrun, and an index past the colour map.
    std::vector<MalformedCase> v;
    v.push_back({"Empty", {}, false});
    v.push_back({"HeaderCutShort", Header(2, 1, 1, 24).v, false});
    // 65535 × 65535 with no pixel bytes after the header.
    v.push_back({"HugeDimensions", Header(2, 65535, 65535, 24).v, false});
    v.push_back({"ZeroWidth", Header(2, 0, 1, 24).u8s({0, 0, 0}).v, false});
    v.push_back({"UnknownImageType", Header(32, 1, 1, 8).u8s({0, 0, 0}).v, false});
    // A mapped type whose header announces no map.
    v.push_back({"MappedWithoutColourMap", Header(1, 1, 1, 8).u8s({0}).v, false});
    v.push_back(
        {"MappedWith24BitIndices", Header(1, 1, 1, 24, 0, 1, 24).u8s({0, 0, 0, 0}).v, false});
    v.push_back({"BadColourMapEntrySize", Header(1, 1, 1, 8, 0, 1, 8).u8s({0, 0}).v, false});
    // Four 24-bit entries need 12 bytes, but only 3 follow.
    v.push_back({"ColourMapCutShort", Header(1, 1, 1, 8, 0, 4, 24).u8s({0, 0, 0}).v, false});
    // 2 × 2 × 3 = 12 bytes are needed and 11 are given.
    v.push_back({"RawPixelsCutShort", Header(2, 2, 2, 24).fill(11, 0).v, false});
    // Nine pixels take two bytes per row, so two rows need 4 bytes; only 3 are given.
    v.push_back({"OneBitRowsCutShort", Header(3, 9, 2, 1).u8s({0, 0, 0}).v, false});
    v.push_back({"OneBitRle", Header(11, 8, 1, 1).u8s({0x80, 0}).v, false});
    // 0x83 asks for a run of four pixels of a 16-pixel image, then the data ends.
    v.push_back({"RleDataEndsEarly", Header(10, 4, 4, 24).u8s({0x83, 1, 2, 3}).v, true});
    v.push_back(
        {"RlePacketRunsPastImage", Header(10, 2, 1, 24).u8s({0xff, 1, 2, 3, 0x7f, 1}).v, true});
    // 0x03 is a raw packet of four pixels, 12 bytes, but only 4 bytes are present.
    v.push_back({"RleRawPacketCutShort", Header(10, 4, 1, 24).u8s({0x03, 1, 2, 3, 4}).v, true});
    // The map holds one entry, but the second pixel uses index 7.
    v.push_back(
        {"IndexOutsideColourMap", Header(1, 2, 1, 8, 0, 1, 24).u8s({0, 0, 0, 0, 7}).v, true});
    // The identification length is 200, with no bytes after the header.
    v.push_back({"IdentificationFieldPastEnd", Header(2, 1, 1, 24, 0, 0, 0, 0, 200).v, false});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Tga, DamagedFile,
                         testing::ValuesIn(test::ForCodec(kTgaCodec, MalformedCases())),
                         test::CaseName<MalformedCase>);

}  // namespace
}  // namespace gw
