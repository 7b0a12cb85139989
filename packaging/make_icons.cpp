// Makes the desktop icons from the heroine sprite cg/my.bmp.
//
//   driftelle-icons SPRITE.bmp OUT_DIR NAME SIZE...
//
// writes OUT_DIR/<S>x<S>/apps/NAME.png for every size S, laid out as the
// hicolor icon theme wants it. Each icon is the sprite enlarged by a whole
// factor, pixel for pixel so the pixel art stays sharp, with its black made
// transparent as the game draws it. The factor is the largest that fits; the
// enlarged sprite sits centred on a transparent canvas. A canvas smaller than
// the sprite (16 x 16 for a 20 x 20 sprite) shows the sprite at its own size,
// cut to the canvas around the middle of her visible pixels, so what is lost
// is the black margin first and then as little of her as possible at each
// side.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/picture.h"

namespace {

// The game's transparent colour for sprites.
constexpr plat::Color kTransparent = 0x000000;

struct Box {
  int left, top, width, height;
};

// The smallest box holding every pixel that is not the transparent colour;
// the whole sprite when it has none.
Box VisibleBox(const plat::Bitmap& sprite) {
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

// RGBA rows, top row first, alpha 0 where the sprite is transparent.
std::vector<unsigned char> MakeIcon(const plat::Bitmap& sprite, int size) {
  const int factor =
      std::max(1, std::min(size / sprite.width(), size / sprite.height()));
  const Box visible = VisibleBox(sprite);
  const int x0 = Origin(size, sprite.width() * factor, visible.left * factor,
                        visible.width * factor);
  const int y0 = Origin(size, sprite.height() * factor, visible.top * factor,
                        visible.height * factor);

  std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int sx = x + x0, sy = y + y0;
      if (sx < 0 || sy < 0 || sx >= sprite.width() * factor ||
          sy >= sprite.height() * factor) {
        continue;
      }
      const plat::Color c = sprite.Pixel(sx / factor, sy / factor);
      if (c == kTransparent) continue;
      unsigned char* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      px[0] = plat::RedOf(c);
      px[1] = plat::GreenOf(c);
      px[2] = plat::BlueOf(c);
      px[3] = 0xFF;
    }
  }
  return rgba;
}

void WritePng(const std::filesystem::path& path,
              const std::vector<unsigned char>& rgba, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  const std::filesystem::path temp = path.string() + ".tmp";
  if (!png_image_write_to_file(&image, temp.c_str(), 0, rgba.data(), 0,
                               nullptr)) {
    const std::string cause = image.message;
    png_image_free(&image);
    std::filesystem::remove(temp);
    throw std::runtime_error(path.string() + ": cannot write PNG: " + cause);
  }
  std::filesystem::rename(temp, path);
}

int ParseSize(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1024) {
    throw std::runtime_error(std::string("not an icon size: ") + text);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SPRITE.bmp OUT_DIR NAME SIZE...\n", argv[0]);
    return 2;
  }
  try {
    const plat::Bitmap sprite = plat::LoadBmp(argv[1]);
    if (sprite.empty()) throw std::runtime_error(std::string(argv[1]) + ": empty picture");
    const std::filesystem::path out_dir = argv[2];
    const std::string name = argv[3];
    for (int i = 4; i < argc; ++i) {
      const int size = ParseSize(argv[i]);
      const std::string side = std::to_string(size);
      const std::filesystem::path dir = out_dir / (side + "x" + side) / "apps";
      std::filesystem::create_directories(dir);
      WritePng(dir / (name + ".png"), MakeIcon(sprite, size), size);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driftelle-icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
