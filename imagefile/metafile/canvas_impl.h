#pragma once
// The canvas's drawing state and its cairo context, shared by the canvas's source files.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "imagefile/metafile/canvas.h"
#include "imagefile/metafile/region.h"
#include "imagefile/metafile/text.h"

namespace gw {
namespace canvas_detail {

constexpr std::size_t kMaxSavedStates = 1024;
// Work one picture may take in all, in units of about one filled pixel (about a second).
constexpr double kWorkBudget = double(std::uint64_t{1} << 31);
// Picture coordinates beyond this are clamped before cairo sees them.
constexpr double kCoordLimit = double(1 << 22);
// Work charged for each rectangle of a clip region made (it is kept), for each rectangle a
// combination of regions may visit, and for each rectangle of the clip a shape is drawn through.
constexpr double kRegionRectCost = 1024;
constexpr double kRegionStepCost = 256;
constexpr double kClipRectCost = 128;
// Most rectangles one clip region holds; a path needing more clips to its bounding box.
constexpr std::size_t kMaxRegionRects = std::size_t{1} << 16;

// Pen style bits.
constexpr std::uint32_t kPsNull = 5;
constexpr std::uint32_t kPsUserStyle = 7;
constexpr std::uint32_t kPsStyleMask = 0x0f;
constexpr std::uint32_t kPsEndcapMask = 0x0f00;
constexpr std::uint32_t kPsEndcapSquare = 0x0100;
constexpr std::uint32_t kPsEndcapFlat = 0x0200;
constexpr std::uint32_t kPsJoinMask = 0xf000;
constexpr std::uint32_t kPsJoinBevel = 0x1000;
constexpr std::uint32_t kPsJoinMiter = 0x2000;
constexpr std::uint32_t kPsTypeMask = 0x000F0000;
constexpr std::uint32_t kPsGeometric = 0x00010000;

// The dash pattern of a pen style, in pixels for a cosmetic pen (the lengths GDI draws) and in
// pen widths for a geometric one; empty for solid styles.
inline std::vector<double> DashPattern(std::uint32_t style, bool geometric) {
    switch (style & kPsStyleMask) {
        case 1:  // dash
            return geometric ? std::vector<double>{3, 1} : std::vector<double>{18, 6};
        case 2:  // dot
            return geometric ? std::vector<double>{1, 1} : std::vector<double>{3, 3};
        case 3:  // dash dot
            return geometric ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{9, 6, 3, 6};
        case 4:  // dash dot dot
            return geometric ? std::vector<double>{3, 1, 1, 1, 1, 1}
                             : std::vector<double>{9, 3, 3, 3, 3, 3};
        case 8:  // alternate pixels
            return {1, 1};
        default:
            return {};
    }
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PathDeleter {
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using PathPtr = std::unique_ptr<cairo_path_t, PathDeleter>;

inline bool Finite(double v) {
    return std::isfinite(v);
}

inline bool MatrixUsable(const cairo_matrix_t& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    return Finite(m.xx) && Finite(m.xy) && Finite(m.yx) && Finite(m.yy) && Finite(m.x0) &&
           Finite(m.y0) && Finite(det) && std::fabs(det) > 1e-12;
}

inline cairo_matrix_t FromXform(const double m[6]) {
    cairo_matrix_t r;
    cairo_matrix_init(&r, m[0], m[1], m[2], m[3], m[4], m[5]);
    return r;
}

}  // namespace canvas_detail

// Only the canvas's own sources include this header: they use these names unqualified.
using namespace canvas_detail;

struct MetafileCanvas::State {
    MetaPen pen;
    MetaBrush brush;
    int fillMode = 1;
    int mapMode = kMmAnisotropic;
    MetaPoint winOrg, vpOrg;
    MetaPoint winExt{1, 1}, vpExt{1, 1};
    bool winExtSet = false, vpExtSet = false;
    cairo_matrix_t world;
    MetaPoint current;
    MetaFont font;
    Rgb textColor{0, 0, 0}, bkColor{255, 255, 255};
    int bkMode = 2;
    std::uint32_t textAlign = 0;
    // Device pixels drawing may touch: none for no clip; the meta region bounds the clip.
    std::optional<PixelRegion> clip, meta;
};

struct MetafileCanvas::Impl {
    MetaFrame frame;
    SurfacePtr surface;
    ContextPtr cr;
    State state;
    std::vector<State> saved;
    std::vector<MetaObject> objects;
    bool inPath = false;
    PathPtr path;
    double work = 0;
    cairo_matrix_t toPicture;
    // The clip cairo holds, and the rectangles it is made of.
    std::optional<PixelRegion> appliedClip, appliedMeta;
    std::size_t clipRects = 0;

    bool Alive() const { return cr && cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS; }

    MetaPoint FrameExt(MetaPoint given) const {
        return given.x != 0 && given.y != 0 ? given : MetaPoint{frame.RefW, frame.RefH};
    }
    MetaPoint WindowExt() const {
        return state.winExtSet ? state.winExt : FrameExt(frame.WindowExt);
    }
    MetaPoint ViewportExt() const {
        return state.vpExtSet ? state.vpExt : FrameExt(frame.ViewportExt);
    }

    // Logical to picture pixels: world, then page, then device to picture.
    bool Transform(cairo_matrix_t& out) const {
        double sx = 1, sy = 1;
        switch (state.mapMode) {
            case kMmText:
                break;
            case kMmLoMetric:
            case kMmHiMetric:
            case kMmLoEnglish:
            case kMmHiEnglish:
            case kMmTwips: {
                static const double kUnitsPerInch[] = {254, 2540, 100, 1000, 1440};
                sx = frame.DeviceUnitsPerInch / kUnitsPerInch[state.mapMode - kMmLoMetric];
                sy = -sx;
                break;
            }
            default: {
                const MetaPoint w = WindowExt(), v = ViewportExt();
                if (w.x == 0 || w.y == 0) return false;
                sx = v.x / w.x;
                sy = v.y / w.y;
                if (state.mapMode == kMmIsotropic) {
                    const double s = std::min(std::fabs(sx), std::fabs(sy));
                    sx = std::copysign(s, sx);
                    sy = std::copysign(s, sy);
                }
            }
        }
        cairo_matrix_t page;
        cairo_matrix_init(&page, sx, 0, 0, sy, state.vpOrg.x - state.winOrg.x * sx,
                          state.vpOrg.y - state.winOrg.y * sy);
        const cairo_matrix_t picture = DeviceToPicture();
        cairo_matrix_multiply(&out, &state.world, &page);
        cairo_matrix_multiply(&out, &out, &picture);
        return MatrixUsable(out);
    }

    cairo_matrix_t DeviceToPicture() const {
        const double px = frame.Width / frame.RefW, py = frame.Height / frame.RefH;
        cairo_matrix_t picture;
        cairo_matrix_init(&picture, px, 0, 0, py, -frame.RefX * px, -frame.RefY * py);
        return picture;
    }

    // Adds work that must be done; false once the budget is spent.
    bool Spend(double cost) {
        work += cost;
        return work <= kWorkBudget;
    }

    // Starts a shape: outside a path bracket the previous geometry is dropped. Fixes the
    // logical-to-picture matrix for Move/Line/Curve; false when nothing can be drawn.
    bool StartShape() {
        if (!Alive() || !Transform(toPicture)) return false;
        if (!inPath) cairo_new_path(cr.get());
        cairo_identity_matrix(cr.get());
        return true;
    }

    // A logical point in picture pixels, kept inside the range cairo's fixed-point numbers hold.
    MetaPoint Map(MetaPoint p) const {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&toPicture, &x, &y);
        return {std::clamp(Finite(x) ? x : 0.0, -kCoordLimit, kCoordLimit),
                std::clamp(Finite(y) ? y : 0.0, -kCoordLimit, kCoordLimit)};
    }
    void Move(MetaPoint p) {
        const MetaPoint d = Map(p);
        cairo_move_to(cr.get(), d.x, d.y);
    }
    void Line(MetaPoint p) {
        const MetaPoint d = Map(p);
        cairo_line_to(cr.get(), d.x, d.y);
    }
    void Curve(MetaPoint a, MetaPoint b, MetaPoint c) {
        const MetaPoint p = Map(a), q = Map(b), r = Map(c);
        cairo_curve_to(cr.get(), p.x, p.y, q.x, q.y, r.x, r.y);
    }
    // Continues from the current point inside a path bracket, else starts at from.
    void StartAt(MetaPoint from) {
        if (!inPath || !cairo_has_current_point(cr.get())) Move(from);
    }

    // Picture pixels per logical unit, the geometric mean of the two axes.
    double PixelsPerUnit() const {
        cairo_matrix_t m;
        double scale = 1;
        if (Transform(m)) scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
        return scale;
    }

    double PenPixels() const {
        const double px = state.pen.Width * PixelsPerUnit();
        const double limit = 2.0 * std::max(frame.Width, frame.Height);
        return std::clamp(Finite(px) ? px : 1.0, 1.0, limit);
    }

    // Charges the current path (in picture space) against the work budget: the pixels it may
    // touch, the length of its edges (the scan converter's work per row) and an estimate of
    // the edge crossings it must resolve (many long edges in a small box cross often); strokes
    // cost more than fills. The weights were measured on dense self-crossing polygons.
    // False when the budget would be exceeded.
    bool Charge(bool fill, bool stroke) {
        double x1, y1, x2, y2;
        cairo_path_extents(cr.get(), &x1, &y1, &x2, &y2);
        // A stroke touches the pixels around the path as far as half the pen's width.
        const double pen = stroke ? PenPixels() : 0;
        x1 -= pen / 2, y1 -= pen / 2, x2 += pen / 2, y2 += pen / 2;
        const double diag = std::hypot(x2 - x1, y2 - y1) + 1;
        double edges = 0, length = 0;
        const double edgeCap = 2.0 * (frame.Width + frame.Height);
        PathPtr path(cairo_copy_path(cr.get()));
        if (path && path->status == CAIRO_STATUS_SUCCESS) {
            double lastX = 0, lastY = 0, startX = 0, startY = 0;
            for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
                const cairo_path_data_t* d = &path->data[i];
                auto edgeTo = [&](double x, double y) {
                    length += std::min(std::fabs(x - lastX) + std::fabs(y - lastY), edgeCap);
                    edges += 1;
                    lastX = x;
                    lastY = y;
                };
                switch (d->header.type) {
                    case CAIRO_PATH_MOVE_TO:
                        lastX = startX = d[1].point.x;
                        lastY = startY = d[1].point.y;
                        break;
                    case CAIRO_PATH_LINE_TO:
                        edgeTo(d[1].point.x, d[1].point.y);
                        break;
                    case CAIRO_PATH_CURVE_TO:
                        for (int k = 1; k <= 3; ++k) edgeTo(d[k].point.x, d[k].point.y);
                        break;
                    case CAIRO_PATH_CLOSE_PATH:
                        edgeTo(startX, startY);
                        break;
                }
            }
        }
        const double ratio = edges > 0 ? std::min(1.0, length / edges / diag) : 0;
        const double crossings = edges * edges * ratio * ratio;
        x1 = std::clamp(x1, 0.0, double(frame.Width));
        x2 = std::clamp(x2, 0.0, double(frame.Width));
        y1 = std::clamp(y1, 0.0, double(frame.Height));
        y2 = std::clamp(y2, 0.0, double(frame.Height));
        const double cost = (x2 - x1 + 2) * (y2 - y1 + 2) + 64 + 16 * edges +
                            kClipRectCost * double(clipRects) +
                            length * ((fill ? 150 : 0) + (stroke ? 400 + pen : 0)) +
                            crossings * ((fill ? 50 : 0) + (stroke ? 250 : 0));
        if (!(cost <= kWorkBudget - work)) return false;  // this shape is skipped
        work += cost;
        return true;
    }

    void SetColor(Rgb c) { cairo_set_source_rgb(cr.get(), c.r / 255.0, c.g / 255.0, c.b / 255.0); }

    // Paints the current path (already in picture space) with the brush and/or the pen.
    void Paint(bool fill, bool stroke) {
        if (inPath || !Alive()) return;
        cairo_t* c = cr.get();
        const bool strokes =
            stroke && state.pen.Visible && (state.pen.Style & kPsStyleMask) != kPsNull;
        if (!Charge(fill && state.brush.Visible, strokes)) return;
        if (fill && state.brush.Visible) {
            SetColor(state.brush.Color);
            cairo_set_fill_rule(
                c, state.fillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill_preserve(c);
        }
        const MetaPen& pen = state.pen;
        if (strokes) {
            SetColor(pen.Color);
            cairo_set_line_width(c, PenPixels());
            const std::uint32_t cap = pen.Style & kPsEndcapMask, join = pen.Style & kPsJoinMask;
            cairo_set_line_cap(c, cap == kPsEndcapFlat     ? CAIRO_LINE_CAP_BUTT
                                  : cap == kPsEndcapSquare ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(c, join == kPsJoinBevel   ? CAIRO_LINE_JOIN_BEVEL
                                   : join == kPsJoinMiter ? CAIRO_LINE_JOIN_MITER
                                                          : CAIRO_LINE_JOIN_ROUND);
            SetDash(pen);
            // GDI centres a line of odd width on the pixels its points name, not on their
            // edges: shift the outline by half a pixel so one-pixel lines stay crisp.
            const long width = std::lround(PenPixels());
            if (width % 2 == 1 && std::fabs(PenPixels() - static_cast<double>(width)) < 1e-6) {
                PathPtr outline(cairo_copy_path(c));
                cairo_new_path(c);
                cairo_save(c);
                cairo_translate(c, 0.5, 0.5);
                if (outline) cairo_append_path(c, outline.get());
                cairo_stroke(c);
                cairo_restore(c);
            } else {
                cairo_stroke_preserve(c);
            }
            cairo_set_dash(c, nullptr, 0, 0);
        }
        cairo_new_path(c);
    }

    // Styled pens: a cosmetic pen (one pixel) dashes in pixels with flat ends; a geometric pen
    // scales its pattern with its width. A wide pen that is not geometric draws solid, as GDI
    // draws such pens.
    void SetDash(const MetaPen& pen) {
        const double width = PenPixels();
        const bool geometric = (pen.Style & kPsTypeMask) == kPsGeometric;
        if ((pen.Style & kPsStyleMask) == kPsUserStyle) return SetUserDash(pen, geometric);
        if (!geometric && width > 1.5) return;
        std::vector<double> dashes = DashPattern(pen.Style, geometric);
        if (dashes.empty()) return;
        if (geometric)
            for (double& d : dashes) d *= width;
        else
            cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr.get(), dashes.data(), static_cast<int>(dashes.size()), 0);
    }

    // A user style's lengths in pixels. A pattern shorter than a pixel draws solid: it looks
    // so, and cairo would cut the line into countless pieces.
    void SetUserDash(const MetaPen& pen, bool geometric) {
        std::vector<double> dashes = pen.UserStyle;
        const double scale = geometric ? PixelsPerUnit() : 1.0;
        double total = 0;
        for (double& d : dashes) total += d = std::fabs(d * scale);
        if (dashes.empty() || !Finite(total) || total < 1) return;
        cairo_set_dash(cr.get(), dashes.data(), static_cast<int>(dashes.size()), 0);
    }

    // Quarter of an ellipse around (cx, cy) from angle a to a + 90 degrees, as one cubic curve.
    void Quarter(double cx, double cy, double rx, double ry, int quadrant) {
        constexpr double k = 0.5522847498307936;
        static const double kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const double* s = kDir[quadrant];
        const double* e = kDir[(quadrant + 1) % 4];
        Curve({cx + rx * (s[0] + k * e[0]), cy + ry * (s[1] + k * e[1])},
              {cx + rx * (e[0] + k * s[0]), cy + ry * (e[1] + k * s[1])},
              {cx + rx * e[0], cy + ry * e[1]});
    }

    void AddEllipse(double cx, double cy, double rx, double ry) {
        cairo_new_sub_path(cr.get());
        Move({cx + rx, cy});
        for (int q = 0; q < 4; ++q) Quarter(cx, cy, rx, ry, q);
        cairo_close_path(cr.get());
    }

    void AddPoints(std::span<const MetaPoint> pts, bool close) {
        if (pts.empty()) return;
        Move(pts[0]);
        for (std::size_t i = 1; i < pts.size(); ++i) Line(pts[i]);
        if (close) cairo_close_path(cr.get());
    }

    void AddBeziers(std::span<const MetaPoint> pts) {
        for (std::size_t i = 0; i + 3 <= pts.size(); i += 3) Curve(pts[i], pts[i + 1], pts[i + 2]);
    }

    // Clipping (clip.cpp).
    std::optional<PixelRegion> Combined(const PixelRegion& a, const PixelRegion& b,
                                        RegionMode mode);
    void CombineClip(const PixelRegion& region, RegionMode mode);
    void ApplyClip();
};

}  // namespace gw
