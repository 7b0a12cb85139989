// The pause sign over the shown picture, and the cursor that hides in
// fullscreen after a while without motion.
#include "toolkit/pause_sign.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/cursor_hide.h"

namespace plat {
namespace {

using Picture = std::vector<std::string>;

struct Surface {
  Surface(int w, int h) : width(w), height(h), words(static_cast<std::size_t>(w) * h, 0) {}
  SurfaceBuffer buffer() {
    return {reinterpret_cast<std::uint8_t*>(words.data()), width, height,
            width * static_cast<int>(sizeof(std::uint32_t))};
  }
  std::uint32_t at(int x, int y) const { return words[static_cast<std::size_t>(y) * width + x]; }
  int width, height;
  std::vector<std::uint32_t> words;
};

// '#' black, 'c' the client's colour, 'o' and 'W' the sign's dark and light.
Picture Show(const Surface& s) {
  Picture out;
  for (int y = 0; y < s.height; ++y) {
    std::string row;
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t v = s.at(x, y);
      row += v == 0xFF000000u ? '#' : v == 0xFF3060C0u ? 'c' : v == 0xFF202020u ? 'o'
                                  : v == 0xFFF0F0F0u ? 'W' : '?';
    }
    out.push_back(row);
  }
  return out;
}

TEST(PauseSignTest, TheSignLiesInTheMiddleOfThePicture) {
  const Bitmap client(14, 14, 0x3060C0);
  const Layout l = FitLayout({14, 14}, {16, 14});
  Surface s(16, 14);
  PaintBars(l, s.buffer());
  PresentScaled(client, l, PixelOrder::kRedLow, Rect{0, 0, 14, 14}, s.buffer());
  DrawPauseSign(l, s.buffer());
  EXPECT_EQ(Show(s), (Picture{"#cccccccccccccc#",
                              "#cooooooooooooc#",
                              "#cooooooooooooc#",
                              "#cooooooooooooc#",
                              "#coooWWooWWoooc#",
                              "#coooWWooWWoooc#",
                              "#coooWWooWWoooc#",
                              "#coooWWooWWoooc#",
                              "#coooWWooWWoooc#",
                              "#coooWWooWWoooc#",
                              "#cooooooooooooc#",
                              "#cooooooooooooc#",
                              "#cooooooooooooc#",
                              "#cccccccccccccc#"}));
}

// In the fullscreen letterbox at 3x: the sign covers its 36 x 36 pixels and
// nothing else, and presenting its area of the client again takes it away.
TEST(PauseSignTest, TheSignTouchesOnlyItsOwnBlocksAndGoesAgain) {
  Bitmap client(481, 305);
  for (int y = 0; y < 305; ++y) {
    for (int x = 0; x < 481; ++x) client.SetPixel(x, y, MakeColor(x, y, x ^ y));
  }
  const Layout l = FitLayout({481, 305}, {1920, 1080});
  ASSERT_EQ(l.scale, 3);
  Surface s(1920, 1080);
  PaintBars(l, s.buffer());
  PresentScaled(client, l, PixelOrder::kRedHigh, Rect{0, 0, 481, 305}, s.buffer());
  const std::vector<std::uint32_t> before = s.words;

  DrawPauseSign(l, s.buffer());
  const Rect sign{238 + 234 * 3, 82 + 146 * 3, 36, 36};
  EXPECT_EQ(PauseSignArea({481, 305}).left, 234);
  EXPECT_EQ(PauseSignArea({481, 305}).top, 146);
  int changed_outside = 0, unsigned_inside = 0;
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      const std::uint32_t v = s.at(x, y);
      if (!sign.Contains(x, y)) changed_outside += v != before[y * 1920 + x];
      else unsigned_inside += v != 0xFF202020u && v != 0xFFF0F0F0u;
    }
  }
  EXPECT_EQ(changed_outside, 0);
  EXPECT_EQ(unsigned_inside, 0);
  EXPECT_EQ(s.at(sign.left + 9, sign.top + 9), 0xFFF0F0F0u);  // the first bar's corner
  EXPECT_EQ(s.at(sign.left + 8, sign.top + 9), 0xFF202020u);

  PresentScaled(client, l, PixelOrder::kRedHigh, PauseSignArea({481, 305}), s.buffer());
  EXPECT_TRUE(s.words == before);
}

TEST(PauseSignTest, AClientSmallerThanTheSignCutsIt) {
  const Bitmap client(5, 3, 0x3060C0);
  const Layout l = FitLayout({5, 3}, {7, 3});
  Surface s(7, 3);
  PaintBars(l, s.buffer());
  DrawPauseSign(l, s.buffer());
  EXPECT_EQ(Show(s), (Picture{"#WWooW#", "#WWooW#", "#WWooW#"}));
}

TEST(CursorHiderTest, TheCursorHidesAfterAWhileWithoutMotionInFullscreen) {
  enum Op { kOn, kOff, kMove, kAdvance };
  struct Step {
    Op op;
    std::int64_t now;
    bool changed, visible;
    std::optional<std::int64_t> hide_at;
  } steps[] = {
      {kAdvance, 10000, false, true, std::nullopt},  // windowed: never hides
      {kMove, 10500, false, true, std::nullopt},
      {kOn, 11000, false, true, 13000},
      {kOn, 12000, false, true, 13000},  // already on: the wait goes on
      {kAdvance, 12999, false, true, 13000},
      {kAdvance, 13000, true, false, std::nullopt},
      {kAdvance, 14000, false, false, std::nullopt},
      {kMove, 14500, true, true, 16500},
      {kMove, 16000, false, true, 18000},
      {kAdvance, 18000, true, false, std::nullopt},
      {kOff, 19000, true, true, std::nullopt},
      {kAdvance, 30000, false, true, std::nullopt},
  };
  CursorHider cursor(2000);
  for (const Step& s : steps) {
    const bool changed = s.op == kOn    ? cursor.SetOn(true, s.now)
                         : s.op == kOff ? cursor.SetOn(false, s.now)
                         : s.op == kMove ? cursor.Moved(s.now)
                                         : cursor.Advance(s.now);
    EXPECT_EQ(changed, s.changed) << "at " << s.now;
    EXPECT_EQ(cursor.visible(), s.visible) << "at " << s.now;
    EXPECT_EQ(cursor.HideAt(), s.hide_at) << "at " << s.now;
  }
}

}  // namespace
}  // namespace plat
