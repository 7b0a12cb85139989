#include "platform/bitmap.h"

#include <algorithm>
#include <cstdint>

namespace plat {

Rect Rect::Intersect(const Rect& o) const {
  // Edges in 64 bits: a rectangle near the ends of the int range must not
  // wrap its right or bottom edge around.
  const std::int64_t l = std::max<std::int64_t>(left, o.left);
  const std::int64_t t = std::max<std::int64_t>(top, o.top);
  const std::int64_t r = std::min<std::int64_t>(std::int64_t{left} + width,
                                                std::int64_t{o.left} + o.width);
  const std::int64_t b = std::min<std::int64_t>(std::int64_t{top} + height,
                                                std::int64_t{o.top} + o.height);
  if (r <= l || b <= t) return Rect{static_cast<int>(l), static_cast<int>(t), 0, 0};
  return Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
              static_cast<int>(b - t)};
}

Bitmap::Bitmap(int width, int height, Color fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  pixels_.assign(static_cast<std::size_t>(width_) * height_, fill);
}

void Bitmap::Fill(Color c) {
  std::fill(pixels_.begin(), pixels_.end(), c);
  Touch();
}

}  // namespace plat
