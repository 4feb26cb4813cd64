// Truevision Targa: colour-mapped, true-colour and grey images, raw or run-length encoded.
#include <algorithm>
#include <cstring>

#include "imagefile/bytereader.h"
#include "imagefile/formats/codec.h"
#include "imagefile/formats/helpers.h"
#include "imagefile/formats/support.h"
#include "imagefile/limits.h"

namespace gw {
namespace {

// Eighteen bytes: three single-byte fields, the colour-map origin and length words, the entry size
// byte, four words of origin and size, then depth and descriptor, in the order ParseHeader reads
// them.
constexpr std::size_t kHeaderSize = 18;
// sizeof counts the terminating zero, so the 18 bytes compared and written include it; with the
// two 4-byte offsets before it, this makes kFooterSize's 26.
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";  // followed by a zero byte
constexpr std::size_t kFooterSize = 26;

// Raw header fields, widened to unsigned; the helpers below derive everything else from imageType
// and descriptor.
struct TgaHeader {
    unsigned idLength = 0, mapType = 0, imageType = 0;
    unsigned mapFirst = 0, mapLength = 0, mapEntryBits = 0;
    unsigned width = 0, height = 0, depth = 0, descriptor = 0;

    // Low three bits of the type: 1 colour-mapped, 2 true colour, 3 grey; bit 8 marks run-length
    // encoding, so type 10 is Base 2 with Rle true.
    unsigned Base() const { return imageType & 7; }
    bool Rle() const { return imageType & 8; }
    bool TopDown() const { return descriptor & 0x20; }
    bool RightToLeft() const { return descriptor & 0x10; }
    // The descriptor's low four bits count attribute (alpha) bits per pixel.
    unsigned AlphaBits() const { return descriptor & 15; }
    // A 16-bit colour pixel's top bit is alpha when the descriptor gives one attribute bit.
    bool AttributeIsAlpha() const { return depth == 16 && Base() == 2 && AlphaBits() == 1; }
    // Whether the pixels, or the colour map's entries, have room for an alpha value.
    bool AlphaStored() const {
        // Colour-mapped images keep alpha in 32-bit map entries; grey images have room for it only
        // at 16 bits, a grey byte plus an alpha byte.
        switch (Base()) {
            case 1:
                return mapEntryBits == 32;
            case 2:
                return depth == 32 || AttributeIsAlpha();
            default:
                return depth == 16;
        }
    }
    // Entry size is rounded up to whole bytes, so 256 entries of 15 bits take 512 bytes; the
    // 64-bit product cannot overflow.
    std::uint64_t MapBytes() const {
        return mapType == 1 ? std::uint64_t{mapLength} * ((mapEntryBits + 7) / 8) : 0;
    }
};

// Returns false when any read ran past the data; the fields are then unreliable.
bool ParseHeader(ByteReader& r, TgaHeader& h) {
    h.idLength = r.u8();
    h.mapType = r.u8();
    h.imageType = r.u8();
    h.mapFirst = r.u16le();
    h.mapLength = r.u16le();
    h.mapEntryBits = r.u8();
    // The x and y origin words are read only to be skipped.
    r.u16le();
    r.u16le();
    h.width = r.u16le();
    h.height = r.u16le();
    h.depth = r.u8();
    h.descriptor = r.u8();
    return r.ok();
}

bool MapEntryBitsValid(unsigned bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The checks a Targa file, which has no signature, must pass.
bool HeaderConsistent(const TgaHeader& h) {
    // Rejects map types above 1, zero sides and any type other than the six known ones.
    if (h.mapType > 1 || h.width == 0 || h.height == 0) return false;
    if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && h.imageType != 9 &&
        h.imageType != 10 && h.imageType != 11)
        return false;
    if (h.mapType == 1 && !MapEntryBitsValid(h.mapEntryBits)) return false;
    // More attribute bits than bits per pixel cannot be stored.
    if (h.AlphaBits() > h.depth) return false;
    switch (h.Base()) {
        case 1:
            // Colour-mapped data needs a non-empty map and 8- or 16-bit indices.
            return h.mapType == 1 && h.mapLength > 0 && (h.depth == 8 || h.depth == 16);
        case 2:
            return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
        default:
            // Grey may be one bit per pixel only when uncompressed.
            return h.depth == 8 || h.depth == 16 || (h.depth == 1 && !h.Rle());
    }
}

// Beyond the header checks, the probe also rejects the descriptor's top two bits, which ReadHeader
// accepts.
bool ProbeTga(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    TgaHeader h;
    if (!ParseHeader(r, h) || !HeaderConsistent(h) || (h.descriptor & 0xc0) != 0) return false;
    // The identification field and the colour map must fit, with some image data after them.
    return r.has(kHeaderSize, h.idLength + h.MapBytes() + 1);
}

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Each 5-bit field is scaled from 0..31 to a byte; the top bit becomes alpha 255 or 0 only when
// the header makes it alpha, otherwise the colour is opaque.
Rgba Decode15(unsigned v, bool attributeIsAlpha) {
    Rgba c;
    c.r = ScaleToByte((v >> 10) & 31, 31);
    c.g = ScaleToByte((v >> 5) & 31, 31);
    c.b = ScaleToByte(v & 31, 31);
    c.a = attributeIsAlpha ? ((v & 0x8000) ? 255 : 0) : 255;
    return c;
}

// One stored pixel (or colour-map entry) of 1 to 4 bytes into a colour.
Rgba DecodeTrue(const std::uint8_t* p, unsigned bits, bool attributeIsAlpha) {
    // Up to 16 bits the value is a little-endian word in 5-5-5 layout; wider values are stored
    // blue, green, red, then alpha at 32 bits.
    if (bits <= 16) return Decode15(static_cast<unsigned>(p[0] | (p[1] << 8)), attributeIsAlpha);
    Rgba c;
    c.b = p[0];
    c.g = p[1];
    c.r = p[2];
    c.a = bits == 32 ? p[3] : 255;
    return c;
}

// The extension area's attributes type, when the file has a version 2 footer: 0 none,
// 1 and 2 undefined data to ignore, 3 alpha, 4 premultiplied alpha. -1 when absent.
int AttributesType(const ByteReader& file) {
    // A file too short to hold both header and footer cannot carry a footer.
    if (file.size() < kHeaderSize + kFooterSize) return -1;
    auto foot = file.at(file.size() - kFooterSize, kFooterSize);
    // The signature sits after the extension-area and developer-area offsets.
    if (std::memcmp(foot.data() + 8, kFooterSignature, sizeof kFooterSignature) != 0) return -1;
    ByteReader f(foot);
    const std::uint32_t ext = f.u32le();
    // A zero extension offset means the footer names no extension area.
    if (ext == 0) return -1;
    auto area = file.at(ext, 495);
    // The area's first word is its own size, which must reach 495 for the attributes byte at
    // offset 494 to exist; an area running past the file comes back empty.
    if (area.empty() || (area[0] | (area[1] << 8)) < 495) return -1;
    return area[494];
}

// The header, checked as every read needs it; r is left after it.
ImageError ReadHeader(ByteReader& r, TgaHeader& h) {
    // Damaged for a short or inconsistent header, TooLarge when the sides exceed the allowed image
    // size.
    if (!ParseHeader(r, h) || !HeaderConsistent(h)) return ImageError::Damaged;
    if (!ImageSizeAllowed(h.width, h.height)) return ImageError::TooLarge;
    return ImageError::None;
}

// Attribute types of the extension area that say the attribute bits are not alpha.
bool AttributesIgnored(int attributes) {
    // -1 (no extension area) does not count as ignored, so descriptor alpha then stands; types 3
    // and 4 keep it too.
    return attributes >= 0 && attributes <= 2;
}

// The header and the footer only. Alpha is what they declare: attribute bits in the descriptor,
// with room for them in the pixels or the colour map, that no extension area calls something
// else. The reader also drops an alpha channel whose values are all opaque or all zero, which
// only the pixels tell.
ImageError InfoTga(std::span<const std::uint8_t> data, ImageInfo& info) {
    // The extension-area test reopens the whole data, since the footer sits at its end.
    ByteReader r(data);
    TgaHeader h;
    if (const ImageError e = ReadHeader(r, h); e != ImageError::None) return e;
    const unsigned base = h.Base();
    info.Width = static_cast<int>(h.width);
    info.Height = static_cast<int>(h.height);
    info.HasAlpha = h.AlphaBits() > 0 && h.AlphaStored() &&
                    !AttributesIgnored(AttributesType(ByteReader(data)));
    // A colour-mapped image reports one channel; grey reports two at 16 bits (grey plus alpha),
    // else one; true colour reports four only with alpha.
    info.ChannelCount = base == 1   ? 1
                        : base == 3 ? (h.depth == 16 ? 2 : 1)
                                    : (info.HasAlpha ? 4 : 3);
    info.BitsPerChannel = h.depth == 1 ? 1 : 8;
    return ImageError::None;
}

ImageError ReadTga(ImageHolder& holder, std::span<const std::uint8_t> data, const ReadOptions&) {
    ByteReader r(data);
    TgaHeader h;
    if (const ImageError e = ReadHeader(r, h); e != ImageError::None) return e;
    // The identification field is skipped unread.
    r.skip(h.idLength);

    std::vector<Rgba> map;
    if (h.mapType == 1) {
        // Map entries are decoded with the attribute bit not taken as alpha, so 15- and 16-bit
        // entries are opaque; 32-bit entries keep their fourth byte.
        const unsigned entryBytes = (h.mapEntryBits + 7) / 8;
        auto bytes = r.take(h.MapBytes());
        // take returns nothing when the map does not fit in the data.
        if (bytes.empty()) return ImageError::Damaged;
        map.resize(h.mapLength);
        for (unsigned i = 0; i < h.mapLength; ++i)
            map[i] = DecodeTrue(bytes.data() + i * entryBytes, h.mapEntryBits, false);
    }
    // A read that ran short earlier, such as the identification skip, ends here as Truncated.
    if (!r.ok()) return ImageError::Truncated;

    const bool alphaIgnored = AttributesIgnored(AttributesType(ByteReader(data)));
    const unsigned base = h.Base();
    const bool attributeIsAlpha = h.AttributeIsAlpha();
    // Sides held as 64-bit so the products below cannot overflow.
    const std::uint64_t w = h.width, hgt = h.height;

    RasterImage image;
    // HeaderConsistent allows one-bit depth only for uncompressed grey.
    if (h.depth == 1) {
        // One-bit grey rows, packed from the most significant bit, 1 = white.
        const std::uint64_t rowBytes = (w + 7) / 8;
        // Both too little data and a failed allocation report TooLarge; for width 10 each row is 2
        // bytes.
        if (!r.has(r.pos(), rowBytes * hgt) ||
            !image.Allocate(h.width, h.height, PixelFormat::ie1g))
            return ImageError::TooLarge;
        for (std::uint64_t fileRow = 0; fileRow < hgt; ++fileRow) {
            auto src = r.take(rowBytes);
            // Rows are bottom-up unless the descriptor says top-down, so file row 0 lands on the
            // last image row by default.
            const int y = static_cast<int>(h.TopDown() ? fileRow : hgt - 1 - fileRow);
            std::uint8_t* dst = image.Row(y);
            for (std::uint64_t x = 0; x < w; ++x) {
                const std::uint64_t tx = h.RightToLeft() ? w - 1 - x : x;
                // Only set bits are copied, mirrored across the row when the file runs right to
                // left.
                if ((src[x >> 3] >> (7 - (x & 7))) & 1)
                    dst[tx >> 3] |= static_cast<std::uint8_t>(0x80 >> (tx & 7));
            }
        }
    } else {
        // 15 and 16 bits take 2 bytes, 24 take 3, 32 take 4, 8 take 1.
        const unsigned bytesPerPixel = (h.depth + 7) / 8;
        std::uint64_t pixelBytes = 0;
        CheckedMul(w * hgt, bytesPerPixel, &pixelBytes);
        // Uncompressed data must hold every pixel or the file is Damaged.
        if (!h.Rle() && !r.has(r.pos(), pixelBytes)) return ImageError::Damaged;
        // A packet of one byte and one pixel repeats that pixel at most 128 times.
        if (h.Rle() && !DataCanFill(h.width, h.height, pixelBytes, r.remaining(), 128))
            return ImageError::Damaged;
        if (!image.Allocate(h.width, h.height, PixelFormat::ie24RGB)) return ImageError::TooLarge;
        // The alpha plane starts opaque; put overwrites it pixel by pixel and it is dropped later
        // when it carries nothing.
        image.AddAlpha(255);
        bool anyAlpha = false, anyNonZeroAlpha = false;
        std::uint64_t n = 0;
        const std::uint64_t total = w * hgt;
        // Decodes the pixel at p and stores it at the n-th position in file order, advancing n.
        auto put = [&](const std::uint8_t* p) {
            Rgba c;
            if (base == 1) {
                const unsigned index = bytesPerPixel == 1 ? p[0] : p[0] | (p[1] << 8);
                // An index outside the map's range gives opaque black; with mapFirst 16 and 256
                // entries, index 20 reads map[4] and index 10 is black.
                if (index >= h.mapFirst && index - h.mapFirst < map.size())
                    c = map[index - h.mapFirst];
                else
                    c = Rgba{0, 0, 0, 255};
            } else if (base == 2) {
                c = DecodeTrue(p, h.depth, attributeIsAlpha);
            } else {
                c.r = c.g = c.b = p[0];
                // Sixteen-bit grey is a grey byte followed by an alpha byte.
                c.a = h.depth == 16 ? p[1] : 255;
            }
            // For width 100, n = 250 is file row 2, column 50, which bottom-up becomes y = height
            // − 3.
            const std::uint64_t fileRow = n / w, fileCol = n % w;
            const int y = static_cast<int>(h.TopDown() ? fileRow : hgt - 1 - fileRow);
            const int x = static_cast<int>(h.RightToLeft() ? w - 1 - fileCol : fileCol);
            image.SetPixelRgb(x, y, Rgb{c.r, c.g, c.b});
            image.AlphaRow(y)[x] = c.a;
            // The two flags let the end test tell all-opaque and all-zero alpha from real
            // transparency.
            anyAlpha |= c.a != 255;
            anyNonZeroAlpha |= c.a != 0;
            ++n;
        };
        if (!h.Rle()) {
            auto src = r.take(pixelBytes);
            for (std::uint64_t i = 0; i < total; ++i) put(src.data() + i * bytesPerPixel);
        } else {
            // Packets may cross rows; a packet running past the image or data ends decoding.
            while (n < total && r.remaining() > 0) {
                // Top bit set means one pixel repeated, clear means literal pixels; the low seven
                // bits hold count − 1, and the count is clipped to the pixels still missing.
                const unsigned packet = r.u8();
                const std::uint64_t count = std::min<std::uint64_t>((packet & 0x7f) + 1, total - n);
                if (packet & 0x80) {
                    auto px = r.take(bytesPerPixel);
                    // Data ending mid-packet stops decoding; pixels not reached keep what Allocate
                    // and AddAlpha gave them.
                    if (px.empty()) break;
                    for (std::uint64_t k = 0; k < count; ++k) put(px.data());
                } else {
                    auto px = r.take(count * bytesPerPixel);
                    if (px.empty()) break;
                    for (std::uint64_t k = 0; k < count; ++k) put(px.data() + k * bytesPerPixel);
                }
            }
        }
        // Alpha that is all zero is an unused attribute channel, not a transparent image.
        if (!anyAlpha || !anyNonZeroAlpha || alphaIgnored) image.RemoveAlpha();
    }

    // Parameters describe the file as read, so a later write of this holder can follow them.
    FileParams& p = holder.Params;
    if (base == 1) {
        p.ChannelCount = 1;
        p.BitsPerChannel = 8;
        p.Palette.clear();
        // At most 256 palette entries are kept, and colour-mapped images report 8 bits even with
        // 16-bit indices.
        for (std::size_t i = 0; i < map.size() && i < 256; ++i)
            p.Palette.push_back(Rgb{map[i].r, map[i].g, map[i].b});
    } else {
        if (base == 3)
            p.ChannelCount = h.depth == 16 ? 2 : 1;
        else
            p.ChannelCount = image.HasAlpha() ? 4 : 3;
        p.BitsPerChannel = h.depth == 1 ? 1 : 8;
        p.Palette.clear();
    }
    p.PaletteCount = static_cast<int>(p.Palette.size());
    p.ImageWidth = image.Width();
    p.ImageHeight = image.Height();
    // A fixed 300 dpi is set whatever the file holds.
    p.HorizontalDpi = p.VerticalDpi = 300;
    // WriteTga reads this flag back to decide whether to compress.
    p.TGA_Compressed = h.Rle();
    holder.Image = std::move(image);
    return ImageError::None;
}

// Appends one row of pixels (each bytesPerPixel long) run-length encoded; packets stay
// within the row.
void EncodeRleRow(const std::uint8_t* row, std::size_t count, unsigned bytesPerPixel,
                  std::vector<std::uint8_t>& out) {
    // Two pixels are equal when all their bytes are.
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(row + a * bytesPerPixel, row + b * bytesPerPixel, bytesPerPixel) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        // Two or more equal pixels, up to 128, make a repeat packet holding the pixel once.
        if (run >= 2) {
            PutU8(out, 0x80 | (run - 1));
            out.insert(out.end(), row + i * bytesPerPixel, row + (i + 1) * bytesPerPixel);
            i += run;
            continue;
        }
        std::size_t raw = 1;
        // A literal packet stops where the next two pixels are equal, so A B C C gives a literal
        // packet of A and B, then a repeat packet 0x81 holding C.
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
            ++raw;
        PutU8(out, raw - 1);
        out.insert(out.end(), row + i * bytesPerPixel, row + (i + raw) * bytesPerPixel);
        i += raw;
    }
}

ImageError WriteTga(ImageHolder& holder, std::vector<std::uint8_t>& out) {
    const RasterImage& image = holder.Image;
    // The header stores each side in 16 bits.
    if (image.Empty() || image.Width() > 0xffff || image.Height() > 0xffff)
        return ImageError::CannotEncode;
    FileParams& p = holder.Params;
    enum class Kind { Bits1, Colours16, Colours256, Rgb24, Rgba32 } kind;
    // One channel picks by bits: up to 1 is black and white, up to 4 a 16-colour palette, else 256
    // colours; otherwise alpha decides between 32 and 24 bits.
    if (p.ChannelCount == 1)
        kind = p.BitsPerChannel <= 1   ? Kind::Bits1
               : p.BitsPerChannel <= 4 ? Kind::Colours16
                                       : Kind::Colours256;
    else
        kind = image.HasAlpha() ? Kind::Rgba32 : Kind::Rgb24;
    // Only 256-colour and 24-bit output is ever compressed.
    const bool rle = p.TGA_Compressed && (kind == Kind::Colours256 || kind == Kind::Rgb24);

    const std::size_t w = static_cast<std::size_t>(image.Width());
    const int hgt = image.Height();
    ReducedImage reduced;
    RasterImage storage;
    std::vector<std::uint8_t> bits;  // black-and-white rows, top first
    const RasterImage* src = &image;
    unsigned imageType = 2, depth = 24, descriptor = 0;
    switch (kind) {
        case Kind::Bits1:
            bits = BlackWhiteRows(image);
            imageType = 3;
            depth = 1;
            break;
        case Kind::Colours16:
        case Kind::Colours256:
            // The 16-colour case still writes 8-bit indices; only the palette is smaller.
            if (!ReduceToPalette(image, kind == Kind::Colours16 ? 16 : 256, reduced))
                return ImageError::CannotEncode;
            imageType = rle ? 9 : 1;
            depth = 8;
            break;
        case Kind::Rgb24:
            src = &AsRgb24(image, storage);
            imageType = rle ? 10 : 2;
            break;
        // Eight attribute bits in the descriptor mark the fourth byte as alpha; this kind stays
        // uncompressed.
        case Kind::Rgba32:
            src = &AsRgb24(image, storage);
            depth = 32;
            descriptor = 8;
            break;
    }

    // ReduceToPalette is the only step that fills reduced, so a map is written only for the
    // palette kinds.
    const std::size_t mapLength = reduced.Palette.size();
    // No identification field, map origin 0, 24-bit entries, zero origin, and a descriptor with
    // the top-down bit clear.
    PutU8(out, 0);
    PutU8(out, mapLength ? 1 : 0);
    PutU8(out, imageType);
    PutU16le(out, 0);
    PutU16le(out, static_cast<unsigned>(mapLength));
    PutU8(out, mapLength ? 24 : 0);
    PutU16le(out, 0);
    PutU16le(out, 0);
    PutU16le(out, static_cast<unsigned>(w));
    PutU16le(out, static_cast<unsigned>(hgt));
    PutU8(out, depth);
    PutU8(out, descriptor);
    // Entries go blue, green, red, the 24-bit layout DecodeTrue reads.
    for (const Rgb& c : reduced.Palette) {
        PutU8(out, c.b);
        PutU8(out, c.g);
        PutU8(out, c.r);
    }

    // Rows bottom first.
    std::vector<std::uint8_t> row;
    // With the top-down bit clear, ReadTga flips these bottom-first rows back.
    for (int y = hgt - 1; y >= 0; --y) {
        row.clear();
        if (kind == Kind::Bits1) {
            // The black-and-white rows are top first, each (w + 7) / 8 bytes, so row y is found by
            // offset.
            const std::uint8_t* s = bits.data() + static_cast<std::size_t>(y) * ((w + 7) / 8);
            row.assign(s, s + (w + 7) / 8);
        } else if (mapLength) {
            const std::uint8_t* idx = reduced.Indices.data() + static_cast<std::size_t>(y) * w;
            row.assign(idx, idx + w);
        } else {
            // The pixel bytes come from the 24-bit copy, the alpha byte from the original image.
            const std::uint8_t* s = src->Row(y);
            for (std::size_t x = 0; x < w; ++x, s += 3) {
                row.insert(row.end(), s, s + 3);
                if (depth == 32) row.push_back(image.AlphaRow(y)[x]);
            }
        }
        // depth / 8 gives 1 for indices and 3 for 24-bit pixels, the two compressed kinds.
        if (rle)
            EncodeRleRow(row.data(), w, depth / 8, out);
        else
            out.insert(out.end(), row.begin(), row.end());
    }
    // A version 2 footer without extension or developer areas.
    PutU32le(out, 0);
    // Zero extension and developer offsets, so AttributesType returns -1 for the written file.
    PutU32le(out, 0);
    out.insert(out.end(), kFooterSignature, kFooterSignature + sizeof kFooterSignature);

    // Clears the flag for the kinds written uncompressed, so the parameters match the file.
    if (kind == Kind::Bits1 || kind == Kind::Colours16 || kind == Kind::Rgba32)
        p.TGA_Compressed = false;
    if (mapLength) {
        // The reduced palette is handed back to the holder's parameters.
        p.Palette = reduced.Palette;
        p.PaletteCount = static_cast<int>(mapLength);
    }
    return ImageError::None;
}

}  // namespace

// Binds the probe, reader, writer and header reader into the codec the registry refers to.
const FormatCodec kTgaCodec{ProbeTga, ReadTga, WriteTga, InfoTga};

}  // namespace gw
