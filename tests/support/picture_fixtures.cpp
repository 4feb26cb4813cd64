/*
 * Builds small, fixed test rasters and checks decoded images against them. Each generator
 * allocates an image and fills it one pixel at a time. The two checks scan row by row: one reports
 * the first pixel that differs, the other the largest channel gap.
 */
#include "support/picture_fixtures.h"

#include <algorithm>
#include <cstdlib>

namespace gw::test {

RasterImage GradientImage(int width, int height, GradientKind kind) {
    const bool ramp = kind == GradientKind::Ramp;
    RasterImage image;
    image.Allocate(width, height, PixelFormat::ie24RGB);
    // The uint8_t cast wraps each channel, e.g. Ramp red at x = 30 is 303, stored as 47.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelRgb(x, y,
                              {static_cast<std::uint8_t>(ramp ? 10 * x + 3 : 37 * x + y),
                               static_cast<std::uint8_t>(ramp ? 7 * y + 1 : 53 * y + 7),
                               static_cast<std::uint8_t>(ramp ? (x + y) * 5 : (x ^ y) * 29)});
    return image;
}

// colors must not be empty, since its size is the modulus; e.g. pixel (1, 2) with three colours
// takes colors[5 % 3] = colors[2].
RasterImage ColourCycleImage(int width, int height, const std::vector<Rgb>& colors) {
    RasterImage image;
    image.Allocate(width, height, PixelFormat::ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelRgb(x, y, colors[static_cast<std::size_t>(x + 2 * y) % colors.size()]);
    return image;
}

// cell must be positive. Bits are set where the cell column plus cell row is even, so cell (0, 0)
// is set. Pixel x sits in byte x / 8, highest bit first: x = 10 gives byte 1, mask 0x20.
RasterImage CheckerBits(int width, int height, int cell) {
    RasterImage image;
    image.Allocate(width, height, PixelFormat::ie1g);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x / cell) + (y / cell)) % 2 == 0) image.Row(y)[x >> 3] |= 0x80 >> (x & 7);
    return image;
}

void AddAlphaPattern(RasterImage& image) {
    image.AddAlpha(255);
    for (int x = 0; x < image.Width(); ++x) image.AlphaRow(0)[x] = 128;
    // Writing the column after the row leaves corner (0, 0) at 0, not 128.
    for (int y = 0; y < image.Height(); ++y) image.AlphaRow(y)[0] = 0;
}

std::string FirstColourDifference(const RasterImage& a, const RasterImage& b) {
    // A size mismatch is reported before any pixel is compared.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " vs " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    auto text = [](Rgb c) {
        return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
               ")";
    };
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.PixelRgb(x, y) == b.PixelRgb(x, y)))
                return std::to_string(x) + "," + std::to_string(y) + ": " + text(a.PixelRgb(x, y)) +
                       " vs " + text(b.PixelRgb(x, y));
    return {};
}

int MaxChannelDifference(const RasterImage& a, const RasterImage& b) {
    int worst = 0;
    // Only the overlapping area is compared, so images of unequal size give no error.
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
        for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
            Rgb p = a.PixelRgb(x, y), q = b.PixelRgb(x, y);
            worst =
                std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

}  // namespace gw::test
