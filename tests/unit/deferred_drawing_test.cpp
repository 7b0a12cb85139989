// Drawing put off and carried out when the pixels are reached must give the
// very pixels, versions and damage that drawing at once gives. The same
// random sequence of every drawing, read, copy and overwrite runs on three
// sets of bitmaps: drawing at once, always recording, and adaptive.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"

namespace plat {
namespace {

constexpr int kW = 61, kH = 47;  // odd sizes, so that vector stores end short

// The playfield, a second picture drawn onto it and drawn on itself, and a
// sprite that changes after it has been drawn from.
struct World {
  explicit World(DeferMode m) : mode(m) {}
  DeferMode mode;
  Bitmap field{kW, kH, 0x101010};
  Bitmap other{kW, kH, 0x203040};
  Bitmap sprite{7, 9, 0x000080};
  Bitmap kept;  // a copy taken mid-way, compared at the end
  Canvas canvas{&field};
  Canvas on_other{&other};
  Canvas on_sprite{&sprite};
};

struct Step {
  int kind;
  int x1, y1, x2, y2, pen_width;
  Color pen, brush;
  bool clear;
  int text;
};

Step MakeStep(std::mt19937& rng) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static constexpr Color kColors[] = {0x000031, 0x00FF00, 0xFFFFFF, 0x404000, 0x123456, 0x0000A7};
  Step s{};
  s.kind = uniform(0, 17);
  s.x1 = uniform(-12, kW + 4);
  s.y1 = uniform(-12, kH + 4);
  s.x2 = s.x1 + uniform(-4, 30);
  s.y2 = s.y1 + uniform(-4, 30);
  s.pen_width = uniform(1, 3);
  s.pen = kColors[uniform(0, 5)];
  s.brush = uniform(0, 2) == 0 ? s.pen : kColors[uniform(0, 5)];
  s.clear = uniform(0, 3) == 0;
  s.text = uniform(0, 2);
  return s;
}

// Returns a pixel read (or 0) so that the worlds' reads can be compared.
Color Apply(const Step& s, World& w) {
  SetDeferMode(w.mode);
  Canvas& c = w.canvas;
  c.pen = Pen{s.pen, s.pen_width};
  c.brush = Brush{s.brush, s.clear ? BrushStyle::Clear : BrushStyle::Solid};
  const int px = (s.x1 % kW + kW) % kW, py = (s.y1 % kH + kH) % kH;
  switch (s.kind) {
    case 0:  // the tick's clear: solid over everything, pen as it is; or
             // with a clear brush, an outline that overwrites nothing inside
      c.brush = Brush{s.pen ^ static_cast<Color>(s.x1 & 7),
                      s.text == 2 ? BrushStyle::Clear : BrushStyle::Solid};
      c.pen.color = s.clear ? s.pen : c.brush.color;
      c.Rectangle(-s.pen_width, -1, kW + s.pen_width, kH + 1);
      break;
    case 1: case 2:
      c.Rectangle(s.x1, s.y1, s.x2, s.y2);
      break;
    case 3:
      c.Ellipse(s.x1, s.y1, s.x2, s.y2);
      break;
    case 4: {
      static const char* const kTexts[] = {"X", "120pt.", "\xE3\x81\x82!"};
      c.font = Font{6 + s.pen_width * 3, s.clear, s.text == 1, s.pen};
      c.TextOut(s.x1, s.y1, kTexts[s.text]);
      break;
    }
    case 5:
      c.CopyOr(s.x1, s.y1, w.sprite);
      break;
    case 6:
      c.Draw(s.x1, s.y1, w.sprite);
      break;
    case 7:  // a bitmap with drawing of its own put off, drawn from
      w.on_other.pen = c.pen;
      w.on_other.brush = c.brush;
      w.on_other.Rectangle(s.x2 - 30, s.y2 - 30, s.x1, s.y1);
      if (s.clear) {
        c.Draw(0, 0, w.other);  // shares its pixels
      } else {
        c.CopyOr(s.x1 / 2, s.y1 / 2, w.other);
      }
      break;
    case 8:  // the sprite changes after being drawn from
      if (s.clear) {
        w.sprite.SetPixel(px % 7, py % 9, s.pen);
      } else {
        w.on_sprite.brush = Brush{s.brush, BrushStyle::Solid};
        w.on_sprite.pen = Pen{s.brush, 1};
        w.on_sprite.Rectangle(0, 0, 7, 9);
      }
      break;
    case 9:
      return w.field.Pixel(px, py);
    case 10:
      if (s.clear) {
        w.field.SetPixel(px, py, s.pen);
      } else {
        w.field.Row(py)[px] = s.brush;
      }
      break;
    case 11:
      if (s.text == 0) {
        w.kept = w.field;
      } else if (s.text == 1) {
        Bitmap copy(w.field);
        w.kept = std::move(copy);
      } else {
        Bitmap moved = std::move(w.field);
        w.field = std::move(moved);
      }
      break;
    case 12:
      if (s.clear) {
        w.field = w.other;
      } else {
        w.field.Fill(s.pen);
      }
      break;
    case 13:
      c.Draw(s.x1 - kW / 2, s.y1 - kH / 2, w.field);  // onto itself
      break;
    case 14:
      w.on_other.Draw(s.x1, s.y1, w.field);
      break;
    case 15:
      if (s.clear) {
        w.other.ShareTopOf(w.field);
      } else {
        w.other = Bitmap::TopRowsOf(w.field, kH);
      }
      break;
    default: {  // several drawings in a row, as a tick's walls
      for (int k = 0; k < 6; ++k) c.Rectangle(s.x1 + 4 * k, s.y1, s.x1 + 4 * k + 10, s.y2 + k);
      break;
    }
  }
  return 0;
}

void ExpectSamePixels(const Bitmap& a, const Bitmap& b, const std::string& what) {
  ASSERT_EQ(a.width(), b.width()) << what;
  ASSERT_EQ(a.height(), b.height()) << what;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << what << " at " << x << "," << y;
    }
  }
}

TEST(DeferredDrawingTest, RandomSequencesMatchDrawingAtOnce) {
  int put_off = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    World worlds[3] = {World{DeferMode::Off}, World{DeferMode::Always},
                       World{DeferMode::Adaptive}};
    for (int i = 0; i < 300; ++i) {
      const Step s = MakeStep(rng);
      const std::string what = "step " + std::to_string(i) + " kind " + std::to_string(s.kind);
      const std::uint64_t seen = worlds[0].field.version();
      const Color read = Apply(s, worlds[0]);
      const Rect damage = worlds[0].field.TakeChangedSince(seen);
      for (World* w : {&worlds[1], &worlds[2]}) {
        const std::uint64_t w_seen = w->field.version();
        ASSERT_EQ(Apply(s, *w), read) << what;
        ASSERT_EQ(w->field.version(), worlds[0].field.version()) << what;
        ASSERT_EQ(w->field.TakeChangedSince(w_seen), damage) << what;
        ASSERT_EQ(w->other.version(), worlds[0].other.version()) << what;
      }
      put_off += worlds[1].field.has_drawing_put_off();
      // Now and then the whole picture is looked at, as a snapshot does.
      if (rng() % 40 == 0) {
        for (World* w : {&worlds[1], &worlds[2]}) {
          ExpectSamePixels(w->field, worlds[0].field, what);
        }
      }
    }
    for (World* w : {&worlds[1], &worlds[2]}) {
      ExpectSamePixels(w->field, worlds[0].field, "field at the end");
      ExpectSamePixels(w->other, worlds[0].other, "other at the end");
      ExpectSamePixels(w->sprite, worlds[0].sprite, "sprite at the end");
      ExpectSamePixels(w->kept, worlds[0].kept, "copy at the end");
    }
  }
  SetDeferMode(DeferMode::Adaptive);
  EXPECT_GT(put_off, 1000) << "the recording path was hardly taken";
}

}  // namespace
}  // namespace plat
