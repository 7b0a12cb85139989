// The window's controls composited into tiny framebuffers; pictures use one
// letter per colour.
#include "toolkit/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {
namespace {

using Picture = std::vector<std::string>;

Picture Show(const Bitmap& b, const std::map<Color, char>& legend) {
  Picture out;
  for (int y = 0; y < b.height(); ++y) {
    std::string row;
    for (int x = 0; x < b.width(); ++x) {
      auto it = legend.find(b.Pixel(x, y));
      row += it == legend.end() ? '?' : it->second;
    }
    out.push_back(row);
  }
  return out;
}

constexpr Color kWin = 0x000000, kA = 0x0000AA, kB = 0x00BB00, kC = 0xCC0000, kWhite = 0xFFFFFF;
const std::map<Color, char> kLegend{{kWin, '.'}, {kA, 'a'}, {kB, 'b'}, {kC, 'c'}, {kWhite, 'w'}};

TEST(ControlsTest, LaterChildrenPaintOverEarlierOnesAndChildrenAreClipped) {
  Window window(7, 4, kWin);
  Panel a("a", {0, 0, 4, 3}, kA);
  Panel b("b", {2, 1, 3, 2}, kB);
  Panel holder("holder", {5, 0, 2, 3}, kA);
  Panel child("child", {-1, 1, 4, 1}, kC);  // reaches past both sides of its parent
  window.Add(a);
  window.Add(b);
  window.Add(holder);
  holder.Add(child);
  Bitmap fb;
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"aaaa.aa",
                                        "aabbbcc",
                                        "aabbbaa",
                                        "......."}));
  EXPECT_EQ(child.ClientLeft(), 4);
  EXPECT_EQ(child.ClientTop(), 1);

  b.SetVisible(false);
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"aaaa.aa",
                                        "aaaa.cc",
                                        "aaaa.aa",
                                        "......."}));
}

TEST(ControlsTest, CompositeResizesTheFramebufferToTheClientArea) {
  Window window(3, 2, kB);
  Bitmap fb(10, 10, kC);
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"bbb", "bbb"}));
  window.SetClientSize(2, 1);
  window.SetColor(kA);
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"aa"}));
}

// A control that paints the whole client area hides the window's colour and
// everything beneath it; one that leaves a pixel, is hidden, or lets the
// background through does not.
TEST(ControlsTest, WhatLiesUnderAControlCoveringTheWindowNeverShows) {
  struct Case {
    const char* what;
    Rect cover;
    bool visible;
    bool transparent_label;
    Picture expected;
  };
  const Case cases[] = {
      {"covering panel", {0, 0, 4, 3}, true, false, {"cccc", "cbbc", "cccc"}},
      {"larger panel", {-1, -1, 6, 5}, true, false, {"cccc", "cbbc", "cccc"}},
      {"a column short", {0, 0, 3, 3}, true, false, {"ccc.", "cbb.", "ccc."}},
      {"hidden panel", {0, 0, 4, 3}, false, false, {"aa..", "aa..", "...."}},
      {"transparent label", {0, 0, 4, 3}, true, true, {"aa..", "aa..", "...."}},
  };
  for (const Case& c : cases) {
    Window window(4, 3, kWin);
    Panel under("under", {0, 0, 2, 2}, kA);
    Panel inner("inner", {1 - c.cover.left, 1 - c.cover.top, 2, 1}, kB);
    LabelStyle style;
    style.transparent = true;
    std::unique_ptr<Control> cover;
    if (c.transparent_label) {
      cover = std::make_unique<Label>("cover", c.cover, style, "");
    } else {
      cover = std::make_unique<Panel>("cover", c.cover, kC);
      cover->Add(inner);
    }
    cover->SetVisible(c.visible);
    window.Add(under);
    window.Add(*cover);
    Bitmap fb(4, 3, kWhite);  // a stale picture must not show through either
    window.Composite(fb);
    EXPECT_EQ(Show(fb, kLegend), c.expected) << c.what;
  }
}

TEST(ControlsTest, TheWindowColourFillsWhatNoOpaqueControlCovers) {
  // Two opaque controls side by side with gaps, one an image whose surface
  // fills it, one a panel; the frame starts stale.
  Window window(6, 4, kWin);
  Image image("image", {0, 1, 2, 2});
  image.SetPicture(Bitmap(2, 2, kA));
  Panel panel("panel", {3, 0, 2, 3}, kB);
  Image empty("empty", {5, 3, 1, 1});  // no surface: hides nothing
  window.Add(image);
  window.Add(panel);
  window.Add(empty);
  Bitmap fb(6, 4, kWhite);
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"...bb.", "aa.bb.", "aa.bb.", "......"}));
}

TEST(ControlsTest, APanelsColourFillsWhatNoOpaqueChildCovers) {
  Window window(6, 3, kWin);
  Panel panel("panel", {0, 0, 6, 3}, kC);
  Image picture("picture", {-1, 0, 3, 2});  // partly outside the panel
  picture.SetPicture(Bitmap(3, 2, kA));
  LabelStyle see_through;
  see_through.transparent = true;
  Label label("label", {3, 0, 2, 3}, see_through, "");  // hides nothing
  panel.Add(picture);
  panel.Add(label);
  window.Add(panel);
  Bitmap fb(6, 3, kWhite);
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"aacccc", "aacccc", "cccccc"}));
}

TEST(ControlsTest, APanelWithOverlappingChildrenShowsWhatPaintingInOrderShows) {
  // Children whose tops and bottoms fall on different rows, so that the
  // set of children crossing a row changes from band to band; what shows
  // must be what painting the panel and then each child in turn gives.
  const Color colours[] = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005};
  std::uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  for (int round = 0; round < 300; ++round) {
    Window window(12, 10, kWin);
    Panel panel("panel", {1, 1, 10, 8}, kC);
    std::vector<std::unique_ptr<Panel>> children;
    const int count = 1 + next(5);
    for (int i = 0; i < count; ++i) {
      const Rect r{next(12) - 2, next(10) - 2, 1 + next(8), 1 + next(7)};
      children.push_back(std::make_unique<Panel>("child", r, colours[i]));
      panel.Add(*children.back());
    }
    window.Add(panel);
    Bitmap fb(12, 10, kWhite);
    window.Composite(fb);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        Color want = kWin;
        if (x >= 1 && x < 11 && y >= 1 && y < 9) {
          want = kC;
          for (const auto& c : children) {
            if (c->bounds().Contains(x - 1, y - 1)) want = c->color();
          }
        }
        ASSERT_EQ(fb.Pixel(x, y), want) << "round " << round << " at " << x << ", " << y;
      }
    }
  }
}

TEST(ControlsTest, AClearedImageComesBackWhite) {
  Window window(2, 1, kWin);
  Image image("image", {0, 0, 2, 1});
  window.Add(image);
  image.GetCanvas().Draw(0, 0, Bitmap(2, 1, kA));
  image.Clear();
  Bitmap fb;
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{".."}));
  image.Surface();
  EXPECT_TRUE(window.dirty());
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"ww"}));
}

// DrawPicture must show what a white surface drawn over with the picture
// shows, and hold no pixels of its own where the picture covers the image.
TEST(ControlsTest, DrawPictureShowsWhatDrawingOnAWhiteSurfaceShows) {
  struct Case {
    const char* what;
    int picture_width, picture_height;
    bool drawn_before;   // the image had a surface with a rectangle on it
    bool cleared_first;  // ... which Clear() then dropped
    bool shared;
  };
  const Case cases[] = {
      {"the image's size, first surface", 2, 2, false, false, true},
      {"taller, first surface", 2, 3, false, false, true},
      {"taller, after a clear", 2, 3, true, true, true},
      {"on a surface it has", 2, 2, true, false, true},
      {"narrower", 1, 2, false, false, false},
      {"wider", 3, 2, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap picture(c.picture_width, c.picture_height, kA);
    for (int x = 0; x < c.picture_width; ++x) picture.SetPixel(x, 1, kB);
    Picture shown[2];
    for (int way = 0; way < 2; ++way) {
      Window window(3, 3, kWin);
      Image image("image", {1, 0, 2, 2});
      window.Add(image);
      if (c.drawn_before) {
        Canvas& canvas = image.GetCanvas();
        canvas.pen = {kC, 1};
        canvas.brush.color = kC;
        canvas.Rectangle(0, 0, 1, 1);
      }
      if (c.cleared_first) image.Clear();
      Bitmap fb;
      window.Composite(fb);
      if (way == 0) {
        image.DrawPicture(picture);
        EXPECT_EQ(image.retained_bytes() == 0, c.shared);
      } else {
        image.GetCanvas().Draw(0, 0, picture);
      }
      EXPECT_TRUE(window.dirty());
      window.Composite(fb);
      shown[way] = Show(fb, kLegend);
    }
    EXPECT_EQ(shown[0], shown[1]);
  }
}

TEST(ControlsTest, ShapeOutlineLiesInsideItsBounds) {
  struct Case {
    int width;
    Picture expected;
  };
  const Case cases[] = {
      {1, {".......", ".bbbbb.", ".baaab.", ".baaab.", ".bbbbb.", "......."}},
      {2, {".......", ".bbbbb.", ".bbbbb.", ".bbbbb.", ".bbbbb.", "......."}},
      {0, {".......", ".aaaaa.", ".aaaaa.", ".aaaaa.", ".aaaaa.", "......."}},
  };
  for (const Case& c : cases) {
    Window window(7, 6, kWin);
    Shape shape("shape", {1, 1, 5, 4}, kA, kB, c.width);
    window.Add(shape);
    Bitmap fb;
    window.Composite(fb);
    EXPECT_EQ(Show(fb, kLegend), c.expected) << "outline " << c.width;
  }
}

// A window 10 x 10: panel p at (2, 2) 6 x 6 holding c at (1, 1) 2 x 2, and q
// at (4, 4) 3 x 3 above both.
struct HitFixture {
  Window window{10, 10, kWin};
  Panel p{"p", {2, 2, 6, 6}, kA};
  Panel c{"c", {1, 1, 2, 2}, kB};
  Panel q{"q", {4, 4, 3, 3}, kC};
  HitFixture() {
    window.Add(p);
    p.Add(c);
    window.Add(q);
  }
};

TEST(ControlsTest, HitTestFindsTheTopmostVisibleControl) {
  HitFixture f;
  struct Case {
    int x, y;
    const char* name;  // nullptr: no control
  };
  const Case visible[] = {
      {3, 3, "c"}, {2, 2, "p"}, {7, 7, "p"}, {8, 8, nullptr},   // right/bottom excluded
      {4, 4, "q"}, {5, 5, "q"}, {6, 6, "q"}, {0, 0, nullptr},
      {-1, 5, nullptr}, {10, 5, nullptr}, {5, 10, nullptr},
  };
  for (const Case& c : visible) {
    Control* hit = f.window.HitTest(c.x, c.y);
    if (c.name) {
      ASSERT_NE(hit, nullptr) << c.x << "," << c.y;
      EXPECT_EQ(hit->name(), c.name) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(hit, nullptr) << c.x << "," << c.y;
    }
  }
  f.q.SetVisible(false);
  EXPECT_EQ(f.window.HitTest(4, 4), &f.c);
  EXPECT_EQ(f.window.HitTest(5, 5), &f.p);
  f.p.SetVisible(false);
  EXPECT_EQ(f.window.HitTest(3, 3), nullptr);  // a hidden panel hides its children
  EXPECT_EQ(f.window.Find("c"), &f.c);
  EXPECT_EQ(f.window.Find("none"), nullptr);
}

TEST(ControlsTest, PressesGoToTheHitControlInItsOwnCoordinates) {
  HitFixture f;
  std::vector<std::string> log;
  f.c.on_mouse_down = [&](MouseButton b, int x, int y) {
    log.push_back("c " + std::to_string(static_cast<int>(b)) + " " + std::to_string(x) + "," +
                  std::to_string(y));
  };
  f.window.on_background_mouse_down = [&](MouseButton, int x, int y) {
    log.push_back("bg " + std::to_string(x) + "," + std::to_string(y));
  };
  f.window.MouseDown(4, 3, MouseButton::Right);  // c at client (3, 3)
  f.window.MouseDown(5, 5, MouseButton::Left);   // q: no handler, the press ends there
  f.window.MouseDown(2, 2, MouseButton::Left);   // p: likewise
  f.window.MouseDown(9, 0, MouseButton::Left);
  f.window.MouseDown(10, 0, MouseButton::Left);  // outside the client area
  f.window.MouseDown(-1, -1, MouseButton::Left);
  EXPECT_EQ(log, (std::vector<std::string>{"c 1 1,0", "bg 9,0"}));
}

TEST(ControlsTest, OpaqueLabelsFillTheirRectangleTransparentOnesDoNot) {
  for (bool transparent : {false, true}) {
    Window window(40, 20, kWin);
    Panel under("under", {0, 0, 40, 20}, kA);
    LabelStyle style;
    style.text = {12, false, false};
    style.color = kWhite;
    style.transparent = transparent;
    style.background = kB;
    Label label("label", {2, 2, 30, 16}, style, "I");
    window.Add(under);
    window.Add(label);
    Bitmap fb;
    window.Composite(fb);
    int white = 0;  // pixels mostly of the text colour
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 2 && x < 32 && y >= 2 && y < 18;
        if (!inside) {
          ASSERT_EQ(fb.Pixel(x, y), kA) << x << "," << y;
        } else {
          white += BlueOf(fb.Pixel(x, y)) > 0x80;  // the grounds hold no blue
        }
      }
    }
    EXPECT_GT(white, 3) << transparent;
    // Right of the "I" lies only the label's ground.
    EXPECT_EQ(fb.Pixel(30, 10), transparent ? kA : kB) << transparent;
    EXPECT_EQ(fb.Pixel(2, 17), transparent ? kA : kB) << transparent;
  }
}

TEST(ControlsTest, LabelTextIsLaidOutAndReportedOnlyWhenItChanges) {
  Window window(60, 40, kWin);
  LabelStyle style;
  style.text = {12, false, false};
  style.color = kWhite;
  style.transparent = true;
  Label label("label", {0, 0, 60, 40}, style, "a");
  window.Add(label);
  std::vector<std::string> changes;
  label.on_text_changed = [&](const std::string& t) { changes.push_back(t); };
  Bitmap fb;
  window.Composite(fb);
  EXPECT_FALSE(window.dirty());
  label.SetText("a");
  EXPECT_FALSE(window.dirty());
  label.SetText("a\rb");
  EXPECT_TRUE(window.dirty());
  EXPECT_EQ(changes, (std::vector<std::string>{"a\rb"}));
  window.Composite(fb);
  // The second line shows below the first.
  const int lh = TextRenderer::Get().LineHeight(style.text);
  bool ink_on_second_line = false;
  for (int y = lh; y < 2 * lh; ++y) {
    for (int x = 0; x < 20; ++x) ink_on_second_line |= fb.Pixel(x, y) != kWin;
  }
  EXPECT_TRUE(ink_on_second_line);
}

TEST(ControlsTest, ImageSurfaceComesAndGoes) {
  Window window(4, 3, kWin);
  Image image("image", {1, 1, 2, 2});
  window.Add(image);
  Bitmap fb;
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"....", "....", "...."}));
  EXPECT_FALSE(image.has_surface());
  EXPECT_EQ(window.HitTest(1, 1), &image);  // presses still land on it

  Canvas& canvas = image.GetCanvas();
  EXPECT_TRUE(window.dirty());
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"....", ".ww.", ".ww."}));

  // Drawing through a canvas kept from before shows without a new GetCanvas.
  canvas.pen = {kC, 1};
  canvas.brush.color = kC;
  canvas.Rectangle(1, 0, 2, 2);
  EXPECT_TRUE(window.dirty());
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"....", ".wc.", ".wc."}));

  // A picture larger than the image is cut at its bounds.
  image.SetPicture(Bitmap(5, 5, kB));
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"....", ".bb.", ".bb."}));

  image.Clear();
  EXPECT_TRUE(window.dirty());
  EXPECT_FALSE(image.has_surface());
  window.Composite(fb);
  EXPECT_EQ(Show(fb, kLegend), (Picture{"....", "....", "...."}));
  canvas.Rectangle(0, 0, 2, 2);  // the canvas of a cleared image draws nowhere
  EXPECT_FALSE(window.dirty());
}

TEST(ControlsTest, DirtyFlagFollowsEveryVisibleChange) {
  Window window(4, 4, kWin);
  Panel panel("panel", {0, 0, 2, 2}, kA);
  Image hidden("hidden", {2, 2, 2, 2});
  window.Add(panel);
  window.Add(hidden);
  hidden.SetVisible(false);
  Bitmap fb;
  EXPECT_TRUE(window.dirty());
  window.Composite(fb);
  EXPECT_FALSE(window.dirty());

  struct Step {
    const char* what;
    std::function<void()> act;
    bool dirty;
  };
  Canvas* kept = nullptr;
  const Step steps[] = {
      {"same position", [&] { panel.SetPosition(0, 0); }, false},
      {"new position", [&] { panel.SetPosition(1, 0); }, true},
      {"same visibility", [&] { panel.SetVisible(true); }, false},
      {"same colour", [&] { panel.SetColor(kA); }, false},
      {"new colour", [&] { panel.SetColor(kB); }, true},
      {"hidden", [&] { panel.SetVisible(false); }, true},
      // What a hidden control does shows nowhere, so it damages nothing.
      {"new colour while hidden", [&] { panel.SetColor(kA); }, false},
      {"window colour", [&] { window.SetColor(kC); }, true},
      {"canvas of a hidden image", [&] { kept = &hidden.GetCanvas(); }, false},
      {"drawing on a hidden image", [&] { kept->Rectangle(0, 0, 1, 1); }, false},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(window.dirty(), s.dirty) << s.what;
    window.Composite(fb);
    EXPECT_FALSE(window.dirty()) << s.what;
  }
}

TEST(ControlsTest, ControlsMayGoBeforeOrAfterTheWindow) {
  auto window = std::make_unique<Window>(4, 4, kWin);
  Panel outer("outer", {0, 0, 4, 4}, kA);
  {
    Panel inner("inner", {0, 0, 1, 1}, kB);
    window->Add(outer);
    outer.Add(inner);
    EXPECT_EQ(window->Find("inner"), &inner);
  }
  EXPECT_EQ(window->Find("inner"), nullptr);
  EXPECT_TRUE(outer.children().empty());
  window.reset();
  outer.SetColor(kC);  // no window to tell any more
}

}  // namespace
}  // namespace plat
