// Text rendering with FreeType over a face that fontconfig finds, and the
// layout of label text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/pixel_target.h"

namespace plat {

struct TextStyle {
  int pixel_height = 12;  // character height (the em), in pixels
  bool bold = false;      // synthetic when the face has no bold
  bool italic = false;    // synthetic slant when the face has no italic
  bool operator==(const TextStyle&) const = default;
};

enum class HAlign { Left, Center };
enum class VAlign { Top, Center };

struct TextLine {
  std::string text;  // UTF-8, without the line break
  int x = 0;         // offset of the line's left edge in the box
  int y = 0;         // offset in the box of the y to draw the line at
                     // (lines are one character height apart)
  int width = 0;
};

// One process-wide renderer. The face is looked up once (IPAPGothic first,
// then Noto Sans CJK JP, then any face fontconfig offers for Japanese); glyphs
// are rasterised once per style and cached.
class TextRenderer {
 public:
  static TextRenderer& Get();

  // Makes the renderer use the named fontconfig family instead of the
  // game's own choice, failing if fontconfig has no such face. Only for
  // tests that check the layout with another Japanese font; must come
  // before the first Get().
  static void PinFamily(std::string family);

  // Path of the face in use, for messages and tests.
  const std::string& face_path() const;

  // The face's full line height, ascender plus descender: the cell that a
  // canvas text with an opaque brush fills.
  int LineHeight(const TextStyle& style);
  int Measure(std::string_view utf8, const TextStyle& style);

  // Draws one line with its top-left corner at (x, y), blending the glyph
  // coverage with `color` over what lies below, clipped to `clip`.
  void Draw(Bitmap& dst, int x, int y, std::string_view utf8,
            const TextStyle& style, Color color, const Rect& clip);
  // The same into a target's pixels, as it holds colours.
  void Draw(const PixelTarget& dst, int x, int y, std::string_view utf8,
            const TextStyle& style, Color color, const Rect& clip);

  // Lays out `utf8` inside a box of width x height: a CR (0x0D) starts a new
  // line; with `wrap`, a line longer than the width breaks at the last space
  // for Latin text or between any two characters otherwise.
  std::vector<TextLine> Layout(std::string_view utf8, const TextStyle& style,
                               int width, int height, HAlign halign,
                               VAlign valign, bool wrap);

  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

 private:
  TextRenderer();
  struct Impl;
  Impl* impl_;
};

}  // namespace plat
