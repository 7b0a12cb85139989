// BMP files without SDL: the kinds the game's pictures come in and their
// near relatives, read to the pixel as SDL 2.26's SDL_LoadBMP_RW and
// SDL_ConvertSurfaceFormat read them, taken or refused as it does. Other
// kinds (bit fields, 16-bit, run-length) are left to SDL's loader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "toolkit/bitmap.h"

namespace plat {

// Uncompressed rows of 1, 2, 4, 8, 24 or 32 bits under a 12-byte or a
// 40-byte-or-longer info header, as 0x00BBGGRR; nullopt for the kinds left
// to SDL. Throws PictureError "PATH: cause" with SDL's cause for a file SDL
// refuses. Expects a file that picture.cpp's header checks have passed:
// the "BM", a known header size, a size within bounds, every row present.
std::optional<Bitmap> DecodeBmp(const std::string& path, const unsigned char* bytes,
                                std::size_t size);

}  // namespace plat
