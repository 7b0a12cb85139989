#include "toolkit/icon.h"

#include <algorithm>

namespace plat {

namespace {

// The game's transparent colour for sprites.
constexpr Color kTransparent = 0x000000;

struct Box {
  int left, top, width, height;
};

// The smallest box holding every pixel that is not the transparent colour;
// the whole sprite when it has none.
Box VisibleBox(const Bitmap& sprite) {
  int left = sprite.width(), top = sprite.height(), right = -1, bottom = -1;
  for (int y = 0; y < sprite.height(); ++y) {
    for (int x = 0; x < sprite.width(); ++x) {
      if (sprite.Pixel(x, y) == kTransparent) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, sprite.width(), sprite.height()};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Where the canvas's first column (or row) falls in the enlarged sprite:
// negative when the sprite fits and is centred, otherwise a window of the
// canvas's length centred on the visible pixels and kept inside the sprite.
int Origin(int canvas, int scaled, int visible_start, int visible_length) {
  if (scaled <= canvas) return -((canvas - scaled) / 2);
  const int start = visible_start + (visible_length - canvas) / 2;
  return std::clamp(start, 0, scaled - canvas);
}

}  // namespace

Icon MakeIcon(const Bitmap& sprite, int size) {
  const int factor =
      std::max(1, std::min(size / sprite.width(), size / sprite.height()));
  const Box visible = VisibleBox(sprite);
  const int x0 = Origin(size, sprite.width() * factor, visible.left * factor,
                        visible.width * factor);
  const int y0 = Origin(size, sprite.height() * factor, visible.top * factor,
                        visible.height * factor);

  Icon icon;
  icon.size = size;
  std::vector<std::uint8_t>& rgba = icon.rgba;
  rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int sx = x + x0, sy = y + y0;
      if (sx < 0 || sy < 0 || sx >= sprite.width() * factor ||
          sy >= sprite.height() * factor) {
        continue;
      }
      const Color c = sprite.Pixel(sx / factor, sy / factor);
      if (c == kTransparent) continue;
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      px[0] = RedOf(c);
      px[1] = GreenOf(c);
      px[2] = BlueOf(c);
      px[3] = 0xFF;
    }
  }
  return icon;
}

}  // namespace plat
