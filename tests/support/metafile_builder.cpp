/*
 * Lays out the metafile bytes for the builders in metafile_builder.h. Each record method packs its
 * parameters into a Bytes buffer and hands them to Raw. Raw pads the buffer and derives the
 * record's size field, then SizedRaw appends the size, the record type and the parameters to
 * records_. Build wraps the records_ gathered so far in a header whose size is counted from them,
 * then adds the end record. Records therefore appear in the file in the order they were called.
 */
#include "support/metafile_builder.h"

#include <cstring>

#include "support/picture_bytes.h"

namespace gw::test {

std::uint32_t ColorRef(Rgb c) {
    // Blue is widened before its 16-bit shift; for example {1,2,3} gives 0x030201.
    return c.r | (c.g << 8) | (std::uint32_t{c.b} << 16);
}

std::vector<std::uint8_t> PackedDib(int width, int height, const std::vector<Rgb>& pixels, int bits,
                                    const std::vector<std::uint8_t>& alpha) {
    Bytes b;
    // Rows are padded to a multiple of four bytes: width 3 at 24 bits is 9 bytes, stored as 12.
    const int rowBytes = (width * (bits / 8) + 3) / 4 * 4;
    // The positive height marks the bitmap bottom-up; one plane, the given depth and no
    // compression follow.
    b.u32le(40).u32le(width).u32le(height).u16le(1).u16le(bits).u32le(0);
    // Image size in bytes, both resolution fields, then zero colour counts.
    b.u32le(rowBytes * height).u32le(3780).u32le(3780).u32le(0).u32le(0);
    // Rows are written from the last one up because the stored bitmap is bottom-up while pixels
    // arrive from the top.
    for (int y = height - 1; y >= 0; --y) {
        std::size_t start = b.size();
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // Each pixel is stored blue first.
            b.u8(pixels[i].b).u8(pixels[i].g).u8(pixels[i].r);
            // Without an alpha list, 32-bit pixels get alpha 0.
            if (bits == 32) b.u8(alpha.empty() ? 0 : alpha[i]);
        }
        while (b.size() - start < static_cast<std::size_t>(rowBytes)) b.u8(0);
    }
    return b.v;
}

// ---- Windows metafiles ----

WmfBuilder& WmfBuilder::Words(std::uint16_t function, std::initializer_list<int> words) {
    Bytes p;
    // Masking keeps negative values as 16-bit two's complement, so -1 is written as 0xFFFF.
    for (int w : words) p.u16le(static_cast<unsigned>(w) & 0xffff);
    return Raw(function, p.v);
}

WmfBuilder& WmfBuilder::Raw(std::uint16_t function, const std::vector<std::uint8_t>& params) {
    std::vector<std::uint8_t> padded = params;
    // WMF sizes count 16-bit words, so an odd byte count is padded with one zero.
    if (padded.size() % 2) padded.push_back(0);
    // The 3 counts the record's own 32-bit size and 16-bit function. Three parameter bytes pad to
    // four, giving size 5.
    return SizedRaw(static_cast<std::uint32_t>(3 + padded.size() / 2), function, padded);
}

WmfBuilder& WmfBuilder::SizedRaw(std::uint32_t words, std::uint16_t function,
                                 const std::vector<std::uint8_t>& params) {
    Bytes b;
    b.u32le(words).u16le(function).raw(params);
    records_.insert(records_.end(), b.v.begin(), b.v.end());
    return *this;
}

WmfBuilder& WmfBuilder::Pen(int style, int width, Rgb color) {
    Bytes p;
    // Style and width, a zero word after the width, then the colour.
    p.u16le(style).u16le(width).u16le(0).u32le(ColorRef(color));
    return Raw(0x02FA, p.v);
}

WmfBuilder& WmfBuilder::Brush(int style, Rgb color, int hatch) {
    Bytes p;
    p.u16le(style).u32le(ColorRef(color)).u16le(hatch);
    return Raw(0x02FC, p.v);
}

namespace {
void PutPoints(Bytes& p, const std::vector<std::pair<int, int>>& pts) {
    for (const auto& [x, y] : pts) p.u16le(x & 0xffff).u16le(y & 0xffff);
}
}  // namespace

WmfBuilder& WmfBuilder::Polygon(const std::vector<std::pair<int, int>>& pts) {
    Bytes p;
    p.u16le(static_cast<unsigned>(pts.size()));
    PutPoints(p, pts);
    return Raw(0x0324, p.v);
}

WmfBuilder& WmfBuilder::Polyline(const std::vector<std::pair<int, int>>& pts) {
    Bytes p;
    p.u16le(static_cast<unsigned>(pts.size()));
    PutPoints(p, pts);
    return Raw(0x0325, p.v);
}

WmfBuilder& WmfBuilder::PolyPolygon(const std::vector<std::vector<std::pair<int, int>>>& polys) {
    Bytes p;
    // All polygon counts come first, then every polygon's points in the same order.
    p.u16le(static_cast<unsigned>(polys.size()));
    for (const auto& poly : polys) p.u16le(static_cast<unsigned>(poly.size()));
    for (const auto& poly : polys) PutPoints(p, poly);
    return Raw(0x0538, p.v);
}

WmfBuilder& WmfBuilder::StretchDib(const std::vector<std::uint8_t>& dib, int srcX, int srcY,
                                   int srcW, int srcH, int x, int y, int w, int h) {
    Bytes p;
    // Raster operation, then a zero word before the coordinates.
    p.u32le(0x00CC0020).u16le(0);
    // Coordinates are stored in reverse of the argument order, source height first and destination
    // x last.
    for (int v : {srcH, srcW, srcY, srcX, h, w, y, x}) p.u16le(v & 0xffff);
    p.raw(dib);
    return Raw(0x0F43, p.v);
}

WmfBuilder& WmfBuilder::PatternBlt(std::uint32_t rop, int x, int y, int w, int h) {
    Bytes p;
    p.u32le(rop);
    // Five zero words, then destination height, width, y and x.
    for (int v : {0, 0, 0, 0, 0, h, w, y, x}) p.u16le(v & 0xffff);
    return Raw(0x0B41, p.v);
}

WmfBuilder& WmfBuilder::CreateRegion(int l, int t, int r, int b, const std::vector<Scan>& scans) {
    Bytes p;
    // The scan count sits among the fixed header fields written before the bounding box.
    p.u16le(0).u16le(6).u32le(0).u16le(0).u16le(static_cast<unsigned>(scans.size())).u16le(0);
    for (int v : {l, t, r, b}) p.u16le(v & 0xffff);
    for (const Scan& scan : scans) {
        // Each scan's count is the number of x values, twice its spans. It is written both before
        // and after the pairs.
        const unsigned count = static_cast<unsigned>(scan.spans.size() * 2);
        p.u16le(count).u16le(scan.top & 0xffff).u16le(scan.bottom & 0xffff);
        for (const auto& [x0, x1] : scan.spans) p.u16le(x0 & 0xffff).u16le(x1 & 0xffff);
        p.u16le(count);
    }
    return Raw(0x06FF, p.v);
}

std::vector<std::uint8_t> WmfBuilder::Build(int objects) const {
    Bytes b;
    // The size in words covers the 9-word header, the records and the 3-word end record. One
    // 6-byte record gives 9 + 3 + 3 = 15.
    const std::uint32_t words = static_cast<std::uint32_t>(9 + records_.size() / 2 + 3);
    b.u16le(1).u16le(9).u16le(0x300).u32le(words).u16le(objects).u32le(0).u16le(0);
    b.raw(records_);
    // End record: size of 3 words, function 0.
    b.u32le(3).u16le(0);
    return b.v;
}

std::vector<std::uint8_t> WmfBuilder::BuildPlaceable(int left, int top, int right, int bottom,
                                                     int inch, int objects) const {
    Bytes b;
    b.u32le(0x9AC6CDD7).u16le(0);
    for (int v : {left, top, right, bottom}) b.u16le(v & 0xffff);
    // Units per inch, then a zero 32-bit field.
    b.u16le(inch).u32le(0);
    unsigned sum = 0;
    // Checksum: the XOR of the ten 16-bit words written so far (key, handle, box, inch and zero
    // field).
    for (std::size_t i = 0; i < b.size(); i += 2) sum ^= b.v[i] | (b.v[i + 1] << 8);
    b.u16le(sum);
    // The ordinary metafile follows the 22-byte placeable header.
    b.raw(Build(objects));
    return b.v;
}

// ---- Enhanced metafiles ----

EmfBuilder& EmfBuilder::Longs(std::uint32_t type, std::initializer_list<std::int64_t> values) {
    Bytes p;
    // Taking 64-bit values lets callers pass both negative ints and full 32-bit unsigned values
    // such as ColorRef. Each is cut to its low 32 bits.
    for (std::int64_t v : values) p.u32le(static_cast<std::uint32_t>(v));
    return Raw(type, p.v);
}

EmfBuilder& EmfBuilder::Raw(std::uint32_t type, const std::vector<std::uint8_t>& params) {
    std::vector<std::uint8_t> padded = params;
    while (padded.size() % 4) padded.push_back(0);
    // EMF sizes are in bytes and include the 8-byte type and size. Five parameter bytes pad to 8,
    // giving size 16.
    return SizedRaw(type, static_cast<std::uint32_t>(8 + padded.size()), padded);
}

EmfBuilder& EmfBuilder::SizedRaw(std::uint32_t type, std::uint32_t size,
                                 const std::vector<std::uint8_t>& params) {
    Bytes b;
    b.u32le(type).u32le(size).raw(params);
    records_.insert(records_.end(), b.v.begin(), b.v.end());
    return *this;
}

namespace {
void PutFloats(Bytes& p, const std::vector<float>& m) {
    for (float f : m) {
        std::uint32_t bits;
        // Copying the bytes gives the float's IEEE bit pattern without breaking aliasing rules.
        std::memcpy(&bits, &f, sizeof bits);
        p.u32le(bits);
    }
}
}  // namespace

EmfBuilder& EmfBuilder::SetWorldTransform(const std::vector<float>& m) {
    Bytes p;
    PutFloats(p, m);
    return Raw(35, p.v);
}

EmfBuilder& EmfBuilder::ModifyWorldTransform(const std::vector<float>& m, int mode) {
    Bytes p;
    PutFloats(p, m);
    // The mode follows the six matrix values.
    p.u32le(mode);
    return Raw(36, p.v);
}

EmfBuilder& EmfBuilder::Poly(std::uint32_t type, const std::vector<std::pair<int, int>>& pts) {
    // Types 85 and up store each point as two 16-bit values instead of two 32-bit ones.
    const bool small = type >= 85;
    Bytes p;
    // Zero bounds rectangle, then the point count.
    p.u32le(0).u32le(0).u32le(0).u32le(0).u32le(static_cast<std::uint32_t>(pts.size()));
    for (const auto& [x, y] : pts) {
        if (small)
            p.u16le(x & 0xffff).u16le(y & 0xffff);
        else
            p.u32le(static_cast<std::uint32_t>(x)).u32le(static_cast<std::uint32_t>(y));
    }
    return Raw(type, p.v);
}

EmfBuilder& EmfBuilder::PolyPoly(std::uint32_t type,
                                 const std::vector<std::vector<std::pair<int, int>>>& polys) {
    const bool small = type >= 85;
    Bytes p;
    std::uint32_t total = 0;
    for (const auto& poly : polys) total += static_cast<std::uint32_t>(poly.size());
    p.u32le(0).u32le(0).u32le(0).u32le(0).u32le(static_cast<std::uint32_t>(polys.size()));
    // After the zero bounds and polygon count come the total point count, then each polygon's
    // count, then all points.
    p.u32le(total);
    for (const auto& poly : polys) p.u32le(static_cast<std::uint32_t>(poly.size()));
    for (const auto& poly : polys)
        for (const auto& [x, y] : poly) {
            if (small)
                p.u16le(x & 0xffff).u16le(y & 0xffff);
            else
                p.u32le(static_cast<std::uint32_t>(x)).u32le(static_cast<std::uint32_t>(y));
        }
    return Raw(type, p.v);
}

EmfBuilder& EmfBuilder::StretchDiBits(const std::vector<std::uint8_t>& dib, int srcX, int srcY,
                                      int srcW, int srcH, int x, int y, int w, int h) {
    // Offsets are measured from the record start. The 8-byte record header plus 72 bytes of fixed
    // fields put the bitmap header at 80 and the bits at 120.
    const std::uint32_t fixed = 80, header = 40;
    Bytes p;
    p.u32le(0).u32le(0).u32le(0).u32le(0);
    for (int v : {x, y, srcX, srcY, srcW, srcH}) p.u32le(static_cast<std::uint32_t>(v));
    p.u32le(fixed)
        .u32le(header)
        .u32le(fixed + header)
        .u32le(static_cast<std::uint32_t>(dib.size() - header));
    p.u32le(0)
        .u32le(0x00CC0020)
        .u32le(static_cast<std::uint32_t>(w))
        .u32le(static_cast<std::uint32_t>(h));
    p.raw(dib);
    return Raw(81, p.v);
}

EmfBuilder& EmfBuilder::ExtSelectClipRgn(int mode, const std::vector<std::vector<int>>& rects,
                                         bool omitRegion) {
    Bytes p;
    const std::uint32_t count = static_cast<std::uint32_t>(rects.size());
    // Region data is a 32-byte header plus 16 bytes per rectangle, or 0 when omitted.
    p.u32le(omitRegion ? 0 : 32 + 16 * count).u32le(mode);
    if (!omitRegion) {
        // Region header: its size, type 1, the rectangle count, the rectangles' byte size and a
        // zero bounds box.
        p.u32le(32).u32le(1).u32le(count).u32le(16 * count).u32le(0).u32le(0).u32le(0).u32le(0);
        for (const std::vector<int>& r : rects)
            for (int v : r) p.u32le(static_cast<std::uint32_t>(v));
    }
    return Raw(75, p.v);
}

std::vector<std::uint8_t> EmfBuilder::Build(int frameRight, int frameBottom, int deviceW,
                                            int deviceH, int mmW, int mmH, int handles) const {
    Bytes b;
    const std::uint32_t headerSize = 88;
    // Total bytes are the 88-byte header, the records and the 20-byte end record.
    const std::uint32_t total = static_cast<std::uint32_t>(headerSize + records_.size() + 20);
    b.u32le(1).u32le(headerSize);
    b.u32le(0).u32le(0).u32le(0).u32le(0);  // bounds
    b.u32le(0).u32le(0).u32le(frameRight).u32le(frameBottom);
    // Signature, version, total size, a zero field, then the handle count and a zero reserved
    // word.
    b.u32le(0x464D4520).u32le(0x10000).u32le(total).u32le(0).u16le(handles).u16le(0);
    b.u32le(0).u32le(0).u32le(0);
    b.u32le(deviceW).u32le(deviceH).u32le(mmW).u32le(mmH);
    b.raw(records_);
    // End record: type 14, size 20, zero palette entries and offset, with the size repeated in its
    // last field.
    b.u32le(14).u32le(20).u32le(0).u32le(0).u32le(20);
    return b.v;
}

}  // namespace gw::test
