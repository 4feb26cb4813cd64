/*
 * Shared helpers for the picture codecs: a grey test that works on any pixel format, expansion of
 * palette images to 1-bit or 24-bit output, a checked colour reduction, clearing of the unused
 * bits at the end of 1-bit rows, and a 24-bit view of any image. ClearPaddingBits changes its
 * image in place. AsRgb24 may fill the caller's storage, and the reference it returns can point
 * into that storage, so the storage must outlive any use of the reference.
 */
#include "imagefile/formats/helpers.h"

namespace gw {

bool AllPixelsGrey(const RasterImage& image) {
    // Formats other than ie24RGB are read one pixel at a time through PixelRgb. The 24-bit case
    // reads three bytes per pixel straight from each row, and only tests them for equality, so
    // their order does not matter.
    if (image.Format() != PixelFormat::ie24RGB) {
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const Rgb c = image.PixelRgb(x, y);
                if (c.r != c.g || c.g != c.b) return false;
            }
        return true;
    }
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* p = image.Row(y);
        for (int x = 0; x < image.Width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

RasterImage ExpandIndexed(const RasterImage& indexed, bool allowBlackWhite) {
    const std::vector<Rgb>& pal = indexed.Palette();
    const int w = indexed.Width(), h = indexed.Height();
    RasterImage out;
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    bool blackWhite =
        allowBlackWhite && pal.size() == 2 &&
        ((pal[0] == black && pal[1] == white) || (pal[0] == white && pal[1] == black));
    if (blackWhite) {
        if (!out.Allocate(w, h, PixelFormat::ie1g)) return out;
        // Only pixels whose index is the white entry set a bit, most significant bit first. For
        // example, x = 10 sets 0x20 in byte 1 of the row.
        const std::uint8_t whiteIndex = pal[1] == white ? 1 : 0;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = indexed.Row(y);
            std::uint8_t* dst = out.Row(y);
            for (int x = 0; x < w; ++x)
                if (src[x] == whiteIndex) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    } else {
        if (!out.Allocate(w, h, PixelFormat::ie24RGB)) return out;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = indexed.Row(y);
            std::uint8_t* dst = out.Row(y);
            for (int x = 0; x < w; ++x, dst += 3) {
                // An index past the palette gives black. Bytes are stored blue, green, red, the
                // order the JPEG 2000 writer reads back.
                Rgb c = src[x] < pal.size() ? pal[src[x]] : black;
                dst[0] = c.b;
                dst[1] = c.g;
                dst[2] = c.r;
            }
        }
    }
    // Expansion keeps every pixel where it was, so the alpha plane can be copied unchanged.
    if (indexed.HasAlpha()) out.Alpha() = indexed.Alpha();
    return out;
}

bool ReduceToPalette(const RasterImage& image, int maxColors, ReducedImage& out) {
    out = ReduceColors(image, maxColors);
    const std::size_t pixels =
        static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height());
    // ReduceColors is not trusted to meet the limit: an empty palette, too many colours or an
    // index count that differs from width × height all give false.
    if (out.Palette.empty() || out.Palette.size() > static_cast<std::size_t>(maxColors) ||
        out.Indices.size() != pixels)
        return false;
    for (std::uint8_t i : out.Indices)
        if (i >= out.Palette.size()) return false;
    return true;
}

void ClearPaddingBits(RasterImage& image) {
    const int w = image.Width();
    if (image.Format() != PixelFormat::ie1g || w % 8 == 0) return;
    // keep has a one for each used bit at the top of the last byte. For w = 10, 0xff00 >> 2 is
    // 0x3fc0, which narrows to 0xc0 and keeps the two leftmost bits of byte 1.
    const auto keep = static_cast<std::uint8_t>(0xff00 >> (w % 8));
    for (int y = 0; y < image.Height(); ++y) image.Row(y)[w / 8] &= keep;
}

const RasterImage& AsRgb24(const RasterImage& image, RasterImage& storage) {
    // No copy is made for ie24RGB. Otherwise the conversion replaces whatever storage held before.
    if (image.Format() == PixelFormat::ie24RGB) return image;
    storage = image.ToRgb24();
    return storage;
}

}  // namespace gw
