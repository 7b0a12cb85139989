// The window's incremental framebuffer against a full render, after the
// kinds of change the game makes: pictures drawn, cleared and shared on the
// title images, playfield drawing, labels retexted, frames moved, shown and
// hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "toolkit/controls.h"
#include "toolkit/present.h"

namespace plat {
namespace {

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::ranges::equal(a.pixels(), b.pixels());
}

LabelStyle Style(bool transparent) {
  LabelStyle s;
  s.text = {13, false, true};
  s.color = 0xC08080;
  s.transparent = transparent;
  s.background = 0x10050A;
  s.halign = HAlign::Center;
  s.valign = VAlign::Center;
  return s;
}

Bitmap Stripes(int w, int h, Color a, Color b) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, (x + 2 * y) % 7 < 3 ? a : b);
  return bmp;
}

// A small copy of the game's window: a playfield image and a frame under a
// panel holding two picture images (one as wide as its holders, one
// narrower) and labels, opaque and transparent, some of them overlapping.
struct Scene {
  Window window{120, 80, 0x804000};
  Image field{"field", {2, 4, 60, 60}};
  Shape frame{"frame", {64, 4, 40, 50}, 0x3D1C18, 0xC08080, 3};
  Label status{"status", {68, 8, 32, 40}, Style(false), "0"};
  Image holder1{"holder1", {200, 0, 5, 5}}, holder2{"holder2", {200, 0, 5, 5}};
  Panel panel{"panel", {-4, 0, 110, 76}, 0x000000};
  Label start{"start", {40, 50, 30, 14}, Style(false), "START"};
  Image left{"left", {-10, 0, 40, 60}};
  Image right{"right", {70, -20, 40, 90}};
  Label title{"title", {20, 10, 70, 20}, Style(true), "Driftelle"};
  Label score{"score", {30, 60, 60, 14}, Style(false), "0"};

  Scene() {
    for (Control* c : std::initializer_list<Control*>{&field, &frame, &status, &holder1,
                                                      &holder2, &panel})
      window.Add(*c);
    for (Control* c : std::initializer_list<Control*>{&start, &left, &right, &title, &score})
      panel.Add(*c);
    holder1.SetPicture(Stripes(40, 90, 0x2040F0, 0x00FFFF));
    holder2.SetPicture(Stripes(40, 90, 0xF04020, 0x101010));
    field.Surface();
  }
};

// The kinds of change the game makes, each drawing its values from `rng`.
std::vector<std::function<void()>> Changes(Scene& s, std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  return {
      // A title step: a picture on an image, or the image cleared.
      [&s, pick] {
        Image* const titles[] = {&s.left, &s.right};
        Image* const holders[] = {&s.holder1, &s.holder2};
        Image& img = *titles[pick(2)];
        img.GetCanvas().Draw(0, 0, holders[pick(2)]->Surface());
      },
      [&s, pick] { (pick(2) ? s.left : s.right).Clear(); },
      [&s, pick] { s.score.SetText(pick(2) ? "12340" : "567"); },
      // A run: the title panel goes, the playfield is drawn on.
      [&s] { s.panel.SetVisible(!s.panel.visible()); },
      [&s, &rng, pick] {
        Canvas& cg = s.field.GetCanvas();
        cg.brush.style = BrushStyle::Solid;
        cg.brush.color = cg.pen.color = static_cast<Color>(rng() & 0xFFFFFF);
        const int x = pick(70) - 5, y = pick(70) - 5;
        cg.Rectangle(x, y, x + 1 + pick(20), y + 1 + pick(30));
      },
      [&s, pick] {
        Canvas& cg = s.field.GetCanvas();
        const int x = pick(70) - 5, y = pick(70) - 5;
        cg.Ellipse(x, y, x + 2 + pick(8), y + 2 + pick(8));
      },
      [&s, pick] {
        Canvas& cg = s.field.GetCanvas();
        cg.brush.style = BrushStyle::Clear;
        cg.font.size = pick(30);
        cg.TextOut(pick(70) - 10, pick(70) - 10, "X");
      },
      [&s, pick] { s.field.GetCanvas().CopyOr(pick(60) - 10, pick(60) - 10, Stripes(20, 20, 1, 0x100)); },
      [&s, pick] { s.status.SetText(std::to_string(pick(1000)) + "\r" + std::to_string(pick(9))); },
      // Frames moved, shown and hidden; a label's box resized.
      [&s, pick] { s.frame.SetPosition(60 + pick(10), pick(10)); },
      [&s] { s.frame.SetVisible(!s.frame.visible()); },
      [&s, pick] { s.title.SetBounds({pick(30), pick(30), 40 + pick(40), 20}); },
      [&s] { s.start.SetVisible(!s.start.visible()); },
      [&s, pick] { s.window.SetColor(pick(2) ? 0x804000 : 0x000000); },
      [&s] { s.field.Clear(); },
  };
}

void ApplySomeChanges(std::vector<std::function<void()>>& changes, std::mt19937& rng) {
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) changes[rng() % changes.size()]();
}

TEST(DamageTest, IncrementalFramebufferMatchesAFullRenderAfterEveryChange) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    Scene s;
    std::mt19937 rng(seed);
    auto changes = Changes(s, rng);
    Bitmap full;
    for (int frame = 0; frame < 400; ++frame) {
      ApplySomeChanges(changes, rng);
      s.window.CompositeDamage();
      s.window.Render(full);
      ASSERT_TRUE(SamePixels(s.window.framebuffer(), full)) << "seed " << seed << ", frame " << frame;
    }
  }
}

// Painting straight into a display's pixels: a window that only hands out
// its damage and paints those rectangles into a window surface of either
// byte order, each through a target of just that rectangle, shows after
// every frame what presenting the twin window's framebuffer at scale 1
// shows; and its framebuffer, out of date meanwhile, is whole again at the
// next composition.
TEST(DamageTest, PaintingTheDamageIntoADisplayShowsWhatPresentingTheFramebufferDoes) {
  for (const PixelOrder order : {PixelOrder::kRedLow, PixelOrder::kRedHigh}) {
    Scene kept, direct;
    std::mt19937 rng_kept(7), rng_direct(7);
    auto kept_changes = Changes(kept, rng_kept);
    auto direct_changes = Changes(direct, rng_direct);
    const int w = kept.window.client_width(), h = kept.window.client_height();
    const int pitch = (w + 3) * 4;  // rows longer than the picture
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(pitch / 4) * h, 0x12345678u);
    std::vector<std::uint32_t> want(shown.size(), 0x12345678u);
    Layout layout;
    layout.client = layout.surface = Size{w, h};
    layout.picture = Rect{0, 0, w, h};
    const SurfaceBuffer want_buffer{reinterpret_cast<std::uint8_t*>(want.data()), w, h, pitch};
    // The first present shows everything.
    const Rect whole{0, 0, w, h};
    kept.window.CompositeDamage();
    PresentScaled(kept.window.framebuffer(), layout, order, whole, want_buffer);
    direct.window.TakeDamage();
    direct.window.PaintArea(
        PixelTarget::Display(reinterpret_cast<std::uint8_t*>(shown.data()), pitch, whole, order),
        whole);
    for (int frame = 0; frame < 300; ++frame) {
      ApplySomeChanges(kept_changes, rng_kept);
      ApplySomeChanges(direct_changes, rng_direct);
      const std::vector<Rect> damage = kept.window.CompositeDamage();
      for (const Rect& r : damage) PresentScaled(kept.window.framebuffer(), layout, order, r, want_buffer);
      const std::vector<Rect> taken = direct.window.TakeDamage();
      ASSERT_EQ(taken, damage) << "frame " << frame;
      for (const Rect& r : taken) {
        auto* at = reinterpret_cast<std::uint8_t*>(shown.data()) + r.top * pitch + r.left * 4;
        direct.window.PaintArea(PixelTarget::Display(at, pitch, r, order), r);
      }
      ASSERT_EQ(shown, want) << "frame " << frame;
    }
    Bitmap full;
    direct.window.Render(full);
    direct.window.CompositeDamage();
    EXPECT_TRUE(SamePixels(direct.window.framebuffer(), full));
  }
}

TEST(DamageTest, WhatShowsNoChangeDamagesNothing) {
  Scene s;
  Image* const titles[] = {&s.left, &s.right};
  titles[0]->GetCanvas().Draw(0, 0, s.holder1.Surface());
  s.window.CompositeDamage();
  EXPECT_TRUE(s.window.CompositeDamage().empty()) << "an unchanged frame";
  EXPECT_FALSE(s.window.dirty());

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the same text", [&] { s.score.SetText(s.score.text()); }},
      {"the same picture drawn again", [&] { titles[0]->GetCanvas().Draw(0, 0, s.holder1.Surface()); }},
      {"the same picture set again", [&] { s.holder1.SetPicture(Stripes(40, 90, 0x2040F0, 0x00FFFF)); }},
      {"the same position", [&] { s.frame.SetPosition(64, 4); }},
      {"a cleared image cleared again", [&] { titles[1]->Clear(); }},
      {"drawing beside the bitmap", [&] { s.field.GetCanvas().Rectangle(100, 100, 110, 110); }},
      {"a hidden label retexted", [&] { s.start.SetVisible(false); s.window.CompositeDamage(); s.start.SetText("GO"); }},
      {"a holder outside the client area drawn on", [&] { s.holder2.GetCanvas().Rectangle(0, 0, 3, 3); }},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_FALSE(s.window.dirty()) << c.what;
    EXPECT_TRUE(s.window.CompositeDamage().empty()) << c.what;
  }
}

// Damage is no wider than the change: a title step that draws one picture
// repaints that image, a retexted label its own box.
TEST(DamageTest, DamageCoversOnlyWhatChanged) {
  Scene s;
  s.window.CompositeDamage();
  struct Case {
    const char* what;
    std::function<void()> act;
    Rect expected;
  };
  const Case cases[] = {
      // The right image reaches above the panel and past the client area.
      {"picture on the right image", [&] { s.right.GetCanvas().Draw(0, 0, s.holder1.Surface()); },
       Rect{66, 0, 40, 70}},
      {"score text", [&] { s.score.SetText("98765"); }, Rect{26, 60, 60, 14}},
      {"frame moved", [&] { s.frame.SetPosition(64, 6); }, Rect{64, 4, 40, 52}},
  };
  for (const Case& c : cases) {
    c.act();
    const std::vector<Rect> expected{c.expected};
    EXPECT_EQ(s.window.CompositeDamage(), expected) << c.what;
  }
  s.panel.SetVisible(false);
  s.window.CompositeDamage();
  Canvas& cg = s.field.GetCanvas();
  cg.Rectangle(10, 10, 20, 25);
  const std::vector<Rect> drawn{Rect{12, 14, 10, 15}};
  EXPECT_EQ(s.window.CompositeDamage(), drawn) << "a rectangle on the playfield";
}

// Composite into the caller's bitmap copies only what changed when handed
// the same bitmap again, and all of it into any other.
TEST(DamageTest, CompositeIntoTheCallersBitmapMatchesAFullRender) {
  Scene s;
  Bitmap kept, full;
  for (int step = 0; step < 20; ++step) {
    s.score.SetText(std::to_string(step));
    if (step % 3 == 0) s.left.GetCanvas().Draw(0, 0, s.holder2.Surface());
    if (step % 4 == 0) s.left.Clear();
    s.window.Composite(kept);
    s.window.Render(full);
    ASSERT_TRUE(SamePixels(kept, full)) << "step " << step;
    Bitmap fresh;
    s.window.Composite(fresh);
    ASSERT_TRUE(SamePixels(fresh, full)) << "step " << step;
  }
}

}  // namespace
}  // namespace plat
