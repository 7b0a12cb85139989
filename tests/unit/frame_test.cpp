// Rules of the frame step and the shaft steps, on prepared game state.
#include "game/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/effects.h"
#include "game/game_state.h"
#include "toolkit/canvas.h"
#include "test_support.h"
#include "audio/mixer.h"
#include "sound/wave_slots.h"

namespace {

using testing_support::Draws;


// The first seed from which `draws` (a sequence of Random calls) returns
// true, left in the generator so the code under test sees those draws.
std::uint32_t SeedFor(const std::function<bool()>& draws) {
  // The search has no upper end: a condition that no seed meets would loop without stopping. The
  // predicate must make the same Random calls in the same order as the code under test, or the
  // seed steers the wrong draws.
  for (std::uint32_t s = 1;; ++s) {
    Randomize(s);
    if (draws()) {
      // Trying the predicate used up draws, so the generator is set back to the seed before it is
      // handed over.
      Randomize(s);
      return s;
    }
  }
}

// A seed whose next `count` draws of Random(n) all give `value`.
std::uint32_t SeedForRepeated(int n, int value, int count) {
  // Long runs are costly to find: 19 equal draws of Random(2) turn up about once in 2^19 seeds,
  // roughly half a million tries.
  return SeedFor([=] {
    for (int i = 0; i < count; ++i) {
      if (Random(n) != value) return false;
    }
    return true;
  });
}

// The defaulted comparison lets a whole list of plays be checked at once, including its order and
// length.
struct Played {
  int channel;
  std::string file;
  bool operator==(const Played&) const = default;
};

// The game state is global, so it is reset before each test, and the fixture's wave slots are made
// the active ones so that each sound the game plays lands in `played`.
class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    slots_.on_play = [this](int channel, const std::string& file, bool) {
      played.push_back({channel, file});
    };
    SetActiveWaveSlots(&slots_);
  }
  // The active pointer is global and slots_ dies with the fixture, so it is cleared before that
  // happens.
  void TearDown() override { SetActiveWaveSlots(nullptr); }

  // A live heroine at (x, y).
  static void Heroine(int x, int y, int state = 1) {
    my.x = x;
    my.y = y;
    my.state = state;
  }
  static void WallBlock(int slot, int x, int y, int speed, int state) {
    // Kind 0 is a block of the shaft wall, which rises; kind 1 is the dropping object, which
    // falls.
    blocks[slot].kind = 0;
    blocks[slot].x = x;
    blocks[slot].y = y;
    blocks[slot].speed = speed;
    blocks[slot].state = state;
  }

  plat::Bitmap field{300, 300};
  plat::Canvas cg{&field};
  std::vector<Played> played;

 private:
  plat::WaveMix mix_;
  // slots_ is built from mix_, so mix_ has to be declared first. The directory does not exist, so
  // no wave file is loaded, and the plays are still reported through on_play.
  WaveSlots slots_{mix_, "/nonexistent/dat/"};
};

// Both ends are included: Steps(250, 300) gives 250, 260, 270, 280, 290 and 300.
std::vector<int> Steps(int first, int last) {
  std::vector<int> xs;
  for (int x = first; x <= last; x += 10) xs.push_back(x);
  return xs;
}

// In these cases the left row ends at 10 * (shaft_x + wall_depth) and the right row starts at 250
// + 10 * (shaft_x - wall_depth), with 300 as the last column. For shaft_x -15 and depth 9 the left
// row would end at -60 and is empty, while the right one starts at 250 - 150 - 90 = 10.
TEST_F(FrameTest, WallRowsFollowTheShaftAndTheWallDepth) {
  struct Case {
    int shaft_x, wall_depth;
    std::vector<int> left, right;
  };
  const Case cases[] = {
      // Every column the heroine can reach is walled.
      {-15, 9, {}, Steps(10, 300)},
      // The leftmost one or two columns stay open.
      {11, 0, Steps(10, 110), {}},
      {12, 3, Steps(20, 150), {}},
      // The fewest blocks two rows can hold: 7.
      {0, 0, {0}, Steps(250, 300)},
  };
  for (const Case& c : cases) {
    ResetGameState();
    Randomize(99);
    shaft_x = c.shaft_x;
    wall_depth = c.wall_depth;
    PlaceWallRows();
    std::vector<int> want = c.left;
    want.insert(want.end(), c.right.begin(), c.right.end());
    const int n = static_cast<int>(want.size());
    SCOPED_TRACE("shaft_x " + std::to_string(c.shaft_x));
    for (int i = 0; i < n; ++i) {
      const tmy& b = blocks[i + 1];  // the cursor starts at 0
      EXPECT_EQ(b.x, want[i]);
      EXPECT_EQ(b.y, 300);
      EXPECT_EQ(b.speed, 60);
      EXPECT_EQ(b.kind, 0);
      EXPECT_GE(b.state, 1);
      EXPECT_LE(b.state, 3);
    }
    // The slot after the last expected block must be empty, which shows that no extra block was
    // placed.
    EXPECT_EQ(blocks[n + 1].state, 0);
    EXPECT_EQ(block_cursor, n);
    EXPECT_EQ(rand_seed, Draws(99).Skip(n).seed());  // one Random(3) a block
  }
}

// The cursor runs round slots 0 to 498, so the step from 498 leads to 0 and slot 499 is never
// filled. Live slots are passed over: with 1 and 2 in use the next block goes to 3.
TEST_F(FrameTest, TheBlockSlotSearchSkipsLiveSlotsAndSlot499) {
  block_cursor = 498;
  PlaceWallBlock(40);
  EXPECT_EQ(block_cursor, 0);
  EXPECT_EQ(blocks[0].x, 40);
  EXPECT_EQ(blocks[499].state, 0);

  blocks[1].state = 5;
  blocks[2].state = 5;
  PlaceWallBlock(50);
  EXPECT_EQ(block_cursor, 3);
  EXPECT_EQ(blocks[3].x, 50);
  EXPECT_EQ(blocks[1].state, 5);
}

TEST_F(FrameTest, AFullPoolSkipsTheWallBlockButNotTheDroppingObject) {
  for (int s = 0; s <= 498; ++s) WallBlock(s, 7, 77, 9, 4);
  Randomize(5);
  PlaceWallBlock(100);
  // One step and 999 further steps from slot 0 end on slot 1000 mod 499.
  EXPECT_EQ(block_cursor, 2);
  EXPECT_EQ(blocks[2].x, 7);
  EXPECT_EQ(rand_seed, 5u) << "no Random(3) for a block that has no slot";
  EXPECT_EQ(blocks[499].state, 0);

  SeedFor([] { return Random(100) == 0; });
  my.distance = 500;
  my.x = 135;
  DroppingObjectSpawn();
  // The search goes 1000 steps on from slot 2, and 1002 mod 499 is 4. The dropping object takes
  // the slot where the search ended even though a live block is there, so that block is
  // overwritten.
  EXPECT_EQ(block_cursor, 4);
  const tmy& b = blocks[4];
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.x, 135);
  EXPECT_EQ(b.y, 1);
  EXPECT_EQ(b.speed, 1);
  EXPECT_EQ(b.state, 1);
}

TEST_F(FrameTest, TheDroppingObjectNeedsDistance500AndAZeroDraw) {
  struct Case {
    int distance;
    bool zero_draw;
    bool placed;
  };
  const Case cases[] = {
      {499, true, false}, {500, true, true}, {500, false, false}, {2000, true, true}};
  for (const Case& c : cases) {
    ResetGameState();
    my.distance = c.distance;
    // The comparison with zero_draw covers both kinds of case: it looks for a draw of 0 or for any
    // other value.
    const std::uint32_t seed = SeedFor([&] { return (Random(100) == 0) == c.zero_draw; });
    DroppingObjectSpawn();
    EXPECT_EQ(blocks[1].state == 1 && blocks[1].kind == 1, c.placed) << c.distance;
    EXPECT_EQ(rand_seed, Draws(seed).Skip(1).seed()) << "drawn every tick";
  }
}

// On an even tick the first draw moves shaft_x, where 0 adds one and 1 takes one away, and the
// second does the same to wall_depth. An odd tick has only the second draw. shaft_x stays within
// -15 to 12 and wall_depth within 0 to 9, and a draw that would pass a limit is still used up.
TEST_F(FrameTest, TheShaftStepWalksAndStopsAtItsLimits) {
  struct Case {
    int tick, shaft_x, wall_depth;
    std::vector<int> draws;  // the Random(2) results, in order
    int want_shaft_x, want_wall_depth;
  };
  const Case cases[] = {
      {4, 12, 9, {0, 0}, 12, 9},
      {4, -15, 0, {1, 1}, -15, 0},
      {0, 3, 4, {0, 1}, 4, 3},
      {6, 3, 4, {1, 0}, 2, 5},
      // Odd ticks leave the shaft where it is and draw only once.
      {7, 3, 4, {0}, 3, 5},
      {999, -15, 9, {1}, -15, 8},
  };
  for (const Case& c : cases) {
    ResetGameState();
    tick_count = c.tick;
    shaft_x = c.shaft_x;
    wall_depth = c.wall_depth;
    const std::uint32_t seed = SeedFor([&] {
      for (int d : c.draws) {
        if (Random(2) != d) return false;
      }
      return true;
    });
    ShaftStep();
    EXPECT_EQ(shaft_x, c.want_shaft_x) << "tick " << c.tick;
    EXPECT_EQ(wall_depth, c.want_wall_depth) << "tick " << c.tick;
    EXPECT_EQ(rand_seed, Draws(seed).Skip(static_cast<int>(c.draws.size())).seed());
  }
}

// The speed drops before the block moves and never falls below 3. With a decay of 5 the steps are
// 55, 50 and so on down to 20, which sum to 300 in 8 frames. With a decay of 6 the steps 54 down
// to 6 cover 270 in 9 frames, and the last 30 pixels go by 3 in 10 more, which makes 19.
TEST_F(FrameTest, AWallBlockLivesEightToNineteenFramesByItsDecay) {
  struct Case {
    int decay_draw;  // Random(2): the speed drops by 5 + this each frame
    int frames;
  };
  for (const Case c : {Case{0, 8}, Case{1, 19}}) {
    ResetGameState();
    WallBlock(1, 150, 300, 60, 1);
    SeedForRepeated(2, c.decay_draw, c.frames);
    int frames = 0;
    // The bound of 100 turns a block that never dies into a failed check, not an endless loop.
    while (blocks[1].state != 0 && frames < 100) {
      BlockPass(cg);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames) << "decay " << 5 + c.decay_draw;
    EXPECT_LE(blocks[1].y, 0);
  }
}

TEST_F(FrameTest, AWallBlockHitsFortyToSeventyPixelsBelowItsNewY) {
  struct Case {
    int x, y, state;
    bool hit;
  };
  // With the block at 150, 100 the edges count as hits: x from 140 to 160 and y from 140 to 170.
  // The misses at 139, 161 and 171 lie one pixel outside.
  const Case cases[] = {
      {150, 150, 1, true},  {150, 165, 1, true},  {140, 140, 1, true},
      {160, 170, 1, true},  {150, 135, 1, false}, {150, 180, 1, false},
      {150, 139, 1, false}, {150, 171, 1, false}, {139, 150, 1, false},
      {161, 150, 1, false},
      // Flashing after a collection: the boxes overlap but nothing happens.
      {150, 150, 2, false}, {150, 150, 10, false},
  };
  for (const Case& c : cases) {
    ResetGameState();
    // ResetGameState() does not touch the fixture's own list, so the sounds of the case before are
    // dropped here.
    played.clear();
    Randomize(1);
    // Speed 8 falls to the floor of 3 whatever the draw, so y ends at 100.
    WallBlock(1, 150, 103, 8, 5);
    Heroine(c.x, c.y, c.state);
    BlockPass(cg);
    ASSERT_EQ(blocks[1].y, 100);
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " state " +
                 std::to_string(c.state));
    if (c.hit) {
      EXPECT_EQ(my.state, 0);
      // A crash adds the sparks first and the crash marks second, and the cursor moves on before
      // each one is stored, so they land in slots 1 and 2.
      EXPECT_EQ(effect_kind[1], kEffectSparks);
      EXPECT_EQ(effect_kind[2], kEffectCrashMarks);
      EXPECT_EQ(effect_x[2], c.x);
      EXPECT_EQ(effect_y[2], c.y);
      EXPECT_EQ(played, (std::vector<Played>{{2, "baku.wav"}}));
      EXPECT_EQ(blocks[1].state, 6) << "the block that hit stays";
    } else {
      EXPECT_EQ(my.state, c.state);
      EXPECT_EQ(effect_cursor, 0);
      EXPECT_TRUE(played.empty());
    }
  }
}

// The object moves by its speed and then gains 1, so 24 frames add 1 + 2 + ... + 24 = 300 to the
// starting y of 1. It dies at 301, past the bottom edge, and takes no random draw on the way.
TEST_F(FrameTest, TheDroppingObjectFallsFor24FramesWithoutDrawing) {
  blocks[3].kind = 1;
  blocks[3].x = 90;
  blocks[3].y = 1;
  blocks[3].speed = 1;
  blocks[3].state = 1;
  Randomize(77);
  int frames = 0;
  while (blocks[3].state != 0 && frames < 100) {
    BlockPass(cg);
    ++frames;
  }
  EXPECT_EQ(frames, 24);
  EXPECT_EQ(blocks[3].y, 301);
  EXPECT_EQ(rand_seed, 77u);
}

TEST_F(FrameTest, TheDroppingObjectHitsWithinSixPixels) {
  struct Case {
    int my_x, my_y;
    bool hit;
  };
  // The object moves from y 140 to 150.
  for (const Case c : {Case{150, 150, true}, Case{160, 159, true}, Case{150, 165, false},
                       Case{161, 150, false}}) {
    ResetGameState();
    blocks[1].kind = 1;
    blocks[1].x = 150;
    blocks[1].y = 140;
    blocks[1].speed = 10;
    blocks[1].state = 5;
    Heroine(c.my_x, c.my_y);
    BlockPass(cg);
    EXPECT_EQ(my.state == 0, c.hit) << c.my_x << "," << c.my_y;
  }
}

// Left is handled before right and up before down, and each step is held within 15 to 285. With
// all keys down at 15 the left step is lost and the right one gives 30; at 285 the left step goes
// to 270 and the right one returns to 285. From 20 a left step would reach 5 and is held at 15.
TEST_F(FrameTest, TheHeroineMovesInStepsOf15WithinTheField) {
  struct Case {
    int x, y;
    bool left, right, up, down;
    int want_x, want_y;
  };
  const Case cases[] = {
      {15, 15, true, true, true, true, 30, 30},
      {285, 285, true, true, true, true, 285, 285},
      {150, 150, true, false, false, true, 135, 165},
      {20, 290, true, false, false, true, 15, 285},
  };
  for (const Case& c : cases) {
    ResetGameState();
    Heroine(c.x, c.y);
    key_left = c.left;
    key_right = c.right;
    key_up = c.up;
    key_down = c.down;
    HeroineStep(cg);
    EXPECT_EQ(my.x, c.want_x);
    EXPECT_EQ(my.y, c.want_y);
  }
  ResetGameState();
  Heroine(150, 150, 0);
  key_left = true;
  HeroineStep(cg);
  EXPECT_EQ(my.x, 150) << "a dead heroine stays";
  Heroine(150, 150, 10);
  HeroineStep(cg);
  EXPECT_EQ(my.state, 9);
}

// Random(10) is drawn every time. Random(100) follows only if neither the distance window nor the
// first draw has already brought a pickup, and the position is drawn only for a spawn. At distance
// 50 a zero from Random(10) is not enough, while at 150 it is. The inclusive windows seen here are
// 200 to 260, 400 to 450 and 500 to 520.
TEST_F(FrameTest, PickupsSpawnByDistanceWindowAndTheConditionalDraw) {
  // `zero10` and `zero100`: whether Random(10), and Random(100) if it is
  // drawn at all, give 0.
  struct Case {
    int distance;
    bool zero10, zero100;
    bool spawn;
    int draws;
  };
  const Case cases[] = {
      {50, true, false, false, 2},  {50, false, true, true, 3},
      {150, true, false, true, 2},  {150, false, false, false, 2},
      {150, false, true, true, 3},  {200, false, false, true, 2},
      {260, false, false, true, 2}, {400, false, false, true, 2},
      {450, false, false, true, 2}, {500, false, false, true, 2},
      {520, false, false, true, 2}, {199, false, false, false, 2},
      {261, false, false, false, 2}, {399, false, false, false, 2},
      {451, false, false, false, 2}, {521, false, false, false, 2},
  };
  for (const Case& c : cases) {
    ResetGameState();
    my.distance = c.distance;
    my.x = 120;
    const std::uint32_t seed = SeedFor([&] {
      // The second draw is fixed as Random(100) even in cases where the code spends it on the
      // position; there it only narrows the choice of seed.
      return (Random(10) == 0) == c.zero10 && (Random(100) == 0) == c.zero100;
    });
    PickupSpawn();
    SCOPED_TRACE("distance " + std::to_string(c.distance));
    EXPECT_EQ(pickup_state[1] == 1, c.spawn);
    EXPECT_EQ(rand_seed, Draws(seed).Skip(c.draws).seed());
    if (c.spawn) {
      // The position is the spawn's last draw.
      rand_seed = Draws(seed).Skip(c.draws - 1).seed();
      EXPECT_EQ(pickup_x[1], 120 - 50 + Random(101));
      EXPECT_EQ(pickup_y[1], 300);
      EXPECT_EQ(pickup_cursor, 1);
    }
  }
}

TEST_F(FrameTest, AFullPickupRingPlacesNothingAndDrawsNoPosition) {
  pickup_state.fill(3);
  // Distance 210 lies in a window where a pickup is due without Random(100), so the single draw
  // counted below is Random(10).
  my.distance = 210;
  Randomize(8);
  PickupSpawn();
  EXPECT_EQ(rand_seed, Draws(8).Skip(1).seed());
  EXPECT_EQ(pickup_cursor, 0);  // 1 + 999 steps round a ring of 50
}

TEST_F(FrameTest, AnUncollectedPickupRisesFor24Frames) {
  pickup_state[0] = 1;
  pickup_x[0] = 100;
  pickup_y[0] = 300;
  int frames = 0;
  while (pickup_state[0] != 0 && frames < 100) {
    PickupPass(cg);
    ++frames;
  }
  EXPECT_EQ(frames, 25);
  // The rise grows by one pixel a frame. After 24 frames y is 300 - 300 = 0, which still counts as
  // inside, and the 25th frame takes it to -25 and ends it.
  EXPECT_EQ(pickup_y[0], 300 - 25 * 26 / 2);
}

TEST_F(FrameTest, ACollectedPickupScoresFlashesAndPlaysOnARandomChannel) {
  struct Case {
    int multiplier, pickup_x;
    const char* text;
    int channel;
  };
  const Case cases[] = {
      {3, 150, "30pt.", 0}, {-5, 150, "-50pt.", 1}, {0, 150, "0pt.", 2},
      // Too far left to be drawn, still collected.
      {10, 8, "100pt.", 3},
  };
  for (const Case& c : cases) {
    ResetGameState();
    played.clear();
    // The heroine cannot get further left than x 15, so for the pickup at 8 she stands there,
    // close enough to collect it.
    Heroine(c.pickup_x == 8 ? 15 : 150, 150);
    multiplier = c.multiplier;
    my.score = 1000;
    pickup_state[7] = 2;
    pickup_x[7] = c.pickup_x;
    pickup_y[7] = 152;
    // The first draw is the pickup's sideways drift, whose value does not matter, so the test on
    // it is always true and only uses up the draw. The second one picks the channel.
    SeedFor([&] { return Random(3) >= 0 && Random(4) == c.channel; });
    PickupPass(cg);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pickup_state[7], 0);
    EXPECT_EQ(my.state, 10);
    EXPECT_EQ(my.score, 1000 + c.multiplier * 10);
    EXPECT_EQ(effect_kind[1], kEffectScoreText);
    EXPECT_EQ(effect_text[1], c.text);
    EXPECT_EQ(effect_x[1], my.x);
    EXPECT_EQ(effect_y[1], 150);
    EXPECT_EQ(effect_kind[2], kEffectShimmer);
    EXPECT_EQ(effect_text[2], "");
    EXPECT_EQ(played, (std::vector<Played>{{c.channel, "up.wav"}}));
  }
}

TEST_F(FrameTest, TheBonusComesAtDistancesEndingIn99From299) {
  for (int d : {99, 199, 249, 298, 299, 300, 399, 499, 599, 1099}) {
    ResetGameState();
    my.distance = d;
    my.x = 45;
    BonusSpawn();
    const bool want = d == 299 || d == 399 || d == 499 || d == 599 || d == 1099;
    EXPECT_EQ(bonus_state == 1, want) << d;
    if (want) {
      EXPECT_EQ(bonus_x, 45);
      EXPECT_EQ(bonus_y, 300);
    }
  }
  // The distance is still 1099 from the loop, so a bonus is due. Only the one already rising
  // prevents it, and a new one would have set y to 300.
  bonus_state = 4;
  bonus_y = 123;
  BonusSpawn();
  EXPECT_EQ(bonus_y, 123) << "one bonus at a time";
}

TEST_F(FrameTest, ACollectedBonusIsWorth200TimesTheMultiplier) {
  Heroine(150, 150);
  multiplier = -5;
  bonus_state = 3;
  bonus_x = 150;
  // The bonus rises by twice its state, so at state 3 it goes from 156 to 150 and meets the
  // heroine.
  bonus_y = 156;
  BonusUpdate(cg);
  EXPECT_EQ(bonus_state, 0);
  EXPECT_EQ(my.state, 10);
  EXPECT_EQ(my.score, -1000);
  EXPECT_EQ(effect_text[1], "-1000pt.");
  EXPECT_EQ(effect_kind[2], kEffectShimmer);
  EXPECT_EQ(played, (std::vector<Played>{{0, "up2.wav"}}));
}

TEST_F(FrameTest, TheBombNeedsDistance300AndGrowsLikelierLater) {
  // Seeds whose one draw lands just beside a border: below 2^32 / n, where
  // Random(n) is 0, or just above it, where Random(n) is 1 while every
  // smaller n still gives 0. Random(n) is 0 exactly for next states below
  // 2^32 / n.
  constexpr std::uint32_t kZeroFor300 = 763045071u;      // next 2^32 / 300 - 1
  constexpr std::uint32_t kOneFor300 = 3759830633u;      // next 2^32 / 300 + 1
  constexpr std::uint32_t kOneFor200 = 3167716868u;      // next 2^32 / 200 + 1
  constexpr std::uint32_t kZeroFor100 = 3338648174u;     // next 2^32 / 100 - 1
  struct Case {
    int distance;
    std::uint32_t seed;
    bool bomb;
  };
  // The odds step up at 400 and at 500. The same kOneFor300 seed brings no bomb at 399, where
  // Random(300) gives 1, but does at 400, where Random(200) gives 0; kOneFor200 does the same
  // between 499 and 500.
  const Case cases[] = {
      {299, kZeroFor300, false}, {300, kZeroFor300, true},
      {399, kOneFor300, false},  {400, kOneFor300, true},
      {499, kOneFor200, false},  {500, kOneFor200, true},
      {900, kZeroFor100, true},
  };
  for (const Case& c : cases) {
    ResetGameState();
    my.distance = c.distance;
    my.x = 60;
    Randomize(c.seed);
    BombSpawn();
    EXPECT_EQ(rand_seed, Draws(c.seed).Skip(1).seed());
    EXPECT_EQ(bomb_state == 1, c.bomb) << c.distance;
    if (c.bomb) {
      EXPECT_EQ(bomb_x, 60);
      EXPECT_EQ(bomb_y, 300);
    }
  }
  bomb_state = 5;
  Randomize(kZeroFor300);
  my.distance = 300;
  BombSpawn();
  EXPECT_EQ(bomb_state, 5);
  EXPECT_EQ(rand_seed, Draws(kZeroFor300).Skip(1).seed()) << "drawn while a bomb rises too";
}

// The bomb rises by twice its state, from 154 to 150, and its state goes on to 3 whether it hits
// or not. A flashing heroine keeps state 2.
TEST_F(FrameTest, TheBombHitsOnlyALivingUnflashingHeroineAndRisesOn) {
  for (int state : {1, 2}) {
    ResetGameState();
    Heroine(150, 150, state);
    bomb_state = 2;
    bomb_x = 150;
    bomb_y = 154;
    BombUpdate(cg);
    EXPECT_EQ(my.state, state == 1 ? 0 : 2);
    EXPECT_EQ(bomb_state, 3);
    EXPECT_EQ(bomb_y, 150);
  }
}

// The bomb moves before the effects are drawn, so the two effects of the crash are added at age 1
// and aged once more in the same frame.
TEST_F(FrameTest, AnEffectAddedDuringTheFrameIsDrawnAtAge2) {
  Heroine(150, 150);
  bomb_state = 1;
  bomb_x = 150;
  bomb_y = 152;
  Randomize(3);
  DrawFrame(cg);
  ASSERT_EQ(my.state, 0);
  EXPECT_EQ(effect_age[1], 2);
  EXPECT_EQ(effect_age[2], 2);
}

// The expected seed depends on the total number of draws, so a draw added or dropped anywhere in
// the frame fails here even if nothing visible changes. The score text and the sparks take none.
TEST_F(FrameTest, OneFrameAndOneShaftStepTakeTheirExactDraws) {
  my.distance = 200;  // a shower: a pickup spawns whatever Random(10) gives
  my.x = 150;
  my.y = 150;
  WallBlock(7, 100, 200, 60, 3);
  AddEffect(kEffectShimmer, 50, 50, "");
  AddEffect(kEffectCrashMarks, 50, 50, "");
  AddEffect(kEffectScoreText, 50, 50, "10pt.");
  AddEffect(kEffectSparks, 50, 50, "");
  Randomize(2024);
  DrawFrame(cg);
  // Block decay 1; Random(10) and the position 2; the new pickup's drift 1;
  // the bomb 1; eleven shimmer bars of 5; five crash marks of 2.
  EXPECT_EQ(rand_seed, Draws(2024).Skip(1 + 2 + 1 + 1 + 55 + 10).seed());

  ResetGameState();
  // An even tick makes the shaft step take both of its draws.
  tick_count = 10;
  wall_depth = 5;
  Randomize(2024);
  ShaftAndRows();
  // With shaft_x one step from 0 the two rows hold 2 * wall_depth + 7
  // blocks; then the shaft's two draws and the dropping object's one.
  EXPECT_EQ(rand_seed, Draws(2024).Skip(2 + (2 * wall_depth + 7) + 1).seed());
}

}  // namespace
