/*
 * Holds a set of whole-pixel rectangles backed by a reference-counted cairo region. It builds
 * regions from rectangles or by rasterising a filled path, combines them with Boolean modes, moves
 * them, takes their bounding box and installs them as the cairo clip. Copies share one cairo
 * region through reference counting. Combine starts from cairo_region_copy, and the other
 * operations build new regions, so a shared region is never changed in place. Every coordinate
 * entering through FromRects is clamped to ±kReach.
 */
#include "imagefile/metafile/region.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace gw {
namespace {

// Region coordinates stay inside ±kReach: well inside the 32-bit numbers regions hold, and far
// beyond the largest picture, so that moving a region never loses what lies outside the picture.
constexpr std::int64_t kReach = std::int64_t{1} << 24;

// The far edges are clamped to at least the near edges, so a reversed rectangle gets zero size.
// For example, x0 5 and x1 2 give width 0.
cairo_rectangle_int_t ToCairo(const PixelRect& r) {
    const std::int64_t x0 = std::clamp(r.x0, -kReach, kReach);
    const std::int64_t y0 = std::clamp(r.y0, -kReach, kReach);
    const std::int64_t x1 = std::clamp(r.x1, x0, kReach);
    const std::int64_t y1 = std::clamp(r.y1, y0, kReach);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

// Bands (runs of rectangles sharing their rows) and the most rectangles one band holds.
void Bands(cairo_region_t* region, std::uint64_t& bands, std::uint64_t& widest) {
    // Cairo lists a region's rectangles sorted by row and then by column, so a change of y marks
    // the start of a new band.
    bands = widest = 0;
    const int n = cairo_region_num_rectangles(region);
    std::uint64_t inBand = 0;
    int lastY = 0;
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        if (i == 0 || r.y != lastY) {
            ++bands;
            inBand = 0;
            lastY = r.y;
        }
        widest = std::max(widest, ++inBand);
    }
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

PixelRegion::PixelRegion() : region_(cairo_region_create()) {}
// The new object takes over the given region, and the destructor destroys it.
PixelRegion::PixelRegion(cairo_region_t* region) : region_(region) {}
PixelRegion::PixelRegion(const PixelRegion& other)
    : region_(cairo_region_reference(other.region_)) {}
PixelRegion& PixelRegion::operator=(const PixelRegion& other) {
    // Taking the new reference before dropping the old one keeps self-assignment from destroying
    // the region being kept.
    cairo_region_t* keep = cairo_region_reference(other.region_);
    cairo_region_destroy(region_);
    region_ = keep;
    return *this;
}
PixelRegion::~PixelRegion() {
    cairo_region_destroy(region_);
}

PixelRegion PixelRegion::FromRects(std::span<const PixelRect> rects) {
    std::vector<cairo_rectangle_int_t> boxes;
    boxes.reserve(rects.size());
    for (const PixelRect& r : rects) {
        const cairo_rectangle_int_t box = ToCairo(r);
        // Boxes with zero area after clamping are dropped.
        if (box.width > 0 && box.height > 0) boxes.push_back(box);
    }
    return PixelRegion(
        cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size())));
}

PixelRegion PixelRegion::Everything() {
    const PixelRect all{-kReach, -kReach, kReach, kReach};
    return FromRects({&all, 1});
}

PixelRegion PixelRegion::FromPath(const cairo_path_t* path, bool winding, int width, int height,
                                  std::size_t maxRects) {
    // A failed path, or a picture with no area, gives an empty region.
    if (!path || path->status != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) return {};
    // The path's box within the picture is all that is rasterised.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> probe(
        cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    // A 1x1 surface is enough to measure the path's extents.
    std::unique_ptr<cairo_t, ContextDeleter> measure(cairo_create(probe.get()));
    cairo_append_path(measure.get(), path);
    double ex0, ey0, ex1, ey1;
    cairo_path_extents(measure.get(), &ex0, &ey0, &ex1, &ey1);
    // The extents are rounded outward and clamped to the picture. For example, 2.3 to 7.6 becomes
    // columns 2 to 8.
    const int x0 = static_cast<int>(std::clamp(std::floor(ex0), 0.0, double(width)));
    const int y0 = static_cast<int>(std::clamp(std::floor(ey0), 0.0, double(height)));
    const int x1 = static_cast<int>(std::clamp(std::ceil(ex1), 0.0, double(width)));
    const int y1 = static_cast<int>(std::clamp(std::ceil(ey1), 0.0, double(height)));
    if (x1 <= x0 || y1 <= y0) return {};
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(
        cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(mask.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return {};
    // Shifting by the box origin makes mask pixel (0,0) correspond to picture pixel (x0,y0).
    cairo_translate(cr.get(), -x0, -y0);
    cairo_append_path(cr.get(), path);
    // GDI's regions hold whole pixels: a pixel is in when its centre is.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr.get(), winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr.get());
    cairo_surface_flush(mask.get());
    const unsigned char* base = cairo_image_surface_get_data(mask.get());
    const int stride = cairo_image_surface_get_stride(mask.get());
    if (!base) return {};
    std::vector<PixelRect> rects;
    // Each row is split into runs of non-zero mask bytes, and each run becomes a one-pixel-tall
    // rectangle. cairo_region_create_rectangles then merges them.
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = base + std::size_t(y - y0) * stride;
        for (int x = x0; x < x1;) {
            if (!row[x - x0]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < x1 && row[x - x0]) ++x;
            // Once maxRects runs have been collected, the whole box is returned instead.
            if (rects.size() >= maxRects) {
                const PixelRect box{x0, y0, x1, y1};
                return FromRects({&box, 1});
            }
            rects.push_back({start, y, x, y + 1});
        }
    }
    return FromRects(rects);
}

std::size_t PixelRegion::RectCount() const {
    return static_cast<std::size_t>(std::max(0, cairo_region_num_rectangles(region_)));
}

PixelRegion PixelRegion::Translated(std::int64_t dx, std::int64_t dy) const {
    std::vector<PixelRect> rects(RectCount());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region_, static_cast<int>(i), &r);
        // The edges are summed in 64 bits, and FromRects clamps them back into range.
        rects[i] = {r.x + dx, r.y + dy, std::int64_t{r.x} + r.width + dx,
                    std::int64_t{r.y} + r.height + dy};
    }
    return FromRects(rects);
}

std::uint64_t PixelRegion::CombineBound(const PixelRegion& a, const PixelRegion& b) {
    std::uint64_t bandsA, widestA, bandsB, widestB;
    Bands(a.region_, bandsA, widestA);
    Bands(b.region_, bandsB, widestB);
    // Every band of the result lies between two band edges of the operands and holds at most
    // as many pieces as the two operands' bands have edges.
    return (2 * (bandsA + bandsB) + 1) * (2 * (widestA + widestB) + 1);
}

PixelRegion PixelRegion::Combine(const PixelRegion& a, const PixelRegion& b, RegionMode mode) {
    // Copy returns b, sharing its cairo region.
    if (mode == RegionMode::Copy) return b;
    // Works on a copy so that a, and any region sharing with it, stays unchanged.
    PixelRegion out(cairo_region_copy(a.region_));
    switch (mode) {
        case RegionMode::And:
            cairo_region_intersect(out.region_, b.region_);
            break;
        case RegionMode::Or:
            cairo_region_union(out.region_, b.region_);
            break;
        case RegionMode::Xor:
            cairo_region_xor(out.region_, b.region_);
            break;
        // Any other mode subtracts b from a.
        default:
            cairo_region_subtract(out.region_, b.region_);
            break;
    }
    return out;
}

PixelRegion PixelRegion::Box() const {
    cairo_rectangle_int_t r;
    // An empty region has zero-size extents, which FromRects drops, so its box is empty too.
    cairo_region_get_extents(region_, &r);
    const PixelRect box{r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
    return FromRects({&box, 1});
}

void PixelRegion::ClipTo(cairo_t* cr, int width, int height) const {
    cairo_new_path(cr);
    // Resetting first makes the region replace the previous clip rather than narrowing it.
    cairo_reset_clip(cr);
    const cairo_rectangle_int_t picture{0, 0, width, height};
    cairo_region_t* visible = cairo_region_copy(region_);
    // Only the part of the region inside the picture is added to the path.
    cairo_region_intersect_rectangle(visible, &picture);
    const int n = cairo_region_num_rectangles(visible);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(visible, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_region_destroy(visible);
    // An empty path clips everything away, as an empty region does.
    cairo_clip(cr);
}

}  // namespace gw
