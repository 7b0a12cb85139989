// The whole-number scales of the window and of fullscreen, and presses
// mapped back to client pixels through them.
#include "toolkit/display_scale.h"

#include <gtest/gtest.h>

#include <optional>

namespace plat {
namespace {

constexpr Size kClient{481, 305};

TEST(DisplayScaleTest, TheWindowOpensAtTheLargestScaleInTwoThirdsOfTheScreen) {
  struct Case {
    Size usable;
    int scale;
  } cases[] = {
      {{1920, 1080}, 2}, {{1920, 1040}, 2},  // with a panel taking 40 rows
      {{2560, 1440}, 3}, {{2560, 1400}, 3}, {{3840, 2160}, 4}, {{5120, 2880}, 6},
      {{1366, 768}, 1},  {{1280, 1024}, 1}, {{320, 200}, 1},   // smaller than the client
      {{1443, 915}, 2},  // 962 x 610 is exactly two thirds
      {{1442, 915}, 1},  {{1443, 914}, 1}, {{0, 0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpeningScale(kClient, c.usable), c.scale) << c.usable.width << "x" << c.usable.height;
  }
}

TEST(DisplayScaleTest, CtrlPlusAndMinusStayWithinWhatFits) {
  struct Case {
    int current, step;
    Size usable;
    int scale;
  } cases[] = {
      {2, +1, {1920, 1040}, 3}, {3, +1, {1920, 1040}, 3},  // 1924 x 1220 would not fit
      {1, -1, {1920, 1040}, 1}, {3, -1, {1920, 1040}, 2},
      {4, -1, {1920, 1040}, 3},  // moved here from a larger monitor
      {4, +1, {1920, 1040}, 3}, {1, +1, {800, 600}, 1},  {7, +1, {3840, 2160}, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SteppedScale(c.current, c.step, kClient, c.usable), c.scale)
        << c.current << " " << c.step << " on " << c.usable.width << "x" << c.usable.height;
  }
}

TEST(DisplayScaleTest, FullscreenCentresTheLargestFactorOnBlack) {
  struct Case {
    Size surface;
    int scale;
    Rect picture;
  } cases[] = {
      {{1920, 1080}, 3, {238, 82, 1443, 915}},   // 477 and 165 left over
      {{2560, 1440}, 4, {318, 110, 1924, 1220}},
      {{3840, 2160}, 7, {236, 12, 3367, 2135}},
      {{962, 610}, 2, {0, 0, 962, 610}},         // a window at scale 2: no bars
      {{481, 305}, 1, {0, 0, 481, 305}},
      {{300, 200}, 1, {-91, -53, 481, 305}},     // too small: cut evenly
  };
  for (const Case& c : cases) {
    const Layout l = FitLayout(kClient, c.surface);
    EXPECT_EQ(l.scale, c.scale) << c.surface.width;
    EXPECT_EQ(l.picture.left, c.picture.left) << c.surface.width;
    EXPECT_EQ(l.picture.top, c.picture.top) << c.surface.width;
    EXPECT_EQ(l.picture.width, c.picture.width) << c.surface.width;
    EXPECT_EQ(l.picture.height, c.picture.height) << c.surface.width;
  }
}

// Every client pixel is pressed exactly through its own s x s block: the
// block's four corners map to it and the pixels just outside map to its
// neighbours, at scales 1 to 4 and in the fullscreen letterbox.
TEST(DisplayScaleTest, EveryBlockMapsBackToItsClientPixel) {
  const Layout layouts[] = {
      FitLayout(kClient, {481, 305}),   FitLayout(kClient, {962, 610}),
      FitLayout(kClient, {1443, 915}),  FitLayout(kClient, {1924, 1220}),
      FitLayout(kClient, {1920, 1080}), FitLayout(kClient, {2560, 1440}),
  };
  for (const Layout& l : layouts) {
    const int s = l.scale;
    int wrong = 0;
    for (int cy = 0; cy < kClient.height; ++cy) {
      for (int cx = 0; cx < kClient.width; ++cx) {
        const int x0 = l.picture.left + cx * s, y0 = l.picture.top + cy * s;
        for (const Point corner : {Point{x0, y0}, Point{x0 + s - 1, y0},
                                   Point{x0, y0 + s - 1}, Point{x0 + s - 1, y0 + s - 1}}) {
          wrong += ToClient(l, corner.x, corner.y) != std::optional<Point>(Point{cx, cy});
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "at scale " << s << " on " << l.surface.width << "x"
                        << l.surface.height;
  }
}

TEST(DisplayScaleTest, PressesOnTheBarsOrOffTheSurfaceMapToNothing) {
  const Layout full = FitLayout(kClient, {1920, 1080});  // picture 238..1680 x 82..996
  const Layout window = FitLayout(kClient, {962, 610});
  struct Case {
    const Layout* layout;
    int x, y;
    std::optional<Point> client;
  } cases[] = {
      {&full, 237, 500, std::nullopt},  {&full, 238, 500, Point{0, 139}},
      {&full, 1680, 500, Point{480, 139}}, {&full, 1681, 500, std::nullopt},
      {&full, 900, 81, std::nullopt},   {&full, 900, 82, Point{220, 0}},
      {&full, 900, 996, Point{220, 304}}, {&full, 900, 997, std::nullopt},
      {&full, 0, 0, std::nullopt},      {&full, 1919, 1079, std::nullopt},
      {&full, -1, 500, std::nullopt},   {&full, 1920, 500, std::nullopt},
      {&window, 961, 609, Point{480, 304}}, {&window, 962, 0, std::nullopt},
      {&window, 0, 610, std::nullopt},  {&window, -1, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToClient(*c.layout, c.x, c.y), c.client) << c.x << "," << c.y;
  }
}

TEST(DisplayScaleTest, AResizedWindowKeepsItsCentreAndStaysOnScreen) {
  const Rect usable{0, 0, 1920, 1040};
  struct Case {
    Rect old_window;
    Size new_size;
    Point corner;
  } cases[] = {
      {{479, 215, 962, 610}, {1443, 915}, {239, 63}},  // grows by 481 x 305
      {{239, 63, 1443, 915}, {962, 610}, {479, 215}},  // and back to where it was
      {{479, 215, 962, 610}, {481, 305}, {719, 367}},
      {{10, 20, 962, 610}, {1443, 915}, {0, 0}},       // would leave the top left
      {{950, 420, 962, 610}, {1443, 915}, {477, 125}}, // would leave the bottom right
      {{100, 100, 962, 610}, {1924, 1220}, {-381, -205}},  // larger than the screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepCentre(c.old_window, c.new_size, usable), c.corner)
        << c.old_window.left << "," << c.old_window.top << " to " << c.new_size.width;
  }
}

}  // namespace
}  // namespace plat
