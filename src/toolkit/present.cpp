#include "toolkit/present.h"

#include <algorithm>
#include <cstring>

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

// One pass over each source row writes the first surface row of its
// blocks; the block's other rows are copies of it. The order is a template
// argument so that the inner loop carries no branch on it.
template <PixelOrder kOrder>
void WriteBlocks(const Bitmap& client, const Layout& layout, Rect src, Rect dst,
                 SurfaceBuffer out) {
  const int s = layout.scale;
  const int left = layout.picture.left, top = layout.picture.top;
  const std::size_t row_bytes = static_cast<std::size_t>(dst.width) * sizeof(std::uint32_t);
  for (int cy = src.top; cy < src.bottom(); ++cy) {
    const int y0 = std::max(dst.top, top + cy * s);
    const int y1 = std::min(dst.bottom(), top + (cy + 1) * s);
    const Color* in = client.Row(cy);
    std::uint32_t* first = RowOf(out, y0);
    if (s == 1) {
      for (int cx = src.left; cx < src.right(); ++cx) {
        first[left + cx] = SurfaceValue<kOrder>(in[cx]);
      }
    } else {
      // Only the first and the last block can be cut by the surface's edge.
      const auto cut_block = [&](int cx) {
        const std::uint32_t v = SurfaceValue<kOrder>(in[cx]);
        const int x0 = std::max(dst.left, left + cx * s);
        const int x1 = std::min(dst.right(), left + (cx + 1) * s);
        for (int x = x0; x < x1; ++x) first[x] = v;
      };
      cut_block(src.left);
      std::uint32_t* px = first + left + (src.left + 1) * s;
      for (int cx = src.left + 1; cx < src.right() - 1; ++cx) {
        const std::uint32_t v = SurfaceValue<kOrder>(in[cx]);
        for (int k = 0; k < s; ++k) *px++ = v;
      }
      if (src.width > 1) cut_block(src.right() - 1);
    }
    for (int y = y0 + 1; y < y1; ++y) std::memcpy(RowOf(out, y) + dst.left, first + dst.left, row_bytes);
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
