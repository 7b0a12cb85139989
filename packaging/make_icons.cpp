// Makes the desktop icons from the heroine sprite cg/my.bmp.
//
//   driftelle-icons SPRITE.bmp OUT_DIR NAME SIZE...
//
// writes OUT_DIR/<S>x<S>/apps/NAME.png for every size S, laid out as the
// hicolor icon theme wants it, drawn as plat::MakeIcon draws the window's
// own icon.
//
//   driftelle-icons --ico SPRITE.bmp OUT.ico SIZE...
//
// writes one Windows icon file holding every size S (1 to 256), the same
// pictures, for the resources of driftelle.exe. The sizes below 256 are
// 32-bit bitmaps with their transparency mask, which every Windows and
// every resource compiler reads; 256 is a PNG, as Windows keeps its large
// icons. The bytes depend on the pictures alone, so the file is the same at
// every build.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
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

// The icon as a PNG file's bytes.
std::vector<std::uint8_t> PngBytes(const plat::Icon& icon) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.size);
  image.height = static_cast<png_uint_32>(icon.size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, icon.rgba.data(), 0, nullptr)) {
    const std::string cause = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot make a PNG: " + cause);
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, icon.rgba.data(), 0,
                                 nullptr)) {
    const std::string cause = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot make a PNG: " + cause);
  }
  bytes.resize(size);
  return bytes;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// An icon's picture as an icon file holds a bitmap: a BITMAPINFOHEADER of
// twice the height (the colours, then the mask), the colours as BGRA rows
// from the bottom, then the AND mask, one bit a pixel, set where the picture
// is transparent, each row padded to 32 bits.
std::vector<std::uint8_t> DibBytes(const plat::Icon& icon) {
  const int size = icon.size;
  const std::uint32_t mask_row = static_cast<std::uint32_t>((size + 31) / 32 * 4);
  const std::uint32_t colours = static_cast<std::uint32_t>(size) * size * 4;
  std::vector<std::uint8_t> out;
  Put32(out, 40);                                   // biSize
  Put32(out, static_cast<std::uint32_t>(size));      // biWidth
  Put32(out, static_cast<std::uint32_t>(size) * 2);  // biHeight: colours and mask
  Put16(out, 1);                                    // biPlanes
  Put16(out, 32);                                   // biBitCount
  Put32(out, 0);                                    // biCompression: BI_RGB
  Put32(out, colours + mask_row * static_cast<std::uint32_t>(size));  // biSizeImage
  Put32(out, 0);                                    // biXPelsPerMeter
  Put32(out, 0);                                    // biYPelsPerMeter
  Put32(out, 0);                                    // biClrUsed
  Put32(out, 0);                                    // biClrImportant
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* px = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.push_back(px[2]);
      out.push_back(px[1]);
      out.push_back(px[0]);
      out.push_back(px[3]);
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_row, 0);
    for (int x = 0; x < size; ++x) {
      if (icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// An icon file: the ICONDIR header, one ICONDIRENTRY a picture, then the
// pictures, smallest first.
void WriteIco(const std::filesystem::path& path, std::vector<plat::Icon> icons) {
  std::sort(icons.begin(), icons.end(),
            [](const plat::Icon& a, const plat::Icon& b) { return a.size < b.size; });
  std::vector<std::vector<std::uint8_t>> images;
  for (const plat::Icon& icon : icons) {
    images.push_back(icon.size >= 256 ? PngBytes(icon) : DibBytes(icon));
  }
  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<std::uint32_t>(icons.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const std::uint8_t side = static_cast<std::uint8_t>(icons[i].size >= 256 ? 0 : icons[i].size);
    out.push_back(side);  // width, 0 for 256
    out.push_back(side);  // height
    out.push_back(0);     // no palette
    out.push_back(0);     // reserved
    Put16(out, 1);        // planes
    Put16(out, 32);       // bits a pixel
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::vector<std::uint8_t>& image : images) {
    out.insert(out.end(), image.begin(), image.end());
  }

  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
      std::filesystem::remove(temp);
      throw std::runtime_error(path.string() + ": cannot write the icon file");
    }
  }
  std::filesystem::rename(temp, path);
}

int ParseSize(const char* text, long largest) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > largest) {
    throw std::runtime_error(std::string("not an icon size: ") + text);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--ico") {
    if (argc < 5) {
      std::fprintf(stderr, "usage: %s --ico SPRITE.bmp OUT.ico SIZE...\n", argv[0]);
      return 2;
    }
    try {
      const plat::Bitmap sprite = plat::LoadBmp(argv[2]);
      if (sprite.empty()) throw std::runtime_error(std::string(argv[2]) + ": empty picture");
      std::vector<plat::Icon> icons;
      for (int i = 4; i < argc; ++i) {
        const int size = ParseSize(argv[i], 256);
        for (const plat::Icon& icon : icons) {
          if (icon.size == size) throw std::runtime_error("the size " + std::to_string(size) + " twice");
        }
        icons.push_back(plat::MakeIcon(sprite, size));
      }
      WriteIco(argv[3], std::move(icons));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "driftelle-icons: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SPRITE.bmp OUT_DIR NAME SIZE...\n", argv[0]);
    std::fprintf(stderr, "       %s --ico SPRITE.bmp OUT.ico SIZE...\n", argv[0]);
    return 2;
  }
  try {
    const plat::Bitmap sprite = plat::LoadBmp(argv[1]);
    if (sprite.empty()) throw std::runtime_error(std::string(argv[1]) + ": empty picture");
    const std::filesystem::path out_dir = argv[2];
    const std::string name = argv[3];
    for (int i = 4; i < argc; ++i) {
      const int size = ParseSize(argv[i], 1024);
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
