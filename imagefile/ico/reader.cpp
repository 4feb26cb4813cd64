/*
 * Reads icon and cursor containers: a 6-byte header with an image count, 16-byte directory
 * entries, then each image as a headerless bitmap (a 40-byte BITMAPINFOHEADER, colour table,
 * colour rows and a 1-bit mask) or as a picture handed to another codec. ReadIconHeader or
 * ReadCursorHeader checks the directory and the chosen image's header, fills the size lists and
 * parameters, and yields an IconImageHeader. ReadIconImage and ReadCursorImage then read the
 * colour table and go through DecodeImage and DecodeDib, which pick a decoder by depth. The Info
 * functions stop after the header step, and LoadImageStream and LoadCursorStream wrap the image
 * reads with holder setup and cleanup. Directory offsets are relative to p0, the stream position
 * where the container starts, and every other reader seeks absolutely.
 */
#include "imagefile/ico/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imagefile/formats/codec.h"
#include "imagefile/formats/png.h"
#include "imagefile/limits.h"

namespace gw {
namespace {

constexpr std::uint16_t kTypeIcon = 1;
constexpr std::uint16_t kTypeCursor = 2;
// Reserved word, type and image count; directory entries start right after.
constexpr std::uint64_t kHeaderSize = 6;
// Matches the 16 bytes ReadEntry consumes: four single bytes, two 16-bit and two 32-bit fields.
constexpr std::uint64_t kEntrySize = 16;
// The full BITMAPINFOHEADER; ParseBitmapHeader uses only its first 32 bytes, and the colour table
// starts after all 40.
constexpr std::uint64_t kBitmapHeaderSize = 40;
constexpr int kFormatIco = 6;
constexpr int kFormatCur = 7;

struct DirEntry {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;    // cursor: hot spot x
    std::uint16_t bitCount = 0;  // cursor: hot spot y
    // Byte length of the image data; the container test only requires it to be non-zero.
    std::uint32_t size = 0;
    // Offset of the image data from the container start p0, not from the buffer start.
    std::uint32_t offset = 0;
};

DirEntry ReadEntry(ByteReader& r) {
    DirEntry e;
    e.width = r.u8();
    e.height = r.u8();
    e.colorCount = r.u8();
    e.reserved = r.u8();
    e.planes = r.u16le();
    e.bitCount = r.u16le();
    e.size = r.u32le();
    e.offset = r.u32le();
    return e;
}

// The fields of a BITMAPINFOHEADER the readers use; width and height taken as unsigned.
struct BitmapHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// Skips the header-size field, then planes, then compression and image size. In an icon the stored
// height covers both colour rows and mask, hence the later halving.
BitmapHeader ParseBitmapHeader(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    BitmapHeader h;
    r.skip(4);
    h.width = r.u32le();
    h.height = r.u32le();
    r.skip(2);
    h.bitCount = r.u16le();
    r.skip(8);
    h.xPelsPerMeter = r.i32le();
    h.yPelsPerMeter = r.i32le();
    return h;
}

bool IsContainerStream(const ByteReader& stream, std::uint16_t type) {
    // Works on a copy, so the caller's reader keeps its position.
    ByteReader r = stream;
    const std::size_t start = r.pos();
    // 22 bytes are one header plus one entry; the test needs more than that.
    if (r.remaining() <= 22) return false;
    if (r.u16le() != 0) return false;
    if (r.u16le() != type) return false;
    const std::uint16_t count = r.u16le();
    if (count == 0) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        DirEntry e = ReadEntry(r);
        // The offset must be at least the bytes read so far, including this entry: the first
        // entry's data cannot start before byte 22.
        if (!r.ok() || e.reserved != 0 || e.size == 0 || e.offset < r.pos() - start) return false;
    }
    return true;
}

// Depth shown for one directory entry in IconDepthList.
int EntryDepth(const DirEntry& e, bool cursor) {
    // In a cursor the bit-count field holds the hot spot, so only the colour count tells.
    if (!cursor && e.bitCount != 0) return e.bitCount;
    if (e.colorCount != 0) return BitsForColorCount(e.colorCount);
    // Neither field gives a depth, so true colour is assumed.
    return 24;
}

void FillSizeLists(const ByteReader& stream, std::uint64_t p0, std::uint16_t count,
                   FileParams& params, bool cursor) {
    // Both lists are cleared first, so slots past the count or for skipped entries stay zero.
    params.IconSizeList.fill({0, 0});
    params.IconDepthList.fill(0);
    ByteReader r(stream.data());
    // Absolute seek from p0; the stream's own position is not used.
    r.seek(p0 + kHeaderSize);
    // Only as many entries as the lists can hold are recorded.
    const int n = std::min<int>(count, static_cast<int>(params.IconSizeList.size()));
    for (int i = 0; i < n; ++i) {
        DirEntry e = ReadEntry(r);
        if (!r.ok()) break;
        // Zero-sized entries keep their zero slot, so slot i still matches directory entry i.
        if (e.width == 0 || e.height == 0) continue;
        params.IconSizeList[static_cast<std::size_t>(i)] = {e.width, e.height};
        params.IconDepthList[static_cast<std::size_t>(i)] = EntryDepth(e, cursor);
    }
}

void SetResolution(const BitmapHeader& h, FileParams& params) {
    params.HorizontalDpi = DpiFromPixelsPerMetre(h.xPelsPerMeter);
    params.VerticalDpi = DpiFromPixelsPerMetre(h.yPelsPerMeter);
}

// Reads n colour-table quads (blue, green, red, unused); missing bytes read as black.
std::vector<Rgb> ReadColorTable(ByteReader& r, std::size_t n) {
    std::vector<Rgb> table(n);
    for (Rgb& c : table) {
        c.b = r.u8();
        c.g = r.u8();
        c.r = r.u8();
        r.u8();
    }
    return table;
}

// Up to n bytes from the current position: a short stream gives what is there.
std::span<const std::uint8_t> TakeUpTo(ByteReader& r, std::uint64_t n) {
    std::uint64_t avail = std::min<std::uint64_t>(n, r.remaining());
    std::span<const std::uint8_t> s = r.at(r.pos(), avail);
    // Advances only by what was available, so a short stream leaves the reader at its end.
    r.skip(avail);
    return s;
}

std::uint64_t RowBytes(std::uint64_t width, std::uint64_t bits) {
    // Bitmap rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, (240+31)/32*4 = 32 bytes
    // instead of 30.
    return (width * bits + 31) / 32 * 4;
}

bool Bit(std::span<const std::uint8_t> row, int x) {
    std::size_t byte = static_cast<std::size_t>(x) >> 3;
    // Bits run most significant first; a bit past a short row reads as clear.
    return byte < row.size() && ((row[byte] >> (7 - (x & 7))) & 1);
}

// What one bitmap payload decodes to.
struct DibLayout {
    int width = 0;
    int height = 0;
    int depth = 0;
    Rgb background;
    // Points at the caller's palette, which must stay unchanged while the decode runs.
    const std::vector<Rgb>* table = nullptr;
};

// Reads the mask rows and calls apply(x, y) for every set bit. Rows run from the bottom.
template <typename F>
void ForEachMaskBit(ByteReader& r, int w, int h, F&& apply) {
    const std::uint64_t rowLen = RowBytes(static_cast<std::uint64_t>(w), 1);
    for (int i = 0; i < h; ++i) {
        const int y = h - 1 - i;
        std::span<const std::uint8_t> row = TakeUpTo(r, rowLen);
        // A set mask bit marks a transparent pixel; bits of a short mask read as clear, which
        // leaves those pixels as they are.
        for (int x = 0; x < w; ++x)
            if (Bit(row, x)) apply(x, y);
    }
}

bool MaskFits(const ByteReader& r, int w, int h) {
    // The same as remaining >= rowLen*h, without forming the product; h must be non-zero.
    return r.remaining() / static_cast<std::uint64_t>(h) >=
           RowBytes(static_cast<std::uint64_t>(w), 1);
}

void ApplyMaskAsAlpha(ByteReader& r, RasterImage& img) {
    // Everything opaque first, so only set mask bits become transparent.
    std::fill(img.Alpha().begin(), img.Alpha().end(), 255);
    ForEachMaskBit(r, img.Width(), img.Height(), [&](int x, int y) { img.AlphaRow(y)[x] = 0; });
}

void DecodeOneBit(ByteReader& r, const DibLayout& L, RasterImage& img) {
    const std::uint64_t rowLen = RowBytes(static_cast<std::uint64_t>(L.width), 1);
    const bool whiteBackground = L.background == Rgb{255, 255, 255};
    const bool packed = img.Format() == PixelFormat::ie1g;
    for (int i = 0; i < L.height; ++i) {
        const int y = L.height - 1 - i;
        std::span<const std::uint8_t> row = TakeUpTo(r, rowLen);
        if (packed) {
            // Packed output takes the stored bits as they are, so the colour table is never
            // applied.
            std::memcpy(img.Row(y), row.data(), row.size());
        } else {
            for (int x = 0; x < L.width; ++x) {
                // Without packing a set bit is white and a clear bit is black, whatever the colour
                // table says.
                std::uint8_t v = Bit(row, x) ? 255 : 0;
                img.SetPixelRgb(x, y, {v, v, v});
            }
        }
    }
    ForEachMaskBit(r, L.width, L.height, [&](int x, int y) {
        img.AlphaRow(y)[x] = 0;
        if (!packed) {
            // In colour output a transparent or inverting pixel takes the background colour.
            img.SetPixelRgb(x, y, L.background);
            return;
        }
        // Transparent (stored 0) and inverting (stored 1) pixels swap under a white background.
        std::uint8_t& byte = img.Row(y)[x >> 3];
        // Example: with a white background a masked stored 0 becomes 1, so the pixel shows white.
        if (whiteBackground) byte ^= static_cast<std::uint8_t>(0x80 >> (x & 7));
    });
}

void DecodeIndexed(ByteReader& r, const DibLayout& L, RasterImage& img) {
    const int d = L.depth;
    const std::uint64_t rowLen = RowBytes(static_cast<std::uint64_t>(L.width), d);
    const std::vector<Rgb>& table = *L.table;
    for (int i = 0; i < L.height; ++i) {
        const int y = L.height - 1 - i;
        std::span<const std::uint8_t> row = TakeUpTo(r, rowLen);
        // Pixels the present bytes hold: 3 bytes at 4 bits give 6 pixels, and the rest of the row
        // stays black.
        const int stored = static_cast<int>(row.size() * 8 / static_cast<std::size_t>(d));
        const int n = std::min(L.width, stored);
        for (int x = 0; x < n; ++x) {
            std::uint8_t index =
                d == 8 ? row[static_cast<std::size_t>(x)]
                       : static_cast<std::uint8_t>(
                             (row[static_cast<std::size_t>(x) >> 1] >> ((x & 1) ? 0 : 4)) & 15);
            // An index beyond the table gives the default colour.
            img.SetPixelRgb(x, y, index < table.size() ? table[index] : Rgb{});
        }
    }
    ForEachMaskBit(r, L.width, L.height, [&](int x, int y) {
        img.AlphaRow(y)[x] = 0;
        // Unlike the packed 1-bit case, every masked pixel takes the background colour.
        img.SetPixelRgb(x, y, L.background);
    });
}

void DecodeTrueColor(ByteReader& r, const DibLayout& L, RasterImage& img) {
    const int bytesPerPixel = L.depth / 8;
    const std::uint64_t rowLen = RowBytes(static_cast<std::uint64_t>(L.width), L.depth);
    bool allZeroAlpha = true;
    for (int i = 0; i < L.height; ++i) {
        const int y = L.height - 1 - i;
        std::span<const std::uint8_t> row = TakeUpTo(r, rowLen);
        const int n = std::min(L.width, static_cast<int>(row.size() / bytesPerPixel));
        std::uint8_t* out = img.Row(y);
        std::uint8_t* alpha = img.AlphaRow(y);
        if (bytesPerPixel == 4) {
            // 32-bit rows supply both the colour and the alpha plane.
            SplitAlphaRow(row.data(), static_cast<std::size_t>(n), out, alpha);
        } else if (n > 0) {
            // 24-bit bytes are copied as stored, and alpha keeps the 255 set by DecodeDib.
            std::memcpy(out, row.data(), static_cast<std::size_t>(n) * 3);
        }
        // The flag survives only if every row is complete and 32-bit; once false it stays false.
        if (n < L.width || bytesPerPixel == 3) allZeroAlpha = false;
        for (int x = 0; x < n && allZeroAlpha; ++x) allZeroAlpha = alpha[x] == 0;
    }
    // 24-bit images always take their transparency from the mask; 32-bit ones only when their
    // alpha is all zero.
    const bool useMask = bytesPerPixel == 3 || allZeroAlpha;
    if (!useMask) return;
    if (MaskFits(r, L.width, L.height)) {
        ApplyMaskAsAlpha(r, img);
    } else if (allZeroAlpha) {
        // Zero alpha everywhere carries no transparency; without a mask the icon is opaque.
        std::fill(img.Alpha().begin(), img.Alpha().end(), 255);
    }
}

// Decodes colour rows and mask into a new image; false when the size is not allowed or a large
// picture's rows are not there.
bool DecodeDib(ByteReader& r, const DibLayout& L, PixelFormat format, RasterImage& image) {
    const std::uint64_t rows = RowBytes(static_cast<std::uint64_t>(L.width), L.depth) *
                               static_cast<std::uint64_t>(L.height);
    // Checked before allocation, so oversized or data-poor images allocate nothing.
    if (!DataCanFill(L.width, L.height, rows, r.remaining(), MaxRatio::kNone)) return false;
    RasterImage img;
    if (!img.Allocate(L.width, L.height, format)) return false;
    // An opaque alpha plane is added first so the decoders only need to clear masked pixels.
    img.AddAlpha(255);
    switch (L.depth) {
        case 1:
            DecodeOneBit(r, L, img);
            break;
        case 4:
        case 8:
            DecodeIndexed(r, L, img);
            break;
        case 24:
        case 32:
            DecodeTrueColor(r, L, img);
            break;
        default:
            break;  // other depths keep their size, their pixels stay black
    }
    // An image whose mask made nothing transparent ends without an alpha plane.
    if (img.AlphaAllOpaque()) img.RemoveAlpha();
    // The caller's image is replaced only after a successful allocation.
    image = std::move(img);
    return true;
}

// Hands the bytes to another format's reader, keeping the image and parameters in place.
ImageError ReadWithCodec(const FormatCodec& codec, std::span<const std::uint8_t> data,
                         RasterImage& image, FileParams& params) {
    if (!codec.Read) return ImageError::NoReader;
    ImageHolder holder;
    // The caller's image and parameters go into a temporary holder so the codec reads with the
    // current settings.
    holder.Image = std::move(image);
    holder.Params = std::move(params);
    struct Restore {
        ImageHolder& from;
        RasterImage& image;
        FileParams& params;
        // Runs on every exit, including exceptions, so the results or the unchanged originals
        // always return to the caller.
        ~Restore() {
            image = std::move(from.Image);
            params = std::move(from.Params);
        }
    } restore{holder, image, params};
    return codec.Read(holder, data, ReadOptions{});
}

// Reads the container header; false when there is not even a header.
bool ReadHeader(const ByteReader& stream, std::uint16_t& count) {
    ByteReader r = stream;
    // Skips the reserved and type words; the type is not checked again here.
    r.skip(4);
    count = r.u16le();
    return r.ok();
}

bool ReadChosenEntry(const ByteReader& stream, std::uint64_t p0, int k, DirEntry& e) {
    ByteReader r(stream.data());
    r.seek(p0 + kHeaderSize + kEntrySize * static_cast<std::uint64_t>(k));
    e = ReadEntry(r);
    return r.ok();
}

// The steps both containers take before decoding: the header, the index k, the size lists and
// the chosen directory entry with the position of its image data.
ImageError ChooseEntry(const ByteReader& stream, int k, bool cursor, FileParams& params,
                       DirEntry& e, std::uint64_t& imagePos) {
    const std::uint64_t p0 = stream.pos();
    std::uint16_t count = 0;
    if (!ReadHeader(stream, count)) return ImageError::Truncated;
    // Range check before FillSizeLists, so a bad index leaves the size lists as they were; with a
    // count of 0 every index fails.
    if (k < 0 || k >= count) return ImageError::NoSuchImage;
    FillSizeLists(stream, p0, count, params, cursor);
    if (!ReadChosenEntry(stream, p0, k, e)) return ImageError::Truncated;
    // The offset is relative to the container start, so imagePos is absolute.
    imagePos = p0 + e.offset;
    return ImageError::None;
}

// Decodes the bitmap whose colour table r has just passed and leaves the stream after it.
ImageError DecodeImage(ByteReader& stream, ByteReader& r, const DibLayout& layout,
                       PixelFormat format, RasterImage& image) {
    const bool decoded = DecodeDib(r, layout, format, image);
    // The stream moves past the bytes consumed even when decoding fails.
    stream.seek(r.pos());
    return decoded ? ImageError::None : ImageError::Truncated;
}

void FinishHolderRead(ImageHolder& holder, int fileType) {
    FileParams& p = holder.Params;
    // Also replaces the 0 dpi that a zero pixels-per-metre field may give.
    if (p.HorizontalDpi < 2) p.HorizontalDpi = 300;
    if (p.VerticalDpi < 2) p.VerticalDpi = 300;
    // The file type is recorded even after a failed read, since the Load functions call this
    // unconditionally.
    p.FileType = fileType;
    p.FileName.clear();
}

void StartHolderRead(ImageHolder& holder) {
    holder.Params.Comments.clear();
    // Reads that leave the image untouched then never keep an old alpha plane.
    holder.Image.RemoveAlpha();
}

}  // namespace

bool IsIconStream(const ByteReader& stream) {
    // A type word of 1 marks icons and 2 marks cursors.
    return IsContainerStream(stream, kTypeIcon);
}

bool IsCursorStream(const ByteReader& stream) {
    return IsContainerStream(stream, kTypeCursor);
}

namespace {

// What the directory and the chosen image's header say, before any pixel is read: the image is
// a picture of another format (embedded, a bitmap file or PNG), or a bitmap whose colour table
// starts at tableAt. params records the sizes, depth and resolution a read records.
struct IconImageHeader {
    const FormatCodec* embeddedCodec = nullptr;
    std::span<const std::uint8_t> embedded;
    std::uint64_t tableAt = 0;
    int depth = 0;
    std::uint64_t tableSize = 0;  // colour table entries (a cursor's more than 256: none)
};

ImageError ReadIconHeader(const ByteReader& stream, FileParams& params, IconImageHeader& out) {
    const std::uint64_t p0 = stream.pos();
    std::uint16_t count = 0;
    if (!ReadHeader(stream, count)) return ImageError::Truncated;
    // ReadHeader already made sure of 6 bytes, so both bytes exist.
    std::span<const std::uint8_t> start = stream.at(p0, 2);
    if (start[0] == 'B' && start[1] == 'M') {
        out.embeddedCodec = &kBmpCodec;
        // The whole stream from the container start goes to the BMP codec, and no directory is
        // read.
        out.embedded = stream.data().subspan(static_cast<std::size_t>(p0));
        return ImageError::None;
    }
    DirEntry e;
    std::uint64_t imagePos = 0;
    if (const ImageError error =
            ChooseEntry(stream, params.ICO_ImageIndex, false, params, e, imagePos);
        error != ImageError::None)
        return error;
    std::span<const std::uint8_t> head = stream.at(imagePos, kBitmapHeaderSize);
    if (head.empty()) return ImageError::Truncated;
    if (StartsWithPngSignature(head)) {
        out.embeddedCodec = &kPngCodec;
        // Everything from the image offset to the end of the buffer is passed on; the entry's size
        // is not used to cut it.
        out.embedded = stream.data().subspan(static_cast<std::size_t>(imagePos));
        return ImageError::None;
    }

    const BitmapHeader bh = ParseBitmapHeader(head);
    SetResolution(bh, params);
    int d = bh.bitCount;
    // Depth falls back from the bitmap header to the entry's bit count, then to its colour count.
    if (d == 0) d = e.bitCount;
    if (d == 0 && e.colorCount != 0) d = BitsForColorCount(e.colorCount);
    if (d == 0) return ImageError::Damaged;
    // Up to 8 bits is one channel of d bits; 32 bits is four channels of 8; anything else is
    // three.
    params.ChannelCount = d <= 8 ? 1 : d == 32 ? 4 : 3;
    params.BitsPerChannel = d <= 8 ? d : 8;

    // The bitmap header wins over a directory size that disagrees with it, unless it is absurd.
    std::uint64_t w = e.width != 0 ? e.width : bh.width;
    // A stored height covers both colour rows and mask, so it is halved.
    std::uint64_t h = e.height != 0 ? e.height : bh.height / 2;
    // Example: entry 32x32 with a 48x96 bitmap header gives 48x48; a header width of 4000 keeps
    // the entry's 32x32.
    if (e.width != 0 && e.width != bh.width && bh.width != 0 && bh.width < 2048 &&
        bh.height < 2048) {
        w = bh.width;
        h = bh.height / 2;
    }
    if (!ImageSizeAllowed(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)))
        return ImageError::TooLarge;
    params.ImageWidth = static_cast<int>(w);
    params.ImageHeight = static_cast<int>(h);
    out.tableAt = imagePos + kBitmapHeaderSize;
    out.depth = d;
    // 2^d entries for palette depths (4 bits: 16) and none for true colour.
    out.tableSize = d <= 8 ? std::uint64_t{1} << d : 0;
    return ImageError::None;
}

ImageError ReadCursorHeader(const ByteReader& stream, FileParams& params, IconImageHeader& out) {
    DirEntry e;
    std::uint64_t imagePos = 0;
    if (const ImageError error =
            ChooseEntry(stream, params.CUR_ImageIndex, true, params, e, imagePos);
        error != ImageError::None)
        return error;
    // A cursor entry's planes and bit-count fields carry the hot spot.
    params.CursorHotSpotX = e.planes;
    params.CursorHotSpotY = e.bitCount;

    std::span<const std::uint8_t> head = stream.at(imagePos, kBitmapHeaderSize);
    if (head.empty()) return ImageError::Truncated;
    const BitmapHeader bh = ParseBitmapHeader(head);
    SetResolution(bh, params);
    int d = bh.bitCount;
    // Cursors skip the entry's bit-count fallback, since that field is the hot spot.
    if (d == 0 && e.colorCount != 0) d = BitsForColorCount(e.colorCount);
    if (d == 0) return ImageError::Damaged;
    params.BitsPerChannel = d;
    params.ChannelCount = 1;
    // A zero entry size becomes 256; the bitmap header's size is not consulted.
    params.ImageWidth = e.width != 0 ? e.width : 256;
    params.ImageHeight = e.height != 0 ? e.height : 256;
    out.tableAt = imagePos + kBitmapHeaderSize;
    out.depth = d;
    // A colour count of 255 is taken as 256.
    out.tableSize = e.colorCount == 255 ? 256 : e.colorCount;
    // 257 marks a cursor without a colour table; ReadCursorImage then starts pixel data right
    // after the header.
    if (out.tableSize == 0) out.tableSize = d <= 8 ? std::uint64_t{1} << d : 257;
    return ImageError::None;
}

// The description of an image whose header was read (read: the header reader's verdict). A
// bitmap's mask declares transparency, whether or not any pixel uses it; an embedded picture
// is described by its own format's header reader.
ImageError DescribeImage(ImageError read, const FileParams& params, const IconImageHeader& header,
                         ImageInfo& info) {
    if (read != ImageError::None) return read;
    // An embedded picture is described by its own codec.
    if (header.embeddedCodec) return header.embeddedCodec->Info(header.embedded, info);
    info.Width = params.ImageWidth;
    info.Height = params.ImageHeight;
    info.ChannelCount = params.ChannelCount;
    info.BitsPerChannel = params.BitsPerChannel;
    // Reported for every bitmap image, since it always has a mask.
    info.HasAlpha = true;
    return ImageError::None;
}

}  // namespace

ImageError ReadIconImage(ByteReader& stream, RasterImage& image, FileParams& params) {
    IconImageHeader header;
    if (const ImageError error = ReadIconHeader(stream, params, header); error != ImageError::None)
        return error;
    if (header.embeddedCodec)
        return ReadWithCodec(*header.embeddedCodec, header.embedded, image, params);
    const int d = header.depth;
    ByteReader r(stream.data());
    r.seek(header.tableAt);
    // A true-colour icon has tableSize 0, so this reads nothing and leaves an empty palette.
    params.Palette = ReadColorTable(r, static_cast<std::size_t>(header.tableSize));
    params.PaletteCount = static_cast<int>(header.tableSize);
    DibLayout layout{params.ImageWidth, params.ImageHeight, d, params.IconBackground,
                     &params.Palette};
    // Only 1-bit icons use the packed format; all other depths decode to 24-bit colour.
    return DecodeImage(stream, r, layout, d == 1 ? PixelFormat::ie1g : PixelFormat::ie24RGB, image);
}

ImageError ReadCursorImage(ByteReader& stream, RasterImage& image, FileParams& params) {
    IconImageHeader header;
    if (const ImageError error = ReadCursorHeader(stream, params, header);
        error != ImageError::None)
        return error;
    ByteReader r(stream.data());
    r.seek(header.tableAt);
    // The colour table is read only when tableSize is at most 256; for 257 the pixel rows start at
    // tableAt.
    if (header.tableSize <= 256) {
        params.Palette = ReadColorTable(r, static_cast<std::size_t>(header.tableSize));
        params.PaletteCount = static_cast<int>(header.tableSize);
    } else {
        params.Palette.clear();
        params.PaletteCount = 0;
    }
    // Only 1-bit rows fit the packed format; a two-entry table with deeper pixels gets colour.
    const int d = header.depth;
    const PixelFormat format =
        header.tableSize == 2 && d == 1 ? PixelFormat::ie1g : PixelFormat::ie24RGB;
    DibLayout layout{params.ImageWidth, params.ImageHeight, d, params.CursorBackground,
                     &params.Palette};
    return DecodeImage(stream, r, layout, format, image);
}

ImageError ReadIconInfo(const ByteReader& stream, ImageInfo& info) {
    FileParams params;
    IconImageHeader header;
    // A default FileParams supplies the image index, and the parameters are discarded afterwards.
    return DescribeImage(ReadIconHeader(stream, params, header), params, header, info);
}

ImageError ReadCursorInfo(const ByteReader& stream, ImageInfo& info) {
    FileParams params;
    IconImageHeader header;
    return DescribeImage(ReadCursorHeader(stream, params, header), params, header, info);
}

ImageError LoadImageStream(ImageHolder& holder, ByteReader& stream) {
    StartHolderRead(holder);
    // The holder's own parameters give the image index and the background.
    const ImageError error = ReadIconImage(stream, holder.Image, holder.Params);
    // Runs whether or not the read succeeded.
    FinishHolderRead(holder, kFormatIco);
    return error;
}

ImageError LoadCursorStream(ImageHolder& holder, ByteReader& stream) {
    StartHolderRead(holder);
    const ImageError error = ReadCursorImage(stream, holder.Image, holder.Params);
    FinishHolderRead(holder, kFormatCur);
    return error;
}

}  // namespace gw
