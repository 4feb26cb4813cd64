#pragma once
// Clipping regions as GDI keeps them: sets of whole device pixels (here picture pixels),
// combined by the region modes both metafile formats number alike.

#include <cstdint>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_region cairo_region_t;
typedef struct cairo_path cairo_path_t;

namespace gw {

enum class RegionMode : int { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// Pixels x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An immutable set of pixels; copies share it.
class PixelRegion {
  public:
    PixelRegion();
    PixelRegion(const PixelRegion& other);
    PixelRegion& operator=(const PixelRegion& other);
    ~PixelRegion();

    // Coordinates are clamped into a range far beyond any picture, so that offsets stay exact.
    static PixelRegion FromRects(std::span<const PixelRect> rects);
    // Everything a clip can hold: GDI's missing clip region as a rectangle.
    static PixelRegion Everything();
    // The pixels whose centres a picture-space path covers inside a width × height picture;
    // the path's bounding box when that would take more than maxRects rectangles.
    static PixelRegion FromPath(const cairo_path_t* path, bool winding, int width, int height,
                                std::size_t maxRects);

    std::size_t RectCount() const;
    // True when both are the same region object (not merely equal sets).
    bool Shares(const PixelRegion& other) const { return region_ == other.region_; }
    PixelRegion Translated(std::int64_t dx, std::int64_t dy) const;
    // An upper bound of the rectangles combining a and b can make (the work it takes).
    static std::uint64_t CombineBound(const PixelRegion& a, const PixelRegion& b);
    // a combined with b; Copy gives b.
    static PixelRegion Combine(const PixelRegion& a, const PixelRegion& b, RegionMode mode);
    // The smallest rectangle around it, as a region.
    PixelRegion Box() const;
    // Replaces cr's clip (device space, identity matrix) by the part of this region inside
    // the width × height picture; drops cr's current path.
    void ClipTo(cairo_t* cr, int width, int height) const;

  private:
    explicit PixelRegion(cairo_region_t* region);
    cairo_region_t* region_;
};

}  // namespace gw
