// Title pictures: any bytes in cg/h1.jpg give a picture or a PictureError.
#include "fuzz_file.h"
#include "fuzz_picture.h"
#include "toolkit/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "title.jpg";
  return fuzz::FuzzPictureLoader(path, data, size, plat::LoadJpeg);
}
