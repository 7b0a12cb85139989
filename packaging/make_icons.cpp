// Makes the desktop icons from the heroine sprite cg/my.bmp.
//
//   driftelle-icons SPRITE.bmp OUT_DIR NAME SIZE...
//
// writes OUT_DIR/<S>x<S>/apps/NAME.png for every size S, laid out as the
// hicolor icon theme wants it, drawn as plat::MakeIcon draws the window's
// own icon.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/icon.h"
#include "toolkit/picture.h"

namespace {

void WritePng(const std::filesystem::path& path, const plat::Icon& icon) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.size);
  image.height = static_cast<png_uint_32>(icon.size);
  image.format = PNG_FORMAT_RGBA;
  const std::filesystem::path temp = path.string() + ".tmp";
  if (!png_image_write_to_file(&image, temp.c_str(), 0, icon.rgba.data(), 0,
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
      WritePng(dir / (name + ".png"), plat::MakeIcon(sprite, size));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driftelle-icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
