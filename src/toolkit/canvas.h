// A drawing surface with a pen, a brush and a font that persist between
// calls, after the classic GDI device context.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/bitmap.h"

namespace plat {

enum class BrushStyle { Solid, Clear };

struct Pen {
  Color color = 0x000000;
  int width = 1;
};

struct Brush {
  Color color = 0xFFFFFF;
  BrushStyle style = BrushStyle::Solid;
};

// Screen resolution the layout assumes: a size of s points is s * 96 / 72
// pixels of character height, rounded to the nearest pixel.
inline constexpr int kPixelsPerInch = 96;

// Character height a font of `size` points gets; size 0 selects the default
// height of the face, kDefaultFontHeight.
inline constexpr int kDefaultFontHeight = 12;
int PointsToPixels(int size);

struct Font {
  int size = 9;  // points
  bool bold = false;
  bool italic = false;
  Color color = 0x000000;
  int PixelHeight() const { return PointsToPixels(size); }
};

// Drawing on a bitmap that holds its pixels alone may be put off until they
// are reached (see Bitmap), and is dropped unseen when a drawing that sets
// every pixel comes first; the damage is reported at once either way.
// Adaptive puts it off while the bitmap's drawing goes unseen; Off and
// Always are for tests that compare the two ways of drawing.
enum class DeferMode { Off, Adaptive, Always };
void SetDeferMode(DeferMode mode);

class Canvas {
 public:
  Canvas() = default;
  explicit Canvas(Bitmap* target) : target_(target) {}

  // The canvas keeps its pen, brush and font when it is pointed at another
  // bitmap.
  void SetTarget(Bitmap* target) { target_ = target; }
  Bitmap* target() const { return target_; }

  Pen pen;
  Brush brush;
  Font font;

  // Bounding box (x1, y1) - (x2, y2), right and bottom edges excluded;
  // outlined with the pen, filled with the brush unless it is clear.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);

  // Text with its top-left corner at (x, y). A solid brush fills the text's
  // cell first; a clear brush leaves the background between the letters.
  void TextOut(int x, int y, std::string_view utf8);

  // Copies `src` with its top-left corner at (x, y): plainly, or combined
  // with what lies below by bitwise OR.
  void Draw(int x, int y, const Bitmap& src);
  void CopyOr(int x, int y, const Bitmap& src);

 private:
  void Copy(int x, int y, const Bitmap& src, bool with_or);
  Bitmap* target_ = nullptr;
};

}  // namespace plat
