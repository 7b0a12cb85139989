// What the frame puts on the playfield, pixel by pixel.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/effects.h"
#include "game/frame.h"
#include "game/game_state.h"
#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"
#include "test_support.h"

namespace {

using testing_support::Draws;

using plat::Bitmap;
using plat::Color;
using plat::Rect;


// Every pixel inside `box` is `inside`, every other one `outside`; reports
// the first pixel of each kind that is not.
void ExpectBox(const Bitmap& b, const Rect& box, Color inside, Color outside) {
  int wrong_in = 0, wrong_out = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const bool in = box.Contains(x, y);
      const Color want = in ? inside : outside;
      if (b.Pixel(x, y) == want) continue;
      int& count = in ? wrong_in : wrong_out;
      if (count++ == 0) {
        ADD_FAILURE() << (in ? "inside" : "outside") << " pixel " << x << "," << y << " is 0x"
                      << std::hex << b.Pixel(x, y) << ", not 0x" << want;
      }
    }
  }
}

// The pixels of a small window as rows of letters, one per colour in
// `legend` ('?' for any other).
std::string Picture(const Bitmap& b, int left, int top, int w, int h,
                    const std::vector<std::pair<char, Color>>& legend) {
  std::string s;
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) {
      char c = '?';
      for (const auto& [letter, color] : legend) {
        if (b.Pixel(x, y) == color) c = letter;
      }
      s += c;
    }
    s += '\n';
  }
  return s;
}

class FramePixelsTest : public testing::Test {
 protected:
  void SetUp() override { ResetGameState(); }

  Bitmap field{300, 300, 0x000000};
  plat::Canvas cg{&field};
};

TEST_F(FramePixelsTest, TheBackgroundShowsTheMultiplierAndTheRedPulse) {
  struct Case {
    int multiplier, tick;
    Color color;
  };
  const Case cases[] = {
      {3, 4, 0x000051}, {-5, 1, 0x6A0005}, {-3, 0, 0x6A0000}, {0, 8, 0x000000},
      {-1, 7, 0x2B0005}, {7, 3, 0x0000BC}, {10, 2, 0x0000B7}, {6, 6, 0x00009A},
  };
  for (const Case& c : cases) {
    field.Fill(0x123456);
    multiplier = c.multiplier;
    tick_count = c.tick;
    DrawBackground(cg);
    SCOPED_TRACE("multiplier " + std::to_string(c.multiplier));
    ExpectBox(field, Rect{0, 0, 300, 300}, c.color, 0);
  }
}

TEST_F(FramePixelsTest, AWallBlockIsAStreakColouredByItsAge) {
  struct Case {
    int state, speed, x, y;
    Color color;
    Rect box;
  };
  const Case cases[] = {
      {4, 20, 100, 200, 0x9EB046, {95, 190, 10, 30}},
      // Placed last tick: first drawn at y 300, running off the bottom.
      {1, 60, 150, 300, 0xCAAD95, {145, 270, 10, 30}},
      {3, 7, 200, 50, 0xB9AB5E, {195, 47, 10, 16}},
      {11, 3, 0, 0, 0x000027, {0, 0, 5, 11}},
      {20, 3, 300, 120, 0x000027, {295, 119, 5, 12}},
  };
  for (const Case& c : cases) {
    field.Fill(0);
    blocks[1] = tmy{};
    blocks[1].x = c.x;
    blocks[1].y = c.y;
    blocks[1].speed = c.speed;
    blocks[1].state = c.state;
    BlockPass(cg);
    SCOPED_TRACE("state " + std::to_string(c.state));
    ExpectBox(field, c.box, c.color, 0);
  }
}

TEST_F(FramePixelsTest, ABlockOutsideTheFieldIsNotDrawnButStillMoves) {
  for (int x : {-1, 301}) {
    blocks[1] = tmy{};
    blocks[1].x = x;
    blocks[1].y = 150;
    blocks[1].speed = 20;
    blocks[1].state = 2;
    Randomize(4);
    BlockPass(cg);
    ExpectBox(field, Rect{}, 0, 0);
    EXPECT_LT(blocks[1].y, 150);
    EXPECT_EQ(rand_seed, Draws(4).Skip(1).seed());
  }
}

TEST_F(FramePixelsTest, ASpriteIsOredOntoTheFieldAndClipped) {
  Bitmap sprite(20, 20, 0);
  sprite.SetPixel(0, 0, 0x000080);
  sprite.SetPixel(19, 19, 0x800000);
  sprite.SetPixel(10, 10, 0x0F0F0F);
  sprites[5] = sprite;
  field.Fill(0x000031);

  DrawSprite(cg, 5, 50, 60);
  EXPECT_EQ(field.Pixel(40, 50), 0x0000B1u);
  EXPECT_EQ(field.Pixel(59, 69), 0x800031u);
  EXPECT_EQ(field.Pixel(50, 60), 0x0F0F3Fu);
  EXPECT_EQ(field.Pixel(41, 50), 0x000031u) << "black leaves the field alone";

  // Top-left at (-5, -5): only the lower right part lands.
  DrawSprite(cg, 5, 5, 5);
  EXPECT_EQ(field.Pixel(14, 14), 0x800031u);
  EXPECT_EQ(field.Pixel(5, 5), 0x0F0F3Fu);
  EXPECT_EQ(field.Pixel(0, 0), 0x000031u);

  // A sprite whose file failed to load draws nothing.
  const std::vector<Color> before(field.pixels().begin(), field.pixels().end());
  DrawSprite(cg, 4, 150, 150);
  EXPECT_TRUE(std::ranges::equal(field.pixels(), before));
}

TEST_F(FramePixelsTest, SparksAtAge10AreNineSmallWhiteDiscsWithAGreenRim) {
  field.Fill(0x000031);
  effect_kind[1] = kEffectSparks;
  effect_age[1] = 9;
  effect_x[1] = 100;
  effect_y[1] = 100;
  DrawEffects(cg);
  // a = 10: dot size 1, so each box is 3 x 3 with its top-left corner one
  // pixel up and left of the offset.
  const int offsets[9][2] = {{10, 10}, {-10, 20}, {-20, -5}, {10, -20}, {5, -3},
                             {5, 10},  {-10, -5}, {-3, 20},  {-20, 30}};
  const std::vector<std::pair<char, Color>> legend = {
      {'.', 0x000031}, {'g', 0x00FF00}, {'W', 0xFFFFFF}};
  for (const auto& o : offsets) {
    EXPECT_EQ(Picture(field, 100 + o[0] - 2, 100 + o[1] - 2, 5, 5, legend),
              ".....\n"
              ".ggg.\n"
              ".gWg.\n"
              ".ggg.\n"
              ".....\n")
        << "offset " << o[0] << "," << o[1];
  }
}

TEST_F(FramePixelsTest, ShimmerBarsFollowTheirDraws) {
  field.Fill(0x000031);
  effect_kind[1] = kEffectShimmer;
  effect_age[1] = 1;
  effect_x[1] = 100;
  effect_y[1] = 120;
  const std::uint32_t seed = 4242;

  // The same draws, in the same order, painted by hand: a box one pixel
  // wide, or two (the extra column on the left, the extra row on top).
  Bitmap want(300, 300, 0x000031);
  Randomize(seed);
  bool widths_seen[3] = {};
  for (int i = 0; i <= 10; ++i) {
    const Color color = Random(2) == 0 ? 0x404000 : 0x00FF00;
    const int width = Random(2) + 1;
    const int dx = Random(3) + 5 * i;
    const int b = Random(15);
    const int t = Random(15);
    widths_seen[width] = true;
    const int col = 100 + dx - 11;
    const int top = 120 + 15 - 2 * i - t, bottom = 120 + 30 - 2 * i + b;
    for (int y = top - (width - 1); y < bottom; ++y) {
      for (int x = col - (width - 1); x <= col; ++x) want.SetPixel(x, y, color);
    }
  }
  ASSERT_TRUE(widths_seen[1] && widths_seen[2]) << "the seed shows both widths";

  Randomize(seed);
  DrawEffects(cg);
  int wrong = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (field.Pixel(x, y) != want.Pixel(x, y) && wrong++ == 0) {
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(FramePixelsTest, AShimmersPenWidth2CarriesIntoTheNextFrame) {
  // Find a seed whose last shimmer bar is two pixels wide.
  std::uint32_t seed = 1;
  for (;; ++seed) {
    Randomize(Draws(seed).Skip(51).seed());
    if (Random(2) == 1) break;
  }
  effect_kind[1] = kEffectShimmer;
  effect_age[1] = 1;
  effect_x[1] = 50;
  effect_y[1] = 50;
  Randomize(seed);
  DrawEffects(cg);
  ASSERT_EQ(cg.pen.width, 2);

  // Next frame: the background, then a block, both drawn with that pen.
  multiplier = 4;
  tick_count = 0;
  blocks[1].x = 200;
  blocks[1].y = 200;
  blocks[1].speed = 20;
  blocks[1].state = 4;
  DrawBackground(cg);
  BlockPass(cg);
  // The background's widened outline falls off the top and left edges and
  // has the fill's colour, so the field is one colour to every edge; the
  // block grows by a column on the left and a row on top.
  ExpectBox(field, Rect{194, 189, 11, 31}, 0x9EB046, 0x00004A);
}

// Seeds the generator so that the next Random(3) gives 1: no sideways drift.
void NoDrift() {
  std::uint32_t seed = 1;
  for (;; ++seed) {
    Randomize(seed);
    if (Random(3) == 1) break;
  }
  Randomize(seed);
}

TEST_F(FramePixelsTest, ItemsShowOnlyWhereAndWhenTheyShould) {
  for (Bitmap& s : sprites) s = Bitmap(20, 20, 0x010203);
  struct Case {
    int state, tick;
    bool drawn;
  };
  // A flashing heroine shows on even ticks only.
  for (const Case c : {Case{1, 1, true}, Case{5, 1, false}, Case{5, 2, true}, Case{2, 0, true}}) {
    field.Fill(0);
    my.x = 100;
    my.y = 100;
    my.state = c.state;
    tick_count = c.tick;
    HeroineStep(cg);
    SCOPED_TRACE("state " + std::to_string(c.state) + " tick " + std::to_string(c.tick));
    ExpectBox(field, c.drawn ? Rect{90, 90, 20, 20} : Rect{}, 0x010203, 0);
  }

  my.state = 0;
  // A pickup at x 10 or less is not drawn.
  for (int x : {10, 11}) {
    field.Fill(0);
    pickup_state[0] = 1;
    pickup_x[0] = x;
    pickup_y[0] = 101;
    NoDrift();
    PickupPass(cg);
    SCOPED_TRACE("pickup x " + std::to_string(x));
    ExpectBox(field, x > 10 ? Rect{x - 10, 90, 20, 20} : Rect{}, 0x010203, 0);
  }

  // The bonus is drawn without a bounds test, even on the frame that takes
  // it past the top edge.
  field.Fill(0);
  bonus_state = 3;
  bonus_x = 100;
  bonus_y = 5;
  NoDrift();
  BonusUpdate(cg);
  EXPECT_EQ(bonus_state, 0);
  ExpectBox(field, Rect{90, 0, 20, 9}, 0x010203, 0);
}

}  // namespace
