#include "toolkit/pause_sign.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace plat {

namespace {

constexpr std::uint32_t kDark = 0xFF202020u, kLight = 0xFFF0F0F0u;

// The letters of the signs, five dots by seven ('#' lit), the colon one dot
// wide. Each dot is a square of kDot x kDot client pixels, so that the text
// stands as tall as the game's own at scale 1.
constexpr int kDot = 2;
constexpr int kGlyphRows = 7;
struct Glyph {
  char c;
  const char* rows[kGlyphRows];
};
constexpr Glyph kGlyphs[] = {
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {':', {".", ".", "#", ".", ".", "#", "."}},
    // A speaker, and the cross over its sound.
    {'<', {"....#", "...##", "#####", "#####", "#####", "...##", "....#"}},
    {'x', {"......", ".#...#", "..#.#.", "...#..", "..#.#.", ".#...#", "......"}},
    {' ', {"..", "..", "..", "..", "..", "..", ".."}},
};

constexpr const Glyph& GlyphOf(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g;
  return kGlyphs[std::size(kGlyphs) - 1];
}

constexpr int DotsWide(const char* row) {
  int n = 0;
  while (row[n]) ++n;
  return n;
}

// In dots, one dot of space between letters.
constexpr int TextDots(const char* text) {
  int w = 0;
  for (const char* p = text; *p; ++p) w += DotsWide(GlyphOf(*p).rows[0]) + (p[1] ? 1 : 0);
  return w;
}

// One character a client pixel: 'o' dark, 'W' light.
template <int W, int H>
struct Pattern {
  static constexpr int kWidth = W, kHeight = H;
  std::array<std::array<char, W>, H> px{};

  constexpr void Fill(int x, int y, int w, int h, char c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) px[j][i] = c;
  }
  // `text` in light dots with its top-left corner at (x, y).
  constexpr void Text(int x, int y, const char* text) {
    for (const char* p = text; *p; ++p) {
      const Glyph& g = GlyphOf(*p);
      const int w = DotsWide(g.rows[0]);
      for (int r = 0; r < kGlyphRows; ++r)
        for (int d = 0; d < w; ++d)
          if (g.rows[r][d] == '#') Fill(x + d * kDot, y + r * kDot, kDot, kDot, 'W');
      x += (w + 1) * kDot;
    }
  }
  // A dark panel in a light frame one pixel wide.
  constexpr void Panel() {
    Fill(0, 0, W, H, 'W');
    Fill(1, 1, W - 2, H - 2, 'o');
  }
};

// The pause sign: the two bars of a pause, and under them the key that goes
// on. Inside its frame everything lies on the text's grid of kDot pixels.
constexpr const char* kPauseLine = "P: RESUME";
constexpr int kPadDots = 4, kBarDots = 4, kBarGapDots = 4, kBarTallDots = 12;
constexpr int kPauseWidth = 2 + (TextDots(kPauseLine) + 2 * kPadDots) * kDot;
constexpr int kPauseHeight = 2 + (3 + kBarTallDots + 4 + kGlyphRows + 3) * kDot;

constexpr Pattern<kPauseWidth, kPauseHeight> MakePauseSign() {
  Pattern<kPauseWidth, kPauseHeight> p;
  p.Panel();
  const int bars = (kPauseWidth - (2 * kBarDots + kBarGapDots) * kDot) / 2;
  const int top = 1 + 3 * kDot;
  p.Fill(bars, top, kBarDots * kDot, kBarTallDots * kDot, 'W');
  p.Fill(bars + (kBarDots + kBarGapDots) * kDot, top, kBarDots * kDot, kBarTallDots * kDot, 'W');
  p.Text(1 + kPadDots * kDot, top + (kBarTallDots + 4) * kDot, kPauseLine);
  return p;
}
constexpr auto kPauseSign = MakePauseSign();

// The sound sign: the speaker with its cross, and M, the key that turns the
// sound on again, when that is what turned it off.
constexpr const char* kNoDeviceLine = "<x";
constexpr const char* kMutedLine = "<x M";
constexpr int kSoundMargin = 8;  // client pixels from the client area's edges
constexpr int kSoundHeight = 2 + (1 + kGlyphRows + 1) * kDot;

template <int W>
constexpr Pattern<W, kSoundHeight> MakeSoundSign(const char* line) {
  Pattern<W, kSoundHeight> p;
  p.Panel();
  p.Text(1 + kDot, 1 + kDot, line);
  return p;
}
constexpr int SoundWidth(const char* line) { return 2 + (TextDots(line) + 2) * kDot; }
constexpr auto kNoDeviceSign = MakeSoundSign<SoundWidth(kNoDeviceLine)>(kNoDeviceLine);
constexpr auto kMutedSign = MakeSoundSign<SoundWidth(kMutedLine)>(kMutedLine);

// Where a pattern's top-left client pixel lies before any cut: centred in
// the client area, so that a cut sign keeps its pattern where it stands.
template <typename P>
Point CentredOrigin(Size client) {
  return Point{(client.width - P::kWidth) / 2, (client.height - P::kHeight) / 2};
}

// Where a sound sign's top-left client pixel lies before any cut.
template <typename P>
Point CornerOrigin(Size client) {
  return Point{client.width - kSoundMargin - P::kWidth, client.height - kSoundMargin - P::kHeight};
}

template <typename P>
Rect AreaOf(Point origin, Size client) {
  return Rect{origin.x, origin.y, P::kWidth, P::kHeight}.Intersect(
      Rect{0, 0, client.width, client.height});
}

// Draws `pattern` with its top-left client pixel at `origin`, over the
// blocks of its client area alone.
template <typename P>
void DrawPattern(const P& pattern, Point origin, const Layout& layout, SurfaceBuffer out) {
  if (!out.pixels || layout.scale < 1) return;
  const int s = layout.scale;
  const Rect area = AreaOf<P>(origin, layout.client);
  const Rect dst = BlocksOf(layout, area).Intersect(Rect{0, 0, out.width, out.height});
  for (int y = dst.top; y < dst.bottom(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out.pixels + static_cast<std::ptrdiff_t>(y) * out.pitch);
    const auto& line = pattern.px[(y - layout.picture.top) / s - origin.y];
    for (int x = dst.left; x < dst.right(); ++x) {
      row[x] = line[(x - layout.picture.left) / s - origin.x] == 'W' ? kLight : kDark;
    }
  }
}

// Calls `f` with the sound sign's pattern and its origin; nothing for kNone.
template <typename F>
void WithSoundSign(SoundSign sign, Size client, F&& f) {
  if (sign == SoundSign::kMuted) {
    using P = std::remove_cv_t<decltype(kMutedSign)>;
    f(kMutedSign, CornerOrigin<P>(client));
  } else if (sign == SoundSign::kNoDevice) {
    using P = std::remove_cv_t<decltype(kNoDeviceSign)>;
    f(kNoDeviceSign, CornerOrigin<P>(client));
  }
}

}  // namespace

Rect PauseSignArea(Size client) {
  using P = std::remove_cv_t<decltype(kPauseSign)>;
  return AreaOf<P>(CentredOrigin<P>(client), client);
}

void DrawPauseSign(const Layout& layout, SurfaceBuffer out) {
  using P = std::remove_cv_t<decltype(kPauseSign)>;
  DrawPattern(kPauseSign, CentredOrigin<P>(layout.client), layout, out);
}

Rect SoundSignArea(Size client, SoundSign sign) {
  Rect area;
  WithSoundSign(sign, client, [&](const auto& pattern, Point origin) {
    area = AreaOf<std::remove_cvref_t<decltype(pattern)>>(origin, client);
  });
  return area;
}

void DrawSoundSign(const Layout& layout, SurfaceBuffer out, SoundSign sign) {
  WithSoundSign(sign, layout.client, [&](const auto& pattern, Point origin) {
    DrawPattern(pattern, origin, layout, out);
  });
}

void DrawSigns(const Layout& layout, SurfaceBuffer out, Signs signs) {
  DrawSoundSign(layout, out, signs.sound);
  if (signs.pause) DrawPauseSign(layout, out);
}

}  // namespace plat
