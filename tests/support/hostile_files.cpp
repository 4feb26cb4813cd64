#include "support/hostile_files.h"

#include <string>

#include "imagefile/formats/codec.h"
#ifdef GW_HAVE_JXRLIB
#include "imagefile/formats/hdphoto.h"
#endif
#ifdef GW_HAVE_OPENJPEG
#include "imagefile/formats/jp2.h"
#endif
#include "imagefile/raster.h"
#include "support/metafile_builder.h"
#include "support/pebuilder.h"
#include "support/picture_bytes.h"
#include "support/picture_fixtures.h"
#include "support/png_builder.h"

namespace gw::test {
namespace {

using ByteVector = std::vector<std::uint8_t>;
using pefix::BuildGroupDirectory;
using pefix::IconImage;

void Le16(ByteVector& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(ByteVector& b, std::uint32_t v) {
    Le16(b, v & 0xffff);
    Le16(b, v >> 16);
}
void Be16(ByteVector& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Be32(ByteVector& b, std::uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xffff);
}
void PatchBe16(ByteVector& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void PatchBe32(ByteVector& b, std::size_t at, std::uint32_t v) {
    PatchBe16(b, at, v >> 16);
    PatchBe16(b, at + 2, v & 0xffff);
}

// The image in a format, or nothing when the writer fails.
ByteVector Encoded(const FormatCodec& codec, RasterImage image) {
    ImageHolder holder;
    holder.Image = std::move(image);
    ByteVector out;
    if (codec.Write(holder, out) != ImageError::None) out.clear();
    return out;
}

// An icon whose only bitmap header claims 8192 × 8192 at 32 bits with no rows behind it.
ByteVector IconClaimingHugeBitmap() {
    ByteVector b;
    Le16(b, 0), Le16(b, 1), Le16(b, 1);
    b.insert(b.end(), {0, 0, 0, 0});
    Le16(b, 1), Le16(b, 32), Le32(b, 40), Le32(b, 22);
    Le32(b, 40), Le32(b, 8192), Le32(b, 16384), Le16(b, 1), Le16(b, 32);
    b.resize(b.size() + 24, 0);
    return b;
}

// A 253-byte run-length bitmap declaring 2554 × 18803 (48 Mpixels).
ByteVector BmpRle8Huge() {
    ByteVector b{'B', 'M'};
    Le32(b, 253), Le32(b, 0), Le32(b, 14 + 40 + 8);
    Le32(b, 40), Le32(b, 2554), Le32(b, 18803), Le16(b, 1), Le16(b, 8), Le32(b, 1);
    Le32(b, 0), Le32(b, 0), Le32(b, 0), Le32(b, 2), Le32(b, 0);
    Le32(b, 0x000000), Le32(b, 0xffffff);
    while (b.size() < 251) b.insert(b.end(), {0xff, 0x01});
    b.insert(b.end(), {0x00, 0x01});
    return b;
}

// Targa run-length data: 65535 × 2048 at 24 bits, about 3.6 KB of 128-pixel runs.
ByteVector TgaRleHuge() {
    ByteVector b{0, 0, 10, 0, 0, 0, 0, 0};
    Le16(b, 0), Le16(b, 0), Le16(b, 65535), Le16(b, 2048);
    b.push_back(24), b.push_back(0x20);
    while (b.size() < 3600) b.insert(b.end(), {0xff, 0x10, 0x20, 0x30});
    return b;
}

// PCX run-length data: 65534 × 2048 at 8 bits.
ByteVector PcxRleHuge() {
    ByteVector b{10, 5, 1, 8};
    Le16(b, 0), Le16(b, 0), Le16(b, 65533), Le16(b, 2047), Le16(b, 72), Le16(b, 72);
    b.resize(65, 0);
    b.push_back(1);
    Le16(b, 65534);
    b.resize(128, 0);
    while (b.size() < 3000) b.insert(b.end(), {0xff, 0x07});
    return b;
}

// Photoshop PackBits data: 30000 × 1800 grey, a row-count table and nothing else.
ByteVector PsdRleHuge() {
    ByteVector b{'8', 'B', 'P', 'S'};
    Be16(b, 1);
    b.resize(b.size() + 6, 0);
    Be16(b, 1), Be32(b, 1800), Be32(b, 30000), Be16(b, 8), Be16(b, 1);
    Be32(b, 0), Be32(b, 0), Be32(b, 0);
    Be16(b, 1);
    for (int i = 0; i < 1800; ++i) Be16(b, 0);
    return b;
}

// A one-pixel GIF on a logical screen of 65535 × 2048.
ByteVector GifScreenHuge() {
    ByteVector b = Encoded(kGifCodec, RgbImage(1, 1, {Rgb{9, 9, 9}}));
    b[6] = 0xff, b[7] = 0xff, b[8] = 0x00, b[9] = 0x08;
    return b;
}

// A baseline JPEG whose frame header says 65500 × 2048.
ByteVector JpegHuge() {
    ByteVector b = Encoded(kJpegCodec, GradientImage(16, 16, GradientKind::Scrambled));
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0) {
            PatchBe16(b, i + 5, 2048);
            PatchBe16(b, i + 7, 65500);
            break;
        }
    return b;
}

// A PNG with alpha whose header says 11585 × 11585, and a few bytes of compressed data.
ByteVector PngHuge() {
    ByteVector ihdr;
    Be32(ihdr, 11585), Be32(ihdr, 11585);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    ByteVector b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const ByteVector& chunk :
         {PngChunkBytes("IHDR", ihdr), PngChunkBytes("IDAT", ByteVector(64, 0x55)),
          PngChunkBytes("IEND", {})})
        b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
}

#ifdef GW_HAVE_OPENJPEG
// A JPEG 2000 code stream whose size marker says 8192 × 8192 in one tile.
ByteVector J2kHuge() {
    ByteVector b = Encoded(kJ2kCodec, GradientImage(16, 16, GradientKind::Scrambled));
    for (std::size_t i = 2; i + 24 < b.size(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0x51) {
            PatchBe32(b, i + 6, 8192), PatchBe32(b, i + 10, 8192);
            PatchBe32(b, i + 14, 0), PatchBe32(b, i + 18, 0);
            PatchBe32(b, i + 22, 8192), PatchBe32(b, i + 26, 8192);
            break;
        }
    return b;
}
#endif

// 4096 ellipses over the whole picture: the work budget stops drawing, not the file's end.
ByteVector WmfManyEllipses() {
    WmfBuilder w;
    w.SetMapMode(8).SetWindowExt(4000, 4000).SetViewportExt(4000, 4000);
    w.Brush(0, Rgb{200, 10, 10}).Select(0);
    for (int i = 0; i < 4096; ++i) w.Ellipse(-i, -i, 4000 + i, 4000 + i);
    return w.BuildPlaceable(0, 0, 4000, 4000, 96);
}

// One multi-page PCX whose 900 page offsets all name the same page of 65534 × 2048.
ByteVector DcxOf900HugePages() {
    ByteVector b;
    Le32(b, 987654321);
    const std::uint32_t page = 4 + 4 * 901;
    for (int i = 0; i < 900; ++i) Le32(b, page);
    Le32(b, 0);
    ByteVector pcx = PcxRleHuge();
    pcx.resize(400);
    b.insert(b.end(), pcx.begin(), pcx.end());
    return b;
}

// A plain (text) pixmap claiming 16384 × 8192 with a few hundred samples.
ByteVector PnmPlainHuge() {
    const std::string header = "P3\n16384 8192\n255\n";
    ByteVector b(header.begin(), header.end());
    while (b.size() < 3000) b.insert(b.end(), {'2', '5', '5', ' '});
    return b;
}

// A wireless bitmap header of 131072 × 1024 (the largest picture allowed) and 3 KB of rows.
ByteVector WbmpHuge() {
    ByteVector b{0, 0, 0x88, 0x80, 0x00, 0x88, 0x00};
    b.resize(3000, 0xff);
    return b;
}

// A little-endian TIFF directory entry and its value.
struct Tag {
    std::uint16_t Id = 0, Type = 0;
    std::uint32_t Count = 0;
    ByteVector Value;
};
Tag Short(std::uint16_t id, std::initializer_list<unsigned> values) {
    Tag t{id, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (unsigned v : values) Le16(t.Value, v);
    return t;
}
Tag Long(std::uint16_t id, std::uint32_t value) {
    Tag t{id, 4, 1, {}};
    Le32(t.Value, value);
    return t;
}
[[maybe_unused]] Tag Byte(std::uint16_t id, std::initializer_list<unsigned> values) {
    Tag t{id, 1, static_cast<std::uint32_t>(values.size()), {}};
    for (unsigned v : values) t.Value.push_back(static_cast<std::uint8_t>(v));
    return t;
}
[[maybe_unused]] Tag Ascii(std::uint16_t id, const std::string& text) {
    Tag t{id, 2, static_cast<std::uint32_t>(text.size() + 1), ByteVector(text.begin(), text.end())};
    t.Value.push_back(0);
    return t;
}

// A TIFF of one directory (tags in ascending order) and its strip data; the strip offsets tag
// (273) is given the data's offset.
ByteVector TiffOf(std::vector<Tag> tags, const ByteVector& data) {
    ByteVector b{'I', 'I', 42, 0};
    Le32(b, 8);
    std::size_t extra = 8 + 2 + 12 * tags.size() + 4;
    std::vector<std::size_t> extraAt(tags.size(), 0);
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i].Value.size() > 4) {
            extraAt[i] = extra;
            extra += (tags[i].Value.size() + 1) & ~std::size_t{1};
        }
    const std::size_t dataAt = extra;
    Le16(b, static_cast<unsigned>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        Tag& t = tags[i];
        if (t.Id == 273) t.Value = {}, Le32(t.Value, static_cast<std::uint32_t>(dataAt));
        Le16(b, t.Id), Le16(b, t.Type), Le32(b, t.Count);
        if (t.Value.size() > 4) {
            Le32(b, static_cast<std::uint32_t>(extraAt[i]));
        } else {
            ByteVector v = t.Value;
            v.resize(4, 0);
            b.insert(b.end(), v.begin(), v.end());
        }
    }
    Le32(b, 0);
    for (const Tag& t : tags)
        if (t.Value.size() > 4) {
            b.insert(b.end(), t.Value.begin(), t.Value.end());
            if (t.Value.size() % 2) b.push_back(0);
        }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// One Deflate strip of 3 KB for 8192 × 8192 RGB: more than Deflate can expand it to.
ByteVector TiffDeflateHuge() {
    ByteVector strip(3000);
    for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<std::uint8_t>(i * 37);
    return TiffOf(
        {Long(256, 8192), Long(257, 8192), Short(258, {8, 8, 8}), Short(259, {8}), Short(262, {2}),
         Long(273, 0), Short(277, {3}), Long(278, 8192), Long(279, 3000)},
        strip);
}

// A Group 4 fax of 131072 × 1024 (the most pixels allowed) in one 3 KB strip.
ByteVector TiffFaxHuge() {
    return TiffOf(
        {Long(256, 131072), Long(257, 1024), Short(258, {1}), Short(259, {4}), Short(262, {0}),
         Long(273, 0), Short(277, {1}), Long(278, 1024), Long(279, 3000)},
        ByteVector(3000, 0));
}

#ifdef GW_HAVE_LIBRAW
// A raw (DNG) colour-filter picture of 11000 × 11000 at 16 bits, uncompressed, with 2 KB of it;
// named as a camera's raw file.
ByteVector RawHuge() {
    return TiffOf(
        {Long(254, 0), Long(256, 11000), Long(257, 11000), Short(258, {16}), Short(259, {1}),
         Short(262, {32803}), Ascii(271, "Canon"), Ascii(272, "Hostile"), Long(273, 0),
         Short(274, {1}), Short(277, {1}), Long(278, 11000), Long(279, 242000000), Short(284, {1}),
         Short(33421, {2, 2}), Byte(33422, {0, 1, 1, 2}), Byte(50706, {1, 4, 0, 0}),
         Ascii(50708, "Hostile Camera")},
        ByteVector(2000, 0x5a));
}
#endif

// A cursor whose directory claims 65535 images (so only its name tells it); the one that is
// there claims 8192 × 8192. A cursor is drawn at its directory's size, 256 × 256, and the rows
// it lacks stay blank: a bounded result.
ByteVector CursorOf65535Images() {
    ByteVector b = IconClaimingHugeBitmap();
    b[2] = 2;
    b[4] = b[5] = 0xff;
    b[10] = 7, b[12] = 9;  // the hot spot
    return b;
}

#ifdef GW_HAVE_DCMTK
// An explicit little-endian DICOM element.
void DicomElement(ByteVector& b, unsigned group, unsigned element, const char* vr,
                  const ByteVector& value) {
    Le16(b, group), Le16(b, element);
    b.push_back(static_cast<std::uint8_t>(vr[0])), b.push_back(static_cast<std::uint8_t>(vr[1]));
    const std::string kind(vr, 2);
    if (kind == "OB" || kind == "OW" || kind == "SQ" || kind == "UN" || kind == "UT") {
        Le16(b, 0), Le32(b, static_cast<std::uint32_t>(value.size()));
    } else {
        Le16(b, static_cast<unsigned>(value.size()));
    }
    b.insert(b.end(), value.begin(), value.end());
}
ByteVector Us(unsigned v) {
    ByteVector b;
    Le16(b, v);
    return b;
}
ByteVector Text(const std::string& text) {
    ByteVector b(text.begin(), text.end());
    if (b.size() % 2) b.push_back(text.back() == '\0' ? 0 : ' ');
    return b;
}

// A DICOM file whose rows and columns say 65535 × 65535 over 16 × 16 grey samples.
ByteVector DicomHuge() {
    ByteVector meta;
    DicomElement(meta, 2, 0x10, "UI", Text(std::string("1.2.840.10008.1.2.1") + '\0'));
    ByteVector b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    ByteVector length;
    Le32(length, static_cast<std::uint32_t>(meta.size()));
    DicomElement(b, 2, 0, "UL", length);
    b.insert(b.end(), meta.begin(), meta.end());
    DicomElement(b, 0x28, 0x02, "US", Us(1));
    DicomElement(b, 0x28, 0x04, "CS", Text("MONOCHROME2"));
    DicomElement(b, 0x28, 0x10, "US", Us(65535));
    DicomElement(b, 0x28, 0x11, "US", Us(65535));
    DicomElement(b, 0x28, 0x100, "US", Us(8));
    DicomElement(b, 0x28, 0x101, "US", Us(8));
    DicomElement(b, 0x28, 0x102, "US", Us(7));
    DicomElement(b, 0x28, 0x103, "US", Us(0));
    ByteVector pixels(256);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    DicomElement(b, 0x7fe0, 0x10, "OB", pixels);
    return b;
}
#endif

#ifdef GW_HAVE_JXRLIB
// An HD Photo whose container and code stream both say 11000 × 11000 over a 16 × 16 picture.
ByteVector HdPhotoHuge() {
    ByteVector b = Encoded(kHdPhotoCodec, GradientImage(16, 16, GradientKind::Scrambled));
    const std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | static_cast<std::size_t>(b[7]) << 24;
    const unsigned count = b[ifd] | b[ifd + 1] << 8;
    std::size_t stream = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        const unsigned tag = b[at] | b[at + 1] << 8;
        const std::uint32_t value = b[at + 8] | b[at + 9] << 8 | b[at + 10] << 16 |
                                    static_cast<std::uint32_t>(b[at + 11]) << 24;
        if (tag == 0xBC80 || tag == 0xBC81) {
            b[at + 8] = 11000 & 0xff, b[at + 9] = 11000 >> 8, b[at + 10] = b[at + 11] = 0;
        }
        if (tag == 0xBCC0) stream = value;
    }
    // "WMPHOTO\0", two flag bytes, the short-header flag byte, the format byte, then the
    // width and height less one (16 bits each in a short header, else 32).
    if (stream + 20 < b.size()) {
        const bool shortHeader = (b[stream + 10] & 0x80) != 0;
        const std::size_t at = stream + 12;
        if (shortHeader) {
            PatchBe16(b, at, 10999), PatchBe16(b, at + 2, 10999);
        } else {
            PatchBe32(b, at, 10999), PatchBe32(b, at + 4, 10999);
        }
    }
    return b;
}
#endif

// An enhanced metafile whose frame is a page 2 m square, with 150 ellipses and a wide pen over
// all of it.
ByteVector EmfHugeFrameManyEllipses() {
    EmfBuilder e;
    e.Pen(1, 0, 4000, Rgb{10, 10, 200}).Select(1).Brush(2, 0, Rgb{200, 10, 10}).Select(2);
    for (int i = 0; i < 150; ++i) e.Ellipse(-i * 10, -i * 10, 200000 + i * 10, 200000 + i * 10);
    return e.Build(200000, 200000);
}

// Polygon records whose counts claim billions of points and polygons over a few bytes.
ByteVector EmfCountsClaimBillions() {
    EmfBuilder e;
    ByteVector polyPolygon(16, 0);
    Le32(polyPolygon, 0x3fffffff), Le32(polyPolygon, 0xffffffff);
    for (int i = 0; i < 16; ++i) Le32(polyPolygon, 0x7fffffff);
    ByteVector polygon(16, 0);
    Le32(polygon, 0x7fffffff);
    for (int i = 0; i < 16; ++i) Le32(polygon, 0x00100010);
    ByteVector text(16 + 12, 0);
    Le32(text, 0), Le32(text, 0), Le32(text, 0x3fffffff), Le32(text, 76), Le32(text, 0);
    for (int i = 0; i < 4; ++i) Le32(text, 0);
    Le32(text, 0);
    for (int i = 0; i < 10; ++i) {
        e.Raw(91, polyPolygon).Raw(87, polyPolygon).Raw(86, polygon).Raw(84, text);
    }
    return e.Build(1000, 1000);
}

// ---- libraries ----

IconImage SmallIcon() {
    return pefix::MakeDibIcon(16, 16, 32, pefix::Rgba{20, 120, 220, 255});
}

// 40 icon groups whose directories each claim 65535 images over one that is there.
ByteVector PeGroupsClaiming65535Images() {
    pefix::ResourceBuilder b;
    const IconImage icon = SmallIcon();
    const std::vector<std::uint16_t> ids = b.AddIcons({icon});
    ByteVector group = BuildGroupDirectory({icon}, ids);
    group[4] = group[5] = 0xff;
    for (std::uint32_t id = 1; id <= 40; ++id) b.Add(14, id, group);
    return b.BuildPe();
}

// The group-icon directory claims 65535 named and 65535 numbered entries; what follows it in
// the file (1.5 KB of a resource of another type) is read as entries until the file ends.
ByteVector PeGroupDirectoryClaims131070Entries() {
    pefix::ResourceBuilder b;
    b.AddIconGroup(1, {SmallIcon()});
    b.Add(10, 1, ByteVector(1500, 0x80));
    pefix::PeLayout layout;
    ByteVector pe = b.BuildPe(false, &layout);
    const std::size_t at = layout.Resources + layout.NameDirectory.at(14);
    pe[at + 12] = pe[at + 13] = pe[at + 14] = pe[at + 15] = 0xff;
    return pe;
}

// A 16-bit library whose group-icon type record claims 65535 resources over what follows it.
ByteVector NeTypeClaims65535Groups() {
    pefix::ResourceBuilder b;
    for (std::uint32_t id = 1; id <= 3; ++id) b.AddIconGroup(id, {SmallIcon()});
    b.Add(10, 1, ByteVector(1500, 0x11));
    pefix::NeLayout layout;
    ByteVector ne = b.BuildNe(&layout);
    const std::size_t record = layout.NameInfo.at({14, 1}) - 8;
    ne[record + 2] = ne[record + 3] = 0xff;
    return ne;
}

}  // namespace

std::vector<HostileFile> HostileFiles() {
    using E = ImageError;
    return {
        {"IcoBitmapHeaderClaims8192Squared", "ico", IconClaimingHugeBitmap(), E::Truncated},
        {"CurDirectoryClaims65535Images", "cur", CursorOf65535Images(), E::None},
        {"BmpRle8Of253BytesClaims48Mpixels", "bmp", BmpRle8Huge(), E::Damaged},
        {"TargaRunsClaim65535x2048", "tga", TgaRleHuge(), E::Damaged},
        {"PcxRunsClaim65534x2048", "pcx", PcxRleHuge(), E::Damaged},
        {"DcxOf900PagesClaiming65534x2048", "dcx", DcxOf900HugePages(), E::Damaged},
        {"PsdPackBitsClaims30000x1800", "psd", PsdRleHuge(), E::Damaged},
        {"GifScreenOf65535x2048", "gif", GifScreenHuge(), E::Damaged},
        {"JpegFrameOf65500x2048", "jpg", JpegHuge(), E::Damaged},
        {"PngWithAlphaOf11585Squared", "png", PngHuge(), E::Damaged},
        {"PnmPlainClaims16384x8192", "ppm", PnmPlainHuge(), E::Truncated},
        {"WbmpClaims131072x1024", "wbmp", WbmpHuge(), E::TooLarge},
        {"TiffDeflateStripClaims8192SquaredRgb", "tif", TiffDeflateHuge(), E::Truncated},
        {"TiffFaxClaims131072x1024", "tif", TiffFaxHuge(), E::Damaged},
#ifdef GW_HAVE_OPENJPEG
        {"J2kSizeOf8192Squared", "j2k", J2kHuge(), E::Damaged},
#endif
#ifdef GW_HAVE_DCMTK
        {"DicomRowsColumnsOf65535", "dcm", DicomHuge(), E::Damaged},
#endif
#ifdef GW_HAVE_LIBRAW
        {"RawCfaOf11000SquaredWith2KB", "nef", RawHuge(), E::Damaged},
#endif
#ifdef GW_HAVE_JXRLIB
        {"HdPhotoSizeOf11000Squared", "wdp", HdPhotoHuge(), E::Truncated},
#endif
        {"WmfOf4096Ellipses", "wmf", WmfManyEllipses(), E::None},
        {"EmfFrameOf2mWith150Ellipses", "emf", EmfHugeFrameManyEllipses(), E::None},
        {"EmfCountsClaimBillions", "emf", EmfCountsClaimBillions(), E::None},
    };
}

std::vector<HostileLibrary> HostileLibraries() {
    return {
        {"PeOf40GroupsClaiming65535Images", "dll", PeGroupsClaiming65535Images(), 40, 40},
        {"PeGroupDirectoryClaims131070Entries", "dll", PeGroupDirectoryClaims131070Entries(), 371,
         2},
        {"NeTypeClaims65535Groups", "exe", NeTypeClaims65535Groups(), 421, 3},
        {"PeOf281GroupsOfOneDamagedPng", "dll", LibraryOfOneDamagedPng(), 281, 0},
    };
}

std::vector<std::uint8_t> LibraryOfOneDamagedPng() {
    // A whole picture of zeros compresses to about 4 KB; the cut end makes it fail only after
    // every row has been inflated.
    IconImage png;
    png.Width = png.Height = 1024;
    png.Bytes = BuildPng(1024, 1024, 8, 6, ByteVector(std::size_t{1024} * 1024 * 4, 0));
    png.Bytes.resize(png.Bytes.size() - 20);
    pefix::ResourceBuilder b;
    const std::vector<std::uint16_t> ids = b.AddIcons({png});
    for (std::uint32_t group = 1; group <= 281; ++group)
        b.Add(14, group, BuildGroupDirectory({png}, ids));
    return b.BuildPe();
}

}  // namespace gw::test
