/*
 * Turns a malformed picture into an abort, accepts PictureError as a proper refusal, and lets
 * other exceptions escape uncaught.
 */
#include "fuzz_picture.h"

#include <cstdlib>

#include "fuzz_file.h"
#include "toolkit/picture.h"

namespace fuzz {

int FuzzPictureLoader(const std::string& path, const std::uint8_t* data, std::size_t size,
                      plat::Bitmap (*load)(const std::string&)) {
  PutFile(path, data, size);
  try {
    const plat::Bitmap b = load(path);
    if (b.width() <= 0 || b.height() <= 0 || b.width() > 16384 || b.height() > 16384 ||
        b.pixels().size() != static_cast<std::size_t>(b.width()) * b.height()) {
      std::abort();
    }
    // Colors use the low 24 bits only, so a pixel of 0x01000000 already aborts.
    for (plat::Color c : b.pixels()) {
      if (c > 0xFFFFFFu) std::abort();
    }
  } catch (const plat::PictureError&) {
  }
  return 0;
}

}  // namespace fuzz
