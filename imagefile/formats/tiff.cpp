// TIFF through libtiff, over memory. The reader takes one page (ImageIndex): the common layouts
// (grey, palette, RGB, CMYK, CIELab, with or without alpha, any bit depth, integer or float)
// from their samples, the rest through libtiff's RGBA interface; bilevel pages stay 1 bit.
// The writer writes one page.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "imagefile/formats/codec.h"
#include "imagefile/formats/support.h"
#include "imagefile/limits.h"

namespace gw {
namespace {

// Accepts the two byte-order marks, II for little-endian and MM for big-endian, each followed by
// version 42 (classic TIFF) or 43 (BigTIFF) in that byte order. Eight bytes is the length of the
// classic header, so anything shorter is rejected before any byte is looked at.
bool ProbeTiff(std::span<const std::uint8_t> data) {
    if (data.size() < 8) return false;
    const bool little =
        data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool big =
        data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return little || big;
}

// ---- memory streams ----

struct TiffStream {
    // One stream serves both directions: a non-null out selects writing, and the callbacks then
    // work on that vector; data is used only when reading.
    const std::uint8_t* data = nullptr;        // reading
    std::vector<std::uint8_t>* out = nullptr;  // writing
    // Bytes available: the input length when reading, the vector's length when writing, kept in
    // step by TiffWrite.
    std::uint64_t size = 0;
    // Current offset; TiffSeek may put it past size, and reads from there return nothing.
    std::uint64_t pos = 0;
};

// Copies at most n bytes from the current position and advances it; at or past the end it returns
// 0, the end of data for libtiff. When writing, the vector's own bytes are read back, so libtiff
// can reread what it has already written.
tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    const std::uint8_t* base = s->out ? s->out->data() : s->data;
    if (n <= 0 || s->pos >= s->size) return 0;
    // Clamped to the bytes left: pos 90, size 100 and n 32 copy 10.
    std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), s->size - s->pos);
    std::memcpy(buffer, base + s->pos, static_cast<std::size_t>(count));
    s->pos += count;
    return static_cast<tmsize_t>(count);
}

// Writes at pos, growing the vector when the write reaches past its end; a seek past the end
// followed by a write leaves the gap as the zero bytes resize adds. Returns n, or -1, which
// libtiff takes as a failed write.
tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    if (!s->out || n < 0) return -1;
    const std::uint64_t end = s->pos + static_cast<std::uint64_t>(n);
    // The finished file can never grow beyond kMaxBufferBytes.
    if (end > Limits::kMaxBufferBytes) return -1;
    // An allocation failure must not unwind through libtiff's C frames, so it becomes -1 here.
    try {
        if (end > s->out->size()) s->out->resize(static_cast<std::size_t>(end));
    } catch (...) {
        return -1;
    }
    std::memcpy(s->out->data() + s->pos, buffer, static_cast<std::size_t>(n));
    s->pos = end;
    s->size = s->out->size();
    return n;
}

// SEEK_SET, and any other whence, counts from 0; pos 10 with SEEK_CUR and offset 5 gives 15.
// Positions past the end are allowed, up to four times kMaxBufferBytes.
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<TiffStream*>(h);
    std::uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    std::uint64_t target = base + offset;
    // target < base catches the sum wrapping around 64 bits; on -1 pos keeps its old value.
    if (target < base || target > Limits::kMaxBufferBytes * 4) return static_cast<toff_t>(-1);
    s->pos = target;
    return target;
}

// The stream belongs to the caller, so closing releases nothing.
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t h) {
    return static_cast<TiffStream*>(h)->size;
}

// When reading, exposes the input in place so libtiff can address it without copying through
// TiffRead; while writing it returns 0, meaning no mapping, as the growing vector has no fixed
// address to hand out.
int TiffMap(thandle_t h, void** base, toff_t* size) {
    auto* s = static_cast<TiffStream*>(h);
    if (s->out) return 0;
    *base = const_cast<std::uint8_t*>(s->data);
    *size = s->size;
    return 1;
}
// TiffMap allocated nothing, so nothing is released.
void TiffUnmap(thandle_t, void*, toff_t) {}

// Messages are not shown anywhere; returning 1 keeps them from libtiff's global handlers.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Owns one libtiff handle over a TiffStream, which must outlive it; get() is null when the open
// failed, and every caller checks that before use.
class TiffHandle {
  public:
    TiffHandle(TiffStream* stream, const char* mode) {
        // Without options nothing is opened and tif_ stays null, which callers see as a failed
        // open.
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        // Caps each single allocation libtiff makes, so a header claiming huge strips or tables
        // fails instead of reserving that memory.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options,
                                            static_cast<tmsize_t>(Limits::kMaxBufferBytes));
        TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
        // All input and output goes through the callbacks above; messages go to TiffQuiet.
        tif_ = TIFFClientOpenExt("memory", mode, stream, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                 TiffSize, TiffMap, TiffUnmap, options);
        // The options are only handed to the open call; the handle keeps nothing of them.
        TIFFOpenOptionsFree(options);
    }
    ~TiffHandle() { Close(); }
    // Nulls the handle, so the destructor after an explicit Close does nothing; WriteTiff closes
    // early so that TIFFClose finishes the file before its bytes are copied.
    void Close() {
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
    }
    // A copy would close the same libtiff handle twice.
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return tif_; }

  private:
    TIFF* tif_ = nullptr;
};

// Pairs TIFFRGBAImageBegin with TIFFRGBAImageEnd; End runs only when Begin succeeded.
class RgbaImage {
  public:
    ~RgbaImage() {
        if (begun_) TIFFRGBAImageEnd(&img_);
    }
    bool Begin(TIFF* tif) {
        // libtiff writes its reason into this buffer, which its interface expects to hold 1024
        // bytes; the text itself is never used.
        char message[1024];
        // TIFFRGBAImageOK refuses layouts the RGBA interface cannot convert before Begin sets
        // anything up; the 1 passed to Begin asks it to stop at the first error.
        if (!TIFFRGBAImageOK(tif, message)) return false;
        begun_ = TIFFRGBAImageBegin(&img_, tif, 1, message) != 0;
        return begun_;
    }
    TIFFRGBAImage& get() { return img_; }

  private:
    TIFFRGBAImage img_{};
    bool begun_ = false;
};

// ---- reading ----

FileParams::TiffCompression CompressionOf(std::uint16_t c) {
    using C = FileParams::TiffCompression;
    // Both deflate codes share one value and both JPEG variants another; any code not listed,
    // CCITT RLE among them, is reported as None.
    switch (c) {
        case COMPRESSION_LZW:
            return C::LZW;
        case COMPRESSION_PACKBITS:
            return C::PackBits;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return C::Deflate;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            return C::JPEG;
        case COMPRESSION_CCITTFAX3:
            return C::CCITT3;
        case COMPRESSION_CCITTFAX4:
            return C::CCITT4;
        default:
            return C::None;
    }
}

FileParams::TiffPhotometric PhotometricOf(std::uint16_t p) {
    using P = FileParams::TiffPhotometric;
    // Anything not listed, YCbCr and CIELab included, is reported as RGB.
    switch (p) {
        case PHOTOMETRIC_MINISWHITE:
            return P::WhiteIsZero;
        case PHOTOMETRIC_MINISBLACK:
            return P::BlackIsZero;
        case PHOTOMETRIC_PALETTE:
            return P::Palette;
        case PHOTOMETRIC_SEPARATED:
            return P::CMYK;
        default:
            return P::RGB;
    }
}

// Copies a one-bit page row by row into the ie1g image without unpacking it. Reading with
// TIFFReadScanline limits it to untiled pages, and rows are read in increasing order, as scanline
// reading of compressed strips expects.
bool ReadBilevel(TIFF* tif, std::uint32_t width, std::uint32_t height, bool whiteIsZero,
                 RasterImage& image) {
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    // Eight pixels a byte, rounded up: width 10 gives 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    // A decoded line shorter than the packed row would make the copy below read past its buffer.
    if (lineSize < static_cast<tmsize_t>(rowBytes)) return false;
    if (!image.Allocate(static_cast<int>(width), static_cast<int>(height), PixelFormat::ie1g))
        return false;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
        std::uint8_t* row = image.Row(static_cast<int>(y));
        // For WhiteIsZero pages every bit is inverted, padding bits too, so the image holds bits
        // in the BlackIsZero sense: a stored 0 (white) becomes 1.
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = whiteIsZero ? static_cast<std::uint8_t>(~line[i]) : line[i];
    }
    return true;
}

// Used for pages the sample reader does not describe: libtiff converts the whole page into one
// width × height raster of 8-bit packed RGBA words, which is then split into the image's BGR rows
// and, when the page carries alpha, its alpha plane.
bool ReadThroughRgba(TIFF* tif, std::uint32_t width, std::uint32_t height, RasterImage& image) {
    RgbaImage rgba;
    if (!rgba.Begin(tif)) return false;
    TIFFRGBAImage& img = rgba.get();
    // Set after Begin and before Get so the raster comes out top row first whatever the file's
    // orientation; ReadTiff therefore does not run ApplyOrientation on this path.
    img.req_orientation = ORIENTATION_TOPLEFT;
    if (!image.Allocate(static_cast<int>(width), static_cast<int>(height), PixelFormat::ie24RGB))
        return false;
    // Four bytes a pixel for the whole page; width and height have already passed ImageSizeAllowed
    // in OpenedTiff::Open.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    if (!TIFFRGBAImageGet(&img, raster.data(), width, height)) return false;
    // Only associated or unassociated alpha counts; any other extra sample gives an image without
    // an alpha plane.
    const bool alpha = img.alpha == EXTRASAMPLE_ASSOCALPHA || img.alpha == EXTRASAMPLE_UNASSALPHA;
    if (alpha) image.AddAlpha();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = raster.data() + static_cast<std::size_t>(width) * y;
        std::uint8_t* out = image.Row(static_cast<int>(y));
        std::uint8_t* a = alpha ? image.AlphaRow(static_cast<int>(y)) : nullptr;
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            std::uint32_t r = TIFFGetR(in[x]), g = TIFFGetG(in[x]), b = TIFFGetB(in[x]);
            if (alpha) {
                // libtiff delivers premultiplied colours; the alpha plane wants them straight.
                std::uint32_t av = TIFFGetA(in[x]);
                a[x] = static_cast<std::uint8_t>(av);
                // Fully opaque and fully transparent pixels keep their values; in between each
                // colour is divided by alpha with rounding, e.g. r 64 at alpha 128 gives (64·255 +
                // 64) / 128 = 128, capped at 255.
                if (av > 0 && av < 255) {
                    r = std::min<std::uint32_t>(255, (r * 255 + av / 2) / av);
                    g = std::min<std::uint32_t>(255, (g * 255 + av / 2) / av);
                    b = std::min<std::uint32_t>(255, (b * 255 + av / 2) / av);
                }
            }
            // Image rows hold blue first, the same order BuildPage swaps back when writing.
            out[0] = static_cast<std::uint8_t>(b);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(r);
        }
    }
    return true;
}

// Reads the colour map of a page with 1 to 8 bits per sample into 2^bits entries; any other depth,
// or a missing map, gives an empty palette. DescribeSamples takes empty as no usable palette and
// leaves the page to the RGBA path.
std::vector<Rgb> ReadColourMapOf(TIFF* tif, std::uint16_t bits) {
    std::vector<Rgb> palette;
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (bits == 0 || bits > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return palette;
    const int n = 1 << bits;
    // Some writers store 8-bit values in the 16-bit table.
    bool eightBit = true;
    // Every entry of all three tables must be below 256 for the 8-bit reading, so a 16-bit map
    // whose values all happen to be that small is read as 8-bit as well.
    for (int i = 0; i < n; ++i)
        if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) eightBit = false;
    auto v = [eightBit](std::uint16_t x) {
        // 16-bit values scale down by 255/65535: 32768 gives 127.
        return static_cast<std::uint8_t>(eightBit ? x : x * 255u / 65535u);
    };
    for (int i = 0; i < n; ++i) palette.push_back({v(r[i]), v(g[i]), v(b[i])});
    return palette;
}

// The most a byte of coded data can expand to, so that a few bytes cannot make the reader
// allocate a huge picture. Fax codes can describe a whole row with one bit.
std::uint64_t LargestRatio(std::uint16_t compression, std::uint32_t width) {
    // Unknown codes get the loosest bound, 65536. Fax codes scale with the width and never drop
    // below 64: width 2000 gives 2000.
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return 2800;  // the longest string, 12-bit codes once the table is full
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            return 1024;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return std::max<std::uint64_t>(64, width);
        default:
            return 65536;
    }
}

// Strips or tiles must lie within the data, and the bytes present must be able to fill the
// picture: in full when uncompressed, within the compression's largest ratio otherwise.
bool StripDataCanFill(TIFF* tif, std::uint64_t dataSize, std::uint32_t width, std::uint32_t height,
                      std::uint16_t spp, std::uint16_t bps, std::uint16_t compression) {
    // Tiled and stripped pages keep offsets and byte counts in different tags; both come back as
    // 64-bit arrays with one entry per strip or tile.
    const bool tiled = TIFFIsTiled(tif);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !offsets || !counts)
        return false;
    const std::uint64_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const bool uncompressed = compression == COMPRESSION_NONE;
    std::uint64_t total = 0;
    // Sums the bytes each strip or tile really has inside the data, cutting counts at the data's
    // end.
    for (std::uint64_t i = 0; i < n; ++i) {
        // A compressed strip that starts past the end adds nothing and is not fatal; an
        // uncompressed one must lie wholly inside the data.
        if (offsets[i] > dataSize) {
            if (uncompressed) return false;
            continue;
        }
        if (uncompressed && counts[i] > dataSize - offsets[i]) return false;
        total += std::min(counts[i], dataSize - offsets[i]);
    }
    // For uncompressed tiles the check ends once every tile lies inside the data.
    if (uncompressed && tiled) return true;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Planar pages have one sample per row and spp planes; contiguous pages have spp samples per
    // row and one plane.
    const std::uint64_t samples = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    const std::uint64_t rowBytes = (std::uint64_t{width} * samples * bps + 7) / 8;
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const std::uint64_t ratio = LargestRatio(compression, width);
    // Needs at least the picture's size divided by the ratio, rounded up: 1000 × 1000 RGB at 8
    // bits is 3,000,000 bytes, so LZW (2800) needs 1072 bytes, while uncompressed data needs all
    // 3,000,000.
    return total >= (rowBytes * height * planes + ratio - 1) / ratio;
}

// ---- reading the samples directly ----

// A page whose samples the reader converts itself: straight colours, every bit depth, float
// and CIELab samples. What it leaves (YCbCr, old-style JPEG) goes through libtiff's RGBA
// interface.
struct SampleLayout {
    std::uint32_t width = 0, height = 0;
    // Tag values, copied in by DescribeSamples once the page passes its checks.
    std::uint16_t spp = 1, bps = 8, photometric = PHOTOMETRIC_MINISBLACK;
    // Read from the tags, with libtiff's defaults where a tag is absent.
    std::uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    int colours = 1;  // colour samples: 1 grey or palette, 3 RGB or Lab, 4 CMYK
    // When set, it is always the sample right after the colour samples.
    int alpha = -1;   // the sample holding alpha, or -1
    // True when the extra sample is premultiplied alpha; ConvertRow then divides the colours by
    // it.
    bool associated = false;
    // Set by FindFloatRange; float CIELab pages keep 0..1, which only their alpha uses.
    double lo = 0, hi = 1;  // range of float samples
    // Filled for palette pages only.
    std::vector<Rgb> palette;
};

// Decides whether the sample reader can take the page and fills l for it; false sends the page to
// ReadThroughRgba. Old-style JPEG, photometrics not listed (YCbCr among them), inksets other than
// CMYK, floats other than 32 or 64 bits, integers outside 1..32 bits and float or over-16-bit
// palettes are refused. On refusal l may already hold the format and planar tags.
bool DescribeSamples(TIFF* tif, std::uint16_t spp, std::uint16_t bps, std::uint16_t photometric,
                     std::uint16_t compression, SampleLayout* l) {
    if (compression == COMPRESSION_OJPEG) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l->format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l->planar);
    const bool isFloat = l->format == SAMPLEFORMAT_IEEEFP;
    if (isFloat ? bps != 32 && bps != 64
                : (l->format != SAMPLEFORMAT_UINT && l->format != SAMPLEFORMAT_INT) || bps == 0 ||
                      bps > 32)
        return false;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            l->colours = 1;
            break;
        case PHOTOMETRIC_PALETTE:
            if (isFloat || bps > 16) return false;
            l->colours = 1;
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
            l->colours = 3;
            break;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK) return false;
            l->colours = 4;
            break;
        }
        default:
            return false;
    }
    // Fewer samples than colours cannot be read as this photometric.
    if (spp < l->colours) return false;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // The first extra sample is the alpha channel; an RGB page with a fourth sample that is
    // not described is taken the same way.
    if (spp > l->colours && photometric != PHOTOMETRIC_PALETTE &&
        (extraCount > 0 || (photometric == PHOTOMETRIC_RGB && spp == 4))) {
        // Palette pages never get alpha, so ConvertRow's palette branch never writes an alpha
        // plane.
        l->alpha = l->colours;
        // Only an explicit associated-alpha tag marks premultiplied colours; an undescribed fourth
        // RGB sample counts as straight alpha.
        l->associated = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    l->spp = spp;
    l->bps = bps;
    l->photometric = photometric;
    // A palette above 8 bits comes back empty from ReadColourMapOf, so such pages go to the RGBA
    // path as well.
    if (photometric == PHOTOMETRIC_PALETTE) {
        l->palette = ReadColourMapOf(tif, bps);
        if (l->palette.empty()) return false;
    }
    return true;
}

// One sample as stored: bit-packed rows, most significant bit first; libtiff has already
// brought 16-, 32- and 64-bit samples into the machine's byte order.
double RawSample(const SampleLayout& l, const std::uint8_t* row, std::size_t index) {
    const unsigned bps = l.bps;
    // Float pages only reach here with 32 or 64 bits, as DescribeSamples checks.
    if (l.format == SAMPLEFORMAT_IEEEFP) {
        if (bps == 32) {
            float f;
            std::memcpy(&f, row + index * 4, 4);
            return f;
        }
        double d;
        std::memcpy(&d, row + index * 8, 8);
        return d;
    }
    std::uint32_t v = 0;
    if (bps == 8) {
        v = row[index];
    } else if (bps == 16) {
        std::uint16_t u;
        std::memcpy(&u, row + index * 2, 2);
        v = u;
    } else if (bps == 32) {
        std::memcpy(&v, row + index * 4, 4);
    } else {
        // index counts samples, not bytes; other depths are read bit by bit: at 12 bits, sample 1
        // takes bits 12 to 23, the low half of byte 1 and all of byte 2.
        std::uint64_t bit = std::uint64_t{index} * bps;
        for (unsigned i = 0; i < bps; ++i, ++bit)
            v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    // Signed samples narrower than 32 bits are sign-extended by subtracting 2^bps when the top bit
    // is set: a 4-bit 14 becomes -2.
    if (l.format == SAMPLEFORMAT_INT && bps < 32 && (v >> (bps - 1)) & 1u)
        return static_cast<double>(v) - std::ldexp(1.0, bps);
    // A 32-bit signed value is read back through int32.
    if (l.format == SAMPLEFORMAT_INT && bps == 32) return static_cast<std::int32_t>(v);
    return v;
}

// A sample scaled to 0..1: integers by their bit depth (signed ones around the middle),
// floats by the page's range.
double Unit(const SampleLayout& l, double v) {
    // Infinities go to the nearest end; NaN, which fails v > 0, becomes 0.
    if (l.format == SAMPLEFORMAT_IEEEFP) {
        if (!std::isfinite(v)) return v > 0 ? 1 : 0;
        // hi is above lo here: tag ranges are taken only when max exceeds min, and a scanned range
        // always covers 0..1.
        return std::clamp((v - l.lo) / (l.hi - l.lo), 0.0, 1.0);
    }
    const double top = std::ldexp(1.0, l.bps) - 1;
    // Signed samples are shifted to unsigned first: at 8 bits -128 maps to 0 and 127 to 255/255 =
    // 1.
    if (l.format == SAMPLEFORMAT_INT) v += std::ldexp(1.0, l.bps - 1);
    return std::clamp(v / top, 0.0, 1.0);
}

std::uint8_t ToByte(double unit) {
    // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint8_t>(std::clamp(unit * 255 + 0.5, 0.0, 255.0));
}

// CIE L*a*b* (D50, as TIFF defines it) to sRGB, through the D50-adapted sRGB primaries.
void LabToRgb(double L, double a, double b, double out[3]) {
    // f undoes the cube-root companding of L*a*b*, using its linear part at or below 6/29.
    auto f = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    const double fy = (L + 16) / 116;
    // X and Z are scaled by the D50 white, so L 100 with a = b = 0 gives X 0.9642, Y 1, Z 0.8249.
    const double X = 0.9642 * f(fy + a / 500), Y = f(fy), Z = 0.8249 * f(fy - b / 200);
    // Linear sRGB from D50 XYZ; for that white the red row comes to about 1.0001 and is clamped to
    // 1.
    const double lin[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                           -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                           0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
    for (int i = 0; i < 3; ++i) {
        const double c = std::clamp(lin[i], 0.0, 1.0);
        // sRGB transfer curve: linear up to 0.0031308, then the 1/2.4 power.
        out[i] = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    }
}

// Converts one row; planes[s] holds sample s when the page is planar, else planes[0] all.
void ConvertRow(const SampleLayout& l, const std::uint8_t* const* planes, std::uint8_t* bgr,
                std::uint8_t* alphaRow) {
    // Writes width BGR triples into bgr and, when alphaRow is given, one alpha byte per pixel;
    // with planar data sample s of pixel x is entry x of plane s.
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    auto sample = [&](std::uint32_t x, int s) {
        return separate ? RawSample(l, planes[s], x)
                        : RawSample(l, planes[0], std::size_t{x} * l.spp + s);
    };
    for (std::uint32_t x = 0; x < l.width; ++x, bgr += 3) {
        double c[4] = {};
        // Alpha is scaled like any other sample; pages without alpha count as opaque.
        const double a = l.alpha >= 0 ? Unit(l, sample(x, l.alpha)) : 1.0;
        double rgb[3];
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            // The raw sample is the palette index; an index beyond the table gives a default Rgb.
            const auto i = static_cast<std::size_t>(sample(x, 0));
            const Rgb entry = i < l.palette.size() ? l.palette[i] : Rgb{};
            bgr[0] = entry.b, bgr[1] = entry.g, bgr[2] = entry.r;
            continue;
        }
        if (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB) {
            double L = sample(x, 0), A = sample(x, 1), B = sample(x, 2);
            if (l.format == SAMPLEFORMAT_IEEEFP) {
                // already L* 0..100 and a*, b* as they are
            } else {
                const double top = std::ldexp(1.0, l.bps) - 1;
                const double half = std::ldexp(1.0, l.bps - 1);
                // Integer L* spans the full depth: 8-bit 255 is L* 100.
                L = L * 100 / top;
                const bool offset = l.photometric == PHOTOMETRIC_ICCLAB;
                if (offset || l.format == SAMPLEFORMAT_UINT) {
                    // CIELab stores a*, b* as two's complement in unsigned fields
                    if (!offset) {
                        // An 8-bit 200 becomes 200 − 256 = −56.
                        if (A >= half) A -= 2 * half;
                        if (B >= half) B -= 2 * half;
                    } else {
                        // ICCLab stores a*, b* offset by half the range: 8-bit 128 is 0.
                        A -= half, B -= half;
                    }
                }
                // Scaled so 8-bit steps stay one unit each and 16-bit steps are 1/256: a 16-bit
                // -12800 gives -50. Signed integer CIELab arrives here already signed from
                // RawSample.
                A = A * 256 / (2 * half), B = B * 256 / (2 * half);
            }
            // Premultiplied Lab is divided back by alpha before conversion; alpha 0 leaves it as
            // stored.
            if (l.associated && a > 0) L /= a, A /= a, B /= a;
            LabToRgb(L, A, B, rgb);
        } else {
            for (int i = 0; i < l.colours; ++i) {
                c[i] = Unit(l, sample(x, i));
                // Premultiplied colours are divided by alpha and capped at 1; fully transparent
                // pixels become 0.
                if (l.associated) c[i] = a > 0 ? std::min(1.0, c[i] / a) : 0;
            }
            if (l.colours == 1) {
                const double grey = l.photometric == PHOTOMETRIC_MINISWHITE ? 1 - c[0] : c[0];
                rgb[0] = rgb[1] = rgb[2] = grey;
            } else if (l.colours == 4) {
                // CMYK to RGB by (1 − ink)(1 − black): C 0, M 1, Y 0, K 0.5 gives R 0.5, G 0, B
                // 0.5.
                for (int i = 0; i < 3; ++i) rgb[i] = (1 - c[i]) * (1 - c[3]);
            } else {
                rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
            }
        }
        bgr[0] = ToByte(rgb[2]), bgr[1] = ToByte(rgb[1]), bgr[2] = ToByte(rgb[0]);
        if (alphaRow) alphaRow[x] = ToByte(a);
    }
}

// Decodes the page strip by strip (or band of tiles by band) and hands each row, all its
// planes, to the callback. Only one band is held at a time.
template <typename RowFn>
bool ForEachRow(TIFF* tif, const SampleLayout& l, RowFn&& onRow) {
    // Planar pages decode each sample's plane separately; rowBytes is the packed size of one row
    // of one plane.
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? l.spp : 1;
    const std::uint64_t perPixel = separate ? 1 : l.spp;
    const std::size_t rowBytes = (std::uint64_t{l.width} * perPixel * l.bps + 7) / 8;
    std::uint32_t bandRows = 0, tileWidth = 0;
    const bool tiled = TIFFIsTiled(tif);
    if (tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows) || tileWidth == 0 || bandRows == 0)
            return false;
    } else {
        // Without the tag libtiff's default applies; the clamp below brings anything larger than
        // the page down to its height.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    }
    // At least one row and at most the page, so a one-strip page is held as a single band.
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, l.height);
    const std::uint64_t bandBytes = std::uint64_t{rowBytes} * bandRows;
    // All planes of one band together must fit within kMaxBufferBytes.
    if (bandBytes * planes > Limits::kMaxBufferBytes) return false;
    std::vector<std::vector<std::uint8_t>> band(planes);
    // Strips decode straight into the band; tiles through one tile's buffer.
    const tmsize_t unitSize = tiled ? TIFFTileSize(tif) : 0;
    if (unitSize < 0 || static_cast<std::uint64_t>(unitSize) > Limits::kMaxBufferBytes ||
        (tiled && unitSize == 0))
        return false;
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(unitSize));
    const std::size_t tileRowBytes =
        tiled ? (std::uint64_t{tileWidth} * perPixel * l.bps + 7) / 8 : 0;
    std::vector<const std::uint8_t*> rowPlanes(planes);
    for (std::uint32_t top = 0; top < l.height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, l.height - top);
        for (int p = 0; p < planes; ++p) {
            std::vector<std::uint8_t>& b = band[p];
            // Zero-filled for every band, so a strip that decodes short leaves zeros rather than
            // the previous band's rows.
            b.assign(static_cast<std::size_t>(bandBytes), 0);
            if (!tiled) {
                const tstrip_t strip = TIFFComputeStrip(tif, top, static_cast<tsample_t>(p));
                // bandRows equals the rows per strip here, so each band is exactly one strip of
                // plane p, and only the rows the band holds are asked for.
                const tmsize_t got = TIFFReadEncodedStrip(tif, strip, b.data(),
                                                          static_cast<tmsize_t>(rowBytes * rows));
                if (got < 0) return false;
                continue;
            }
            for (std::uint32_t left = 0; left < l.width; left += tileWidth) {
                if (TIFFReadTile(tif, unit.data(), left, top, 0, static_cast<tsample_t>(p)) < 0)
                    return false;
                // Byte offset of the tile's columns in the band row; n cuts the rightmost tile at
                // the picture's edge: width 100, tile 64, 8-bit RGB gives rowBytes 300, tile rows
                // of 192 and 108 bytes taken from the second tile.
                const std::size_t at = (std::uint64_t{left} * perPixel * l.bps) / 8;
                const std::size_t n = std::min(tileRowBytes, rowBytes - at);
                // Only the band's rows are copied, so a bottom tile's rows below the picture are
                // dropped.
                for (std::uint32_t y = 0; y < rows; ++y)
                    std::memcpy(b.data() + rowBytes * y + at, unit.data() + tileRowBytes * y, n);
            }
        }
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (int p = 0; p < planes; ++p) rowPlanes[p] = band[p].data() + rowBytes * y;
            // The plane pointers point into band and hold only during the call, since the next
            // band overwrites it.
            onRow(top + y, rowPlanes.data());
        }
    }
    return true;
}

// Float pages are scaled by the range their tags give, else by 0..1 widened to the values
// the page holds.
bool FindFloatRange(TIFF* tif, SampleLayout* l) {
    double* lo = nullptr;
    double* hi = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &lo) && lo &&
        TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &hi) && hi && *hi > *lo) {
        l->lo = *lo, l->hi = *hi;
        return true;
    }
    const bool separate = l->planar == PLANARCONFIG_SEPARATE;
    double low = 0, high = 1;
    // Otherwise the page is decoded once in full just to scan its colour samples, skipping alpha
    // and non-finite values. Starting from 0..1, values 0.2 to 3.5 give the range 0..3.5, so 1.75
    // later maps to 0.5.
    const bool ok = ForEachRow(tif, *l, [&](std::uint32_t, const std::uint8_t* const* planes) {
        for (std::uint32_t x = 0; x < l->width; ++x)
            for (int s = 0; s < l->colours; ++s) {
                const double v = separate ? RawSample(*l, planes[s], x)
                                          : RawSample(*l, planes[0], std::size_t{x} * l->spp + s);
                if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
            }
    });
    l->lo = low, l->hi = high;
    // lo and hi are set from whatever was seen even when the scan failed; the failure is still
    // returned.
    return ok;
}

bool ReadSamples(TIFF* tif, SampleLayout& l, RasterImage& image) {
    // Float CIELab samples are used as they are, so only other float pages need a range.
    if (l.format == SAMPLEFORMAT_IEEEFP && l.photometric != PHOTOMETRIC_CIELAB &&
        !FindFloatRange(tif, &l))
        return false;
    // Rows are kept as they arrive, each on its own, so that data ending early never has the
    // whole picture allocated; the picture is made once every row is there.
    const bool alpha = l.alpha >= 0;
    // Each kept row is width BGR triples followed by width alpha bytes: width 10 with alpha takes
    // 40 bytes.
    const std::size_t rowBytes = std::size_t{l.width} * (alpha ? 4 : 3);
    std::vector<std::vector<std::uint8_t>> rows;
    const bool ok = ForEachRow(tif, l, [&](std::uint32_t, const std::uint8_t* const* planes) {
        std::vector<std::uint8_t>& row = rows.emplace_back(rowBytes);
        ConvertRow(l, planes, row.data(), alpha ? row.data() + std::size_t{l.width} * 3 : nullptr);
    });
    // A decode that failed or delivered fewer rows than the height ends here, before the picture
    // is allocated.
    if (!ok || rows.size() != l.height ||
        !image.Allocate(static_cast<int>(l.width), static_cast<int>(l.height),
                        PixelFormat::ie24RGB))
        return false;
    if (alpha) image.AddAlpha();
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const int at = static_cast<int>(y);
        std::memcpy(image.Row(at), rows[y].data(), std::size_t{l.width} * 3);
        if (alpha)
            std::memcpy(image.AlphaRow(at), rows[y].data() + std::size_t{l.width} * 3, l.width);
        // Each row is freed once copied, so the kept rows shrink while the picture fills.
        std::vector<std::uint8_t>().swap(rows[y]);
    }
    return true;
}

// Mirrors the picture into top-left order for the orientations that only flip it.
void ApplyOrientation(TIFF* tif, RasterImage& image) {
    // Orientations that swap the axes are left as stored; BOTRIGHT flips both ways, turning the
    // picture half around.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool flipX = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    const bool flipY = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
    // Assumes three bytes per pixel, as ReadSamples allocates ie24RGB; the bilevel and RGBA paths
    // never call it.
    const int w = image.Width(), h = image.Height();
    if (flipY)
        for (int y = 0; y < h / 2; ++y) {
            // Row y is swapped with its mirror up to the middle; an odd middle row stays in place.
            std::swap_ranges(image.Row(y), image.Row(y) + std::size_t{3} * w, image.Row(h - 1 - y));
            if (image.HasAlpha())
                std::swap_ranges(image.AlphaRow(y), image.AlphaRow(y) + w,
                                 image.AlphaRow(h - 1 - y));
        }
    if (flipX)
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = image.Row(y);
            for (int x = 0; x < w / 2; ++x)
                std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (w - 1 - x));
            if (image.HasAlpha()) std::reverse(image.AlphaRow(y), image.AlphaRow(y) + w);
        }
}

int ResolutionOf(TIFF* tif, ttag_t tag, std::uint16_t unit) {
    float value = 0;
    // No unit or no tag gives 0, which ReadTiff replaces by 300; otherwise DpiFromUnit converts,
    // told when the unit is centimetres.
    if (unit == RESUNIT_NONE || !TIFFGetField(tif, tag, &value)) return 0;
    return DpiFromUnit(value, unit == RESUNIT_CENTIMETER);
}

// A file opened by libtiff at one directory, with the fields every reading of it needs.
class OpenedTiff {
  public:
    // Opens the data at directory index and checks the size against the limits.
    ImageError Open(std::span<const std::uint8_t> data, int index) {
        // Data without a TIFF header is refused before libtiff sees it.
        if (!ProbeTiff(data)) return ImageError::Damaged;
        stream_.data = data.data();
        stream_.size = data.size();
        // stream_ is declared before handle_, so it is destroyed after the handle that reads it.
        TIFF* tif = handle_.emplace(&stream_, "r").get();
        if (!tif) return ImageError::Damaged;
        // Indices outside 0..kMaxEntries-1 are refused, and a directory libtiff cannot reach is
        // reported as TooLarge too.
        if (index < 0 || static_cast<std::uint64_t>(index) >= Limits::kMaxEntries)
            return ImageError::TooLarge;
        if (index > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(index)))
            return ImageError::TooLarge;
        if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
            return ImageError::Damaged;
        if (!ImageSizeAllowed(width, height)) return ImageError::TooLarge;
        // Missing sample tags fall back to libtiff's defaults.
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        return ImageError::None;
    }
    // Null until Open has created the handle, and null as well when the open failed.
    TIFF* get() const { return handle_ ? handle_->get() : nullptr; }

    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bps = 1;

  private:
    TiffStream stream_;
    std::optional<TiffHandle> handle_;  // reads stream_
};

// The first directory's fields; the directories are counted, the strips never read.
ImageError InfoTiff(std::span<const std::uint8_t> data, ImageInfo& info) {
    // Only the first directory's tags are read, so ChannelCount counts extra samples too.
    OpenedTiff page;
    if (const ImageError e = page.Open(data, 0); e != ImageError::None) return e;
    TIFF* tif = page.get();
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    info.Width = static_cast<int>(page.width);
    info.Height = static_cast<int>(page.height);
    info.ChannelCount = page.spp;
    info.BitsPerChannel = page.bps;
    // Only a first extra sample marked as alpha counts here, unlike DescribeSamples, which also
    // takes an undescribed fourth RGB sample.
    info.HasAlpha = extraCount > 0 && extra &&
                    (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    // The directory chain is walked to count pages; the count is capped at kMaxEntries and is at
    // least 1.
    const tdir_t directories = TIFFNumberOfDirectories(tif);
    info.ImageCount =
        directories > 0
            ? static_cast<int>(std::min<std::uint64_t>(directories, Limits::kMaxEntries))
            : 1;
    return ImageError::None;
}

ImageError ReadTiff(ImageHolder& holder, std::span<const std::uint8_t> data, const ReadOptions&) {
    OpenedTiff page;
    // TIFF_ImageIndex picks the page; OpenedTiff bounds it.
    if (const ImageError e = page.Open(data, holder.Params.TIFF_ImageIndex); e != ImageError::None)
        return e;
    TIFF* tif = page.get();
    const std::uint32_t width = page.width, height = page.height;
    const std::uint16_t spp = page.spp, bps = page.bps;
    // Compression 1 is COMPRESSION_NONE.
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, compression = 1;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Without a photometric tag, three or more samples are taken as RGB and fewer as grey.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Checked before any decoding; a shortfall in uncompressed data is Damaged, in compressed data
    // Truncated.
    if (!StripDataCanFill(tif, data.size(), width, height, spp, bps, compression))
        return compression == COMPRESSION_NONE ? ImageError::Damaged : ImageError::Truncated;

    RasterImage image;
    // One-bit grey pages in strips keep one bit per pixel; tiled ones go through the sample reader
    // instead.
    const bool bilevel =
        bps == 1 && spp == 1 && !TIFFIsTiled(tif) &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    SampleLayout layout;
    layout.width = width;
    layout.height = height;
    bool ok;
    if (bilevel) {
        ok = ReadBilevel(tif, width, height, photometric == PHOTOMETRIC_MINISWHITE, image);
    } else if (DescribeSamples(tif, spp, bps, photometric, compression, &layout)) {
        ok = ReadSamples(tif, layout, image);
        if (ok) ApplyOrientation(tif, image);
    } else {
        // Everything DescribeSamples refuses is converted by libtiff's RGBA interface.
        ok = ReadThroughRgba(tif, width, height, image);
    }
    // Any decoding failure becomes Damaged, and holder keeps its old contents.
    if (!ok) return ImageError::Damaged;

    FileParams& p = holder.Params;
    p.ImageWidth = static_cast<int>(width);
    p.ImageHeight = static_cast<int>(height);
    p.ChannelCount = spp;
    // Depths over 16, such as 32-bit samples, are reported as 16.
    p.BitsPerChannel = std::min<int>(bps, 16);
    // The colour map is read again for the parameters; a map above 8 bits gives an empty palette
    // and PaletteCount 0.
    p.Palette = photometric == PHOTOMETRIC_PALETTE ? ReadColourMapOf(tif, bps) : std::vector<Rgb>{};
    p.PaletteCount = static_cast<int>(p.Palette.size());
    const int dpiX = ResolutionOf(tif, TIFFTAG_XRESOLUTION, unit);
    const int dpiY = ResolutionOf(tif, TIFFTAG_YRESOLUTION, unit);
    // 300 dpi stands in when the file gives no usable resolution.
    p.HorizontalDpi = dpiX > 0 ? dpiX : 300;
    p.VerticalDpi = dpiY > 0 ? dpiY : 300;
    p.TIFF_Compression = CompressionOf(compression);
    p.TIFF_Photometric = PhotometricOf(photometric);
    holder.Image = std::move(image);
    return ImageError::None;
}

// ---- writing ----

std::uint16_t CompressionFor(FileParams::TiffCompression c, bool bilevel) {
    using C = FileParams::TiffCompression;
    // Fax codes are chosen only for one-bit pages; for other pages CCITT requests, like unknown
    // ones, write uncompressed. Deflate is written with the Adobe code.
    switch (c) {
        case C::LZW:
            return COMPRESSION_LZW;
        case C::PackBits:
            return COMPRESSION_PACKBITS;
        case C::Deflate:
            return COMPRESSION_ADOBE_DEFLATE;
        case C::CCITT3:
            return bilevel ? COMPRESSION_CCITTFAX3 : COMPRESSION_NONE;
        case C::CCITT4:
            return bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE;
        default:
            return COMPRESSION_NONE;
    }
}

// One page as plain rows: the layout the declared depth asks for.
struct TiffPage {
    // The defaults describe 8-bit RGB, the layout BuildPage uses for everything but one-channel
    // pages.
    std::uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB;
    // Packed bytes per row; rows holds the height's worth of them back to back.
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows;
    // Red, green and blue colour tables, filled only for palette pages.
    std::vector<std::uint16_t> map[3];
};

// Packs one byte per pixel into rows of 8 or 4 bits; any bits value but 8 is packed as 4, the
// first pixel in the high nibble: width 3 with values 1, 2, 3 gives rowBytes 2 and bytes 0x12,
// 0x30.
std::vector<std::uint8_t> PackRows(const std::vector<std::uint8_t>& values, int width, int height,
                                   int bits, std::size_t* rowBytes) {
    *rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    std::vector<std::uint8_t> rows(*rowBytes * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = values.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = rows.data() + *rowBytes * y;
        for (int x = 0; x < width; ++x) {
            if (bits == 8)
                out[x] = in[x];
            else
                out[x / 2] |= static_cast<std::uint8_t>((in[x] & 15) << (x % 2 ? 0 : 4));
        }
    }
    return rows;
}

// Chooses the written layout from ChannelCount and BitsPerChannel: one channel at 1 bit writes
// BlackIsZero bits, one channel at 2 to 8 bits writes 4- or 8-bit grey or palette, and anything
// else writes 8-bit RGB. No alpha is written.
bool BuildPage(const RasterImage& image, const FileParams& p, TiffPage* page) {
    const int w = image.Width(), h = image.Height();
    if (p.ChannelCount == 1 && p.BitsPerChannel == 1) {
        page->bps = 1;
        page->spp = 1;
        page->photometric = PHOTOMETRIC_MINISBLACK;
        page->rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
        page->rows = BlackWhiteRows(image);
        return true;
    }
    if (p.ChannelCount == 1 && p.BitsPerChannel >= 2 && p.BitsPerChannel <= 8) {
        IndexedImage indexed;
        if (!BuildIndexedImage(image, 1 << p.BitsPerChannel, TransparentSlot::None, Rgb{},
                               &indexed))
            return false;
        page->spp = 1;
        // Depths 2 to 4 are stored as 4 bits and 5 to 8 as 8; the palette still has at most
        // 2^BitsPerChannel colours.
        page->bps = p.BitsPerChannel <= 4 ? 4 : 8;
        // A grey palette whose levels fit the depth is written as plain grey, each index becoming
        // its level scaled to the depth: red 136 at 4 bits gives 136·15/255 = 8.
        if (AllGrey(indexed.Palette) && GreyLevelsFit(indexed.Palette, page->bps)) {
            const int maxValue = (1 << page->bps) - 1;
            for (std::uint8_t& i : indexed.Indices)
                i = static_cast<std::uint8_t>(indexed.Palette[i].r * maxValue / 255);
            page->photometric = PHOTOMETRIC_MINISBLACK;
        } else {
            page->photometric = PHOTOMETRIC_PALETTE;
            // The tables hold 2^bps entries; those past the palette stay 0.
            for (auto& m : page->map) m.assign(std::size_t{1} << page->bps, 0);
            for (std::size_t i = 0; i < indexed.Palette.size(); ++i) {
                // ×257 stretches 8 bits to 16: 255 becomes 65535.
                page->map[0][i] = static_cast<std::uint16_t>(indexed.Palette[i].r * 257);
                page->map[1][i] = static_cast<std::uint16_t>(indexed.Palette[i].g * 257);
                page->map[2][i] = static_cast<std::uint16_t>(indexed.Palette[i].b * 257);
            }
        }
        page->rows = PackRows(indexed.Indices, w, h, page->bps, &page->rowBytes);
        return true;
    }
    page->rowBytes = static_cast<std::size_t>(w) * 3;
    page->rows.resize(page->rowBytes * h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = page->rows.data() + page->rowBytes * y;
        // ie24RGB rows are already blue-first and only need swapping; other formats go through
        // PixelRgb one pixel at a time.
        if (image.Format() == PixelFormat::ie24RGB) {
            const std::uint8_t* in = image.Row(y);
            for (int x = 0; x < w; ++x, out += 3, in += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            continue;
        }
        for (int x = 0; x < w; ++x, out += 3) {
            Rgb c = image.PixelRgb(x, y);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return true;
}

ImageError WriteTiff(ImageHolder& holder, std::vector<std::uint8_t>& out) {
    const RasterImage& image = holder.Image;
    // An empty image, or a layout BuildPage cannot build, is refused before libtiff is opened.
    if (image.Empty()) return ImageError::CannotEncode;
    const FileParams& p = holder.Params;
    TiffPage page;
    if (!BuildPage(image, p, &page)) return ImageError::CannotEncode;

    // Encoded into its own buffer so out is touched only once the whole file has been written.
    std::vector<std::uint8_t> encoded;
    TiffStream stream;
    stream.out = &encoded;
    TiffHandle handle(&stream, "w");
    TIFF* tif = handle.get();
    if (!tif) return ImageError::CannotEncode;
    const std::uint32_t w = static_cast<std::uint32_t>(image.Width());
    const std::uint32_t h = static_cast<std::uint32_t>(image.Height());
    // Every field is set before the first scanline, since libtiff fixes the layout when writing
    // starts.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, CompressionFor(p.TIFF_Compression, page.bps == 1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // TIFFDefaultStripSize with 0 lets libtiff pick the rows per strip from the row size.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Resolution is written only when both values are positive, and always in inches.
    if (p.HorizontalDpi > 0 && p.VerticalDpi > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(p.HorizontalDpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(p.VerticalDpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (page.photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(tif, TIFFTAG_COLORMAP, page.map[0].data(), page.map[1].data(),
                     page.map[2].data());
    // Scanlines are written in order, each rowBytes long from page.rows.
    for (std::uint32_t y = 0; y < h; ++y)
        if (TIFFWriteScanline(tif, page.rows.data() + page.rowBytes * y, y, 0) < 0)
            return ImageError::CannotEncode;
    if (!TIFFWriteDirectory(tif)) return ImageError::CannotEncode;
    // Closing before the copy lets TIFFClose finish writing into encoded.
    handle.Close();
    // Appended, so anything already in out stays in front.
    out.insert(out.end(), encoded.begin(), encoded.end());
    return ImageError::None;
}

}  // namespace

// Registers the probe, reader, writer and info functions as the TIFF codec.
const FormatCodec kTiffCodec{ProbeTiff, ReadTiff, WriteTiff, InfoTiff};

}  // namespace gw
