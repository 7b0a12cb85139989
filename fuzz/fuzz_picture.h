// The harness shared by the picture loaders' fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/bitmap.h"

namespace fuzz {

// Writes the input to `path` and loads it with `load`: a picture must come
// back whole, as large as its pixels say and within the loaders' limits, or
// the load must fail with a PictureError.
int FuzzPictureLoader(const std::string& path, const std::uint8_t* data, std::size_t size,
                      plat::Bitmap (*load)(const std::string&));

}  // namespace fuzz
