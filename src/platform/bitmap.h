// A 24-bit picture held as one 32-bit word a pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// Colours are 0x00BBGGRR: blue in the high byte, red in the low byte, as the
// game writes them. A pixel of a Bitmap holds exactly that value, so a bitwise
// OR of two pixels is the OR of their colours.
using Color = std::uint32_t;

constexpr std::uint8_t RedOf(Color c) { return c & 0xFF; }
constexpr std::uint8_t GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(Color c) { return (c >> 16) & 0xFF; }
constexpr Color MakeColor(int r, int g, int b) {
  return static_cast<Color>((b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF));
}

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }    // excluded
  int bottom() const { return top + height; }   // excluded
  bool Contains(int x, int y) const {
    return x >= left && x < right() && y >= top && y < bottom();
  }
  bool Empty() const { return width <= 0 || height <= 0; }
  Rect Intersect(const Rect& o) const;
};

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, Color fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  Color Pixel(int x, int y) const { return pixels_[y * width_ + x]; }
  void SetPixel(int x, int y, Color c) { pixels_[y * width_ + x] = c; }
  Color* Row(int y) { return pixels_.data() + y * width_; }
  const Color* Row(int y) const { return pixels_.data() + y * width_; }
  const std::vector<Color>& pixels() const { return pixels_; }
  void Fill(Color c);

  // Every drawing operation on this bitmap raises its version, so a viewer
  // can tell whether it needs to show the picture again.
  std::uint64_t version() const { return version_; }
  void Touch() { ++version_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<Color> pixels_;
  std::uint64_t version_ = 0;
};

}  // namespace plat
