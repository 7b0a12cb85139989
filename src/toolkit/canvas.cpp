#include "toolkit/canvas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/text.h"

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

// Fills `box`, inside the bitmap and not empty.
void FillClipped(Bitmap& bmp, const Rect& box, Color c) {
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

// Fills [l, r) x [t, b) clipped to the bitmap.
void FillBox(Bitmap& bmp, i64 l, i64 t, i64 r, i64 b, Color c) {
  const Rect box = ClipBox(bmp, l, t, r, b);
  if (!box.Empty()) FillClipped(bmp, box, c);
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

// The pixels a copy reads: rows `width` apart.
struct Source {
  const Color* pixels;
  int width, height;
};

// Where a source drawn at (x, y) lands on a bitmap w x h; empty when
// nowhere.
Rect BlitBox(int w, int h, int x, int y, const Source& src) {
  const i64 l = std::max<i64>(x, 0), t = std::max<i64>(y, 0);
  const i64 r = std::min<i64>(i64{x} + src.width, w);
  const i64 b = std::min<i64>(i64{y} + src.height, h);
  if (l >= r || t >= b) return Rect{};
  return Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
              static_cast<int>(b - t)};
}

// `op(out, in, w)` combines w pixels of a source row into the target row,
// over `box` (BlitBox's, not empty).
template <class Op>
void Blit(Bitmap& dst, int x, int y, const Source& src, const Rect& box, Op op) {
  // One call for the writable rows: each call checks whether the pixels
  // are still shared.
  Color* out = dst.Row(box.top) + box.left;
  const int stride = dst.width();
  const Color* in = src.pixels + static_cast<std::size_t>(box.top - y) * src.width +
                    (box.left - x);
  for (int dy = 0; dy < box.height; ++dy, out += stride, in += src.width) {
    op(out, in, box.width);
  }
}

void CopyRows(Color* out, const Color* in, int w) { std::copy(in, in + w, out); }

// The sprites are 20 pixels wide: five vector steps a row.
void OrRows(Color* out, const Color* in, int w) {
  int k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= w; k += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    Store4(out + k, _mm_or_si128(d, s));
  }
#endif
  for (; k < w; ++k) out[k] |= in[k];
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

// ---- Drawing put off ----
//
// A drawing is recorded with all it depends on, its damage reported at
// once, and carried out, in order, when the pixels are next reached. A
// drawing that sets every pixel without reading one drops what came before
// it, so a playfield cleared every tick and looked at only now and then
// draws only the ticks that are looked at.
//
// Where every drawing is looked at (the game composites each tick), putting
// it off only adds the recording to the same work; so once a bitmap's pixels
// have been read it draws at once for the next kEagerSpans spans (drawing
// from one full overwrite to the next), then records one span again to see
// whether it still gets looked at.

namespace {

DeferMode g_mode = DeferMode::Adaptive;
constexpr int kEagerSpans = 64;

// A bitmap holds no more than this much put off: past it the drawing is
// carried out and recording goes on. The room is reserved when the first
// drawing is recorded (32 bytes an operation), so that a frame allocates
// nothing.
constexpr std::size_t kMaxOps = 4096;
constexpr std::size_t kMaxTextBytes = 8192;
constexpr std::size_t kMaxSources = 64;

}  // namespace

void SetDeferMode(DeferMode mode) { g_mode = mode; }

struct Recording {
  enum class Kind : std::uint8_t { Fill, Ellipse, Text, Copy, Or };
  // Fill: the box (a, b, c, d = left, top, width, height), clipped, in
  // colour c1. Ellipse: the box a..c, b..d, pen width e, pen c1, brush c2
  // when `filled`. Text: at (a, b) the arena's bytes [c, c + d), pixel
  // height e, colour c1, its cell filled with c2 when `filled`. Copy, Or:
  // source c at (a, b).
  struct Op {
    Kind kind;
    bool filled, bold, italic;
    std::int32_t a, b, c, d, e;
    Color c1, c2;
  };
  // A source's pixels as they were when drawn from: held here, they stay
  // so however the source changes later (it takes a copy before it writes).
  struct Held {
    std::shared_ptr<Color[]> pixels;
    int width, height;
  };
  // A fixed array: a wall's streak costs one store of an operation.
  std::unique_ptr<Op[]> ops{new Op[kMaxOps]};
  std::size_t count = 0;
  // Whether drawing is recorded now; else the spans to draw at once before
  // recording one again.
  bool defer = true;
  int eager_spans = 0;
  std::string text;
  std::vector<Held> sources;

  Recording() {
    text.reserve(kMaxTextBytes);
    sources.reserve(kMaxSources);
  }
  void Clear() {
    count = 0;
    text.clear();
    sources.clear();
  }
  void Push(const Op& op) { ops[count++] = op; }

  // The recording to put one operation on `bmp` into, or null when it must
  // be drawn now (recording is off or paused, or the pixels are shared, so
  // that the first write takes a copy when it would have); then anything
  // put off before has been carried out. Inlined: every wall's streak asks.
  [[gnu::always_inline]] static Recording* For(Bitmap& bmp) {
    Recording* r = bmp.recording_.get();
    // Drawing at once for now: the read that decided so left nothing put
    // off.
    if (r && !r->defer) return nullptr;
    if (r && r->count < kMaxOps && g_mode != DeferMode::Off &&
        bmp.storage_.use_count() == 1) {
      bmp.recorded_ = true;
      return r;
    }
    return Open(bmp);
  }
  static Recording* Open(Bitmap& bmp) {
    Recording* r = bmp.recording_.get();
    if (g_mode == DeferMode::Off || bmp.storage_.use_count() != 1 || (r && !r->defer)) {
      bmp.Settle();
      return nullptr;
    }
    if (!r) bmp.recording_.reset(r = new Recording);
    if (r->count == kMaxOps) Flush(bmp);
    bmp.recorded_ = true;
    return r;
  }

  // Carries out what `bmp` holds to make room; nobody has looked.
  static void Flush(const Bitmap& bmp) {
    bmp.recorded_ = false;
    Recording& r = *bmp.recording_;
    // The bitmap was given to a canvas as writable; only its readers see
    // it as const.
    Bitmap& self = const_cast<Bitmap&>(bmp);
    struct ClearAtEnd {
      Recording& r;
      ~ClearAtEnd() { r.Clear(); }
    } clear{r};
    for (std::size_t i = 0; i < r.count; ++i) r.Run(self, r.ops[i]);
  }

  // A drawing that sets every pixel of `bmp` without reading one is about
  // to start a span.
  static void NewSpan(Bitmap& bmp) {
    Recording* r = bmp.recording_.get();
    if (!r) return;
    if (bmp.recorded_) {
      bmp.DropRecording();  // never looked at
    } else if (!r->defer && --r->eager_spans <= 0) {
      r->defer = true;
    }
  }

  // The index of `src`'s pixels among the sources, held from now on;
  // `src` holds no drawing put off.
  static std::int32_t Hold(Bitmap& bmp, const Bitmap& src) {
    Recording& r = *bmp.recording_;
    for (std::size_t i = r.sources.size(); i-- > 0;) {
      const Held& h = r.sources[i];
      if (h.pixels == src.storage_ && h.width == src.width() && h.height == src.height()) {
        return static_cast<std::int32_t>(i);
      }
    }
    if (r.sources.size() == kMaxSources) {
      Flush(bmp);
      bmp.recorded_ = true;
    }
    r.sources.push_back(Held{src.storage_, src.width(), src.height()});
    return static_cast<std::int32_t>(r.sources.size() - 1);
  }

  void Run(Bitmap& bmp, const Op& op) const;
};

void RecordingDeleter::operator()(Recording* r) const noexcept { delete r; }

void Bitmap::DropRecording() {
  recorded_ = false;
  recording_->Clear();
}

// The pixels are being reached: drawing goes through Row(), which must not
// come back here, so Flush marks the recording empty first.
void Bitmap::CarryOut() const {
  Recording::Flush(*this);
  if (g_mode == DeferMode::Adaptive) {
    recording_->defer = false;
    recording_->eager_spans = kEagerSpans;
  }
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

[[gnu::always_inline]] inline void PaintEllipse(Bitmap& bmp, i64 l, i64 t, i64 r, i64 b, i64 pw,
                                               Color pen, Color brush, bool fill) {
  const i64 w = r - l, h = b - t;
  const i64 cl = std::max<i64>(l, 0), cr = std::min<i64>(r, bmp.width());
  const i64 ct = std::max<i64>(t, 0), cb = std::min<i64>(b, bmp.height());
  const int stride = bmp.width();
  Color* row = bmp.Row(static_cast<int>(ct));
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
    fill_span(s.outer, s.inner, pen);
    if (fill) fill_span(s.inner, s.inner_end, brush);
    fill_span(s.inner_end, s.outer_end, pen);
  }
}

void PaintText(Bitmap& bmp, int x, int y, std::string_view utf8, const TextStyle& style,
               Color color, bool filled, Color brush) {
  TextRenderer& tr = TextRenderer::Get();
  if (filled) {
    FillBox(bmp, x, y, i64{x} + tr.Measure(utf8, style), i64{y} + tr.LineHeight(style), brush);
  }
  tr.Draw(bmp, x, y, utf8, style, color, Rect{0, 0, bmp.width(), bmp.height()});
}

}  // namespace

namespace {

// Fills `box` (clipped, not empty) now or later.
[[gnu::always_inline]] inline void PutFill(Bitmap& bmp, const Rect& box, Color c) {
  if (Recording* rec = Recording::For(bmp)) {
    rec->Push(Recording::Op{Recording::Kind::Fill, false, false, false, box.left, box.top,
                            box.width, box.height, 0, c, 0});
  } else {
    FillClipped(bmp, box, c);
  }
}

[[gnu::always_inline]] inline void PutFill(Bitmap& bmp, i64 l, i64 t, i64 r, i64 b, Color c) {
  const Rect box = ClipBox(bmp, l, t, r, b);
  if (!box.Empty()) PutFill(bmp, box, c);
}

}  // namespace

void Recording::Run(Bitmap& bmp, const Op& op) const {
  switch (op.kind) {
    case Kind::Fill:
      FillClipped(bmp, Rect{op.a, op.b, op.c, op.d}, op.c1);
      return;
    case Kind::Ellipse:
      PaintEllipse(bmp, op.a, op.b, op.c, op.d, op.e, op.c1, op.c2, op.filled);
      return;
    case Kind::Text:
      PaintText(bmp, op.a, op.b, std::string_view(text).substr(op.c, op.d),
                TextStyle{op.e, op.bold, op.italic}, op.c1, op.filled, op.c2);
      return;
    case Kind::Copy:
    case Kind::Or: {
      const Held& h = sources[static_cast<std::size_t>(op.c)];
      const Source src{h.pixels.get(), h.width, h.height};
      const Rect box = BlitBox(bmp.width(), bmp.height(), op.a, op.b, src);
      if (op.kind == Kind::Copy) {
        Blit(bmp, op.a, op.b, src, box, CopyRows);
      } else {
        Blit(bmp, op.a, op.b, src, box, OrRows);
      }
      return;
    }
  }
}

// The pen is centred on the one-pixel outline ring x1..x2-1, y1..y2-1: each
// ring pixel c grows to the square c - w/2 .. c + (w-1)/2, so width 2 adds a
// pixel to the left and above, and a box one pixel wide is a bar w wide.
void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!target_) return;
  Bitmap& bmp = *target_;
  i64 l = std::min(x1, x2), r = std::max(x1, x2);
  i64 t = std::min(y1, y2), b = std::max(y1, y2);
  if (l >= r || t >= b) {
    bmp.Touch(Rect{});
    return;
  }
  const i64 w = std::max(pen.width, 1);
  const i64 lo = w / 2, hi = (w - 1) / 2;
  // Outer edge of the widened ring, and the hole it leaves inside.
  const i64 ol = l - lo, ot = t - lo, or_ = r + hi, ob = b + hi;
  const Rect outer = ClipBox(bmp, ol, ot, or_, ob);
  const bool filled = brush.style != BrushStyle::Clear;
  // Filled, the ring and the fill between them cover the outer box.
  if (filled && outer == Rect{0, 0, bmp.width(), bmp.height()}) Recording::NewSpan(bmp);
  if (filled && brush.color == pen.color) {
    // Fill and ring in one colour are one solid box: the walls, the
    // background and the shimmer are all drawn this way.
    if (!outer.Empty()) PutFill(bmp, outer, pen.color);
  } else {
    if (filled) PutFill(bmp, l + 1, t + 1, r - 1, b - 1, brush.color);
    const i64 il = l + 1 + hi, it = t + 1 + hi, ir = r - 1 - lo, ib = b - 1 - lo;
    if (il >= ir || it >= ib) {
      PutFill(bmp, ol, ot, or_, ob, pen.color);
    } else {
      PutFill(bmp, ol, ot, or_, it, pen.color);
      PutFill(bmp, ol, ib, or_, ob, pen.color);
      PutFill(bmp, ol, it, il, ib, pen.color);
      PutFill(bmp, ir, it, or_, ib, pen.color);
    }
  }
  bmp.Touch(outer);
}

// A pixel belongs to the ellipse when its centre lies inside the ellipse
// inscribed in the box; it is outline when it does not also lie inside the
// ellipse whose semi-axes are shorter by the pen width, fill when it does.
void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!target_) return;
  Bitmap& bmp = *target_;
  const int l = std::min(x1, x2), r = std::max(x1, x2);
  const int t = std::min(y1, y2), b = std::max(y1, y2);
  const int pw = std::max(pen.width, 1);
  const Rect area = ClipBox(bmp, l, t, r, b);
  const bool fill = brush.style != BrushStyle::Clear;
  if (!area.Empty()) {
    if (Recording* rec = Recording::For(bmp)) {
      rec->Push(Recording::Op{Recording::Kind::Ellipse, fill, false, false, l, t, r, b, pw,
                              pen.color, brush.color});
    } else {
      PaintEllipse(bmp, l, t, r, b, pw, pen.color, brush.color, fill);
    }
  }
  bmp.Touch(area);
}

void Canvas::TextOut(int x, int y, std::string_view utf8) {
  if (!target_) return;
  Bitmap& bmp = *target_;
  // The renderer is made (or fails) here, not where the text is carried out.
  TextRenderer::Get();
  const TextStyle style{font.PixelHeight(), font.bold, font.italic};
  const bool filled = brush.style != BrushStyle::Clear;
  Recording* rec = utf8.size() <= kMaxTextBytes ? Recording::For(bmp) : nullptr;
  if (!rec) {
    bmp.Settle();
    PaintText(bmp, x, y, utf8, style, font.color, filled, brush.color);
  } else {
    if (rec->text.size() + utf8.size() > kMaxTextBytes) {
      Recording::Flush(bmp);
      bmp.recorded_ = true;
    }
    const auto at = static_cast<std::int32_t>(rec->text.size());
    rec->text.append(utf8);
    rec->Push(Recording::Op{Recording::Kind::Text, filled, style.bold, style.italic, x, y, at,
                            static_cast<std::int32_t>(utf8.size()), style.pixel_height,
                            font.color, brush.color});
  }
  bmp.Touch();
}

void Canvas::Draw(int x, int y, const Bitmap& src) {
  // A picture that covers the whole target from its corner is shared, not
  // copied: the title images show their holders' pictures this way, and
  // drawing the one already shown again costs nothing.
  if (target_ && x == 0 && y == 0 && target_->ShareTopOf(src)) return;
  Copy(x, y, src, false);
}

void Canvas::CopyOr(int x, int y, const Bitmap& src) { Copy(x, y, src, true); }

void Canvas::Copy(int x, int y, const Bitmap& src, bool with_or) {
  if (!target_) return;
  Bitmap& bmp = *target_;
  const Rect box = BlitBox(bmp.width(), bmp.height(), x, y,
                           Source{nullptr, src.width(), src.height()});
  if (!box.Empty()) {
    // A plain copy over all of the target reads none of it, unless it reads
    // the target itself.
    if (!with_or && &src != &bmp && box == Rect{0, 0, bmp.width(), bmp.height()}) Recording::NewSpan(bmp);
    Recording* rec = &src == &bmp ? nullptr : Recording::For(bmp);
    if (rec) {
      src.Settle();
      const std::int32_t held = Recording::Hold(bmp, src);
      rec->Push(Recording::Op{with_or ? Recording::Kind::Or : Recording::Kind::Copy, false, false,
                              false, x, y, held, 0, 0, 0, 0});
    } else {
      bmp.Settle();
      // The writable rows first: a bitmap drawn onto itself is read from
      // the pixels it writes, as it always was.
      bmp.Row(box.top);
      const Source from{src.Row(0), src.width(), src.height()};
      if (with_or) {
        Blit(bmp, x, y, from, box, OrRows);
      } else {
        Blit(bmp, x, y, from, box, CopyRows);
      }
    }
  }
  bmp.Touch(box);
}

}  // namespace plat
