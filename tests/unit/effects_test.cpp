// The effect ring: slot order, lifetimes, draws and what each kind leaves on
// the canvas for the drawing that follows.
#include "game/effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/frame.h"
#include "game/game_state.h"
#include "toolkit/canvas.h"
#include "test_support.h"

namespace {

using testing_support::Draws;


// Checks the effect ring by what it leaves behind: the effect arrays, the random seed and the
// canvas's pen, brush and font. The ring and its cursor are globals that outlive a test, so SetUp
// resets them, while googletest builds the fixture and its canvas anew. Most drawing tests write a
// slot directly at a chosen age, call DrawEffects once and read the canvas. Where random draws
// matter, Randomize fixes the seed first so that they can be replayed.
class EffectsTest : public testing::Test {
 protected:
  void SetUp() override { ResetGameState(); }

  // An effect that the next DrawEffects draws at age `a`.
  static void EffectAt(int slot, int kind, int a, const std::string& text = "") {
    effect_kind[slot] = kind;
    // DrawEffects steps the age before it draws, so one less is stored: for age 2 the slot holds
    // 1, as after AddEffect. The smallest usable age is 2, since a stored 0 marks a free slot.
    effect_age[slot] = a - 1;
    effect_x[slot] = 100;
    effect_y[slot] = 100;
    effect_text[slot] = text;
  }

  // The canvas state is all these tests look at, so it draws nowhere.
  plat::Canvas cg;
};

TEST_F(EffectsTest, AddEffectFillsTheSlotAfterTheCursor) {
  AddEffect(kEffectSparks, 11, 12, "");
  EXPECT_EQ(effect_cursor, 1);
  EXPECT_EQ(effect_age[1], 1);
  EXPECT_EQ(effect_x[1], 11);
  EXPECT_EQ(effect_y[1], 12);
  EXPECT_EQ(effect_kind[1], kEffectSparks);
  // The cursor moves before the write, so these 49 calls fill slots 2 to 49 and the last one wraps
  // to 0.
  for (int n = 2; n <= 50; ++n) AddEffect(kEffectScoreText, n, 0, "1pt.");
  EXPECT_EQ(effect_cursor, 0);
  EXPECT_EQ(effect_x[0], 50) << "the fiftieth goes into slot 0";
  // The 51st replaces the first, live or not.
  AddEffect(kEffectShimmer, 51, 52, "");
  EXPECT_EQ(effect_x[1], 51);
  EXPECT_EQ(effect_kind[1], kEffectShimmer);
  EXPECT_EQ(effect_text[2], "1pt.");
}

TEST_F(EffectsTest, AHitWithTheCursorAt48WrapsItsCrashMarksToSlot0) {
  effect_cursor = 48;
  my.x = 30;
  my.y = 40;
  Crash();
  EXPECT_EQ(effect_kind[49], kEffectSparks);
  EXPECT_EQ(effect_kind[0], kEffectCrashMarks);
  EXPECT_EQ(effect_x[0], 30);
  EXPECT_EQ(effect_y[0], 40);
}

// An effect is added at age 1 and first drawn at age 2. Its slot is freed in the frame that
// reaches its lifetime plus one: score text runs through ages 2 to 51, which makes 50 frames.
TEST_F(EffectsTest, EachKindLivesItsFramesAndTakesItsDraws) {
  struct Case {
    int kind;
    const char* text;
    int frames;
    int draws_per_frame;
  };
  const Case cases[] = {
      {kEffectScoreText, "30pt.", 50, 0},
      {kEffectSparks, "", 10, 0},
      {kEffectShimmer, "", 15, 11 * 5},
      {kEffectCrashMarks, "", 15, 5 * 2},
  };
  for (const Case& c : cases) {
    ResetGameState();
    AddEffect(c.kind, 100, 100, c.text);
    int frames = 0;
    while (effect_age[1] != 0 && frames < 100) {
      // Seeding each frame alike makes the seed afterwards depend on this frame's draws alone,
      // which are 55 for a shimmer.
      Randomize(7);
      DrawEffects(cg);
      ++frames;
      EXPECT_EQ(rand_seed, Draws(7).Skip(c.draws_per_frame).seed()) << "kind " << c.kind;
      if (frames == 1) {
        EXPECT_EQ(effect_age[1], 2);
      }
      if (frames == c.frames - 1) {
        EXPECT_EQ(effect_age[1], c.frames);
      }
    }
    EXPECT_EQ(frames, c.frames) << "kind " << c.kind;
  }
}

TEST_F(EffectsTest, TheScoreTextIsBoldAndSizedByItsCharacters) {
  struct Case {
    const char* text;
    int size;
  };
  // The size is three times one less than the length: 30pt. has 5 characters and gives 12,
  // -1000pt. has 8 and gives 21.
  const Case cases[] = {
      {"30pt.", 12}, {"-1000pt.", 21}, {"0pt.", 9}, {"-50pt.", 15}, {"2000pt.", 18}};
  for (const Case& c : cases) {
    ResetGameState();
    cg.font.bold = false;
    cg.brush.style = plat::BrushStyle::Solid;
    EffectAt(3, kEffectScoreText, 2, c.text);
    DrawEffects(cg);
    EXPECT_EQ(cg.font.size, c.size) << c.text;
    EXPECT_TRUE(cg.font.bold);
    EXPECT_EQ(cg.brush.style, plat::BrushStyle::Solid) << "set back after the slot";
  }
}

TEST_F(EffectsTest, TheScoreTextPulsesEveryTenFrames) {
  struct Case {
    int age;
    plat::Color color;
  };
  // The colour follows the distance to the nearest multiple of ten, so ages 9, 11 and 51 share one
  // colour, as do 14 and 46.
  const Case cases[] = {{2, 0xBBAB91}, {5, 0x716146}, {9, 0xD0C5B3}, {10, 0xF0ECE6},
                        {11, 0xD0C5B3}, {14, 0x8F7B58}, {46, 0x8F7B58}, {51, 0xD0C5B3}};
  for (const Case& c : cases) {
    EffectAt(3, kEffectScoreText, c.age, "10pt.");
    DrawEffects(cg);
    EXPECT_EQ(cg.font.color, c.color) << "age " << c.age;
  }
}

TEST_F(EffectsTest, CrashMarksSetPenAndFontButNotBold) {
  struct Case {
    int age;
    int size;
    plat::Color color;
  };
  // The size is 30 less twice the age, held at 0: age 7 gives 16, and age 16 gives 0 rather than
  // -2.
  const Case cases[] = {{2, 26, 0x00FF00}, {3, 24, 0x00C700}, {7, 16, 0x004000},
                        {8, 14, 0x002000}, {14, 2, 0x002000}, {15, 0, 0x002000},
                        {16, 0, 0x002000}};
  for (bool bold : {false, true}) {
    for (const Case& c : cases) {
      cg.pen.width = 2;
      cg.font.bold = bold;
      EffectAt(5, kEffectCrashMarks, c.age);
      DrawEffects(cg);
      EXPECT_EQ(cg.pen.width, 1);
      EXPECT_EQ(cg.font.size, c.size) << "age " << c.age;
      EXPECT_EQ(cg.font.color, c.color) << "age " << c.age;
      EXPECT_EQ(cg.font.bold, bold);
      EXPECT_EQ(cg.brush.style, plat::BrushStyle::Solid);
    }
  }
}

TEST_F(EffectsTest, SparksKeepThePenWidthTheyFind) {
  cg.pen.width = 2;
  EffectAt(9, kEffectSparks, 4);
  DrawEffects(cg);
  EXPECT_EQ(cg.pen.width, 2);
  EXPECT_EQ(cg.pen.color, 0x00FF00u);
  EXPECT_EQ(cg.brush.color, 0xFFFFFFu);
}

TEST_F(EffectsTest, TheShimmerLeavesItsLastBarsPenAndColour) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    // Bar 10 draws its colour and width as the 51st and 52nd draws.
    Randomize(Draws(seed).Skip(50).seed());
    const plat::Color color = Random(2) == 0 ? 0x404000 : 0x00FF00;
    const int width = Random(2) + 1;
    EffectAt(2, kEffectShimmer, 6);
    Randomize(seed);
    DrawEffects(cg);
    EXPECT_EQ(cg.pen.width, width) << "seed " << seed;
    EXPECT_EQ(cg.pen.color, color) << "seed " << seed;
    EXPECT_EQ(cg.brush.color, color) << "seed " << seed;
  }
}

TEST_F(EffectsTest, SlotsAreDrawnInSlotOrder) {
  // A crash-marks slot below a shimmer: the shimmer's width is what stays.
  EffectAt(0, kEffectCrashMarks, 3);
  EffectAt(1, kEffectShimmer, 3);
  std::uint32_t seed = 1;
  for (;; ++seed) {
    // The crash marks in slot 0 take 10 draws and the shimmer 51 more before its last width, which
    // is the draw tested next.
    Randomize(Draws(seed).Skip(10 + 51).seed());
    if (Random(2) == 1) break;  // the last bar is two pixels wide
  }
  Randomize(seed);
  DrawEffects(cg);
  EXPECT_EQ(cg.pen.width, 2);
  // And the other way round the crash marks' width 1 stays.
  EffectAt(0, kEffectShimmer, 3);
  EffectAt(1, kEffectCrashMarks, 3);
  // No seed is needed, as the crash marks come last and set width 1 whatever the shimmer drew.
  DrawEffects(cg);
  EXPECT_EQ(cg.pen.width, 1);
}

}  // namespace
