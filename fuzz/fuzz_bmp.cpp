// Sprite files: any bytes in cg/my.bmp give a picture or a PictureError.
#include "fuzz_file.h"
#include "fuzz_picture.h"
#include "toolkit/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "sprite.bmp";
  return fuzz::FuzzPictureLoader(path, data, size, plat::LoadBmp);
}
