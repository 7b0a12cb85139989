// A large fill is put down only where later drawing meets it or when the
// pixels are read. Random sequences of fills and drawings must give the same
// picture, and report the same damage, as a bitmap whose every fill is put
// down at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace plat {
namespace {

constexpr int kW = 101, kH = 83;  // odd sizes: tiles end short at the right

struct Pair {
  Bitmap lazy{kW, kH, 0x101010};
  Bitmap eager{kW, kH, 0x101010};
  Canvas lazy_canvas{&lazy};
  Canvas eager_canvas{&eager};
};

// The same random choices drive both canvases; after each step the eager
// bitmap is read, which puts any deferred fill down there and then.
class Steps {
 public:
  explicit Steps(std::uint32_t seed) : rng_(seed) {}
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  Color AnyColor() {
    static constexpr Color kColors[] = {0x000031, 0x050031, 0x00FF00, 0xFFFFFF, 0x404000,
                                        0x123456, 0x0000A7};
    return kColors[Uniform(0, 6)];
  }
  Bitmap Sprite() {
    Bitmap s(Uniform(1, 24), Uniform(1, 24));
    for (int y = 0; y < s.height(); ++y) {
      for (int x = 0; x < s.width(); ++x) {
        s.SetPixel(x, y, Uniform(0, 3) == 0 ? 0 : static_cast<Color>(rng_() & 0xFFFFFF));
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// One drawing step, drawn from the random numbers once so that both
// canvases get the same one.
struct Step {
  int kind;
  int x1, y1, x2, y2;
  int pen_width;
  Color pen, brush;
  bool clear;
  Bitmap sprite;
  std::string text;
};

Step MakeStep(Steps& s, const Rect& background) {
  Step st{};
  st.kind = s.Uniform(0, 11);
  st.x1 = s.Uniform(-10, kW + 10);
  st.y1 = s.Uniform(-10, kH + 10);
  st.x2 = st.x1 + s.Uniform(-3, 25);
  st.y2 = st.y1 + s.Uniform(-3, 40);
  st.pen_width = s.Uniform(1, 3);
  st.pen = s.AnyColor();
  st.brush = s.AnyColor();
  st.clear = s.Uniform(0, 3) == 0;
  if (st.kind <= 2) {
    // The background: mostly the same box, sometimes another one, in a
    // colour that may or may not be the last one.
    const bool same_box = s.Uniform(0, 3) != 0;
    st.x1 = same_box ? background.left : s.Uniform(-5, 30);
    st.y1 = same_box ? background.top : s.Uniform(-5, 20);
    st.x2 = same_box ? background.right() : st.x1 + s.Uniform(64, 120);
    st.y2 = same_box ? background.bottom() : st.y1 + s.Uniform(64, 90);
    st.pen = st.brush;
    st.clear = false;
  }
  if (st.kind == 6 || st.kind == 7) st.sprite = s.Sprite();
  if (st.kind == 8) st.text = s.Uniform(0, 1) ? "X" : "120pt.";
  return st;
}

void Apply(const Step& st, Bitmap& b, Canvas& c) {
  c.pen = {st.pen, st.pen_width};
  c.brush = {st.brush, st.clear ? BrushStyle::Clear : BrushStyle::Solid};
  switch (st.kind) {
    case 0: case 1: case 2: case 3: case 4:
      c.Rectangle(st.x1, st.y1, st.x2, st.y2);
      break;
    case 5:
      c.Ellipse(st.x1, st.y1, st.x2, st.y2);
      break;
    case 6:
      c.CopyOr(st.x1, st.y1, st.sprite);
      break;
    case 7:
      c.Draw(st.x1, st.y1, st.sprite);
      break;
    case 8:
      c.font = Font{st.pen_width * 6, st.clear, false, st.pen};
      c.TextOut(st.x1, st.y1, st.text);
      break;
    case 9:
      // Writers that report no area.
      if (st.clear) {
        b.SetPixel(std::clamp(st.x1, 0, kW - 1), std::clamp(st.y1, 0, kH - 1), st.pen);
      } else {
        b.Row(std::clamp(st.y1, 0, kH - 1))[std::clamp(st.x1, 0, kW - 1)] = st.pen;
      }
      break;
    case 10: {
      // The bitmap handed on and back, as copies and moves.
      Bitmap moved = std::move(b);
      if (st.clear) {
        const Bitmap copy = moved;
        b = copy;
      } else {
        b = std::move(moved);
      }
      c.SetTarget(&b);
      break;
    }
    case 11:
      c.Draw(st.x1 - kW / 2, st.y1 - kH / 2, b);  // onto itself
      break;
  }
}

TEST(DeferredFillTest, RandomDrawingMatchesFillingAtOnce) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Steps s(seed);
    Pair p;
    const Rect background{s.Uniform(0, 10), s.Uniform(0, 10), s.Uniform(64, 90),
                          s.Uniform(64, 72)};
    int deferred_draws = 0;
    for (int i = 0; i < 120; ++i) {
      const Step st = MakeStep(s, background);
      if (p.lazy.has_deferred_fill() && st.kind > 2) ++deferred_draws;
      const std::uint64_t lazy_seen = p.lazy.version(), eager_seen = p.eager.version();
      Apply(st, p.lazy, p.lazy_canvas);
      Apply(st, p.eager, p.eager_canvas);
      (void)p.eager.Pixel(0, 0);
      ASSERT_FALSE(p.eager.has_deferred_fill());
      ASSERT_EQ(p.lazy.TakeChangedSince(lazy_seen), p.eager.TakeChangedSince(eager_seen))
          << "step " << i << " kind " << st.kind;
      // Now and then the picture is looked at mid-way, as a snapshot does.
      if (s.Uniform(0, 15) == 0 || i == 119) {
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(p.lazy.Pixel(x, y), p.eager.Pixel(x, y))
                << "step " << i << " kind " << st.kind << " at " << x << "," << y;
          }
        }
      }
    }
    EXPECT_GT(deferred_draws, 0) << "no drawing met a deferred fill";
  }
}

// The holders of a picture must not see a fill deferred on a bitmap that
// shares their pixels, nor lose one to the sharing.
TEST(DeferredFillTest, SharedPixelsShowTheirOwnPicture) {
  Bitmap picture(80, 80, 0x00FF00);
  Bitmap shown(80, 60);
  Canvas c(&shown);
  c.Draw(0, 0, picture);
  ASSERT_TRUE(shown.SharesPixelsWith(picture));
  c.pen = {0x0000FF, 1};
  c.brush = {0x0000FF, BrushStyle::Solid};
  c.Rectangle(0, 0, 80, 60);
  EXPECT_TRUE(shown.has_deferred_fill());
  EXPECT_FALSE(shown.SharesPixelsWith(picture));
  EXPECT_EQ(picture.Pixel(5, 5), 0x00FF00u);

  // Shown again from the picture while the fill is still deferred on the
  // very pixels it shares: the fill is dropped, and the change reported.
  const std::uint64_t before = shown.version();
  c.Draw(0, 0, picture);
  EXPECT_GT(shown.version(), before);
  EXPECT_EQ(shown.Pixel(5, 5), 0x00FF00u);

  c.Rectangle(0, 0, 80, 60);
  EXPECT_EQ(shown.Pixel(5, 5), 0x0000FFu);
  EXPECT_EQ(picture.Pixel(5, 5), 0x00FF00u);
}

}  // namespace
}  // namespace plat
