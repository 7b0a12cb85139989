// Canvas drawing on tiny bitmaps, compared as pictures: '.' is the
// background, 'P' the pen, 'B' the brush, '?' any other colour.
#include "toolkit/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "toolkit/text.h"

namespace plat {
namespace {

// Show tells these three apart by value alone, so they must stay different from one another; if
// two were equal, a wrong pixel could read as the right letter.
constexpr Color kBack = 0x202020;
constexpr Color kPen = 0x00FF00;
constexpr Color kBrush = 0xFFFFFF;

using Picture = std::vector<std::string>;

// One string per bitmap row, top row first, so a failed comparison prints both pictures as text.
// The '?' makes a stray or blended colour fail instead of passing for one of the known three.
Picture Show(const Bitmap& b) {
  Picture out;
  for (int y = 0; y < b.height(); ++y) {
    std::string row;
    for (int x = 0; x < b.width(); ++x) {
      const Color c = b.Pixel(x, y);
      row += c == kBack ? '.' : c == kPen ? 'P' : c == kBrush ? 'B' : '?';
    }
    out.push_back(row);
  }
  return out;
}

// The canvas keeps drawing into the bitmap it was given by pointer, so that bitmap must outlive
// the returned canvas; the tests then read the result from the bitmap itself.
Canvas Painter(Bitmap& b, int pen_width, BrushStyle style = BrushStyle::Solid) {
  Canvas c(&b);
  c.pen = {kPen, pen_width};
  c.brush = {kBrush, style};
  return c;
}

// A point is 1/72 inch, so pixels are points * 96 / 72, to the nearest whole: 2 pt is 2.67 and
// gives 3, 10 pt is 13.33 and gives 13. Size 0 stands apart and gives the default height.
TEST(PointsToPixelsTest, RoundsAtNinetySixDotsPerInch) {
  struct Case { int points, pixels; };
  for (const Case& c : {Case{0, kDefaultFontHeight}, Case{1, 1}, Case{2, 3}, Case{9, 12},
                        Case{10, 13}, Case{12, 16}, Case{15, 20}, Case{21, 28},
                        Case{26, 35}}) {
    EXPECT_EQ(PointsToPixels(c.points), c.pixels) << c.points << " pt";
  }
}

// The right and bottom coordinates are exclusive: 1,1 to 5,4 covers columns 1 to 4 and rows 1 to
// 3. A wide pen is laid around the edge pixels, so it also paints outside the box: with pen 2, the
// box 2,2 to 7,6 covers columns 1 to 6 and rows 1 to 5. A box of zero width draws nothing, not
// even its outline.
TEST(CanvasRectangleTest, PenWidthsAndBrush) {
  struct Case {
    const char* what;
    int pen_width;
    BrushStyle style;
    int x1, y1, x2, y2;
    Picture expected;
  };
  const Case cases[] = {
      {"pen 1", 1, BrushStyle::Solid, 1, 1, 5, 4,
       {"......",
        ".PPPP.",
        ".PBBP.",
        ".PPPP.",
        "......"}},
      {"clear brush", 1, BrushStyle::Clear, 1, 1, 5, 4,
       {"......",
        ".PPPP.",
        ".P..P.",
        ".PPPP.",
        "......"}},
      {"corners given the other way round", 1, BrushStyle::Solid, 5, 4, 1, 1,
       {"......",
        ".PPPP.",
        ".PBBP.",
        ".PPPP.",
        "......"}},
      {"pen 2 grows left and up", 2, BrushStyle::Solid, 2, 2, 7, 6,
       {"........",
        ".PPPPPP.",
        ".PPPPPP.",
        ".PPBBPP.",
        ".PPPPPP.",
        ".PPPPPP.",
        "........"}},
      {"pen 3 grows both ways", 3, BrushStyle::Solid, 2, 2, 7, 7,
       {"........",
        ".PPPPPPP",
        ".PPPPPPP",
        ".PPPPPPP",
        ".PPPBPPP",
        ".PPPPPPP",
        ".PPPPPPP",
        ".PPPPPPP"}},
      {"bar one pixel wide", 1, BrushStyle::Solid, 3, 1, 4, 5,
       {"......",
        "...P..",
        "...P..",
        "...P..",
        "...P..",
        "......"}},
      {"bar two pixels wide with pen 2", 2, BrushStyle::Solid, 3, 1, 4, 5,
       {"..PP..",
        "..PP..",
        "..PP..",
        "..PP..",
        "..PP..",
        "......"}},
      {"empty box", 1, BrushStyle::Solid, 2, 1, 2, 4,
       {"......",
        "......",
        "......"}},
      {"clipped at the top left", 1, BrushStyle::Solid, -2, -2, 3, 3,
       {"BBP..",
        "BBP..",
        "PPP..",
        "....."}},
      {"clipped at the bottom right", 1, BrushStyle::Solid, 2, 1, 9, 9,
       {".....",
        "..PPP",
        "..PBB",
        "..PBB"}},
  };
  for (const Case& c : cases) {
    // The expected picture also sets the bitmap's size, and so where clipping happens. Its rows
    // must be of equal length, and there must be at least one.
    Bitmap b(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()), kBack);
    Canvas canvas = Painter(b, c.pen_width, c.style);
    canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Show(b), c.expected) << c.what;
  }
}

TEST(CanvasRectangleTest, PenAndBrushOfOneColourCoverTheWidenedBox) {
  // The walls and the background are drawn this way; the pixels must be
  // those of the fill and the widened outline together.
  for (int width : {1, 2, 3}) {
    Bitmap one(9, 9, kBack), two(9, 9, kBack);
    Canvas same(&one);
    same.pen = {kPen, width};
    same.brush = {kPen, BrushStyle::Solid};
    same.Rectangle(2, 2, 7, 6);
    Canvas apart = Painter(two, width);
    apart.Rectangle(2, 2, 7, 6);
    // Only touched or untouched is compared, because the second canvas has a white brush and its
    // inner pixels differ in colour by design. With pen 2 both must touch columns 1 to 6 and rows
    // 1 to 5.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(one.Pixel(x, y) != kBack, two.Pixel(x, y) != kBack)
            << "pen " << width << " at " << x << "," << y;
  }
}

// Solid boxes of every width the fills treat apart (under four pixels,
// rows of one to four stores, long rows, whole rows of the bitmap) and of
// odd heights, flush with either edge or hanging over it: exactly the box's
// pixels change.
TEST(CanvasRectangleTest, SolidBoxesOfEveryWidthFillExactlyTheirPixels) {
  // The tallest box covers rows 1 to 5 of 7, so rows 0 and 6 must always stay background and show
  // a fill that runs a row too far. Widths go two past the bitmap: 47 wide from -1 hangs over both
  // sides at once.
  constexpr int kW = 45, kH = 7;
  for (int w = 1; w <= kW + 2; ++w) {
    for (int left : {-1, 0, 3, kW - w}) {
      for (int height : {1, 2, 5}) {
        Bitmap b(kW, kH, kBack);
        Canvas canvas(&b);
        canvas.pen = {kPen, 1};
        canvas.brush = {kPen, BrushStyle::Solid};
        canvas.Rectangle(left, 1, left + w, 1 + height);
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            const bool inside = x >= left && x < left + w && y >= 1 && y < 1 + height;
            ASSERT_EQ(b.Pixel(x, y), inside ? kPen : kBack)
                << "box " << left << "+" << w << " x " << height << " at " << x << "," << y;
          }
        }
      }
    }
  }
  // The whole bitmap, as the background is drawn.
  Bitmap b(kW, kH, kBack);
  Canvas canvas(&b);
  canvas.pen = {kPen, 1};
  canvas.brush = {kPen, BrushStyle::Solid};
  canvas.Rectangle(0, 0, kW, kH);
  for (Color c : b.pixels()) ASSERT_EQ(c, kPen);
}

// These boxes have sizes or edges that do not fit in an int, so plain int arithmetic on them would
// overflow. In the first, the outline lies far outside the bitmap and only the brush is seen.
TEST(CanvasRectangleTest, FarOffAndHugeBoxesAreSafe) {
  Bitmap b(4, 3, kBack);
  Canvas canvas = Painter(b, 3);
  canvas.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(Show(b), (Picture{"BBBB", "BBBB", "BBBB"}));

  Bitmap c(4, 3, kBack);
  Canvas wide = Painter(c, INT_MAX);
  // Half of this pen reaches about 1,073,741,823 pixels to each side, still too little to bring
  // this box's outline to the bitmap. The next box, at x = -100000, is near enough for its outline
  // to cover every pixel.
  wide.Rectangle(INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN + 1);
  wide.Rectangle(-100000, -5, -99999, 1000000);
  EXPECT_EQ(Show(c), (Picture{"PPPP", "PPPP", "PPPP"}));

  Bitmap d(4, 3, kBack);
  Canvas far = Painter(d, 1);
  far.Rectangle(1000, 1000, 2000, 2000);
  far.Rectangle(-2000, -2000, -1000, -1000);
  EXPECT_EQ(Show(d), (Picture{"....", "....", "...."}));
}

// Unlike Rectangle, a wide pen grows inwards here: the 5x5 ellipse with pen 2 stays within its
// five columns. The 3x3 case fills its corners because their centres still lie inside the ellipse.
TEST(CanvasEllipseTest, SmallBoxes) {
  struct Case {
    const char* what;
    int pen_width;
    BrushStyle style;
    int x1, y1, x2, y2;
    Picture expected;
  };
  const Case cases[] = {
      {"1x1", 1, BrushStyle::Solid, 1, 1, 2, 2,
       {"...",
        ".P.",
        "..."}},
      {"3x3", 1, BrushStyle::Solid, 0, 0, 3, 3,
       {"PPP",
        "PBP",
        "PPP"}},
      {"3x3 clear brush", 1, BrushStyle::Clear, 0, 0, 3, 3,
       {"PPP",
        "P.P",
        "PPP"}},
      {"5x5", 1, BrushStyle::Solid, 0, 0, 5, 5,
       {".PPP.",
        "PBBBP",
        "PBBBP",
        "PBBBP",
        ".PPP."}},
      {"5x5 pen 2", 2, BrushStyle::Solid, 0, 0, 5, 5,
       {".PPP.",
        "PPPPP",
        "PPBPP",
        "PPPPP",
        ".PPP."}},
      {"3x3 pen 2 is all rim", 2, BrushStyle::Solid, 0, 0, 3, 3,
       {"PPP",
        "PPP",
        "PPP"}},
      {"7x3", 1, BrushStyle::Solid, 0, 0, 7, 3,
       {".PPPPP.",
        "PBBBBBP",
        ".PPPPP."}},
      {"5x5 clipped at the top left", 1, BrushStyle::Solid, -2, -2, 3, 3,
       {"BBP.",
        "BBP.",
        "PP..",
        "...."}},
      {"zero width", 1, BrushStyle::Solid, 2, 0, 2, 3,
       {"....",
        "....",
        "...."}},
  };
  for (const Case& c : cases) {
    Bitmap b(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()), kBack);
    Canvas canvas = Painter(b, c.pen_width, c.style);
    canvas.Ellipse(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Show(b), c.expected) << c.what;
  }
}

// The ellipse drawn a row span at a time must match the definition pixel by
// pixel: a centre inside the box's ellipse is drawn, pen unless it is also
// inside the ellipse narrower by the pen width on each side. Odd and even
// sizes, flipped corners, wide pens and boxes hanging over every edge.
TEST(CanvasEllipseTest, SpansMatchThePixelDefinition) {
  // Tests (dx/w)^2 + (dy/h)^2 <= 1 with the divisions multiplied out, so whole numbers decide it
  // exactly. Sizes of zero or less must be refused first: squaring would turn a width of -1 into a
  // valid 1.
  auto inside = [](long long dx, long long dy, long long w, long long h) {
    return w > 0 && h > 0 && dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
  };
  unsigned seed = 7;
  // A generator with a fixed seed, so each run draws the same 400 boxes and a failure can be
  // repeated. It returns 0 to n - 1 from the upper bits, as the low bits of such a generator
  // repeat quickly.
  auto pick = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (int k = 0; k < 400; ++k) {
    // Corners fall between -8 and 21 on a 16 x 14 bitmap, so boxes may hang over any side, come
    // flipped, or be empty when two coordinates are equal.
    const int x1 = pick(30) - 8, y1 = pick(30) - 8, x2 = pick(30) - 8, y2 = pick(30) - 8;
    const int pen_width = 1 + pick(5);
    const BrushStyle style = pick(4) == 0 ? BrushStyle::Clear : BrushStyle::Solid;
    Bitmap got(16, 14, kBack);
    Canvas canvas = Painter(got, pen_width, style);
    canvas.Ellipse(x1, y1, x2, y2);

    Bitmap want(16, 14, kBack);
    const long long l = std::min(x1, x2), r = std::max(x1, x2);
    const long long t = std::min(y1, y2), b = std::max(y1, y2);
    for (int y = 0; y < want.height(); ++y) {
      for (int x = 0; x < want.width(); ++x) {
        if (x < l || x >= r || y < t || y >= b) continue;
        // Offsets from the box's centre are doubled to keep the half pixels whole. For a box from
        // 0 to 5, x = 0 gives -4 and x = 2, the middle, gives 0.
        const long long dx = 2 * x + 1 - (l + r), dy = 2 * y + 1 - (t + b);
        if (!inside(dx, dy, r - l, b - t)) continue;
        // The inner ellipse loses the pen width on both sides, hence twice. When nothing is left
        // of it, inside returns false and the whole ellipse is pen: size 3 with pen 2 leaves -1.
        if (!inside(dx, dy, r - l - 2 * pen_width, b - t - 2 * pen_width)) {
          want.SetPixel(x, y, kPen);
        } else if (style == BrushStyle::Solid) {
          want.SetPixel(x, y, kBrush);
        }
      }
    }
    ASSERT_EQ(Show(got), Show(want)) << "box " << x1 << "," << y1 << " - " << x2 << "," << y2
                                     << ", pen " << pen_width;
  }
}

// With sides near 2^32, the products in the pixel definition would reach about 2^128, far beyond
// 64 bits. The bitmap lies near the ellipse's centre, so it shows only brush.
TEST(CanvasEllipseTest, HugeBoxesAreSafe) {
  Bitmap b(3, 3, kBack);
  Canvas canvas = Painter(b, 1);
  canvas.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(Show(b), (Picture{"BBB", "BBB", "BBB"}));
  // This pen is wider than half of the next box, so no inner ellipse remains and the rim must
  // replace all the brush pixels left by the first call.
  canvas.pen.width = INT_MAX;
  canvas.Ellipse(-1000000000, -1000000000, 1000000000, 1000000000);
  EXPECT_EQ(Show(b), (Picture{"PPP", "PPP", "PPP"}));
}

// Rows are indexed as rows[y][x], and the first one sets the width, so there must be at least one
// row and none may be shorter than it.
Bitmap FromRows(const std::vector<std::vector<Color>>& rows) {
  Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) b.SetPixel(x, y, rows[y][x]);
  }
  return b;
}

// The inverse of FromRows. It keeps the exact colours, which the copy tests need because Show
// would turn any mixed colour into '?'.
std::vector<std::vector<Color>> Rows(const Bitmap& b) {
  std::vector<std::vector<Color>> rows(b.height());
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) rows[y].push_back(b.Pixel(x, y));
  }
  return rows;
}

// Each pixel is OR-ed bit by bit with the one below: 0x00FF00 on 0x000010 gives 0x00FF10, and
// black leaves the background unchanged.
TEST(CanvasCopyTest, CopyOrMixesWithWhatLiesBelow) {
  const Bitmap sprite = FromRows({{0x000000, 0x0000FF}, {0x00FF00, 0x100000}});
  Bitmap b(4, 3, 0x000010);
  Canvas canvas(&b);
  canvas.CopyOr(1, 1, sprite);
  EXPECT_EQ(Rows(b), (std::vector<std::vector<Color>>{
                         {0x000010, 0x000010, 0x000010, 0x000010},
                         {0x000010, 0x000010, 0x0000FF, 0x000010},
                         {0x000010, 0x00FF10, 0x100010, 0x000010}}));

  Bitmap c(2, 2, 0x000010);
  Canvas clipped(&c);
  // Only the sprite's lower right pixel lands on the bitmap, at 0,0, where 0x100000 | 0x000010
  // gives 0x100010. The next call must change nothing, though its x plus the sprite's width
  // exceeds an int.
  clipped.CopyOr(-1, -1, sprite);
  clipped.CopyOr(INT_MAX, INT_MIN, sprite);
  EXPECT_EQ(Rows(c), (std::vector<std::vector<Color>>{{0x100010, 0x000010},
                                                      {0x000010, 0x000010}}));
}

TEST(CanvasCopyTest, DrawReplacesAndClips) {
  const Bitmap pic = FromRows({{0x000000, 0x0000FF}, {0x00FF00, 0x100000}});
  Bitmap b(3, 2, 0x000010);
  Canvas canvas(&b);
  // Only the black upper left pixel of the picture fits, and it must replace 0x000010. CopyOr
  // would leave that pixel as it was, so this case separates the two.
  canvas.Draw(2, 1, pic);
  EXPECT_EQ(Rows(b), (std::vector<std::vector<Color>>{{0x000010, 0x000010, 0x000010},
                                                      {0x000010, 0x000010, 0x000000}}));
}

// A new bitmap starts at version 0. The shape and copy calls add exactly one, even when clipping
// leaves nothing to draw; TextOut is only required to add something, which is why the count is
// read afresh after it.
TEST(CanvasTest, EveryOperationRaisesTheVersion) {
  Bitmap b(4, 4, kBack);
  Canvas canvas(&b);
  const Bitmap small(1, 1);
  canvas.Rectangle(0, 0, 2, 2);
  EXPECT_EQ(b.version(), 1u);
  canvas.Ellipse(100, 100, 102, 102);  // wholly clipped
  EXPECT_EQ(b.version(), 2u);
  canvas.TextOut(0, 0, "1");
  EXPECT_GT(b.version(), 2u);
  const std::uint64_t v = b.version();
  canvas.Draw(0, 0, small);
  canvas.CopyOr(0, 0, small);
  EXPECT_EQ(b.version(), v + 2);

  Canvas detached;
  detached.Rectangle(0, 0, 2, 2);  // no target: nothing to draw on, no crash
  detached.TextOut(0, 0, "1");
}

// A text's cell is its measured width by the line height.
struct Cell {
  int width, height;
};

// Measures with the canvas's current font, so call it while the font is still the one TextOut
// used; otherwise the cell is not the one drawn.
Cell CellOf(const Canvas& c, std::string_view text) {
  const TextStyle style{c.font.PixelHeight(), c.font.bold, c.font.italic};
  return {TextRenderer::Get().Measure(text, style), TextRenderer::Get().LineHeight(style)};
}

TEST(CanvasTextTest, SolidBrushFillsTheCellFirst) {
  Bitmap b(40, 24, kBack);
  Canvas canvas(&b);
  canvas.brush = {kBrush, BrushStyle::Solid};
  canvas.font.size = 9;
  canvas.font.color = 0x0000FF;
  canvas.TextOut(3, 2, "H1");
  const Cell cell = CellOf(canvas, "H1");
  int inked = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const bool inside = x >= 3 && x < 3 + cell.width && y >= 2 && y < 2 + cell.height;
      if (!inside) {
        EXPECT_EQ(b.Pixel(x, y), kBack) << x << "," << y;
      } else {
        // The brush and the text colour both have a full red byte, so a soft letter edge mixed
        // from them cannot come out as the background's 0x20.
        EXPECT_NE(b.Pixel(x, y), kBack) << x << "," << y;
        // Any pixel that is not pure brush counts as ink, including partly covered letter edges,
        // so the test needs no knowledge of the font's exact shapes.
        inked += b.Pixel(x, y) != kBrush;
      }
    }
  }
  EXPECT_GT(inked, 5);
}

TEST(CanvasTextTest, ClearBrushKeepsTheBackgroundAroundTheLetters) {
  Bitmap b(40, 24, kBack);
  Canvas canvas(&b);
  canvas.brush.style = BrushStyle::Clear;
  canvas.font.size = 9;
  canvas.font.color = 0xFFFFFF;
  canvas.TextOut(3, 2, "H1");
  const Cell cell = CellOf(canvas, "H1");
  int inked = 0, kept = 0;
  // Walks the cell without clipping, so the text must fit the 40 x 24 bitmap from 3,2.
  for (int y = 2; y < 2 + cell.height; ++y) {
    for (int x = 3; x < 3 + cell.width; ++x) (b.Pixel(x, y) == kBack ? kept : inked)++;
  }
  EXPECT_GT(inked, 5);
  // Most of the cell must still be background; a filled cell would leave kept at 0.
  EXPECT_GT(kept, inked);
  EXPECT_EQ(b.Pixel(0, 0), kBack);

  // Text far off, or starting off the left edge and running in, is safe.
  canvas.TextOut(INT_MAX - 3, INT_MIN, "XXXX");
  canvas.TextOut(INT_MIN, 5, "XXXX");
  canvas.TextOut(-30, -5, "XXXXXXXXXX");
}

}  // namespace
}  // namespace plat
