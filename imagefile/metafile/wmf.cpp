// Windows metafile player: the records clip-art uses, drawn through the shared canvas.
#include "imagefile/metafile/wmf.h"

#include <cmath>
#include <vector>

#include "imagefile/bytereader.h"
#include "imagefile/formats/codec.h"
#include "imagefile/metafile/canvas.h"
#include "imagefile/metafile/text.h"

namespace gw {
namespace {

// The placeable header as ParseHeader reads it: a 4-byte key, one skipped word, four box words,
// the inch word and 6 skipped bytes, 4 + 2 + 8 + 2 + 6 = 22 bytes.
constexpr std::size_t kPlaceableSize = 22;
// The standard header as ParseMetaHeader reads it: three words and 12 skipped bytes, 6 + 12 = 18
// bytes. The first record starts right after it.
constexpr std::size_t kHeaderSize = 18;

// Function numbers of the records this player handles. Any other function reaches PlayRecord's
// default case and is skipped.
enum : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kSetPolyFillMode = 0x0106,
    kSetBkColor = 0x0201,
    kSetBkMode = 0x0102,
    kSetTextColor = 0x0209,
    kSetTextAlign = 0x012E,
    kTextOut = 0x0521,
    kExtTextOut = 0x0A32,
    kSetMapMode = 0x0103,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kDeleteObject = 0x01F0,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibBitBlt = 0x0940,
    kDibStretchBlt = 0x0B41,
    kStretchDib = 0x0F43,
    kCreatePalette = 0x00F7,
    kDibCreatePatternBrush = 0x0142,
    kCreatePatternBrush = 0x01F9,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kCreateRegion = 0x06FF,
    kSelectClipRegion = 0x012C,
    kOffsetClipRgn = 0x0220,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
};

// left to bottom and inch are read only when placeable is true. objects sizes the canvas's object
// table before any record is played. recordsStart is the byte offset of the first record: 0 + 18
// without a placeable header, 22 + 18 = 40 with one.
struct WmfHeader {
    bool placeable = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    unsigned inch = 0;
    unsigned objects = 0;
    std::size_t recordsStart = 0;
};

// Accepts only type 1 or 2, a header of 9 words (the 18 bytes of kHeaderSize) and version 0x100 or
// 0x300. Data shorter than 18 bytes fails through r.ok().
bool ParseMetaHeader(ByteReader& r) {
    const unsigned type = r.u16le(), headerWords = r.u16le(), version = r.u16le();
    r.skip(12);
    return r.ok() && (type == 1 || type == 2) && headerWords == 9 &&
           (version == 0x100 || version == 0x300);
}

// Reads the optional placeable header, then the standard header at start, which is 0 or 22.
// Without the key, the reader is rewound so the same 4 bytes are read again as the standard
// header.
bool ParseHeader(std::span<const std::uint8_t> data, WmfHeader& h) {
    ByteReader r(data);
    if (r.u32le() == kPlaceableWmfKey) {
        h.placeable = true;
        r.u16le();
        h.left = r.i16le();
        h.top = r.i16le();
        h.right = r.i16le();
        h.bottom = r.i16le();
        h.inch = r.u16le();
        r.skip(6);
    } else {
        r.seek(0);
    }
    const std::size_t start = r.pos();
    if (!ParseMetaHeader(r)) return false;
    // ParseMetaHeader has already skipped past this word, so a second reader goes back for it. For
    // a placeable file the object count is read at 22 + 10 = 32.
    ByteReader objects(data);
    objects.seek(start + 10);
    h.objects = objects.u16le();
    h.recordsStart = start + kHeaderSize;
    return r.ok();
}

// Probing accepts exactly what IsWindowsMetafile accepts.
bool ProbeWmf(std::span<const std::uint8_t> data) {
    return IsWindowsMetafile(data);
}

// One record: its function and the parameter bytes after the six-byte record head.
struct Record {
    std::uint16_t function = 0;
    std::span<const std::uint8_t> params;
};

// Walks the records; false from visit ends the walk. A size that leaves the data ends it too.
template <typename Visit>
void WalkRecords(std::span<const std::uint8_t> data, std::size_t start, Visit visit) {
    // pos is kept in 64 bits so that pos + words * 2 cannot wrap, since words comes from a 32-bit
    // field.
    ByteReader r(data);
    std::uint64_t pos = start;
    // At most kMaxMetafileRecords records are visited, so a file cannot keep the walk going
    // without end.
    for (std::uint64_t n = 0; n < kMaxMetafileRecords; ++n) {
        if (!r.seek(pos)) return;
        const std::uint64_t words = r.u32le();
        const std::uint16_t function = r.u16le();
        // The record head holds a 32-bit size in words and the function, 6 bytes in all. A size
        // under 3 words is smaller than its own head. A record reaching past the data ends the
        // walk instead of being cut short.
        if (!r.ok() || function == kEof || words < 3 || !r.has(pos, words * 2)) return;
        // For example, words = 5 gives 4 parameter bytes at pos + 6, and the next record starts at
        // pos + 10.
        if (!visit(Record{function, r.at(pos + 6, words * 2 - 6)})) return;
        pos += words * 2;
    }
}

// The first window origin and extent a metafile without placeable header sets.
void FindWindow(std::span<const std::uint8_t> data, std::size_t start, MetaPoint& org,
                MetaPoint& ext, bool& found) {
    // Each record's first two parameter words are read as y then x, whatever its function. Records
    // with fewer than 4 parameter bytes are passed over. Only the first SetWindowOrg counts.
    bool haveOrg = false;
    found = false;
    WalkRecords(data, start, [&](const Record& rec) {
        ByteReader p(rec.params);
        const double y = p.i16le(), x = p.i16le();
        if (!p.ok()) return true;
        if (rec.function == kSetWindowOrg && !haveOrg) {
            org = {x, y};
            haveOrg = true;
        } else if (rec.function == kSetWindowExt && x != 0 && y != 0) {
            ext = {x, y};
            found = true;
            return false;
        }
        return true;
    });
}

// Points are stored x then y, the reverse of the single-point records. An empty result means the
// record is too short for count points, and callers check for that. count * 4 cannot overflow,
// because count comes from 16-bit fields.
std::vector<MetaPoint> ReadPoints(ByteReader& p, std::uint64_t count) {
    std::vector<MetaPoint> pts;
    if (count * 4 > p.remaining()) return pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x = p.i16le(), y = p.i16le();
        pts.push_back({x, y});
    }
    return pts;
}

// The layout is style, width, a second width word that is skipped, then a colour reference. The
// width is taken as an absolute value, so a negative width draws like a positive one. A style
// whose low four bits equal 5 makes the pen invisible.
MetaObject PenObject(ByteReader& p) {
    MetaObject o;
    o.kind = MetaObject::Kind::Pen;
    o.pen.Style = p.u16le();
    o.pen.Width = std::abs(p.i16le());
    p.i16le();
    o.pen.Color = ColorFromRef(p.u32le());
    o.pen.Visible = (o.pen.Style & 0x0f) != 5;
    return o;
}

// The caller checks p.ok() for the fixed part. The face loop stops at a zero byte, after 32 bytes
// or at the end of the record, so a short face never fails the reader.
MetaObject FontObject(ByteReader& p) {
    MetaObject o;
    o.kind = MetaObject::Kind::Font;
    MetaFont& f = o.font;
    f.Height = p.i16le();
    p.i16le();  // average width: the face's own proportions are kept
    f.Escapement = p.i16le();
    p.i16le();
    f.Weight = p.i16le();
    f.Italic = p.u8() != 0;
    f.Underline = p.u8() != 0;
    f.StrikeOut = p.u8() != 0;
    f.CharSet = p.u8();
    p.skip(4);
    std::vector<std::uint8_t> face;
    for (int i = 0; i < 32 && p.remaining() > 0; ++i) {
        const std::uint8_t c = p.u8();
        if (c == 0) break;
        face.push_back(c);
    }
    // The face bytes are decoded with the font's own character set, read just before them.
    f.Face = TextFromCharSet(face, f.CharSet);
    return o;
}

// A region object: header, bounding box, then scans (a band of rows with its left and right
// pairs). Without scans the bounding box is the region; a scan leaving the record ends it.
MetaObject RegionObject(ByteReader& p) {
    // A failure in the 22-byte head gives OtherObject. The caller still adds it, so the object
    // keeps its slot.
    MetaObject o;
    o.kind = MetaObject::Kind::Region;
    p.skip(10);  // next in chain, object type, object count, region size
    const unsigned scans = p.u16le();
    p.u16le();  // largest scan
    const std::int16_t left = p.i16le(), top = p.i16le(), right = p.i16le(), bottom = p.i16le();
    if (!p.ok()) return OtherObject();
    for (unsigned i = 0; i < scans; ++i) {
        const std::uint64_t count = p.u16le();
        const std::int16_t y0 = p.i16le(), y1 = p.i16le();
        // count x words plus the trailing count word must fit in what remains. For example, count
        // 4 needs 4 * 2 + 2 = 10 bytes and yields two rectangles spanning y0..y1. An odd or
        // overlong scan ends the loop but keeps the rectangles found so far.
        if (!p.ok() || count % 2 != 0 || count * 2 + 2 > p.remaining()) break;
        for (std::uint64_t k = 0; k < count / 2; ++k) {
            const std::int16_t x0 = p.i16le(), x1 = p.i16le();
            o.region.push_back({x0, y0, x1, y1});
        }
        p.u16le();  // the count again
    }
    // When scans is nonzero the box is never used, even if every scan was rejected. An empty or
    // inverted box adds no rectangle.
    if (scans == 0 && right > left && bottom > top) o.region.push_back({left, top, right, bottom});
    return o;
}

// TextOut and ExtTextOut: the string in the selected font's character set.
void PlayText(MetafileCanvas& canvas, const Record& rec, int charSet) {
    ByteReader p(rec.params);
    if (rec.function == kTextOut) {
        const std::uint64_t length = p.u16le();
        // Checking length against what remains keeps the subspan inside the parameters.
        if (!p.ok() || length > p.remaining()) return;
        const std::span<const std::uint8_t> text = rec.params.subspan(p.pos(), length);
        // The string is padded to a whole number of words, so a length of 5 skips 6 bytes before
        // the y and x that follow.
        p.skip((length + 1) & ~std::uint64_t{1});
        const double y = p.i16le(), x = p.i16le();
        if (p.ok()) canvas.TextOut({x, y}, TextFromCharSet(text, charSet), 0, nullptr, {});
        return;
    }
    const double y = p.i16le(), x = p.i16le();
    const std::uint64_t length = p.u16le();
    const std::uint32_t options = p.u16le();
    double rect[4] = {};
    // The clip or opaque rectangle is present only when either option bit 2 or bit 4 is set. Its
    // four words are kept in record order.
    const bool hasRect = options & 6;
    if (hasRect)
        for (double& v : rect) v = p.i16le();
    if (!p.ok() || length > p.remaining()) return;
    const std::span<const std::uint8_t> text = rec.params.subspan(p.pos(), length);
    p.skip((length + 1) & ~std::uint64_t{1});
    std::vector<double> advances;
    // Advances are used only when the record holds one word for every character. Otherwise an
    // empty vector is passed.
    if (p.remaining() >= length * 2)
        for (std::uint64_t i = 0; i < length; ++i) advances.push_back(p.i16le());
    canvas.TextOut({x, y}, TextFromCharSet(text, charSet), options, hasRect ? rect : nullptr,
                   advances);
}

// A bitmap record; without a bitmap, the last four words hold the destination to fill.
void PlayBitmap(MetafileCanvas& canvas, const Record& rec, bool stretch, bool withUsage) {
    ByteReader p(rec.params);
    const std::uint32_t rop = p.u32le();
    // The high byte of the function is the record's size in words without a bitmap.
    const bool hasBitmap = rec.params.size() > static_cast<std::size_t>(rec.function >> 8) * 2;
    // Only StretchDib has this extra word after the raster operation.
    if (withUsage) p.u16le();
    double srcH = 0, srcW = 0;
    // Only the stretching records store a source size. DibBitBlt reuses the destination size, at
    // 339.
    if (stretch) {
        srcH = p.i16le();
        srcW = p.i16le();
    }
    const double ySrc = p.i16le(), xSrc = p.i16le();
    if (!hasBitmap) {
        // Without a bitmap the destination is read from the last 8 parameter bytes, whatever comes
        // before them. For DibBitBlt (0x0940) a bitmap is assumed only above 9 * 2 = 18 parameter
        // bytes.
        ByteReader tail(rec.params);
        tail.seek(rec.params.size() >= 8 ? rec.params.size() - 8 : rec.params.size());
        const double h = tail.i16le(), w = tail.i16le(), y = tail.i16le(), x = tail.i16le();
        if (!tail.ok() || !p.ok()) return;
        static const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
        // Only these three raster operations paint without a bitmap. PatCopy fills with the
        // current brush (nullptr), and any other operation draws nothing.
        if (rop == kPatCopy)
            canvas.FillRect(x, y, w, h, nullptr);
        else if (rop == kBlackness)
            canvas.FillRect(x, y, w, h, &kBlack);
        else if (rop == kWhiteness)
            canvas.FillRect(x, y, w, h, &kWhite);
        return;
    }
    const double dstH = p.i16le(), dstW = p.i16le(), yDst = p.i16le(), xDst = p.i16le();
    if (!stretch) {
        srcH = dstH;
        srcW = dstW;
    }
    if (!p.ok()) return;
    // The remaining parameter bytes are handed to DrawDib as the bitmap.
    DrawDib(canvas, rec.params.subspan(p.pos()), {}, xSrc, ySrc, srcW, srcH, xDst, yDst, dstW,
            dstH);
}

// A record too short for its fields is dropped. The object-creating cases are the exception: each
// one always adds one object, falling back to OtherObject, so later SelectObject and DeleteObject
// indices keep matching table slots.
void PlayRecord(MetafileCanvas& canvas, const Record& rec) {
    ByteReader p(rec.params);
    switch (rec.function) {
        case kSetTextColor:
        case kSetBkColor: {
            const Rgb color = ColorFromRef(p.u32le());
            if (!p.ok()) return;
            if (rec.function == kSetTextColor)
                canvas.SetTextColor(color);
            else
                canvas.SetBkColor(color);
            return;
        }
        case kSetBkMode: {
            const int mode = p.u16le();
            if (p.ok()) canvas.SetBkMode(mode);
            return;
        }
        case kSetTextAlign: {
            const std::uint32_t align = p.u16le();
            if (p.ok()) canvas.SetTextAlign(align);
            return;
        }
        case kTextOut:
        case kExtTextOut:
            // The string is decoded in the selected font's character set, so that it matches the
            // face the text is drawn in.
            PlayText(canvas, rec, canvas.CurrentFont().CharSet);
            return;
        case kCreateFontIndirect: {
            const MetaObject o = FontObject(p);
            canvas.AddObject(p.ok() ? o : OtherObject());
            return;
        }
        case kSaveDc:
            canvas.SaveDC();
            return;
        case kRestoreDc: {
            const int which = p.i16le();
            if (p.ok()) canvas.RestoreDC(which);
            return;
        }
        case kSetMapMode: {
            const int mode = p.u16le();
            if (p.ok()) canvas.SetMapMode(mode);
            return;
        }
        case kSetPolyFillMode: {
            const int mode = p.u16le();
            if (p.ok()) canvas.SetPolyFillMode(mode);
            return;
        }
        case kSelectObject:
        case kDeleteObject: {
            const unsigned index = p.u16le();
            if (!p.ok()) return;
            if (rec.function == kSelectObject)
                canvas.SelectObject(index);
            else
                canvas.DeleteObject(index);
            return;
        }
        case kSetWindowOrg:
        case kSetWindowExt:
        case kSetViewportOrg:
        case kSetViewportExt:
        case kOffsetWindowOrg:
        case kOffsetViewportOrg:
        case kMoveTo:
        case kLineTo: {
            // These records store y before x, so the reads run in reverse of the call order.
            const double y = p.i16le(), x = p.i16le();
            if (!p.ok()) return;
            switch (rec.function) {
                case kSetWindowOrg:
                    canvas.SetWindowOrg(x, y);
                    break;
                case kSetWindowExt:
                    canvas.SetWindowExt(x, y);
                    break;
                case kSetViewportOrg:
                    canvas.SetViewportOrg(x, y);
                    break;
                case kSetViewportExt:
                    canvas.SetViewportExt(x, y);
                    break;
                case kOffsetWindowOrg:
                    canvas.OffsetWindowOrg(x, y);
                    break;
                case kOffsetViewportOrg:
                    canvas.OffsetViewportOrg(x, y);
                    break;
                case kMoveTo:
                    canvas.MoveTo({x, y});
                    break;
                default:
                    canvas.LineTo({x, y});
                    break;
            }
            return;
        }
        case kScaleWindowExt:
        case kScaleViewportExt: {
            // Stored as y denominator, y numerator, x denominator, x numerator. They are reordered
            // into x-first numerator and denominator pairs.
            const double yDenom = p.i16le(), yNum = p.i16le(), xDenom = p.i16le(), xNum = p.i16le();
            if (!p.ok()) return;
            if (rec.function == kScaleWindowExt)
                canvas.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
            else
                canvas.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
            return;
        }
        case kRectangle:
        case kEllipse:
        case kRoundRect: {
            double h = 0, w = 0;
            if (rec.function == kRoundRect) {
                h = p.i16le();
                w = p.i16le();
            }
            // Stored bottom, right, top, left. RoundRect puts the corner height and width in front
            // of them.
            const double bottom = p.i16le(), right = p.i16le(), top = p.i16le(), left = p.i16le();
            if (!p.ok()) return;
            if (rec.function == kRectangle)
                canvas.Rectangle(left, top, right, bottom);
            else if (rec.function == kEllipse)
                canvas.Ellipse(left, top, right, bottom);
            else
                canvas.RoundRect(left, top, right, bottom, w, h);
            return;
        }
        case kArc:
        case kPie:
        case kChord: {
            // Both points and the box are stored in reverse: end point, start point, then the box
            // from bottom to left.
            const double yEnd = p.i16le(), xEnd = p.i16le(), yStart = p.i16le(), xStart = p.i16le(),
                         bottom = p.i16le(), right = p.i16le(), top = p.i16le(), left = p.i16le();
            if (!p.ok()) return;
            using Kind = MetafileCanvas::ArcKind;
            const Kind kind = rec.function == kArc   ? Kind::Arc
                              : rec.function == kPie ? Kind::Pie
                                                     : Kind::Chord;
            canvas.Arc(kind, left, top, right, bottom, {xStart, yStart}, {xEnd, yEnd});
            return;
        }
        case kPolygon:
        case kPolyline: {
            const int n = p.i16le();
            // A zero or negative count drops the record before any point is read.
            if (!p.ok() || n <= 0) return;
            const std::vector<MetaPoint> pts = ReadPoints(p, static_cast<std::uint64_t>(n));
            if (pts.empty()) return;
            if (rec.function == kPolygon)
                canvas.Polygon(pts);
            else
                canvas.Polyline(pts);
            return;
        }
        case kPolyPolygon: {
            const unsigned polygons = p.u16le();
            // Checking the count words against what remains bounds the counts vector by the
            // record's size, whatever the polygon count says.
            if (!p.ok() || std::uint64_t{polygons} * 2 > p.remaining()) return;
            std::vector<std::uint32_t> counts(polygons);
            std::uint64_t total = 0;
            for (std::uint32_t& c : counts) total += c = p.u16le();
            const std::vector<MetaPoint> pts = ReadPoints(p, total);
            // All points must be present. For example, two polygons of 3 and 4 points need 2 + 4 +
            // 7 * 4 = 34 bytes.
            if (pts.size() == total && total > 0) canvas.PolyPolygon(pts, counts);
            return;
        }
        case kCreatePenIndirect: {
            const MetaObject o = PenObject(p);
            if (p.ok())
                canvas.AddObject(o);
            else
                canvas.AddObject(OtherObject());
            return;
        }
        case kCreateBrushIndirect: {
            // A style word, then a 32-bit colour reference.
            const std::uint32_t style = p.u16le(), color = p.u32le();
            canvas.AddObject(p.ok() ? BrushObject(style, color) : OtherObject());
            return;
        }
        case kDibCreatePatternBrush: {
            p.u16le();
            p.u16le();
            // The brush starts as BrushObject(1, 0). When the DIB's average colour can be
            // computed, it is replaced by a MetaBrush of that colour.
            MetaObject o = BrushObject(1, 0);
            Rgb average;
            if (p.ok() && DibAverageColor(rec.params.subspan(p.pos()), {}, average))
                o.brush = MetaBrush{true, average};
            canvas.AddObject(o);
            return;
        }
        case kCreatePatternBrush:
            // The pattern is not read: the brush is always BrushObject(1, 0).
            canvas.AddObject(BrushObject(1, 0));
            return;
        case kCreatePalette:
            // It takes a slot in the object table even though nothing here draws with it.
            canvas.AddObject(OtherObject());
            return;
        case kCreateRegion:
            canvas.AddObject(RegionObject(p));
            return;
        case kSelectClipRegion: {
            const unsigned index = p.u16le();
            if (p.ok()) canvas.SelectClipObject(index);
            return;
        }
        case kOffsetClipRgn: {
            const double y = p.i16le(), x = p.i16le();
            if (p.ok()) canvas.OffsetClip(x, y);
            return;
        }
        case kExcludeClipRect:
        case kIntersectClipRect: {
            const double bottom = p.i16le(), right = p.i16le(), top = p.i16le(), left = p.i16le();
            if (!p.ok()) return;
            const MetaRect rect{left, top, right, bottom};
            // Both record types clip to a single rectangle. Exclude removes it from the clip with
            // Diff, and Intersect keeps only it with And.
            canvas.ClipRects({&rect, 1}, true,
                             rec.function == kExcludeClipRect ? RegionMode::Diff : RegionMode::And);
            return;
        }
        case kStretchDib:
            PlayBitmap(canvas, rec, true, true);
            return;
        case kDibStretchBlt:
            PlayBitmap(canvas, rec, true, false);
            return;
        case kDibBitBlt:
            PlayBitmap(canvas, rec, false, false);
            return;
        default:
            return;
    }
}

// Places the picture as the player draws it, in a frame for a picture of at most hint pixels on
// its longer side (0: no hint). False when it cannot be drawn.
bool PlacePicture(std::span<const std::uint8_t> data, const WmfHeader& h, int hint,
                  MetaFrame& frame) {
    // Returns false when SizeMetafilePicture refuses the size. A placeable header whose box has a
    // zero side is treated like a file without a placeable header.
    double width = 0, height = 0;
    int maxSide = kMaxMetafileSide;
    const double bw = h.right - h.left, bh = h.bottom - h.top;
    if (h.placeable && bw != 0 && bh != 0) {
        // Played as a viewer plays it through GDI: the bounding box is the window, the picture
        // at 96 dots per inch the viewport, and device units are the picture's pixels. The
        // metafile's own window and viewport records then change that mapping as GDI's do.
        const double inch = h.inch ? h.inch : 1440;
        width = std::fabs(bw) * 96 / inch;
        height = std::fabs(bh) * 96 / inch;
        frame.RefW = width;
        frame.RefH = height;
        frame.DeviceUnitsPerInch = 96;
        frame.WindowOrg = MetaPoint{double(h.left), double(h.top)};
        // The window extent keeps its sign, so a box given right to left or bottom to top is
        // mirrored when drawn.
        frame.WindowExt = MetaPoint{bw, bh};
        frame.ViewportExt = MetaPoint{width, height};
    } else {
        // When FindWindow finds no usable extent, the picture is kDefaultMetafileSide / 4 on each
        // side. In this branch the size is limited by kDefaultMetafileSide rather than
        // kMaxMetafileSide.
        MetaPoint org, ext{kDefaultMetafileSide / 4.0, kDefaultMetafileSide / 4.0};
        bool found = false;
        FindWindow(data, h.recordsStart, org, ext, found);
        width = std::fabs(ext.x);
        height = std::fabs(ext.y);
        frame.RefW = width;
        frame.RefH = height;
        frame.WindowOrg = org;
        maxSide = kDefaultMetafileSide;
    }
    // Both branches use the anisotropic map mode, so the window and viewport extents scale x and y
    // independently.
    frame.MapMode = kMmAnisotropic;
    return SizeMetafilePicture(width, height, maxSide, hint, frame);
}

// The headers, and for a metafile without a placeable header the records up to its window:
// the size the player draws at.
ImageError InfoWmf(std::span<const std::uint8_t> data, ImageInfo& info) {
    // The placement is the same as ReadWmf's with no size hint, so the reported size is the size
    // the picture is drawn at by default.
    WmfHeader h;
    MetaFrame frame;
    return DescribeMetafilePicture(ParseHeader(data, h) && PlacePicture(data, h, 0, frame), frame,
                                   info);
}

ImageError ReadWmf(ImageHolder& holder, std::span<const std::uint8_t> data,
                   const ReadOptions& options) {
    WmfHeader h;
    MetaFrame frame;
    // A header that does not parse or a picture that cannot be placed is reported as damaged
    // before any record is played.
    if (!ParseHeader(data, h) || !PlacePicture(data, h, options.DisplaySizeHint, frame))
        return ImageError::Damaged;

    MetafileCanvas canvas;
    if (!canvas.Begin(frame)) return ImageError::Damaged;
    // The object table is sized from the header's count before any record adds to it.
    canvas.ResetObjects(h.objects);
    WalkRecords(data, h.recordsStart, [&](const Record& rec) {
        PlayRecord(canvas, rec);
        // Playback stops as soon as the canvas reports that it is no longer alive.
        return canvas.Alive();
    });
    return DeliverMetafilePicture(canvas, holder, frame.FullWidth, frame.FullHeight);
}

}  // namespace

// The placeable key alone is enough. r.ok() only confirms that 4 bytes were read. Without the key,
// the standard header must be whole and valid.
bool IsWindowsMetafile(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    if (r.u32le() == kPlaceableWmfKey && r.ok()) return true;
    r.seek(0);
    return data.size() >= kHeaderSize && ParseMetaHeader(r);
}

// Probing, reading and the info query each go through the functions above.
const FormatCodec kWmfCodec{ProbeWmf, ReadWmf, nullptr, InfoWmf};

}  // namespace gw
