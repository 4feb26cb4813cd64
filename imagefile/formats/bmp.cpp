// Windows and OS/2 bitmaps: every bit depth, RLE4/RLE8, bit fields, top-down rows.
#include <algorithm>
#include <bit>

#include "imagefile/bytereader.h"
#include "imagefile/formats/codec.h"
#include "imagefile/formats/helpers.h"
#include "imagefile/limits.h"

namespace gw {
namespace {

// Values of the info header's compression field; 6 is the variant whose bit fields include an
// alpha mask.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
// The file header is 'B', 'M', a 32-bit file size, two reserved 16-bit fields and the 32-bit pixel
// offset, read in that order by ParseHeaders.
constexpr std::size_t kFileHeaderSize = 14;

// The accepted sizes are 12 (16-bit core fields), 16 to 64 in steps of 4, 108 and 124. For
// example, 40 and 56 pass through the range test, while 100 and 66 fail.
bool KnownHeaderSize(std::uint32_t size) {
    return size == 12 || (size >= 16 && size <= 64 && size % 4 == 0) || size == 108 || size == 124;
}

// The parsed bitmap header, normalised so that height is always positive and the row order is kept
// in topDown.
struct BmpInfo {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::int64_t xPelsPerMeter = 0;
    std::int64_t yPelsPerMeter = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool alphaMaskGiven = false;
    std::uint64_t tableStart = 0;  // first byte after the header and any separate masks
};

// ParseInfo reads the header size at offset 14, then reads a view bounded to exactly that size. An
// empty view fails, so the whole declared header must be present. It fills info and moves
// tableStart past any masks stored after a 40-byte header.
bool ParseInfo(const ByteReader& file, BmpInfo& info) {
    ByteReader size(file.at(kFileHeaderSize, 4));
    info.headerSize = size.u32le();
    if (!size.ok() || !KnownHeaderSize(info.headerSize)) return false;
    ByteReader h(file.at(kFileHeaderSize, info.headerSize));
    if (h.size() == 0) return false;
    // Steps past the size field, which was already read above.
    h.skip(4);
    // The 12-byte header has unsigned 16-bit width and height and no compression field. So topDown
    // stays false and compression stays kBiRgb.
    if (info.headerSize == 12) {
        info.width = h.u16le();
        info.height = h.u16le();
        // The planes field is read past and not checked.
        h.u16le();
        info.bitCount = h.u16le();
    } else {
        // Fields an OS/2 header leaves out read as zero from the bounded header view.
        info.width = h.i32le();
        // Height is signed here; a negative value means rows are stored top first. For example,
        // -100 gives topDown true and height 100.
        std::int64_t height = h.i32le();
        h.u16le();
        info.bitCount = h.u16le();
        info.compression = h.u32le();
        h.u32le();
        info.xPelsPerMeter = h.i32le();
        info.yPelsPerMeter = h.i32le();
        info.colorsUsed = h.u32le();
        h.u32le();
        info.topDown = height < 0;
        info.height = height < 0 ? -height : height;
    }
    // For a 40-byte header this is 14 + 40 = 54. A colour table or separate masks start there.
    info.tableStart = kFileHeaderSize + info.headerSize;
    // Sizes up to 64 other than 12, 40, 52 and 56 count as OS/2 2.x headers. Sizes 108 and 124 are
    // excluded by the 64 limit.
    const bool os2v2 = info.headerSize != 12 && info.headerSize != 40 && info.headerSize <= 64 &&
                       info.headerSize != 52 && info.headerSize != 56;
    if (info.compression == kBiBitfields || info.compression == kBiAlphaBitfields) {
        // In OS/2 2.x headers these values mean Huffman and RLE24, which are not supported.
        if (os2v2) return false;
        // Headers of 52 bytes or more hold the red, green and blue masks right after the first 40
        // bytes. Headers of 56 bytes or more also hold the alpha mask, so 108 and 124 always
        // declare one.
        if (info.headerSize >= 52) {
            ByteReader m(file.at(kFileHeaderSize + 40, info.headerSize - 40));
            for (int i = 0; i < 3; ++i) info.masks[i] = m.u32le();
            if (info.headerSize >= 56) {
                info.masks[3] = m.u32le();
                info.alphaMaskGiven = true;
            }
        } else {
            // A shorter header keeps its masks after the header: three u32, or four for the alpha
            // variant. For example, a 40-byte header with kBiBitfields moves tableStart from 54 to
            // 66.
            const int count = info.compression == kBiAlphaBitfields ? 4 : 3;
            ByteReader m(file.at(info.tableStart, 4u * count));
            if (m.size() == 0) return false;
            for (int i = 0; i < count; ++i) info.masks[i] = m.u32le();
            info.alphaMaskGiven = count == 4;
            info.tableStart += 4u * count;
        }
    }
    return true;
}

// RLE data is accepted only with its own depth and only bottom-up. Bit fields need 16 or 32 bits
// per pixel.
bool DepthAndCompressionValid(const BmpInfo& info) {
    switch (info.compression) {
        case kBiRgb:
            return info.bitCount == 1 || info.bitCount == 2 || info.bitCount == 4 ||
                   info.bitCount == 8 || info.bitCount == 16 || info.bitCount == 24 ||
                   info.bitCount == 32;
        case kBiRle8:
            return info.bitCount == 8 && !info.topDown;
        case kBiRle4:
            return info.bitCount == 4 && !info.topDown;
        case kBiBitfields:
        case kBiAlphaBitfields:
            return info.bitCount == 16 || info.bitCount == 32;
        default:
            return false;
    }
}

// Splits a mask into a shift and a field maximum. For example, 0x03e0 gives shift 5 and max 31. A
// zero mask leaves both at zero.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    // Isolates the field and hands its value and maximum to ScaleToByte.
    std::uint8_t Get(std::uint32_t v) const { return ScaleToByte((v & mask) >> shift, max); }
};

// Rows in file order map to image rows bottom-up unless the header says top-down.
int ImageRow(const BmpInfo& info, std::int64_t fileRow) {
    // For example, with height 10 and rows stored bottom-up, file row 0 becomes image row 9.
    return static_cast<int>(info.topDown ? fileRow : info.height - 1 - fileRow);
}

// Unpacks 1-, 2-, 4- or 8-bit indices into one byte per pixel. Only the row's used bytes are read
// from each stride, so row padding is never needed.
bool DecodeIndexed(const ByteReader& file, std::uint64_t offset, std::uint64_t stride,
                   const BmpInfo& info, RasterImage& image) {
    const unsigned bits = info.bitCount;
    // For example, width 5 at 4 bits needs (20 + 7) / 8 = 3 bytes.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(info.width) * bits + 7) / 8;
    for (std::int64_t i = 0; i < info.height; ++i) {
        auto src = file.at(offset + static_cast<std::uint64_t>(i) * stride, rowBytes);
        if (src.empty()) return false;
        std::uint8_t* dst = image.Row(ImageRow(info, i));
        // The leftmost pixel sits in the high bits. At 4 bits, perByte is 2 and mask is 15: x = 0
        // uses shift 4 and x = 1 uses shift 0.
        const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
        for (std::int64_t x = 0; x < info.width; ++x) {
            unsigned byte = src[static_cast<std::size_t>(x / perByte)];
            unsigned shift = 8 - bits * static_cast<unsigned>(x % perByte + 1);
            dst[x] = static_cast<std::uint8_t>((byte >> shift) & mask);
        }
    }
    return true;
}

// The raster holds blue, green, red per pixel, the order DecodeBitfields also writes. So 24-bit
// file rows are copied unchanged.
bool DecodeRgb24(const ByteReader& file, std::uint64_t offset, std::uint64_t stride,
                 const BmpInfo& info, RasterImage& image) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(info.width) * 3;
    for (std::int64_t i = 0; i < info.height; ++i) {
        auto src = file.at(offset + static_cast<std::uint64_t>(i) * stride, rowBytes);
        if (src.empty()) return false;
        std::copy(src.begin(), src.end(), image.Row(ImageRow(info, i)));
    }
    return true;
}

bool DecodeBitfields(const ByteReader& file, std::uint64_t offset, std::uint64_t stride,
                     const BmpInfo& info, RasterImage& image) {
    std::uint32_t masks[4];
    std::copy(std::begin(info.masks), std::end(info.masks), masks);
    // Plain RGB gets fixed masks: 5-5-5 for 16 bits, and 8-8-8 with the top byte as candidate
    // alpha for 32 bits.
    if (info.compression == kBiRgb) {
        if (info.bitCount == 16) {
            masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, masks[3] = 0;
        } else {
            // The fourth byte of plain 32-bit rows often carries alpha; an all-zero one does not.
            masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = 0xff000000;
        }
    } else if (!info.alphaMaskGiven) {
        // Alpha is taken from bit fields only when the header declared an alpha mask.
        masks[3] = 0;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const unsigned bytesPerPixel = info.bitCount / 8;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(info.width) * bytesPerPixel;
    // An alpha plane is added only for a non-zero alpha mask.
    if (alpha.mask) image.AddAlpha(0);
    bool anyAlpha = false;
    for (std::int64_t i = 0; i < info.height; ++i) {
        auto src = file.at(offset + static_cast<std::uint64_t>(i) * stride, rowBytes);
        if (src.empty()) return false;
        const int y = ImageRow(info, i);
        std::uint8_t* dst = image.Row(y);
        std::uint8_t* a = alpha.mask ? image.AlphaRow(y) : nullptr;
        for (std::int64_t x = 0; x < info.width; ++x, dst += 3) {
            const std::uint8_t* p = src.data() + x * bytesPerPixel;
            // Pixels are little-endian. The top byte is widened to 32 bits before the 24-bit
            // shift, because shifting the promoted int would overflow it when that byte is 128 or
            // more.
            std::uint32_t v = bytesPerPixel == 2 ? static_cast<std::uint32_t>(p[0] | (p[1] << 8))
                                                 : p[0] | (p[1] << 8) | (p[2] << 16) |
                                                       (static_cast<std::uint32_t>(p[3]) << 24);
            dst[0] = blue.Get(v);
            dst[1] = green.Get(v);
            dst[2] = red.Get(v);
            if (a) {
                a[x] = alpha.Get(v);
                // Tracks whether any pixel has non-zero alpha, for the decision after the loop.
                anyAlpha |= a[x] != 0;
            }
        }
    }
    // The plane is dropped when every alpha value was zero, or when the image reports it all
    // opaque.
    if (image.HasAlpha() && (!anyAlpha || image.AlphaAllOpaque())) image.RemoveAlpha();
    return true;
}

// Run-length data: runs past the row end are clipped, moves past the last row end the image,
// and data that stops early leaves the rest at index 0.
void DecodeRle(ByteReader r, const BmpInfo& info, RasterImage& image) {
    // In RLE4 each data byte holds two indices, high nibble first.
    const bool four = info.compression == kBiRle4;
    std::int64_t x = 0, y = 0;
    // Writes only inside the image, but always advances x. Pixels past the right edge or below the
    // last row are discarded.
    auto put = [&](std::uint8_t index) {
        if (x < info.width && y < info.height) image.Row(ImageRow(info, y))[x] = index;
        ++x;
    };
    // Each step reads a count byte and a value byte. Decoding stops when fewer than two bytes
    // remain or y has passed the last row.
    while (r.remaining() >= 2 && y < info.height) {
        const unsigned n = r.u8(), v = r.u8();
        // An encoded run repeats v n times. In RLE4 it alternates the two nibbles: n = 5 and v =
        // 0x12 give 1, 2, 1, 2, 1. The run stops at the row end.
        if (n > 0) {
            for (unsigned k = 0; k < n && x < info.width; ++k)
                put(four ? static_cast<std::uint8_t>(k % 2 == 0 ? v >> 4 : v & 15)
                         : static_cast<std::uint8_t>(v));
            continue;
        }
        // A zero count is an escape: 0 ends the line, 1 ends the bitmap, 2 is a move, and 3 or
        // more is a literal run of v pixels.
        if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            // The move adds right and down offsets in file-row terms. An incomplete move pair
            // stops decoding.
            x += r.u8();
            y += r.u8();
            if (!r.ok()) break;
        } else {
            // A literal run takes v bytes in RLE8 or (v + 1) / 2 in RLE4, padded to an even
            // length. For example, RLE4 with v = 5 reads 3 bytes and skips 1.
            const std::uint64_t bytes = four ? (v + 1) / 2 : v;
            auto src = r.take(bytes);
            if (src.size() < bytes) break;
            if (bytes & 1) r.skip(1);
            for (unsigned k = 0; k < v && x < info.width; ++k)
                put(four ? static_cast<std::uint8_t>(k % 2 == 0 ? src[k / 2] >> 4 : src[k / 2] & 15)
                         : src[k]);
        }
    }
}

bool ProbeBmp(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    // Only the signature and a known header size at offset 14 are tested. ok() must still hold
    // after reading the size.
    if (r.u8() != 'B' || r.u8() != 'M') return false;
    r.seek(kFileHeaderSize);
    std::uint32_t headerSize = r.u32le();
    return r.ok() && KnownHeaderSize(headerSize);
}

// The file header's pixel offset and the bitmap header, checked as every read needs them.
ImageError ParseHeaders(const ByteReader& file, std::uint32_t& offBits, BmpInfo& info) {
    // A copy, so reading advances only the local position.
    ByteReader r = file;
    if (r.u8() != 'B' || r.u8() != 'M') return ImageError::Damaged;
    // The file size and reserved fields are read past unchecked.
    r.u32le();
    r.u32le();
    offBits = r.u32le();
    // A bad signature reports Damaged; an unreadable or unsupported bitmap header reports
    // Truncated.
    if (!r.ok() || !ParseInfo(file, info) || !DepthAndCompressionValid(info))
        return ImageError::Truncated;
    if (!ImageSizeAllowed(info.width, info.height)) return ImageError::TooLarge;
    return ImageError::None;
}

// The headers only. Alpha is what they declare: a non-zero alpha mask. The fourth byte of plain
// 32-bit rows, which the reader takes as alpha when the pixels use it, is not declared.
ImageError InfoBmp(std::span<const std::uint8_t> data, ImageInfo& out) {
    std::uint32_t offBits = 0;
    BmpInfo info;
    if (const ImageError e = ParseHeaders(ByteReader(data), offBits, info); e != ImageError::None)
        return e;
    // Indexed files are reported as one channel at their stored depth, the values ReadBmp records
    // in FileParams.
    const bool indexed = info.bitCount <= 8;
    out.Width = static_cast<int>(info.width);
    out.Height = static_cast<int>(info.height);
    out.HasAlpha = info.alphaMaskGiven && info.masks[3] != 0;
    out.ChannelCount = indexed ? 1 : out.HasAlpha ? 4 : 3;
    out.BitsPerChannel = indexed ? static_cast<int>(info.bitCount) : 8;
    return ImageError::None;
}

ImageError ReadBmp(ImageHolder& holder, std::span<const std::uint8_t> data, const ReadOptions&) {
    const ByteReader file(data);
    std::uint32_t offBits = 0;
    BmpInfo info;
    if (const ImageError e = ParseHeaders(file, offBits, info); e != ImageError::None) return e;

    const bool indexed = info.bitCount <= 8;
    std::vector<Rgb> palette;
    std::uint64_t tableEnd = info.tableStart;
    if (indexed) {
        // 12-byte headers use 3-byte blue, green, red entries; the others add a fourth, ignored
        // byte.
        const std::uint64_t entrySize = info.headerSize == 12 ? 3 : 4;
        // The default is 2^bitCount entries, lowered by a smaller non-zero colorsUsed. For
        // example, 8 bits with colorsUsed 16 gives 16.
        std::uint64_t count = std::uint64_t{1} << info.bitCount;
        if (info.colorsUsed != 0 && info.colorsUsed < count) count = info.colorsUsed;
        // Without a declared count, a pixel offset that leaves room for fewer entries says how
        // many were written.
        if (info.colorsUsed == 0 && offBits > info.tableStart &&
            (offBits - info.tableStart) / entrySize < count)
            count = (offBits - info.tableStart) / entrySize;
        ByteReader t(data);
        t.seek(info.tableStart);
        // Reading stops early if the data ends, so the palette can be shorter than count.
        for (std::uint64_t i = 0; i < count && t.remaining() >= entrySize; ++i) {
            Rgb c;
            c.b = t.u8();
            c.g = t.u8();
            c.r = t.u8();
            if (entrySize == 4) t.u8();
            palette.push_back(c);
        }
        // tableEnd follows the declared count, not the number of entries actually read.
        tableEnd = info.tableStart + count * entrySize;
    }
    // An offset that points into the header or into the declared colour table is wrong: the
    // pixels follow the table, as other readers take them.
    const std::uint64_t offset = offBits >= tableEnd && offBits < data.size() ? offBits : tableEnd;

    RasterImage image;
    const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
    if (rle) {
        // The offset must lie inside the data. DataCanFill must also find the remaining bytes
        // enough for width times height pixels at the kRun255 ratio.
        if (!file.has(offset, 0) ||
            !DataCanFill(info.width, info.height, data.size() - offset, MaxRatio::kRun255))
            return ImageError::Damaged;
        if (!image.Allocate(static_cast<int>(info.width), static_cast<int>(info.height),
                            PixelFormat::ie8p) ||
            !file.has(offset, 0))
            return ImageError::TooLarge;
        // RLE decoding reports nothing. Any pixel it leaves unwritten keeps index 0.
        ByteReader r(data);
        r.seek(offset);
        DecodeRle(r, info, image);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(info.width) * info.bitCount;
        // Rows are padded to 4 bytes. For example, width 5 at 24 bits is 120 bits, giving a stride
        // of 16 bytes.
        const std::uint64_t stride = (bits + 31) / 32 * 4;
        std::uint64_t total = 0;
        // The last row's padding may be missing; the rest of the raster must be there.
        if (!CheckedMul(stride, static_cast<std::uint64_t>(info.height - 1), &total) ||
            !CheckedAdd(total, (bits + 7) / 8, &total) || !file.has(offset, total))
            return ImageError::Damaged;
        if (!image.Allocate(static_cast<int>(info.width), static_cast<int>(info.height),
                            indexed ? PixelFormat::ie8p : PixelFormat::ie24RGB))
            return ImageError::TooLarge;
        // 8 bits or fewer go to index unpacking, 24 to the straight copy, and 16 and 32 to the
        // bit-field path.
        bool ok = indexed               ? DecodeIndexed(file, offset, stride, info, image)
                  : info.bitCount == 24 ? DecodeRgb24(file, offset, stride, info, image)
                                        : DecodeBitfields(file, offset, stride, info, image);
        if (!ok) return ImageError::Damaged;
    }
    if (indexed) {
        image.Palette() = palette;
        // The index raster is replaced by its expansion through the palette; 1-bit files pass
        // true. An empty result counts as damaged data.
        image = ExpandIndexed(image, info.bitCount == 1);
        if (image.Empty()) return ImageError::Damaged;
    }

    // Params record the file's stored depth and palette, not the expanded raster's format.
    FileParams& p = holder.Params;
    if (indexed) {
        p.ChannelCount = 1;
        p.BitsPerChannel = static_cast<int>(info.bitCount);
        p.Palette = palette;
        p.PaletteCount = static_cast<int>(palette.size());
    } else {
        // Four channels only when DecodeBitfields kept an alpha plane.
        p.ChannelCount = image.HasAlpha() ? 4 : 3;
        p.BitsPerChannel = 8;
        p.Palette.clear();
        p.PaletteCount = 0;
    }
    p.ImageWidth = image.Width();
    p.ImageHeight = image.Height();
    p.HorizontalDpi = DpiFromPixelsPerMetre(info.xPelsPerMeter);
    p.VerticalDpi = DpiFromPixelsPerMetre(info.yPelsPerMeter);
    p.BMP_HeaderSize = static_cast<int>(info.headerSize);
    p.BMP_Compression = static_cast<int>(info.compression);
    holder.Image = std::move(image);
    return ImageError::None;
}

// The depth comes from Params and the image: 1 or 4 bits per channel, 8 for one channel, 32 with
// alpha, otherwise 24. The writer always uses a 40-byte header, kBiRgb and bottom-up rows.
ImageError WriteBmp(ImageHolder& holder, std::vector<std::uint8_t>& out) {
    const RasterImage& image = holder.Image;
    if (image.Empty()) return ImageError::CannotEncode;
    FileParams& p = holder.Params;
    const unsigned bpp = p.BitsPerChannel == 1   ? 1
                         : p.BitsPerChannel == 4 ? 4
                         : p.ChannelCount == 1   ? 8
                         : image.HasAlpha()      ? 32
                                                 : 24;
    const std::uint64_t w = static_cast<std::uint64_t>(image.Width());
    const std::uint64_t h = static_cast<std::uint64_t>(image.Height());
    const std::uint64_t stride = (w * bpp + 31) / 32 * 4;
    // A full table of 2^bpp four-byte entries. For example, 8 bits gives 1024 bytes and offBits 14
    // + 40 + 1024 = 1078.
    const std::uint64_t tableBytes = bpp <= 8 ? (std::uint64_t{4} << bpp) : 0;
    const std::uint64_t offBits = kFileHeaderSize + 40 + tableBytes;
    const std::uint64_t fileSize = offBits + stride * h;
    // The file size field is 32 bits wide, so larger files are refused.
    if (fileSize > 0xffffffffu) return ImageError::CannotEncode;

    RasterImage storage;
    ReducedImage reduced;
    // A 1-bit ie1g raster is written from its own row bytes, (w + 7) / 8 per row, with a black and
    // white table.
    const bool bitCopy = bpp == 1 && image.Format() == PixelFormat::ie1g;
    if (bitCopy) {
        reduced.Palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    } else if (bpp <= 8) {
        // Other depths of 8 or less are reduced to at most 1 << bpp colours.
        if (!ReduceToPalette(image, 1 << bpp, reduced)) return ImageError::CannotEncode;
    }

    // Bytes are appended, so anything already in out is kept.
    out.reserve(out.size() + fileSize);
    PutU8(out, 'B');
    PutU8(out, 'M');
    PutU32le(out, static_cast<std::uint32_t>(fileSize));
    PutU32le(out, 0);
    PutU32le(out, static_cast<std::uint32_t>(offBits));
    PutU32le(out, 40);
    PutU32le(out, static_cast<std::uint32_t>(w));
    // A positive height declares bottom-up rows, which the row loop below follows.
    PutU32le(out, static_cast<std::uint32_t>(h));
    PutU16le(out, 1);
    PutU16le(out, bpp);
    PutU32le(out, kBiRgb);
    PutU32le(out, static_cast<std::uint32_t>(stride * h));
    PutU32le(out, PixelsPerMetreFromDpi(p.HorizontalDpi));
    PutU32le(out, PixelsPerMetreFromDpi(p.VerticalDpi));
    // colorsUsed and important colours are 0 because the table always holds 2^bpp entries; unused
    // entries are written as Rgb{}.
    PutU32le(out, 0);
    PutU32le(out, 0);
    if (bpp <= 8) {
        for (std::size_t i = 0; i < (std::size_t{1} << bpp); ++i) {
            Rgb c = i < reduced.Palette.size() ? reduced.Palette[i] : Rgb{};
            PutU8(out, c.b);
            PutU8(out, c.g);
            PutU8(out, c.r);
            PutU8(out, 0);
        }
    }

    // Depths above 8 read their rows from AsRgb24, which is given storage.
    const RasterImage& rgb = bpp > 8 ? AsRgb24(image, storage) : image;
    for (std::uint64_t fileRow = 0; fileRow < h; ++fileRow) {
        // File row 0 is the image's bottom row.
        const int y = static_cast<int>(h - 1 - fileRow);
        const std::size_t rowStart = out.size();
        if (bitCopy) {
            const std::uint8_t* src = image.Row(y);
            out.insert(out.end(), src, src + (w + 7) / 8);
        } else if (bpp <= 8) {
            const std::uint8_t* idx = reduced.Indices.data() + static_cast<std::size_t>(y) * w;
            const unsigned perByte = 8 / bpp;
            // Indices are packed high bits first, and the last byte is filled with zeros. For
            // example, w = 5 at 4 bits gives (i0,i1), (i2,i3), (i4,0).
            for (std::uint64_t x = 0; x < w; x += perByte) {
                unsigned byte = 0;
                for (unsigned k = 0; k < perByte; ++k)
                    byte = (byte << bpp) | (x + k < w ? idx[x + k] : 0u);
                PutU8(out, byte);
            }
        } else {
            const std::uint8_t* src = rgb.Row(y);
            for (std::uint64_t x = 0; x < w; ++x, src += 3) {
                out.insert(out.end(), src, src + 3);
                if (bpp == 32) PutU8(out, 255);
            }
        }
        // Pads each row with zeros to the stride.
        out.resize(rowStart + stride, 0);
    }
    // Params get the reduced palette only for 4- and 8-bit output.
    if (bpp == 4 || bpp == 8) {
        p.Palette = reduced.Palette;
        p.PaletteCount = static_cast<int>(reduced.Palette.size());
    }
    return ImageError::None;
}

}  // namespace

// No WriteAs entry, so Write is used for every extension.
const FormatCodec kBmpCodec{ProbeBmp, ReadBmp, WriteBmp, InfoBmp};

}  // namespace gw
