// Device-independent bitmaps inside metafile records, decoded by the BMP reader.
#include "imagefile/metafile/canvas.h"

#include <cstdint>
#include <span>
#include <vector>

#include "imagefile/bytereader.h"
#include "imagefile/formats/codec.h"
#include "imagefile/formats/helpers.h"
#include "imagefile/limits.h"

namespace gw {

// Builds an in-memory BMP file from a BITMAPINFO header and its pixel bytes, then hands that file
// to the BMP codec. The result is always converted to 24-bit RGB. It fails on an unknown header
// size, on an oversized total, when the codec reports an error, or when the image comes out empty.
// BottomUp records the row order for callers that address rows from the top.
bool DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
               DecodedDib& out) {
    ByteReader r(info);
    const std::uint32_t headerSize = r.u32le();
    // A 12-byte core header has no signed height, so it is always taken as bottom-up. Any other
    // size must be at least 40 and must fit inside info.
    if (headerSize == 12) {
        out.BottomUp = true;
    } else if (headerSize >= 40 && headerSize <= info.size()) {
        // Skips the width to reach the signed height.
        r.u32le();
        out.BottomUp = r.i32le() >= 0;  // a negative height is top-down
    } else {
        return false;
    }
    if (!r.ok()) return false;
    // A bitmap file around the header, so the BMP reader does the pixel decoding.
    std::uint64_t total = 14;
    // The file is a 14-byte file header followed by info and bits. For example, 14 + 40 + 1000
    // gives 1054 bytes. An overflow or a total above kMaxBufferBytes rejects the bitmap.
    if (!CheckedAdd(total, info.size(), &total) || !CheckedAdd(total, bits.size(), &total) ||
        total > Limits::kMaxBufferBytes)
        return false;
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(total));
    PutU8(file, 'B');
    PutU8(file, 'M');
    PutU32le(file, static_cast<std::uint32_t>(total));
    PutU32le(file, 0);
    // Separate pixel rows start right after the header; packed ones are found by the reader.
    PutU32le(file, bits.empty() ? 0 : static_cast<std::uint32_t>(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), bits.begin(), bits.end());
    ImageHolder holder;
    if (kBmpCodec.Read(holder, file, ReadOptions{}) != ImageError::None) return false;
    // An image that is already 24-bit RGB is moved rather than converted.
    out.Image = holder.Image.Format() == PixelFormat::ie24RGB ? std::move(holder.Image)
                                                              : holder.Image.ToRgb24();
    return !out.Image.Empty();
}

void DrawDib(MetafileCanvas& canvas, std::span<const std::uint8_t> info,
             std::span<const std::uint8_t> bits, double srcX, double srcY, double srcW, double srcH,
             double dstX, double dstY, double dstW, double dstH) {
    if (!canvas.Alive()) return;
    DecodedDib dib;
    if (!DecodeDib(info, bits, dib)) return;
    // Bottom-up source rectangles count rows from the bottom. For example, with height 100, srcY
    // 10 and srcH 20, drawing starts at row 70 from the top.
    const double top = dib.BottomUp ? dib.Image.Height() - srcY - srcH : srcY;
    canvas.DrawBitmap(dib.Image, srcX, top, srcW, srcH, dstX, dstY, dstW, dstH);
}

bool DibAverageColor(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                     Rgb& color) {
    DecodedDib dib;
    if (!DecodeDib(info, bits, dib)) return false;
    // The sums are 64-bit so a large image cannot overflow them.
    std::uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < dib.Image.Height(); ++y)
        for (int x = 0; x < dib.Image.Width(); ++x, ++n) {
            const Rgb c = dib.Image.PixelRgb(x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
        }
    if (n == 0) return false;
    // The average truncates. For example, red values 255 and 0 over two pixels give 127.
    color = Rgb{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                static_cast<std::uint8_t>(sum[2] / n)};
    return true;
}

}  // namespace gw
