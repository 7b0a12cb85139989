// The signs over the shown picture (the pause, the sound that is off), and
// the cursor that hides in fullscreen after a while without motion.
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

// The client area the game has, with a picture in which every pixel differs
// from its neighbours, so that a block out of place shows.
Bitmap GameClient() {
  Bitmap client(481, 305);
  for (int y = 0; y < 305; ++y) {
    for (int x = 0; x < 481; ++x) client.SetPixel(x, y, MakeColor(x, y, x ^ y));
  }
  return client;
}

// A sign at scale 1 read on its grid of 2 x 2 client pixels inside its
// frame, one character a cell. Frame pixels that are not light and cells
// of more than one colour are listed in `flaws`.
Picture Cells(const Surface& s, Rect area, Picture* flaws) {
  for (int y = area.top; y < area.bottom(); ++y) {
    for (int x = area.left; x < area.right(); ++x) {
      const bool edge = x == area.left || y == area.top || x == area.right() - 1 ||
                        y == area.bottom() - 1;
      const bool flaw = edge ? s.at(x, y) != 0xFFF0F0F0u
                             : s.at(x, y) != s.at(x - (x - area.left - 1) % 2,
                                                  y - (y - area.top - 1) % 2);
      if (flaw) flaws->push_back(std::to_string(x) + "," + std::to_string(y));
    }
  }
  Surface cells((area.width - 2) / 2, (area.height - 2) / 2);
  for (int y = 0; y < cells.height; ++y) {
    for (int x = 0; x < cells.width; ++x) {
      cells.words[y * cells.width + x] = s.at(area.left + 1 + 2 * x, area.top + 1 + 2 * y);
    }
  }
  return Show(cells);
}

// At scale 1: the panel in its light frame, and inside it, on a grid of
// 2 x 2 client pixels, the pause's two bars over the key that goes on.
TEST(PauseSignTest, TheSignShowsThePauseBarsAndTheKeyThatGoesOn) {
  const Rect area = PauseSignArea({481, 305});
  EXPECT_EQ(area, (Rect{185, 122, 110, 60}));  // in the middle of the client area
  const Layout l = FitLayout({481, 305}, {481, 305});
  Surface s(481, 305);
  DrawPauseSign(l, s.buffer());
  Picture flaws;
  EXPECT_EQ(Cells(s, area, &flaws), (Picture{
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooWWWWooooWWWWooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "ooooWWWWoooooooWWWWooWWWWWooWWWWoWoooWoWoooWoWWWWWoooo",
      "ooooWoooWooooooWoooWoWoooooWoooooWoooWoWWoWWoWoooooooo",
      "ooooWoooWoWooooWoooWoWoooooWoooooWoooWoWoWoWoWoooooooo",
      "ooooWWWWoooooooWWWWooWWWWoooWWWooWoooWoWoWoWoWWWWooooo",
      "ooooWooooooooooWoWoooWoooooooooWoWoooWoWoooWoWoooooooo",
      "ooooWoooooWooooWooWooWoooooooooWoWoooWoWoooWoWoooooooo",
      "ooooWooooooooooWoooWoWWWWWoWWWWoooWWWooWoooWoWWWWWoooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo",
      "oooooooooooooooooooooooooooooooooooooooooooooooooooooo"}));
  EXPECT_EQ(flaws, Picture{});
}

// In the bottom right corner, 8 pixels in: a speaker crossed out, and M,
// the key that brings the sound back, when that is what took it away.
TEST(PauseSignTest, TheSoundSignShowsTheSpeakerCrossedOutAndMWhenMuted) {
  const struct Case {
    SoundSign sign;
    Rect area;
    Picture cells;
  } cases[] = {
      {SoundSign::kNoDevice, {443, 277, 30, 20},
       {"oooooooooooooo",
        "oooooWoooooooo",
        "ooooWWooWoooWo",
        "oWWWWWoooWoWoo",
        "oWWWWWooooWooo",
        "oWWWWWoooWoWoo",
        "ooooWWooWoooWo",
        "oooooWoooooooo",
        "oooooooooooooo"}},
      {SoundSign::kMuted, {425, 277, 48, 20},
       {"ooooooooooooooooooooooo",
        "oooooWoooooooooooWoooWo",
        "ooooWWooWoooWooooWWoWWo",
        "oWWWWWoooWoWoooooWoWoWo",
        "oWWWWWooooWooooooWoWoWo",
        "oWWWWWoooWoWoooooWoooWo",
        "ooooWWooWoooWooooWoooWo",
        "oooooWoooooooooooWoooWo",
        "ooooooooooooooooooooooo"}},
  };
  const Layout l = FitLayout({481, 305}, {481, 305});
  for (const Case& c : cases) {
    EXPECT_EQ(SoundSignArea({481, 305}, c.sign), c.area);
    Surface s(481, 305);
    DrawSoundSign(l, s.buffer(), c.sign);
    Picture flaws;
    EXPECT_EQ(Cells(s, c.area, &flaws), c.cells);
    EXPECT_EQ(flaws, Picture{});
  }
  EXPECT_TRUE(SoundSignArea({481, 305}, SoundSign::kNone).Empty());
}

// In a window at 1x and 2x and in the fullscreen letterbox at 3x, each sign
// is the scale-1 sign with each client pixel a crisp block, covers its own
// blocks and nothing else, and goes again when its area of the client is
// presented again.
TEST(PauseSignTest, AtEveryScaleASignIsCrispTouchesOnlyItsBlocksAndGoesAgain) {
  const Bitmap client = GameClient();
  const struct Sign {
    const char* name;
    Signs signs;
    Rect area;
  } kinds[] = {
      {"pause", {true, SoundSign::kNone}, PauseSignArea({481, 305})},
      {"muted", {false, SoundSign::kMuted}, SoundSignArea({481, 305}, SoundSign::kMuted)},
      {"no device", {false, SoundSign::kNoDevice},
       SoundSignArea({481, 305}, SoundSign::kNoDevice)},
  };
  const struct Scale {
    Size surface;
    int scale;
  } scales[] = {{{481, 305}, 1}, {{962, 610}, 2}, {{1920, 1080}, 3}};
  for (const Sign& k : kinds) {
    const Layout one = FitLayout({481, 305}, {481, 305});
    Surface at_one(481, 305);
    DrawSigns(one, at_one.buffer(), k.signs);
    for (const Scale& c : scales) {
      const Layout l = FitLayout({481, 305}, c.surface);
      ASSERT_EQ(l.scale, c.scale);
      Surface s(c.surface.width, c.surface.height);
      PaintBars(l, s.buffer());
      PresentScaled(client, l, PixelOrder::kRedHigh, Rect{0, 0, 481, 305}, s.buffer());
      const std::vector<std::uint32_t> before = s.words;

      DrawSigns(l, s.buffer(), k.signs);
      const Rect blocks = BlocksOf(l, k.area);
      int changed_outside = 0, unlike_scale_one = 0;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const std::uint32_t v = s.at(x, y);
          if (!blocks.Contains(x, y)) {
            changed_outside += v != before[y * s.width + x];
          } else {
            const auto p = ToClient(l, x, y);
            unlike_scale_one += !p || v != at_one.at(p->x, p->y) ||
                                (v != 0xFF202020u && v != 0xFFF0F0F0u);
          }
        }
      }
      EXPECT_EQ(changed_outside, 0) << k.name << " at " << c.scale;
      EXPECT_EQ(unlike_scale_one, 0) << k.name << " at " << c.scale;

      PresentScaled(client, l, PixelOrder::kRedHigh, k.area, s.buffer());
      EXPECT_TRUE(s.words == before) << k.name << " at " << c.scale;
    }
  }
}

// A client area narrower and lower than the sign shows the sign's middle,
// where the bars stand, as it would lie over a larger one.
TEST(PauseSignTest, AClientSmallerThanTheSignCutsIt) {
  const Bitmap client(20, 3, 0x3060C0);
  const Layout l = FitLayout({20, 3}, {22, 3});
  Surface s(22, 3);
  PaintBars(l, s.buffer());
  DrawPauseSign(l, s.buffer());
  EXPECT_EQ(PauseSignArea({20, 3}), (Rect{0, 0, 20, 3}));
  EXPECT_EQ(Show(s), (Picture{"#WWWWWWooooooooWWWWWW#", "#WWWWWWooooooooWWWWWW#",
                              "#WWWWWWooooooooWWWWWW#"}));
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
