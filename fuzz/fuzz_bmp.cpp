// Sprite files: any bytes in cg/my.bmp give a picture or a PictureError.
#include <cstdlib>

#include "fuzz_file.h"
#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "sprite.bmp";
  fuzz::PutFile(path, data, size);
  try {
    const plat::Bitmap b = plat::LoadBmp(path);
    // The loader refuses anything larger than 16384 on a side; a picture
    // that got through must be as large as its pixels say.
    if (b.width() <= 0 || b.height() <= 0 || b.width() > 16384 || b.height() > 16384 ||
        b.pixels().size() != static_cast<std::size_t>(b.width()) * b.height()) {
      std::abort();
    }
    for (plat::Color c : b.pixels()) {
      if (c > 0xFFFFFFu) std::abort();
    }
  } catch (const plat::PictureError&) {
  }
  return 0;
}
