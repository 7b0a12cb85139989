#include "platform/canvas.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace plat {

int PointsToPixels(int size) {
  if (size == 0) return kDefaultFontHeight;
  // A negative size is read as its magnitude; s * 96 / 72 is never a half
  // pixel for whole points, so adding half before dividing rounds exactly.
  std::int64_t s = size < 0 ? -std::int64_t{size} : size;
  std::int64_t px = (s * kPixelsPerInch * 2 + 72) / (72 * 2);
  return static_cast<int>(std::min<std::int64_t>(px, 1 << 20));
}

namespace {

using i64 = std::int64_t;

i64 FloorDiv(i64 v, i64 d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// The box [l, r) x [t, b) clipped to the bitmap, as a rectangle; the bounds
// are 64-bit so that far-off or widened boxes cannot overflow on the way to
// the clip.
Rect ClipBox(const Bitmap& bmp, i64 l, i64 t, i64 r, i64 b) {
  l = std::max<i64>(l, 0);
  t = std::max<i64>(t, 0);
  r = std::min<i64>(r, bmp.width());
  b = std::min<i64>(b, bmp.height());
  if (l >= r || t >= b) return Rect{};
  return Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
              static_cast<int>(b - t)};
}

#if defined(__SSE2__)
inline void Store4(Color* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Rows of `stores` four-pixel stores, the last one ending at the row's
// width w (4 <= w <= 4 * stores), so that overlapping stores cover the row;
// two rows a step, as the walls' streaks are only 10 pixels wide.
template <int stores>
void FillNarrowRows(Color* row, int stride, int w, int height, __m128i v) {
  const int last = w - 4;
  auto fill = [&](Color* p) {
    for (int k = 0; k + 1 < stores; ++k) Store4(p + 4 * k, v);
    Store4(p + last, v);
  };
  int y = 0;
  for (; y + 2 <= height; y += 2, row += 2 * stride) {
    fill(row);
    fill(row + stride);
  }
  if (y < height) fill(row);
}

// n >= 4 pixels from p; the tail is one store that overlaps the last full one.
void FillRun(Color* p, std::size_t n, __m128i v) {
  Color* const end = p + n;
  for (; end - p >= 16; p += 16) {
    Store4(p, v);
    Store4(p + 4, v);
    Store4(p + 8, v);
    Store4(p + 12, v);
  }
  for (; end - p >= 4; p += 4) Store4(p, v);
  if (p < end) Store4(end - 4, v);
}
#endif

// Fills [l, r) x [t, b) clipped to the bitmap.
void FillBox(Bitmap& bmp, i64 l, i64 t, i64 r, i64 b, Color c) {
  const Rect box = ClipBox(bmp, l, t, r, b);
  if (box.Empty()) return;
  const int w = box.width;
  Color* row = bmp.Row(box.top) + box.left;
  const int stride = bmp.width();
  if (w < 4) {
    for (int y = 0; y < box.height; ++y, row += stride) {
      for (int x = 0; x < w; ++x) row[x] = c;
    }
    return;
  }
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(static_cast<int>(c));
  switch ((w + 3) / 4) {
    case 1: FillNarrowRows<1>(row, stride, w, box.height, v); return;
    case 2: FillNarrowRows<2>(row, stride, w, box.height, v); return;
    case 3: FillNarrowRows<3>(row, stride, w, box.height, v); return;
    case 4: FillNarrowRows<4>(row, stride, w, box.height, v); return;
    default: break;
  }
  // Whole rows (the background) are one run of pixels.
  if (w == stride) {
    FillRun(row, static_cast<std::size_t>(w) * box.height, v);
    return;
  }
  for (int y = 0; y < box.height; ++y, row += stride) FillRun(row, w, v);
#else
  for (int y = 0; y < box.height; ++y, row += stride) std::fill(row, row + w, c);
#endif
}

// Inside test of a pixel centre against the ellipse that fills a box of
// w x h pixels, in doubled coordinates about the box centre: dx and dy are
// twice the offset of the pixel centre, w and h twice the semi-axes.
bool InsideEllipse(i64 dx, i64 dy, i64 w, i64 h) {
  if (w <= 0 || h <= 0) return false;
  if (w <= (i64{1} << 15) && h <= (i64{1} << 15)) {
    // |dx| <= w + 1 and |dy| <= h + 1 inside the box, so every product stays
    // below 2^62: the common small ellipse needs no 128-bit arithmetic.
    const i64 w2 = w * w, h2 = h * h;
    return dx * dx * h2 + dy * dy * w2 <= w2 * h2;
  }
  if (w <= (i64{1} << 30) && h <= (i64{1} << 30)) {
    using i128 = __int128;
    const i128 w2 = i128{w} * w, h2 = i128{h} * h;
    return i128{dx} * dx * h2 + i128{dy} * dy * w2 <= w2 * h2;
  }
  const long double fx = static_cast<long double>(dx) / w;
  const long double fy = static_cast<long double>(dy) / h;
  return fx * fx + fy * fy <= 1.0L;
}

// `row(out, in, w)` combines w pixels of a source row into the target row.
template <class Op>
void Blit(Bitmap* dst, int x, int y, const Bitmap& src, Op op) {
  if (!dst) return;
  const i64 l = std::max<i64>(x, 0), t = std::max<i64>(y, 0);
  const i64 r = std::min<i64>(i64{x} + src.width(), dst->width());
  const i64 b = std::min<i64>(i64{y} + src.height(), dst->height());
  if (l < r && t < b) {
    // One call for the writable rows: each call checks whether the pixels
    // are still shared.
    Color* out = dst->Row(static_cast<int>(t)) + l;
    const int stride = dst->width();
    const int w = static_cast<int>(r - l);
    for (i64 dy = t; dy < b; ++dy, out += stride) {
      const Color* in = src.Row(static_cast<int>(dy - y)) + (l - x);
      op(out, in, w);
    }
  }
  dst->Touch(ClipBox(*dst, l, t, r, b));
}

// The first x of [l, c] whose pixel centre lies inside the ellipse on the
// row `dy`, or c + 1 when none does; `sum` is l + r of the box, and c the
// column nearest its centre. Inside only grows from the box's edge toward
// its centre, so a halving search finds the edge of the row's span.
i64 FirstInside(i64 l, i64 c, i64 sum, i64 dy, i64 w, i64 h) {
  if (!InsideEllipse(2 * c + 1 - sum, dy, w, h)) return c + 1;
  i64 lo = l, hi = c;
  while (lo < hi) {
    const i64 mid = lo + (hi - lo) / 2;
    if (InsideEllipse(2 * mid + 1 - sum, dy, w, h)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

// The pen is centred on the one-pixel outline ring x1..x2-1, y1..y2-1: each
// ring pixel c grows to the square c - w/2 .. c + (w-1)/2, so width 2 adds a
// pixel to the left and above, and a box one pixel wide is a bar w wide.
void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!target_) return;
  i64 l = std::min(x1, x2), r = std::max(x1, x2);
  i64 t = std::min(y1, y2), b = std::max(y1, y2);
  if (l < r && t < b) {
    const i64 w = std::max(pen.width, 1);
    const i64 lo = w / 2, hi = (w - 1) / 2;
    // Outer edge of the widened ring, and the hole it leaves inside.
    const i64 ol = l - lo, ot = t - lo, or_ = r + hi, ob = b + hi;
    const bool filled = brush.style != BrushStyle::Clear;
    if (filled && brush.color == pen.color) {
      // Fill and ring in one colour are one solid box: the walls, the
      // background and the shimmer are all drawn this way.
      FillBox(*target_, ol, ot, or_, ob, pen.color);
      target_->Touch(ClipBox(*target_, ol, ot, or_, ob));
      return;
    }
    if (filled) FillBox(*target_, l + 1, t + 1, r - 1, b - 1, brush.color);
    const i64 il = l + 1 + hi, it = t + 1 + hi, ir = r - 1 - lo, ib = b - 1 - lo;
    if (il >= ir || it >= ib) {
      FillBox(*target_, ol, ot, or_, ob, pen.color);
    } else {
      FillBox(*target_, ol, ot, or_, it, pen.color);
      FillBox(*target_, ol, ib, or_, ob, pen.color);
      FillBox(*target_, ol, it, il, ib, pen.color);
      FillBox(*target_, ir, it, or_, ib, pen.color);
    }
    target_->Touch(ClipBox(*target_, ol, ot, or_, ob));
    return;
  }
  target_->Touch(Rect{});
}

namespace {

// One row of an ellipse in a box w wide, relative to the box's left edge:
// pen on [outer, inner) and [inner_end, outer_end), brush on
// [inner, inner_end); nothing when outer >= outer_end.
struct EllipseRow {
  i64 outer, inner, inner_end, outer_end;
};

// Row `y` (from the box's top) of the ellipse filling a box of w x h whose
// outline is `pw` wide. Both ellipses are symmetric about the box's centre,
// x <-> w - 1 - x, so each row of each is one span [a, w - a).
EllipseRow RowOfEllipse(i64 w, i64 h, i64 pw, i64 y) {
  const i64 c = FloorDiv(w - 1, 2);
  const i64 dy = 2 * y + 1 - h;
  const i64 a = FirstInside(0, c, w, dy, w, h);
  const i64 e = w - a;
  if (a >= e) return EllipseRow{e, e, e, e};
  // The inner span, kept within the outer one: a pixel outside the outer
  // ellipse is never drawn, whatever the inner test says.
  i64 ia = std::max(FirstInside(0, c, w, dy, w - 2 * pw, h - 2 * pw), a);
  i64 ie = std::min(w - ia, e);
  if (ia >= ie) ia = ie = e;
  return EllipseRow{a, ia, ie, e};
}

// The rows of the small ellipses, found once per shape: the sparks are a
// dozen shapes drawn some two hundred times a tick. The table lies in
// zeroed static memory, so only the pages of shapes drawn take room, and
// nothing is allocated while frames are drawn. Like the glyph cache, it is
// used from the one thread that draws.
constexpr int kMaxCachedSide = 16;
constexpr int kMaxCachedPen = 2;

struct SmallEllipse {
  bool ready;
  std::int8_t rows[kMaxCachedSide][4];  // an EllipseRow each
};
SmallEllipse g_small_ellipses[kMaxCachedPen][kMaxCachedSide][kMaxCachedSide];

const SmallEllipse* CachedRows(i64 w, i64 h, i64 pw) {
  if (w < 1 || h < 1 || w > kMaxCachedSide || h > kMaxCachedSide || pw > kMaxCachedPen) {
    return nullptr;
  }
  SmallEllipse& shape = g_small_ellipses[pw - 1][w - 1][h - 1];
  if (!shape.ready) {
    for (i64 y = 0; y < h; ++y) {
      const EllipseRow r = RowOfEllipse(w, h, pw, y);
      std::int8_t* out = shape.rows[y];
      out[0] = static_cast<std::int8_t>(r.outer);
      out[1] = static_cast<std::int8_t>(r.inner);
      out[2] = static_cast<std::int8_t>(r.inner_end);
      out[3] = static_cast<std::int8_t>(r.outer_end);
    }
    shape.ready = true;
  }
  return &shape;
}

}  // namespace

// A pixel belongs to the ellipse when its centre lies inside the ellipse
// inscribed in the box; it is outline when it does not also lie inside the
// ellipse whose semi-axes are shorter by the pen width, fill when it does.
void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!target_) return;
  const i64 l = std::min(x1, x2), r = std::max(x1, x2);
  const i64 t = std::min(y1, y2), b = std::max(y1, y2);
  const i64 w = r - l, h = b - t;
  const i64 pw = std::max(pen.width, 1);
  const i64 cl = std::max<i64>(l, 0), cr = std::min<i64>(r, target_->width());
  const i64 ct = std::max<i64>(t, 0), cb = std::min<i64>(b, target_->height());
  const bool fill = brush.style != BrushStyle::Clear;
  if (cl < cr && ct < cb) {
    const int stride = target_->width();
    Color* row = target_->Row(static_cast<int>(ct));
    auto fill_span = [&](i64 from, i64 to, Color color) {
      from = std::max(from + l, cl);
      to = std::min(to + l, cr);
      for (i64 x = from; x < to; ++x) row[x] = color;
    };
    const SmallEllipse* cached = CachedRows(w, h, pw);
    for (i64 y = ct; y < cb; ++y, row += stride) {
      EllipseRow s;
      if (cached) {
        const std::int8_t* c = cached->rows[y - t];
        s = EllipseRow{c[0], c[1], c[2], c[3]};
      } else {
        s = RowOfEllipse(w, h, pw, y - t);
      }
      fill_span(s.outer, s.inner, pen.color);
      if (fill) fill_span(s.inner, s.inner_end, brush.color);
      fill_span(s.inner_end, s.outer_end, pen.color);
    }
  }
  target_->Touch(ClipBox(*target_, cl, ct, cr, cb));
}

void Canvas::TextOut(int x, int y, std::string_view utf8) {
  if (!target_) return;
  TextRenderer& tr = TextRenderer::Get();
  const TextStyle style{font.PixelHeight(), font.bold, font.italic};
  if (brush.style != BrushStyle::Clear) {
    FillBox(*target_, x, y, i64{x} + tr.Measure(utf8, style),
            i64{y} + tr.LineHeight(style), brush.color);
  }
  tr.Draw(*target_, x, y, utf8, style, font.color,
          Rect{0, 0, target_->width(), target_->height()});
  target_->Touch();
}

void Canvas::Draw(int x, int y, const Bitmap& src) {
  // A picture that covers the whole target from its corner is shared, not
  // copied: the title images show their holders' pictures this way, and
  // drawing the one already shown again costs nothing.
  if (target_ && x == 0 && y == 0 && target_->ShareTopOf(src)) return;
  Blit(target_, x, y, src, [](Color* out, const Color* in, int w) { std::copy(in, in + w, out); });
}

void Canvas::CopyOr(int x, int y, const Bitmap& src) {
  // The sprites are 20 pixels wide: five vector steps a row.
  Blit(target_, x, y, src, [](Color* out, const Color* in, int w) {
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= w; k += 4) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      Store4(out + k, _mm_or_si128(d, s));
    }
#endif
    for (; k < w; ++k) out[k] |= in[k];
  });
}

}  // namespace plat
