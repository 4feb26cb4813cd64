/*
 * Defines the test bodies of the three shared suites declared in the header, each run once per
 * case of the table a format's test file instantiates for its codec. A reference case must pass
 * Probe and decode through Read to exactly the recorded size, format, pixels, alpha and declared
 * depth. A damaged case goes to ExpectMalformedHandled and then to the codec's header reader, if
 * it has one. A rejected case must fail both Read and Probe.
 */
#include "support/decode_table.h"

namespace gw::test {
namespace {

TEST_P(ReferenceDecode, MatchesReferencePixels) {
    const FormatCodec& codec = *GetParam().codec;
    const DecodeCase& c = GetParam().c;
    ImageHolder h;
    ASSERT_EQ(codec.Read(h, c.file, ReadOptions{}), ImageError::None);
    EXPECT_TRUE(codec.Probe(c.file));
    EXPECT_EQ(h.Image.Width(), c.width);
    EXPECT_EQ(h.Image.Height(), c.height);
    EXPECT_EQ(h.Image.Format(), c.format);
    EXPECT_EQ(PixelsOf(h.Image), c.pixels);
    EXPECT_EQ(h.Image.Alpha(), c.alpha);
    EXPECT_EQ(h.Params.ChannelCount, c.channels);
    EXPECT_EQ(h.Params.BitsPerChannel, c.bits);
    EXPECT_EQ(h.Params.ImageWidth, c.width);
    EXPECT_EQ(h.Params.ImageHeight, c.height);
    // Only cases that set compressed have the Targa flag checked; for the rest it is ignored.
    if (c.compressed) {
        EXPECT_EQ(h.Params.TGA_Compressed, *c.compressed);
    }
}

TEST_P(DamagedFile, FailsOrStopsCleanly) {
    ExpectMalformedHandled(*GetParam().codec, GetParam().c);
    // The header reader answers from what is there, or fails, cleanly either way.
    if (const InfoFn info = GetParam().codec->Info) {
        ImageInfo header;
        // A failed header read counts as clean; only a success must report a positive size.
        if (info(GetParam().c.file, header) == ImageError::None) {
            EXPECT_GT(header.Width, 0);
            EXPECT_GT(header.Height, 0);
        }
    }
}

TEST_P(RejectedFile, FailsCleanly) {
    const FormatCodec& codec = *GetParam().codec;
    ImageHolder h;
    EXPECT_NE(codec.Read(h, GetParam().c.file, ReadOptions{}), ImageError::None);
    EXPECT_FALSE(codec.Probe(GetParam().c.file));
}

}  // namespace
}  // namespace gw::test
