// Clipping: regions of device pixels combined as GDI combines them, and cairo's clip kept to
// the one in force.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "imagefile/metafile/canvas.h"
#include "imagefile/metafile/canvas_impl.h"

namespace gw {

// Returns b itself for Copy, else the combination of a and b, charging the work budget either way;
// nullopt when it would be too large or too costly. The bound from CombineBound is checked and
// paid for before Combine runs, so a combination that could grow past 16 × kMaxRegionRects
// (1,048,576 rectangles) is refused without doing the work.
std::optional<PixelRegion> MetafileCanvas::Impl::Combined(const PixelRegion& a,
                                                          const PixelRegion& b, RegionMode mode) {
    if (mode == RegionMode::Copy) {
        if (!Spend(kRegionRectCost * double(b.RectCount()))) return std::nullopt;
        return b;
    }
    const std::uint64_t bound = PixelRegion::CombineBound(a, b);
    if (bound > 16 * kMaxRegionRects || !Spend(kRegionStepCost * double(bound)))
        return std::nullopt;
    PixelRegion out = PixelRegion::Combine(a, b, mode);
    // The result is charged again per rectangle because it is kept as the clip.
    if (out.RectCount() > kMaxRegionRects || !Spend(kRegionRectCost * double(out.RectCount())))
        return std::nullopt;
    return out;
}

// A refused combination leaves state.clip as it was; an accepted one replaces it and is pushed to
// cairo at once.
void MetafileCanvas::Impl::CombineClip(const PixelRegion& region, RegionMode mode) {
    // No clip is a clip that holds everything.
    const std::optional<PixelRegion> out =
        Combined(state.clip ? *state.clip : PixelRegion::Everything(), region, mode);
    if (!out) return;  // beyond the work budget: the clip stays as it was
    state.clip = *out;
    ApplyClip();
}

// Sends cairo the clip in force only when state.clip or state.meta differs, as Shares judges, from
// what was last applied. The effective clip is their intersection when both exist, whichever
// exists otherwise, and no clip when neither does.
void MetafileCanvas::Impl::ApplyClip() {
    if (!Alive()) return;
    const auto same = [](const std::optional<PixelRegion>& a, const std::optional<PixelRegion>& b) {
        return a.has_value() == b.has_value() && (!a || a->Shares(*b));
    };
    if (same(state.clip, appliedClip) && same(state.meta, appliedMeta)) return;
    appliedClip = state.clip;
    appliedMeta = state.meta;
    std::optional<PixelRegion> effective = state.clip ? state.clip : state.meta;
    // Beyond the work budget nothing more is drawn.
    if (state.clip && state.meta)
        effective = Combined(*state.meta, *state.clip, RegionMode::And).value_or(PixelRegion());
    cairo_t* c = cr.get();
    cairo_identity_matrix(c);
    // The clip is set in picture space and the path is cleared after it, so the path being built
    // is copied here and re-appended at the end.
    PathPtr keep(cairo_copy_path(c));
    clipRects = 0;
    if (!effective) {
        cairo_reset_clip(c);
    } else if (!Spend(kRegionStepCost * double(effective->RectCount()))) {
        // With the budget spent, an empty region is applied so nothing more is drawn.
        PixelRegion().ClipTo(c, frame.Width, frame.Height);
    } else {
        effective->ClipTo(c, frame.Width, frame.Height);
        // Charge bills each later shape kClipRectCost per rectangle counted here.
        clipRects = effective->RectCount();
    }
    cairo_new_path(c);
    if (keep && keep->status == CAIRO_STATUS_SUCCESS) cairo_append_path(c, keep.get());
}

// The rectangles are in device space unless logical, when they take the full logical-to-picture
// transform.
void MetafileCanvas::ClipRects(std::span<const MetaRect> rects, bool logical, RegionMode mode) {
    Impl& m = *impl_;
    cairo_matrix_t t = m.DeviceToPicture();
    if (!m.Alive() || (logical && !m.Transform(t)) ||
        !m.Spend(kRegionStepCost * double(rects.size())))
        return;
    const auto map = [&t](double x, double y) {
        cairo_matrix_transform_point(&t, &x, &y);
        return MetaPoint{std::clamp(Finite(x) ? x : 0.0, -kCoordLimit, kCoordLimit),
                         std::clamp(Finite(y) ? y : 0.0, -kCoordLimit, kCoordLimit)};
    };
    PixelRegion region;
    // Without rotation or shear (or with a quarter turn, where xx and yy are both zero) each
    // rectangle stays axis-aligned. Its mapped corners are ordered with min and max and rounded to
    // pixels; with the identity, (10.4, 5)–(20.6, 15) becomes (10, 5)–(21, 15).
    if ((t.xy == 0 && t.yx == 0) || (t.xx == 0 && t.yy == 0)) {
        std::vector<PixelRect> pixels;
        pixels.reserve(rects.size());
        for (const MetaRect& r : rects) {
            const MetaPoint a = map(r.left, r.top), b = map(r.right, r.bottom);
            pixels.push_back({std::llround(std::min(a.x, b.x)), std::llround(std::min(a.y, b.y)),
                              std::llround(std::max(a.x, b.x)), std::llround(std::max(a.y, b.y))});
        }
        region = PixelRegion::FromRects(pixels);
    } else {
        // A rotating or shearing mapping makes each rectangle a parallelogram, all turning the
        // same way so that the winding rule unites them.
        cairo_t* c = m.cr.get();
        cairo_identity_matrix(c);
        PathPtr keep(cairo_copy_path(c));
        cairo_new_path(c);
        for (const MetaRect& r : rects) {
            // Ordering each rectangle's corners makes every parallelogram turn the same way.
            const double x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
            const double y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
            const MetaPoint corners[] = {map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)};
            cairo_move_to(c, corners[0].x, corners[0].y);
            for (int i = 1; i < 4; ++i) cairo_line_to(c, corners[i].x, corners[i].y);
            cairo_close_path(c);
        }
        // Charge measures cairo's current path, so the parallelograms are charged as a fill while
        // they are there; the earlier path is restored whether or not they are affordable.
        const bool affordable = m.Charge(true, false);
        PathPtr shape(cairo_copy_path(c));
        cairo_new_path(c);
        if (keep && keep->status == CAIRO_STATUS_SUCCESS) cairo_append_path(c, keep.get());
        if (!affordable) return;
        region = PixelRegion::FromPath(shape.get(), true, m.frame.Width, m.frame.Height,
                                       kMaxRegionRects);
    }
    m.CombineClip(region, mode);
}

// Any meta region stays in force.
void MetafileCanvas::ResetClip() {
    impl_->state.clip.reset();
    impl_->ApplyClip();
}

// dx and dy are logical distances, mapped by the transform without its translation and rounded to
// whole pixels. A scale of 2 turns 3.3 into 6.6, which rounds to 7. Only an existing clip moves.
void MetafileCanvas::OffsetClip(double dx, double dy) {
    Impl& m = *impl_;
    cairo_matrix_t t;
    if (!m.state.clip || !m.Transform(t)) return;
    cairo_matrix_transform_distance(&t, &dx, &dy);
    if (!Finite(dx) || !Finite(dy) || !m.Spend(kRegionRectCost * double(m.state.clip->RectCount())))
        return;
    m.state.clip =
        m.state.clip->Translated(std::llround(std::clamp(dx, -kCoordLimit, kCoordLimit)),
                                 std::llround(std::clamp(dy, -kCoordLimit, kCoordLimit)));
    m.ApplyClip();
}

// Uses the path kept from the last bracket and drops it even when the clip is refused; fill mode 2
// makes the region use the winding rule.
void MetafileCanvas::ClipToPath(RegionMode mode) {
    Impl& m = *impl_;
    if (m.inPath || !m.path || !m.Alive()) return;
    cairo_t* c = m.cr.get();
    cairo_new_path(c);
    cairo_identity_matrix(c);
    if (m.path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(c, m.path.get());
    m.path.reset();
    const bool affordable = m.Charge(true, false);
    PathPtr shape(cairo_copy_path(c));
    cairo_new_path(c);
    if (!affordable) return;
    m.CombineClip(PixelRegion::FromPath(shape.get(), m.state.fillMode == 2, m.frame.Width,
                                        m.frame.Height, kMaxRegionRects),
                  mode);
}

// Intersects the current clip into the meta region and clears the clip, so later clips only narrow
// within it; with no clip nothing changes.
void MetafileCanvas::SetMetaRegion() {
    Impl& m = *impl_;
    State& s = m.state;
    if (!s.clip) return;
    const std::optional<PixelRegion> meta =
        s.meta ? m.Combined(*s.meta, *s.clip, RegionMode::And) : s.clip;
    if (!meta) return;
    s.meta = meta;
    s.clip.reset();
    m.ApplyClip();
}

// The region object's rectangles are taken as logical coordinates and replace the clip; an empty
// region removes the clip.
void MetafileCanvas::SelectClipObject(std::uint64_t index) {
    Impl& m = *impl_;
    if (index >= m.objects.size() || m.objects[index].kind != MetaObject::Kind::Region) return;
    std::vector<MetaRect> rects;
    rects.reserve(m.objects[index].region.size());
    for (const auto& [left, top, right, bottom] : m.objects[index].region)
        rects.push_back({double(left), double(top), double(right), double(bottom)});
    if (rects.empty())
        ResetClip();
    else
        ClipRects(rects, true, RegionMode::Copy);
}

}  // namespace gw
