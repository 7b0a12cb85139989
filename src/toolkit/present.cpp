#include "toolkit/present.h"

#include "toolkit/pixel_target.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Processors that have AVX2 (nearly every one a player has) turn eight
// pixels about with one byte shuffle; the build itself assumes only SSE2.
#if defined(__x86_64__) && defined(__GNUC__)
#define DRIFTELLE_AVX2 1
#include <immintrin.h>
#endif

namespace plat {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t* RowOf(SurfaceBuffer out, int y) {
  return reinterpret_cast<std::uint32_t*>(out.pixels + static_cast<std::ptrdiff_t>(y) * out.pitch);
}

template <PixelOrder kOrder>
std::uint32_t SurfaceValue(Color c) {
  if constexpr (kOrder == PixelOrder::kRedLow) {
    return c | kOpaque;
  } else {
    return kOpaque | (c & 0x00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
  }
}

#if defined(__SSE2__)
// SurfaceValue of four pixels at once.
template <PixelOrder kOrder>
__m128i SurfaceValues(__m128i c) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
  if constexpr (kOrder == PixelOrder::kRedLow) {
    return _mm_or_si128(c, opaque);
  } else {
    // 0x00BB00RR turned about is 0x00RR00BB.
    const __m128i rb = _mm_and_si128(c, _mm_set1_epi32(0x00FF00FF));
    const __m128i g = _mm_and_si128(c, _mm_set1_epi32(0x0000FF00));
    const __m128i br = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(br, _mm_set1_epi32(0x00FF00FF)), g), opaque);
  }
}

// Blocks of four client pixels at a time, as vectors of four surface
// pixels: `kScale` of them for each four. Returns how many client pixels
// it wrote; the caller writes the rest.
template <PixelOrder kOrder, int kScale>
int WriteWide(const Color* in, int count, std::uint32_t* row) {
  int done = 0;
  for (; done + 4 <= count; done += 4) {
    const __m128i v = SurfaceValues<kOrder>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
    auto* out = reinterpret_cast<__m128i*>(row + static_cast<std::ptrdiff_t>(done) * kScale);
    if constexpr (kScale == 1) {
      _mm_storeu_si128(out, v);
    } else if constexpr (kScale == 2) {
      _mm_storeu_si128(out, _mm_unpacklo_epi32(v, v));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(v, v));
    } else if constexpr (kScale == 3) {
      _mm_storeu_si128(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      _mm_storeu_si128(out + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      _mm_storeu_si128(out + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    } else {
      static_assert(kScale == 4);
      _mm_storeu_si128(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
      _mm_storeu_si128(out + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
      _mm_storeu_si128(out + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
      _mm_storeu_si128(out + 3, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
  }
  return done;
}
#endif

#if defined(DRIFTELLE_AVX2)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// WriteWide's scale 1 and 2 for eight pixels at a time. Returns how many
// client pixels it wrote.
template <PixelOrder kOrder, int kScale>
__attribute__((target("avx2"))) int WriteWideAvx2(const Color* in, int count,
                                                  std::uint32_t* row) {
  static_assert(kScale == 1 || kScale == 2);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  // Each pixel's bytes R G B x become B G R x.
  const __m256i turn = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                        2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int done = 0;
  for (; done + 8 <= count; done += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    if constexpr (kOrder == PixelOrder::kRedHigh) v = _mm256_shuffle_epi8(v, turn);
    v = _mm256_or_si256(v, opaque);
    auto* out = reinterpret_cast<__m256i*>(row + static_cast<std::ptrdiff_t>(done) * kScale);
    if constexpr (kScale == 1) {
      _mm256_storeu_si256(out, v);
    } else {
      // Within each half: p0 p0 p1 p1 and p2 p2 p3 p3; the halves are then
      // put in order.
      const __m256i lo = _mm256_unpacklo_epi32(v, v);
      const __m256i hi = _mm256_unpackhi_epi32(v, v);
      _mm256_storeu_si256(out, _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  }
  return done;
}
#endif

// The blocks of client pixels in[0, count), each `s` surface pixels wide,
// written into one row from `row` on.
template <PixelOrder kOrder>
void WriteWholeBlocks(const Color* in, int count, int s, std::uint32_t* row) {
  int done = 0;
#if defined(DRIFTELLE_AVX2)
  if ((s == 1 || s == 2) && HasAvx2()) {
    done = s == 1 ? WriteWideAvx2<kOrder, 1>(in, count, row)
                  : WriteWideAvx2<kOrder, 2>(in, count, row);
  }
#endif
#if defined(__SSE2__)
  const int rest = count - done;
  std::uint32_t* at = row + static_cast<std::ptrdiff_t>(done) * s;
  switch (s) {
    case 1: done += WriteWide<kOrder, 1>(in + done, rest, at); break;
    case 2: done += WriteWide<kOrder, 2>(in + done, rest, at); break;
    case 3: done += WriteWide<kOrder, 3>(in + done, rest, at); break;
    case 4: done += WriteWide<kOrder, 4>(in + done, rest, at); break;
    default: break;
  }
#endif
  std::uint32_t* px = row + static_cast<std::ptrdiff_t>(done) * s;
  for (int cx = done; cx < count; ++cx) {
    const std::uint32_t v = SurfaceValue<kOrder>(in[cx]);
    for (int k = 0; k < s; ++k) *px++ = v;
  }
}

// One pass over each source row writes the first surface row of its
// blocks; the block's other rows are copies of it, which memcpy makes with
// the widest stores the processor has (faster, measured, than writing
// every row from the vectors: a row it copies whole need not be read into
// the cache first). The order is a template argument so that the inner
// loops carry no branch on it.
template <PixelOrder kOrder>
void WriteBlocks(const Bitmap& client, const Layout& layout, Rect src, Rect dst,
                 SurfaceBuffer out) {
  const int s = layout.scale;
  const int left = layout.picture.left, top = layout.picture.top;
  const std::size_t row_bytes = static_cast<std::size_t>(dst.width) * sizeof(std::uint32_t);
  // The client pixels whose blocks lie whole inside dst's columns; the
  // first and the last block may be cut by the surface's edge.
  const int first_whole = left + src.left * s >= dst.left ? src.left : src.left + 1;
  const int last_whole = left + src.right() * s <= dst.right() ? src.right() : src.right() - 1;
  for (int cy = src.top; cy < src.bottom(); ++cy) {
    const int y0 = std::max(dst.top, top + cy * s);
    const int y1 = std::min(dst.bottom(), top + (cy + 1) * s);
    const Color* in = client.Row(cy);
    std::uint32_t* first = RowOf(out, y0);
    const auto cut_block = [&](int cx) {
      const std::uint32_t v = SurfaceValue<kOrder>(in[cx]);
      const int x0 = std::max(dst.left, left + cx * s);
      const int x1 = std::min(dst.right(), left + (cx + 1) * s);
      for (int x = x0; x < x1; ++x) first[x] = v;
    };
    if (first_whole > src.left) cut_block(src.left);
    if (last_whole > first_whole) {
      WriteWholeBlocks<kOrder>(in + first_whole, last_whole - first_whole, s,
                               first + (left + first_whole * s));
    }
    // The last block when it is cut, unless it was the first, cut already.
    if (last_whole < src.right() && src.right() - 1 >= first_whole) cut_block(src.right() - 1);
    for (int y = y0 + 1; y < y1; ++y) {
      std::memcpy(RowOf(out, y) + dst.left, first + dst.left, row_bytes);
    }
  }
}

}  // namespace

void PresentScaled(const Bitmap& client, const Layout& layout, PixelOrder order, Rect dirty,
                   SurfaceBuffer out) {
  const int s = layout.scale;
  if (s < 1 || !out.pixels) return;
  // The client pixels to write: the dirty ones that exist in both the
  // bitmap and the layout, and whose blocks reach into the surface.
  Rect src = dirty.Intersect(Rect{0, 0, std::min(client.width(), layout.client.width),
                                  std::min(client.height(), layout.client.height)});
  const Rect whole{0, 0, out.width, out.height};
  const Rect dst = BlocksOf(layout, src).Intersect(whole);
  if (src.Empty() || dst.Empty()) return;
  // Back from the cut surface rectangle to the client pixels it shows
  // (offsets inside the picture are >= 0, so division rounds down).
  const int c0 = (dst.left - layout.picture.left) / s;
  const int c1 = (dst.right() - 1 - layout.picture.left) / s + 1;
  const int r0 = (dst.top - layout.picture.top) / s;
  const int r1 = (dst.bottom() - 1 - layout.picture.top) / s + 1;
  src = Rect{c0, r0, c1 - c0, r1 - r0};
  if (order == PixelOrder::kRedLow) {
    WriteBlocks<PixelOrder::kRedLow>(client, layout, src, dst, out);
  } else {
    WriteBlocks<PixelOrder::kRedHigh>(client, layout, src, dst, out);
  }
}

void WritePixels(const Color* in, int count, PixelOrder order, std::uint32_t* out) {
  if (order == PixelOrder::kRedLow) {
    WriteWholeBlocks<PixelOrder::kRedLow>(in, count, 1, out);
  } else {
    WriteWholeBlocks<PixelOrder::kRedHigh>(in, count, 1, out);
  }
}

std::uint32_t PixelTarget::Value(Color c) const {
  switch (kind_) {
    case Kind::kColors: return c;
    case Kind::kRedLow: return SurfaceValue<PixelOrder::kRedLow>(c);
    case Kind::kRedHigh: return SurfaceValue<PixelOrder::kRedHigh>(c);
  }
  return c;
}

void PixelTarget::Write(std::uint32_t* to, const Color* from, int count) const {
  switch (kind_) {
    case Kind::kColors: std::copy(from, from + count, to); return;
    case Kind::kRedLow: WritePixels(from, count, PixelOrder::kRedLow, to); return;
    case Kind::kRedHigh: WritePixels(from, count, PixelOrder::kRedHigh, to); return;
  }
}

void PaintBars(const Layout& layout, SurfaceBuffer out) {
  if (!out.pixels) return;
  const Rect pic = layout.picture.Intersect(Rect{0, 0, out.width, out.height});
  for (int y = 0; y < out.height; ++y) {
    std::uint32_t* row = RowOf(out, y);
    if (pic.Empty() || y < pic.top || y >= pic.bottom()) {
      std::fill(row, row + out.width, kOpaque);
    } else {
      std::fill(row, row + pic.left, kOpaque);
      std::fill(row + pic.right(), row + out.width, kOpaque);
    }
  }
}

}  // namespace plat
