// The game's icon, drawn from the heroine sprite: the same pixels for the
// desktop's icon files and for the window's own icon.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/bitmap.h"

namespace plat {

// A square picture, RGBA bytes row by row from the top.
struct Icon {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

// The sprite enlarged by the largest whole factor that fits `size`, pixel
// for pixel so the pixel art stays sharp, centred on a transparent canvas,
// with its black made transparent as the game draws it. A canvas smaller
// than the sprite (16 x 16 for a 20 x 20 sprite) shows the sprite at its own
// size, cut around the middle of her visible pixels, so what is lost is the
// black margin first and then as little of her as possible at each side.
Icon MakeIcon(const Bitmap& sprite, int size);

}  // namespace plat
