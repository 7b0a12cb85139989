// Where the window paints a rectangle of its client area: rows of 32-bit
// pixels that are either a bitmap's own (colours as they are) or a
// display's, holding each colour in the display's byte order with the top
// byte set, so that the window can paint straight into what is sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/bitmap.h"
#include "toolkit/present.h"

namespace plat {

class PixelTarget {
 public:
  // All of `b`, in its own colours.
  static PixelTarget Of(Bitmap& b) {
    return PixelTarget(b.empty() ? nullptr : b.Row(0), b.width(),
                       Rect{0, 0, b.width(), b.height()}, Kind::kColors);
  }
  // The client pixels `area` in a display's `order`: client pixel
  // (area.left, area.top) at `pixels`, rows `pitch_bytes` apart.
  static PixelTarget Display(std::uint8_t* pixels, int pitch_bytes, Rect area, PixelOrder order) {
    return PixelTarget(reinterpret_cast<std::uint32_t*>(pixels), pitch_bytes / 4, area,
                       order == PixelOrder::kRedLow ? Kind::kRedLow : Kind::kRedHigh);
  }

  // The client pixels it holds.
  const Rect& area() const { return area_; }
  // Client pixel (x, y), which must lie in area().
  std::uint32_t* At(int x, int y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(y - area_.top) * stride_ + (x - area_.left);
  }
  // Pixels from one row to the next.
  std::ptrdiff_t stride() const { return stride_; }
  // A colour as this target holds it.
  std::uint32_t Value(Color c) const;
  // Writes `count` colours from `from` at `to`, a place in this target.
  void Write(std::uint32_t* to, const Color* from, int count) const;

 private:
  enum class Kind : std::uint8_t { kColors, kRedLow, kRedHigh };
  PixelTarget(std::uint32_t* pixels, std::ptrdiff_t stride, Rect area, Kind kind)
      : pixels_(pixels), stride_(stride), area_(area), kind_(kind) {}

  std::uint32_t* pixels_;
  std::ptrdiff_t stride_;
  Rect area_;
  Kind kind_;
};

}  // namespace plat
