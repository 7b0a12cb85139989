// Picture files: BMP through our own decoder (SDL2's loader for the rare
// kinds it leaves), JPEG through libjpeg.
#pragma once

#include <stdexcept>
#include <string>

#include "toolkit/bitmap.h"

namespace plat {

// A picture that could not be read; the message names the file and the cause.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bitmap LoadBmp(const std::string& path);
Bitmap LoadJpeg(const std::string& path);

// Writers, for snapshots and the asset generator.
void SavePng(const std::string& path, const Bitmap& bmp);
void SaveBmp24(const std::string& path, const Bitmap& bmp);
void SaveJpeg(const std::string& path, const Bitmap& bmp, int quality);

// The PNG file's bytes, for a writer of its own; `path` only names the
// picture in an error.
std::string PngBytes(const std::string& path, const Bitmap& bmp);

}  // namespace plat
