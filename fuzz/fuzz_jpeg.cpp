// Title pictures: any bytes in cg/h1.jpg give a picture or a PictureError.
#include <cstdlib>

#include "fuzz_file.h"
#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "title.jpg";
  fuzz::PutFile(path, data, size);
  try {
    const plat::Bitmap b = plat::LoadJpeg(path);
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
