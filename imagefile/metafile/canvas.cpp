#include "imagefile/metafile/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "imagefile/limits.h"
#include "imagefile/metafile/canvas_impl.h"
#include "imagefile/metafile/text.h"

namespace gw {

MetafileCanvas::MetafileCanvas() : impl_(std::make_unique<Impl>()) {
    cairo_matrix_init_identity(&impl_->state.world);
}

MetafileCanvas::~MetafileCanvas() = default;

namespace {

bool FrameUsable(const MetaFrame& frame) {
    return ImageSizeAllowed(frame.Width, frame.Height) && frame.Width <= kMaxMetafileSide &&
           frame.Height <= kMaxMetafileSide && Finite(frame.RefW) && Finite(frame.RefH) &&
           frame.RefW != 0 && frame.RefH != 0 && Finite(frame.RefX) && Finite(frame.RefY) &&
           frame.DeviceUnitsPerInch > 0;
}

}  // namespace

bool MetafileCanvas::Begin(const MetaFrame& frame) {
    if (!FrameUsable(frame)) return false;
    Impl& m = *impl_;
    m.frame = frame;
    m.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.Width, frame.Height));
    if (cairo_surface_status(m.surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    m.cr.reset(cairo_create(m.surface.get()));
    if (cairo_status(m.cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    m.state.mapMode = frame.MapMode;
    m.state.winOrg = frame.WindowOrg;
    m.state.vpOrg = frame.ViewportOrg;
    cairo_set_tolerance(m.cr.get(), 0.25);
    return true;
}

bool MetafileCanvas::Alive() const {
    return impl_->Alive();
}

bool MetafileCanvas::Finish(RasterImage& out) {
    Impl& m = *impl_;
    if (!m.surface) return false;
    cairo_surface_flush(m.surface.get());
    const int w = m.frame.Width, h = m.frame.Height;
    if (!out.Allocate(w, h, PixelFormat::ie24RGB)) return false;
    out.AddAlpha(0);
    const unsigned char* base = cairo_image_surface_get_data(m.surface.get());
    const int stride = cairo_image_surface_get_stride(m.surface.get());
    if (!base) return false;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * stride);
        std::uint8_t* dst = out.Row(y);
        std::uint8_t* alpha = out.AlphaRow(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = src[x];
            const unsigned a = p >> 24;
            auto un = [a](unsigned v) -> std::uint8_t {
                return a == 0 ? 255
                              : static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
            };
            dst[3 * x] = un(p & 0xff);
            dst[3 * x + 1] = un((p >> 8) & 0xff);
            dst[3 * x + 2] = un((p >> 16) & 0xff);
            alpha[x] = static_cast<std::uint8_t>(a);
        }
    }
    if (out.AlphaAllOpaque()) out.RemoveAlpha();
    return true;
}

void MetafileCanvas::ResetObjects(std::size_t count) {
    impl_->objects.assign(std::min(count, Limits::kMaxObjects), MetaObject{});
}

bool MetafileCanvas::AddObject(const MetaObject& object) {
    auto& objects = impl_->objects;
    for (MetaObject& slot : objects)
        if (slot.kind == MetaObject::Kind::Empty) {
            slot = object;
            return true;
        }
    if (objects.size() >= Limits::kMaxObjects) return false;
    objects.push_back(object);
    return true;
}

bool MetafileCanvas::SetObject(std::uint64_t index, const MetaObject& object) {
    if (index >= impl_->objects.size()) return false;
    impl_->objects[index] = object;
    return true;
}

bool MetafileCanvas::SelectObject(std::uint64_t index) {
    if (index >= impl_->objects.size()) return false;
    const MetaObject& o = impl_->objects[index];
    if (o.kind == MetaObject::Kind::Pen)
        impl_->state.pen = o.pen;
    else if (o.kind == MetaObject::Kind::Brush)
        impl_->state.brush = o.brush;
    else if (o.kind == MetaObject::Kind::Font)
        impl_->state.font = o.font;
    else if (o.kind == MetaObject::Kind::Region)
        SelectClipObject(index);  // as GDI's SelectObject does with a region
    return o.kind != MetaObject::Kind::Empty;
}

bool MetafileCanvas::DeleteObject(std::uint64_t index) {
    if (index >= impl_->objects.size()) return false;
    impl_->objects[index] = MetaObject{};
    return true;
}

void MetafileCanvas::SelectStockObject(std::uint32_t id) {
    State& s = impl_->state;
    static const std::uint8_t kBrushGrey[] = {255, 192, 128, 64, 0};
    if (id <= 4)
        s.brush = MetaBrush{true, Rgb{kBrushGrey[id], kBrushGrey[id], kBrushGrey[id]}};
    else if (id == 5)
        s.brush.Visible = false;
    else if (id == 6 || id == 7)
        s.pen = MetaPen{true, id == 6 ? Rgb{255, 255, 255} : Rgb{}, 0, 0, {}};
    else if (id == 8)
        s.pen.Visible = false;
}

void MetafileCanvas::SetMapMode(int mode) {
    if (mode >= kMmText && mode <= kMmAnisotropic) impl_->state.mapMode = mode;
}
void MetafileCanvas::SetWindowOrg(double x, double y) {
    impl_->state.winOrg = {x, y};
}
void MetafileCanvas::SetWindowExt(double x, double y) {
    if (x == 0 || y == 0) return;
    impl_->state.winExt = {x, y};
    impl_->state.winExtSet = true;
}
void MetafileCanvas::SetViewportOrg(double x, double y) {
    impl_->state.vpOrg = {x, y};
}
void MetafileCanvas::SetViewportExt(double x, double y) {
    if (x == 0 || y == 0) return;
    impl_->state.vpExt = {x, y};
    impl_->state.vpExtSet = true;
}
void MetafileCanvas::OffsetWindowOrg(double dx, double dy) {
    impl_->state.winOrg.x += dx;
    impl_->state.winOrg.y += dy;
}
void MetafileCanvas::OffsetViewportOrg(double dx, double dy) {
    impl_->state.vpOrg.x += dx;
    impl_->state.vpOrg.y += dy;
}
void MetafileCanvas::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    const MetaPoint e = impl_->WindowExt();
    SetWindowExt(e.x * xNum / xDenom, e.y * yNum / yDenom);
}
void MetafileCanvas::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    const MetaPoint e = impl_->ViewportExt();
    SetViewportExt(e.x * xNum / xDenom, e.y * yNum / yDenom);
}

void MetafileCanvas::SetWorldTransform(const double m[6]) {
    const cairo_matrix_t x = FromXform(m);
    if (MatrixUsable(x)) impl_->state.world = x;
}

void MetafileCanvas::ModifyWorldTransform(const double m[6], std::uint32_t mode) {
    cairo_matrix_t& world = impl_->state.world;
    const cairo_matrix_t x = FromXform(m);
    cairo_matrix_t result;
    switch (mode) {
        case 1:
            cairo_matrix_init_identity(&world);
            return;
        case 2:
            cairo_matrix_multiply(&result, &x, &world);
            break;
        case 3:
            cairo_matrix_multiply(&result, &world, &x);
            break;
        case 4:
            result = x;
            break;
        default:
            return;
    }
    if (MatrixUsable(result)) world = result;
}

void MetafileCanvas::SetPolyFillMode(int mode) {
    if (mode == 1 || mode == 2) impl_->state.fillMode = mode;
}

void MetafileCanvas::SaveDC() {
    if (impl_->saved.size() < kMaxSavedStates) impl_->saved.push_back(impl_->state);
}

void MetafileCanvas::RestoreDC(std::int64_t which) {
    auto& saved = impl_->saved;
    const std::int64_t depth = static_cast<std::int64_t>(saved.size());
    // Negative: relative to the newest saved state; positive: an absolute level from 1.
    const std::int64_t level = which < 0 ? depth + which : which - 1;
    if (level < 0 || level >= depth) return;
    impl_->state = saved[static_cast<std::size_t>(level)];
    saved.resize(static_cast<std::size_t>(level));
    impl_->ApplyClip();
}

void MetafileCanvas::MoveTo(MetaPoint p) {
    Impl& m = *impl_;
    m.state.current = p;
    if (m.inPath && m.StartShape()) m.Move(p);
}

void MetafileCanvas::LineTo(MetaPoint p) {
    Impl& m = *impl_;
    const MetaPoint from = m.state.current;
    m.state.current = p;
    if (!m.StartShape()) return;
    m.StartAt(from);
    m.Line(p);
    m.Paint(false, true);
}

void MetafileCanvas::Rectangle(double left, double top, double right, double bottom) {
    Impl& m = *impl_;
    if (!m.StartShape()) return;
    const MetaPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    m.AddPoints(corners, true);
    m.Paint(true, true);
}

void MetafileCanvas::RoundRect(double left, double top, double right, double bottom, double w,
                               double h) {
    Impl& m = *impl_;
    const double x0 = std::min(left, right), x1 = std::max(left, right);
    const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    const double rx = std::min(std::fabs(w) / 2, (x1 - x0) / 2);
    const double ry = std::min(std::fabs(h) / 2, (y1 - y0) / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(left, top, right, bottom);
        return;
    }
    if (!m.StartShape()) return;
    cairo_new_sub_path(m.cr.get());
    m.Move({x1, y0 + ry});
    m.Line({x1, y1 - ry});
    m.Quarter(x1 - rx, y1 - ry, rx, ry, 0);
    m.Line({x0 + rx, y1});
    m.Quarter(x0 + rx, y1 - ry, rx, ry, 1);
    m.Line({x0, y0 + ry});
    m.Quarter(x0 + rx, y0 + ry, rx, ry, 2);
    m.Line({x1 - rx, y0});
    m.Quarter(x1 - rx, y0 + ry, rx, ry, 3);
    cairo_close_path(m.cr.get());
    m.Paint(true, true);
}

void MetafileCanvas::Ellipse(double left, double top, double right, double bottom) {
    Impl& m = *impl_;
    const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
    if (rx <= 0 || ry <= 0 || !m.StartShape()) return;
    m.AddEllipse((left + right) / 2, (top + bottom) / 2, rx, ry);
    m.Paint(true, true);
}

void MetafileCanvas::Arc(ArcKind kind, double left, double top, double right, double bottom,
                         MetaPoint start, MetaPoint end) {
    Impl& m = *impl_;
    const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
    if (rx <= 0 || ry <= 0 || !m.StartShape()) return;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
    const double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
    if (!Finite(a0) || !Finite(a1)) return;
    // Arcs run counterclockwise as seen in the picture: towards smaller angles unless the
    // mapping mirrors the logical axes.
    const cairo_matrix_t& t = m.toPicture;
    const bool mirrored = t.xx * t.yy - t.xy * t.yx < 0;
    constexpr double kTwoPi = 6.283185307179586;
    double sweep = a1 - a0;
    if (mirrored) {
        while (sweep <= 0) sweep += kTwoPi;
    } else {
        while (sweep >= 0) sweep -= kTwoPi;
    }
    const MetaPoint from{cx + rx * std::cos(a0), cy + ry * std::sin(a0)};
    if (kind == ArcKind::Pie) {
        m.Move({cx, cy});
        m.Line(from);
    } else {
        m.Move(from);
    }
    const int pieces = static_cast<int>(std::ceil(std::fabs(sweep) / (kTwoPi / 4) - 1e-9));
    const double step = sweep / std::max(pieces, 1);
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        const double s0 = a0 + i * step, s1 = s0 + step;
        m.Curve({cx + rx * (std::cos(s0) - k * std::sin(s0)),
                 cy + ry * (std::sin(s0) + k * std::cos(s0))},
                {cx + rx * (std::cos(s1) + k * std::sin(s1)),
                 cy + ry * (std::sin(s1) - k * std::cos(s1))},
                {cx + rx * std::cos(s1), cy + ry * std::sin(s1)});
    }
    if (kind != ArcKind::Arc) cairo_close_path(m.cr.get());
    m.Paint(kind != ArcKind::Arc, true);
}

void MetafileCanvas::Polygon(std::span<const MetaPoint> points) {
    Impl& m = *impl_;
    if (points.size() < 2 || !m.StartShape()) return;
    m.AddPoints(points, true);
    m.Paint(true, true);
}

void MetafileCanvas::Polyline(std::span<const MetaPoint> points) {
    Impl& m = *impl_;
    if (points.size() < 2 || !m.StartShape()) return;
    m.AddPoints(points, false);
    m.Paint(false, true);
}

void MetafileCanvas::PolylineTo(std::span<const MetaPoint> points) {
    Impl& m = *impl_;
    if (points.empty()) return;
    const MetaPoint from = m.state.current;
    m.state.current = points.back();
    if (!m.StartShape()) return;
    m.StartAt(from);
    for (const MetaPoint& p : points) m.Line(p);
    m.Paint(false, true);
}

void MetafileCanvas::PolyPolyShape(std::span<const MetaPoint> points,
                                   std::span<const std::uint32_t> counts, bool closed) {
    Impl& m = *impl_;
    if (!m.StartShape()) return;
    std::size_t at = 0;
    for (std::uint32_t n : counts) {
        if (n > points.size() - at) break;
        if (n >= 2) m.AddPoints(points.subspan(at, n), closed);
        at += n;
    }
    m.Paint(closed, true);
}

void MetafileCanvas::PolyPolygon(std::span<const MetaPoint> points,
                                 std::span<const std::uint32_t> counts) {
    PolyPolyShape(points, counts, true);
}

void MetafileCanvas::PolyPolyline(std::span<const MetaPoint> points,
                                  std::span<const std::uint32_t> counts) {
    PolyPolyShape(points, counts, false);
}

void MetafileCanvas::PolyBezier(std::span<const MetaPoint> points) {
    Impl& m = *impl_;
    if (points.size() < 4 || !m.StartShape()) return;
    m.Move(points[0]);
    m.AddBeziers(points.subspan(1));
    m.Paint(false, true);
}

void MetafileCanvas::PolyBezierTo(std::span<const MetaPoint> points) {
    Impl& m = *impl_;
    if (points.size() < 3) return;
    const MetaPoint from = m.state.current;
    m.state.current = points[points.size() / 3 * 3 - 1];
    if (!m.StartShape()) return;
    m.StartAt(from);
    m.AddBeziers(points);
    m.Paint(false, true);
}

void MetafileCanvas::SetTextColor(Rgb color) {
    impl_->state.textColor = color;
}
void MetafileCanvas::SetBkColor(Rgb color) {
    impl_->state.bkColor = color;
}
void MetafileCanvas::SetBkMode(int mode) {
    if (mode == 1 || mode == 2) impl_->state.bkMode = mode;
}
void MetafileCanvas::SetTextAlign(std::uint32_t align) {
    impl_->state.textAlign = align;
}
const MetaFont& MetafileCanvas::CurrentFont() const {
    return impl_->state.font;
}

void MetafileCanvas::TextOut(MetaPoint at, std::string_view utf8, std::uint32_t options,
                             const double* rect, std::span<const double> advances) {
    Impl& m = *impl_;
    if (m.inPath || !m.StartShape()) return;
    cairo_t* c = m.cr.get();
    const State& s = m.state;
    const cairo_matrix_t& t = m.toPicture;
    const bool opaqueRect = rect && (options & 2);
    if (opaqueRect || (rect && (options & 4))) {
        const MetaPoint corners[] = {
            {rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}};
        m.AddPoints(corners, true);
    }
    if (opaqueRect) {
        m.SetColor(s.bkColor);
        cairo_fill_preserve(c);
    }
    cairo_save(c);
    if (rect && (options & 4)) cairo_clip(c);
    cairo_new_path(c);
    TextRun run;
    run.Utf8 = utf8;
    run.Font = &s.font;
    // GDI keeps text upright whatever the page mapping's signs: only its scale matters.
    run.ScaleX = std::hypot(t.xx, t.yx);
    run.ScaleY = std::hypot(t.xy, t.yy);
    run.MaxSize = 2.0 * std::max(m.frame.Width, m.frame.Height);
    run.Origin = m.Map((s.textAlign & 1) ? s.current : at);
    run.Align = s.textAlign;
    run.Opaque = s.bkMode == 2 && !opaqueRect;
    run.Color = s.textColor;
    run.Background = s.bkColor;
    run.Advances = advances;
    const double width = DrawTextRun(c, run);
    cairo_restore(c);
    cairo_new_path(c);
    if ((s.textAlign & 1) && run.ScaleX > 0) m.state.current.x += width / run.ScaleX;
}

void MetafileCanvas::FillRect(double x, double y, double w, double h, const Rgb* color) {
    Impl& m = *impl_;
    if (m.inPath || !m.StartShape()) return;
    const MetaPoint corners[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    m.AddPoints(corners, true);
    const MetaBrush saved = m.state.brush;
    if (color) m.state.brush = MetaBrush{true, *color};
    m.Paint(true, false);
    m.state.brush = saved;
}

void MetafileCanvas::DrawBitmap(const RasterImage& image, double srcX, double srcY, double srcW,
                                double srcH, double dstX, double dstY, double dstW, double dstH) {
    Impl& m = *impl_;
    if (image.Empty() || image.Format() != PixelFormat::ie24RGB || srcW == 0 || srcH == 0 ||
        dstW == 0 || dstH == 0 || m.inPath || !m.StartShape())
        return;
    // Source pixels to picture pixels; the destination must stay inside cairo's range.
    cairo_matrix_t toBitmap, place;
    cairo_matrix_init_translate(&toBitmap, -srcX, -srcY);
    cairo_matrix_init(&place, dstW / srcW, 0, 0, dstH / srcH, dstX, dstY);
    cairo_matrix_multiply(&toBitmap, &toBitmap, &place);
    cairo_matrix_multiply(&toBitmap, &toBitmap, &m.toPicture);
    if (!MatrixUsable(toBitmap)) return;
    const MetaPoint corners[] = {
        {dstX, dstY}, {dstX + dstW, dstY}, {dstX + dstW, dstY + dstH}, {dstX, dstY + dstH}};
    for (const MetaPoint& q : corners) {
        double x = q.x, y = q.y;
        cairo_matrix_transform_point(&m.toPicture, &x, &y);
        if (!(std::fabs(x) < kCoordLimit && std::fabs(y) < kCoordLimit)) return;
    }
    const int w = image.Width(), h = image.Height();
    SurfacePtr bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(bitmap.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(bitmap.get());
    unsigned char* base = cairo_image_surface_get_data(bitmap.get());
    const int stride = cairo_image_surface_get_stride(bitmap.get());
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * stride);
        const std::uint8_t* src = image.Row(y);
        const std::uint8_t* alpha = image.HasAlpha() ? image.AlphaRow(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const unsigned a = alpha ? alpha[x] : 255;
            auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
            dst[x] = (a << 24) | (pre(src[3 * x + 2]) << 16) | (pre(src[3 * x + 1]) << 8) |
                     pre(src[3 * x]);
        }
    }
    cairo_surface_mark_dirty(bitmap.get());
    cairo_t* c = m.cr.get();
    cairo_save(c);
    m.AddPoints(corners, true);
    if (!m.Charge(true, false)) {
        cairo_restore(c);
        return;
    }
    cairo_clip(c);
    cairo_set_matrix(c, &toBitmap);
    cairo_set_source_surface(c, bitmap.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_restore(c);
}

void MetafileCanvas::BeginPath() {
    Impl& m = *impl_;
    if (!m.Alive()) return;
    m.path.reset();
    cairo_new_path(m.cr.get());
    m.inPath = true;
}

void MetafileCanvas::EndPath() {
    Impl& m = *impl_;
    if (!m.inPath || !m.Alive()) return;
    m.inPath = false;
    cairo_identity_matrix(m.cr.get());
    m.path.reset(cairo_copy_path(m.cr.get()));
    cairo_new_path(m.cr.get());
}

void MetafileCanvas::AbortPath() {
    impl_->inPath = false;
    impl_->path.reset();
    if (impl_->cr) cairo_new_path(impl_->cr.get());
}

void MetafileCanvas::CloseFigure() {
    Impl& m = *impl_;
    if (m.inPath && m.Alive() && cairo_has_current_point(m.cr.get())) cairo_close_path(m.cr.get());
}

void MetafileCanvas::PaintPath(bool fill, bool stroke) {
    Impl& m = *impl_;
    if (m.inPath || !m.path || !m.Alive()) return;
    cairo_new_path(m.cr.get());
    cairo_identity_matrix(m.cr.get());
    if (m.path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(m.cr.get(), m.path.get());
    m.path.reset();
    m.Paint(fill, stroke);
}

void MetafileCanvas::FillPath() {
    PaintPath(true, false);
}
void MetafileCanvas::StrokePath() {
    PaintPath(false, true);
}
void MetafileCanvas::StrokeAndFillPath() {
    PaintPath(true, true);
}

void FitPictureSize(double width, double height, int maxSide, int hint, int& outW, int& outH) {
    width = Finite(width) ? std::fabs(width) : 1;
    height = Finite(height) ? std::fabs(height) : 1;
    const double longer = std::max(width, height);
    const int side = hint > 0 ? std::min(hint, maxSide) : maxSide;
    const double f = longer > side ? side / longer : 1.0;
    outW = std::clamp(static_cast<int>(std::lround(width * f)), 1, maxSide);
    outH = std::clamp(static_cast<int>(std::lround(height * f)), 1, maxSide);
}

bool SizeMetafilePicture(double width, double height, int maxSide, int hint, MetaFrame& frame) {
    FitPictureSize(width, height, maxSide, 0, frame.FullWidth, frame.FullHeight);
    FitPictureSize(width, height, maxSide, hint, frame.Width, frame.Height);
    return FrameUsable(frame);
}

ImageError DescribeMetafilePicture(bool placed, const MetaFrame& frame, ImageInfo& info) {
    if (!placed) return ImageError::Damaged;
    info = ImageInfo{
        .Width = frame.FullWidth, .Height = frame.FullHeight, .ChannelCount = 4, .HasAlpha = true};
    return ImageError::None;
}

ImageError DeliverMetafilePicture(MetafileCanvas& canvas, ImageHolder& holder, int fullWidth,
                                  int fullHeight) {
    RasterImage image;
    if (!canvas.Finish(image)) return ImageError::Damaged;
    FileParams& params = holder.Params;
    params.ImageWidth = fullWidth;
    params.ImageHeight = fullHeight;
    params.ChannelCount = image.HasAlpha() ? 4 : 3;
    params.BitsPerChannel = 8;
    params.HorizontalDpi = params.VerticalDpi = 96;
    params.Palette.clear();
    params.PaletteCount = 0;
    holder.Image = std::move(image);
    return ImageError::None;
}

}  // namespace gw
