/*
 * Implements the raster image's storage and pixel access, the resolution and colour-count
 * conversions, and row converters between 3-byte samples with a separate alpha plane and 4-byte
 * interleaved pixels. Allocate always clears first, so a refused size leaves an empty image, and
 * Clear releases the pixel and alpha buffers. On GCC x86-64 builds the row converters and the mask
 * packer first run a vector loop over as many pixels as it can take without reading past the row.
 * The interleave and split loops use SSSE3 shuffles, chosen once at run time, and the mask packer
 * uses SSE2 compares. The scalar loops then finish from the index the vector step reached.
 */
#include "imagefile/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Only GCC-compatible x86-64 builds compile the vector row paths; elsewhere the scalar loops
// handle every pixel.
#define GW_X86_ROWS 1
#else
#define GW_X86_ROWS 0
#endif

#include "base/bigbuffer.h"
#include "imagefile/limits.h"

namespace gw {

std::size_t RasterImage::StrideFor(PixelFormat format, int width) {
    std::size_t bits = format == PixelFormat::ie1g ? 1 : format == PixelFormat::ie8p ? 8 : 24;
    // Rounds width × bits up to a multiple of 32 bits: a 3-pixel ie24RGB row is 72 bits, (72 + 31)
    // / 32 = 3 words, 12 bytes; a 10-pixel ie1g row takes 4 bytes.
    return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

bool RasterImage::Allocate(int width, int height, PixelFormat format) {
    // Clearing first means a refused size leaves an empty image rather than the old one, and every
    // call drops palette and alpha.
    Clear();
    if (!ImageSizeAllowed(width, height)) return false;
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = StrideFor(format, width);
    ResizeBigBuffer(pixels_, stride_ * static_cast<std::size_t>(height));
    return true;
}

void RasterImage::Clear() {
    width_ = height_ = 0;
    stride_ = 0;
    format_ = PixelFormat::ie24RGB;
    pixels_.clear();
    pixels_.shrink_to_fit();
    palette_.clear();
    alpha_.clear();
    alpha_.shrink_to_fit();
}

void RasterImage::AddAlpha(std::uint8_t fill) {
    // An existing plane is kept unchanged and an empty image gets none, so the plane size is
    // always width × height.
    if (HasAlpha() || Empty()) return;
    alpha_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

bool RasterImage::AlphaAllOpaque() const {
    // With no plane the range is empty and all_of gives true.
    return std::all_of(alpha_.begin(), alpha_.end(), [](std::uint8_t a) { return a == 255; });
}

Rgb RasterImage::PixelRgb(int x, int y) const {
    const std::uint8_t* row = Row(y);
    switch (format_) {
        case PixelFormat::ie1g: {
            // Bit 7 of each byte is the leftmost of its eight pixels: x = 10 reads byte 1, bit 5.
            bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
            std::uint8_t v = white ? 255 : 0;
            return {v, v, v};
        }
        case PixelFormat::ie8p: {
            std::uint8_t i = row[x];
            // An index past the palette's end gives black instead of reading outside it.
            return i < palette_.size() ? palette_[i] : Rgb{};
        }
        case PixelFormat::ie24RGB:
        default: {
            const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
            return {p[2], p[1], p[0]};
        }
    }
}

RasterImage RasterImage::ToRgb24() const {
    if (format_ == PixelFormat::ie24RGB) return *this;
    RasterImage out;
    // An empty source, or one whose size Allocate refuses, gives an empty image.
    if (Empty() || !out.Allocate(width_, height_, PixelFormat::ie24RGB)) return out;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) out.SetPixelRgb(x, y, PixelRgb(x, y));
    // Alpha is copied only after Allocate, which would have dropped it; the palette is not carried
    // over, its colours now being in the pixels.
    out.alpha_ = alpha_;
    return out;
}

int DpiFromPixelsPerMetre(std::int64_t pixelsPerMetre) {
    if (pixelsPerMetre < 1) return 300;
    // 3780 ppm × 2.54 / 100 = 96.01, rounded to 96.
    double dpi = std::round(static_cast<double>(pixelsPerMetre) * 2.54 / 100.0);
    return dpi > 1e6 ? 1000000 : static_cast<int>(dpi);
}

std::uint32_t PixelsPerMetreFromDpi(int dpi) {
    if (dpi <= 0) return 0;
    // 300 dpi / 2.54 × 100 = 11811.02, rounded to 11811; the clamp keeps the result within a
    // signed 32-bit field.
    double ppm = std::round(static_cast<double>(dpi) / 2.54 * 100.0);
    return ppm > 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(ppm);
}

int BitsForColorCount(std::uint64_t n) {
    // Finds the smallest bits with 2^bits >= n: n = 5 stops at 3 since 4 < 5 <= 8; n <= 1 never
    // enters the loop; the cap of 64 stops the shift overflowing for n above 2^63.
    int bits = 0;
    while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
    return bits;
}

namespace {

#if GW_X86_ROWS
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Mask bits come out of the vector compare with the first pixel lowest; icon masks want it highest.
constexpr std::array<std::uint8_t, 256> kReversedBits = [] {
    // Bit b of the index becomes bit 7 − b of the entry: 0x01 gives 0x80, 0x03 gives 0xC0.
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) t[i] |= static_cast<std::uint8_t>(0x80 >> b);
    return t;
}();

// Byte shuffles need SSSE3, which every x86-64 processor of the last fifteen years has; the
// pixel loops below still run without it. Each step reads 16 bytes, so it stops while that many
// remain in the row and leaves the rest to those loops.
__attribute__((target("ssse3"))) std::size_t InterleaveSsse3(const std::uint8_t* samples,
                                                             const std::uint8_t* alpha,
                                                             std::size_t width, std::uint8_t* out) {
    // spread puts each pixel's three sample bytes in the low three bytes of a 32-bit lane and
    // zeroes the fourth; last moves alpha byte i into the top byte of lane i; opaque supplies 0xFF
    // there when there is no plane.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i last = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t x = 0;
    // A step reads 16 bytes from 3x, so it needs 3x + 16 <= 3 × width, at least 5⅓ pixels left,
    // rounded up to 6; with width 10 it runs for x = 0 and 4 and returns 8.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 3 * x)), spread);
        const __m128i a =
            alpha ? _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(Load32(alpha + x))), last)
                  : opaque;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(v, a));
    }
    return x;
}

__attribute__((target("ssse3"))) std::size_t SplitSsse3(const std::uint8_t* pixels,
                                                        std::size_t width, std::uint8_t* samples,
                                                        std::uint8_t* alpha) {
    // gather packs the twelve sample bytes of four pixels into bytes 0–11 and their four alpha
    // bytes into 12–15, which the three stores write out.
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x)), gather);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 3 * x), v);
        Store32(samples + 3 * x + 8,
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
        Store32(alpha + x, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 12))));
    }
    return x;
}

bool HaveSsse3() {
    // The CPU check runs once; the static keeps its answer for every later row.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

void InterleaveAlphaRow(const std::uint8_t* samples, const std::uint8_t* alpha, std::size_t width,
                        std::uint8_t* out) {
    std::size_t x = 0;
#if GW_X86_ROWS
    // The vector step returns how many pixels it did and the scalar loop continues from there,
    // doing all of them without SSSE3.
    if (HaveSsse3()) x = InterleaveSsse3(samples, alpha, width, out);
#endif
    samples += 3 * x;
    out += 4 * x;
    for (; x < width; ++x, samples += 3, out += 4) {
        out[0] = samples[0];
        out[1] = samples[1];
        out[2] = samples[2];
        out[3] = alpha ? alpha[x] : 255;
    }
}

void SplitAlphaRow(const std::uint8_t* pixels, std::size_t width, std::uint8_t* samples,
                   std::uint8_t* alpha) {
    // alpha must hold width bytes: unlike interleaving, there is no null case here.
    std::size_t x = 0;
#if GW_X86_ROWS
    if (HaveSsse3()) x = SplitSsse3(pixels, width, samples, alpha);
#endif
    pixels += 4 * x;
    samples += 3 * x;
    for (; x < width; ++x, pixels += 4, samples += 3) {
        samples[0] = pixels[0];
        samples[1] = pixels[1];
        samples[2] = pixels[2];
        alpha[x] = pixels[3];
    }
}

void PackMaskRow(const std::uint8_t* alpha, std::size_t width, std::uint8_t below,
                 std::uint8_t* out) {
    std::size_t x = 0;
#if GW_X86_ROWS
    // With below 0, below − 1 would wrap to 255 and mark every pixel, so that case skips the
    // vector loop; the scalar loops then find no alpha below 0 and write zero bits.
    if (below > 0) {
        // alpha < below, as min(alpha, below - 1) == alpha on unsigned bytes.
        const __m128i limit = _mm_set1_epi8(static_cast<char>(below - 1));
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
            // movemask sets bit i for byte i, first pixel lowest; each half is reversed so the
            // first of every eight pixels lands in the top bit.
            const unsigned bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, limit), a)));
            *out++ = kReversedBits[bits & 0xFF];
            *out++ = kReversedBits[bits >> 8];
        }
    }
#endif
    for (; x + 8 <= width; x += 8) {
        unsigned bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 1 | (alpha[x + k] < below ? 1u : 0u);
        *out++ = static_cast<std::uint8_t>(bits);
    }
    if (x == width) return;
    unsigned bits = 0;
    // The tail fills from the top bit down: with width 11, pixels 8–10 take 0x80, 0x40 and 0x20,
    // and the low five bits stay 0.
    for (std::size_t k = x; k < width; ++k) bits |= (alpha[k] < below ? 0x80u : 0u) >> (k - x);
    *out = static_cast<std::uint8_t>(bits);
}

}  // namespace gw
