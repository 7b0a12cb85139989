// The client framebuffer written into a window surface at a whole scale,
// compared as pictures: a..f are the client's pixels, '#' opaque black,
// '.' what the surface held before, '?' anything else.
#include "toolkit/present.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
namespace {

using Picture = std::vector<std::string>;

constexpr std::uint32_t kBefore = 0x00ABCDEFu;
const Color kColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0x808080, 0xFFFFFF};

// A 3 x 2 client area:  a b c
//                       d e f
Bitmap Client() {
  Bitmap b(3, 2);
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, kColours[i]);
  return b;
}

// A surface buffer with one spare word at the end of each row, which must
// stay as it was.
struct Surface {
  Surface(int w, int h) : width(w), height(h), words(static_cast<std::size_t>(w + 1) * h, kBefore) {}
  SurfaceBuffer buffer() {
    return {reinterpret_cast<std::uint8_t*>(words.data()), width, height,
            (width + 1) * static_cast<int>(sizeof(std::uint32_t))};
  }
  Picture Show(PixelOrder order) const {
    Picture out;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const std::uint32_t v = words[y * (width + 1) + x];
        char c = v == kBefore ? '.' : v == 0xFF000000u ? '#' : '?';
        for (int i = 0; i < 6; ++i) {
          const Color k = kColours[i];
          const std::uint32_t want =
              order == PixelOrder::kRedLow
                  ? 0xFF000000u | k
                  : 0xFF000000u | (k & 0xFF00u) | (k & 0xFFu) << 16 | k >> 16;
          if (v == want) c = static_cast<char>('a' + i);
        }
        row += c;
      }
      out.push_back(row);
    }
    return out;
  }
  bool SpareWordsKept() const {
    for (int y = 0; y < height; ++y) {
      if (words[y * (width + 1) + width] != kBefore) return false;
    }
    return true;
  }
  int width, height;
  std::vector<std::uint32_t> words;
};

TEST(PresentTest, EachClientPixelBecomesAnExactBlockOnBlack) {
  for (const PixelOrder order : {PixelOrder::kRedLow, PixelOrder::kRedHigh}) {
    Surface s(11, 9);
    const Layout l = FitLayout({3, 2}, {11, 9});  // scale 3 at (1, 1)
    PaintBars(l, s.buffer());
    PresentScaled(Client(), l, order, Rect{0, 0, 3, 2}, s.buffer());
    EXPECT_EQ(s.Show(order), (Picture{"###########",
                                      "#aaabbbccc#",
                                      "#aaabbbccc#",
                                      "#aaabbbccc#",
                                      "#dddeeefff#",
                                      "#dddeeefff#",
                                      "#dddeeefff#",
                                      "###########",
                                      "###########"}));
    EXPECT_TRUE(s.SpareWordsKept());
  }
}

TEST(PresentTest, TheChannelsLandWhereTheSurfaceWantsThem) {
  Bitmap one(1, 1, 0x123456);  // blue 0x12, green 0x34, red 0x56
  for (const auto& [order, word] : {std::pair{PixelOrder::kRedLow, 0xFF123456u},
                                    std::pair{PixelOrder::kRedHigh, 0xFF563412u}}) {
    std::uint32_t px = 0;
    PresentScaled(one, FitLayout({1, 1}, {1, 1}), order, Rect{0, 0, 1, 1},
                  {reinterpret_cast<std::uint8_t*>(&px), 1, 1, 4});
    EXPECT_EQ(px, word);
  }
}

TEST(PresentTest, OnlyTheDirtyRectangleIsWritten) {
  const Layout l = FitLayout({3, 2}, {6, 4});  // scale 2, no bars
  struct Case {
    Rect dirty;
    Picture picture;
  } cases[] = {
      {{1, 1, 1, 1}, {"......", "......", "..ee..", "..ee.."}},
      {{2, 1, 5, 5}, {"......", "......", "....ff", "....ff"}},  // cut at the client's edge
      {{0, 0, 2, 1}, {"aabb..", "aabb..", "......", "......"}},
      {{-4, -4, 3, 3}, {"......", "......", "......", "......"}},
      {{0, 0, 0, 2}, {"......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    Surface s(6, 4);
    PresentScaled(Client(), l, PixelOrder::kRedLow, c.dirty, s.buffer());
    EXPECT_EQ(s.Show(PixelOrder::kRedLow), c.picture) << c.dirty.left << "," << c.dirty.top;
  }
}

// A surface smaller than the picture (a display smaller than the client
// area) gets the blocks cut at its edges and nothing written beyond them.
TEST(PresentTest, BlocksStickingOutOfTheSurfaceAreCut) {
  struct Case {
    Rect picture;
    Picture shown;
  } cases[] = {
      {{-1, -1, 6, 4}, {"abbcc", "deeff", "deeff", "....."}},
      {{0, 0, 6, 4}, {"aabbc", "aabbc", "ddeef", "ddeef"}},
      {{-3, 1, 6, 4}, {".....", "bcc..", "bcc..", "eff.."}},  // cut on the left and the bottom
  };
  for (const Case& c : cases) {
    Layout l;
    l.client = {3, 2};
    l.surface = {5, 4};
    l.scale = 2;
    l.picture = c.picture;
    Surface s(5, 4);
    PresentScaled(Client(), l, PixelOrder::kRedHigh, Rect{0, 0, 3, 2}, s.buffer());
    EXPECT_EQ(s.Show(PixelOrder::kRedHigh), c.shown) << c.picture.left;
    EXPECT_TRUE(s.SpareWordsKept());
  }
  Layout l = FitLayout({3, 2}, {5, 4});
  l.picture = Rect{-1, -1, 6, 4};
  Surface s(5, 4);
  PaintBars(l, s.buffer());
  EXPECT_EQ(s.Show(PixelOrder::kRedHigh), (Picture{".....", ".....", ".....", "#####"}));
}

// Against the plain rule, pixel by pixel: every surface pixel inside the
// dirty rectangle's blocks (and the surface) is its client pixel in the
// surface's order, every other keeps what it held. The client is wide
// enough for the four-pixel groups and leftovers of every scale that has
// them, and the cases cut blocks at both sides of the surface.
TEST(PresentTest, EveryScaleWritesWhatEachPixelByItselfWould) {
  constexpr int kWidth = 23, kHeight = 3;
  Bitmap client(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) client.SetPixel(x, y, MakeColor(x * 11, y * 70 + 1, x ^ 0x5A));
  }
  struct Case {
    int scale;
    int left, top;  // of the picture in the surface
    int surface_width;
    Rect dirty;
  } cases[] = {
      {1, 0, 0, kWidth, {0, 0, kWidth, kHeight}},
      {1, 3, 1, kWidth + 5, {2, 1, 17, 2}},
      {2, 0, 0, kWidth * 2, {0, 0, kWidth, kHeight}},
      {2, -3, 0, 40, {0, 0, kWidth, kHeight}},  // cut at both sides
      {2, 1, 0, 49, {5, 0, 9, 3}},
      {3, -1, 2, 67, {0, 0, kWidth, kHeight}},
      {3, 0, 0, 69, {1, 1, 21, 1}},
      {4, -2, 0, 90, {0, 0, kWidth, kHeight}},
      {5, -4, 1, 111, {3, 0, 20, 3}},
      {6, 0, 0, 70, {0, 0, kWidth, kHeight}},
  };
  for (const PixelOrder order : {PixelOrder::kRedLow, PixelOrder::kRedHigh}) {
    for (const Case& c : cases) {
      Layout l;
      l.client = {kWidth, kHeight};
      l.scale = c.scale;
      l.picture = Rect{c.left, c.top, kWidth * c.scale, kHeight * c.scale};
      const int h = c.top + kHeight * c.scale + 1;
      l.surface = {c.surface_width, h};
      Surface s(c.surface_width, h);
      PresentScaled(client, l, order, c.dirty, s.buffer());
      const Rect written = BlocksOf(l, c.dirty).Intersect(Rect{0, 0, c.surface_width, h});
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < c.surface_width; ++x) {
          std::uint32_t want = kBefore;
          if (written.Contains(x, y)) {
            const Color k = client.Pixel((x - c.left) / c.scale, (y - c.top) / c.scale);
            want = order == PixelOrder::kRedLow
                       ? 0xFF000000u | k
                       : 0xFF000000u | (k & 0xFF00u) | (k & 0xFFu) << 16 | k >> 16;
          }
          if (s.words[y * (c.surface_width + 1) + x] != want) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "scale " << c.scale << " at " << c.left << ", dirty from "
                          << c.dirty.left;
      EXPECT_TRUE(s.SpareWordsKept());
    }
  }
}

}  // namespace
}  // namespace plat
