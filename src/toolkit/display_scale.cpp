#include "toolkit/display_scale.h"

#include <algorithm>
#include <cstdint>

namespace plat {

namespace {

// Largest s >= 1 with client * s * num <= usable * den in both directions;
// in 64 bits, since a display size times a factor may leave the int range.
int LargestScale(Size client, Size usable, int num, int den) {
  if (client.width <= 0 || client.height <= 0) return 1;
  const std::int64_t sx = std::int64_t{usable.width} * den / (std::int64_t{client.width} * num);
  const std::int64_t sy =
      std::int64_t{usable.height} * den / (std::int64_t{client.height} * num);
  // No screen needs more; it also keeps a nonsense size from overflowing the
  // window size that the scale is multiplied into.
  constexpr std::int64_t kCeiling = 64;
  return static_cast<int>(std::clamp<std::int64_t>(std::min(sx, sy), 1, kCeiling));
}

}  // namespace

int OpeningScale(Size client, Size usable) { return LargestScale(client, usable, 3, 2); }

int LargestFittingScale(Size client, Size usable) { return LargestScale(client, usable, 1, 1); }

int SteppedScale(int current, int step, Size client, Size usable) {
  return std::clamp(current + step, 1, LargestFittingScale(client, usable));
}

Layout FitLayout(Size client, Size surface) {
  Layout l;
  l.client = client;
  l.surface = surface;
  l.scale = LargestFittingScale(client, surface);
  const int w = client.width * l.scale, h = client.height * l.scale;
  // Floor halves, so a negative leftover (a surface too small even at 1)
  // is split the same way as a positive one.
  const auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  l.picture = Rect{floor_half(surface.width - w), floor_half(surface.height - h), w, h};
  return l;
}

std::optional<Point> ToClient(const Layout& layout, int x, int y) {
  if (x < 0 || y < 0 || x >= layout.surface.width || y >= layout.surface.height) {
    return std::nullopt;
  }
  if (!layout.picture.Contains(x, y)) return std::nullopt;
  // Inside the picture both offsets are >= 0, so division rounds down.
  return Point{(x - layout.picture.left) / layout.scale, (y - layout.picture.top) / layout.scale};
}

Point KeepCentre(Rect old_window, Size new_size, Rect usable) {
  // Division truncates toward zero, so growing by d and shrinking by d move
  // the corner by exactly opposite amounts.
  Point p{old_window.left + (old_window.width - new_size.width) / 2,
          old_window.top + (old_window.height - new_size.height) / 2};
  if (new_size.width <= usable.width) {
    p.x = std::clamp(p.x, usable.left, usable.right() - new_size.width);
  }
  if (new_size.height <= usable.height) {
    p.y = std::clamp(p.y, usable.top, usable.bottom() - new_size.height);
  }
  return p;
}

}  // namespace plat
