// The frame step: the background, the shaft's blocks, the heroine, the
// items that rise past her, and the effects on top; and the shaft steps that
// place the next rows after the frame.
#include "game/frame.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "game/effects.h"
#include "game/game_state.h"
#include "toolkit/canvas.h"
#include "sound/wave_slots.h"

namespace {

constexpr int kPlayfield = 300;
constexpr int kLastBlockSlot = 498;  // slot 499 is never used
constexpr int kSlotSearchSteps = 999;

constexpr int kSpriteHeroine = 0;
constexpr int kSpritePickup = 2;
constexpr int kSpriteBonus = 3;
constexpr int kSpriteBomb = 4;
constexpr int kSpriteDroppingObject = 5;

constexpr int kKindWallBlock = 0;
constexpr int kKindDroppingObject = 1;

constexpr int kWallBlockStartSpeed = 60;
constexpr int kWallBlockMinSpeed = 3;

// Only the red byte pulses, over eight ticks.
constexpr plat::Color kPulse[8] = {0, 5, 16, 21, 32, 21, 16, 5};

plat::Color BackgroundColor(int m) {
  if (m <= -3) return 0x6A0000;
  switch (m) {
    case -2: return 0x4A0000;
    case -1: return 0x2B0000;
    case 0: return 0x000000;
    case 1: return 0x000006;
    case 2: return 0x000021;
    case 3: return 0x000031;
    case 4: return 0x00004A;
    case 5: return 0x00005A;
    case 6: return 0x00008A;
    default: return 0x0000A7;  // 7 and up
  }
}

// A wall block's colour by its age after this frame's step; a new block is
// first drawn at 2, 3 or 4, so the table starts there.
plat::Color BlockColor(int state) {
  constexpr plat::Color kByAge[] = {0xCAAD95, 0xC2AC7E, 0xB9AB5E, 0x9EB046,
                                    0x7EA538, 0x4B892E, 0x216B41, 0x144741,
                                    0x112737, 0x0C0C27};
  if (state >= 12) return 0x000027;
  return kByAge[std::max(state, 2) - 2];
}

bool InPlayfield(int x, int y) {
  return x >= 0 && x <= kPlayfield && y >= 0 && y <= kPlayfield;
}

// The box test shared by pickups, the bonus and the bomb: both 20 x 20
// boxes overlap.
bool TouchesHeroine(int x, int y) {
  return my.x - 10 < x + 10 && my.x + 10 > x - 10 && my.y - 10 < y + 10 &&
         my.y + 10 > y - 10;
}

// Score text of a collection: the points in decimal followed by "pt.". The
// buffer holds any 32-bit value, so a collection costs only the effect's
// own copy of the text.
void AddScoreText(int points) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 3, points);
  (void)ec;
  *end++ = 'p';
  *end++ = 't';
  *end++ = '.';
  AddEffect(kEffectScoreText, my.x, my.y, std::string_view(buf, end - buf));
}

void Collect(int points) {
  my.state = 10;
  AddScoreText(points);
  AddEffect(kEffectShimmer, my.x, my.y, "");
  my.score += points;
}

void StepWallBlock(plat::Canvas& cg, tmy& b) {
  b.state += 1;
  if (InPlayfield(b.x, b.y)) {
    cg.brush.color = BlockColor(b.state);
    cg.pen.color = cg.brush.color;
    // A streak 10 pixels wide that grows with the speed; the pen width is
    // whatever the effects of the last frame left.
    cg.Rectangle(b.x - 5, b.y - b.speed / 2, b.x + 5, b.y + b.speed / 2 + 10);
  }
  b.speed -= 5 + Random(2);
  if (b.speed < kWallBlockMinSpeed) b.speed = kWallBlockMinSpeed;
  b.y -= b.speed;
  if (b.y <= 0) b.state = 0;
  // The hit zone lies 40 to 70 pixels below the block's new y.
  if (my.x - 6 < b.x + 5 && my.x + 6 > b.x - 5 && my.y - 6 < b.y + 65 &&
      my.y + 6 > b.y + 45 && b.state >= 1 && my.state == 1) {
    Crash();
  }
}

void StepDroppingObject(plat::Canvas& cg, tmy& b) {
  b.state += 1;
  if (InPlayfield(b.x, b.y)) DrawSprite(cg, kSpriteDroppingObject, b.x, b.y);
  b.y += b.speed;
  b.speed += 1;
  if (b.y >= kPlayfield) b.state = 0;
  if (my.x - 6 < b.x + 5 && my.x + 6 > b.x - 5 && my.y - 6 < b.y + 5 &&
      my.y + 6 > b.y - 5 && b.state >= 1 && my.state == 1) {
    Crash();
  }
}

// One frame of the bonus or the bomb: it rises by twice its age, wobbles
// a pixel either way, ages, and is gone once above the top edge.
void RiseTwiceItsAge(std::int32_t& x, std::int32_t& y, std::int32_t& state) {
  y -= 2 * state;
  x += Random(3) - 1;
  state += 1;
  if (y < 0) state = 0;
}

void AdvanceBlockCursor() {
  block_cursor += 1;
  if (block_cursor > kLastBlockSlot) block_cursor = 0;
}

void AdvancePickupCursor() {
  pickup_cursor += 1;
  if (pickup_cursor > kPickupSlots - 1) pickup_cursor = 0;
}

}  // namespace

void DrawSprite(plat::Canvas& cg, int slot, int px, int py) {
  const plat::Bitmap& sprite = sprites[static_cast<std::size_t>(slot)];
  // A sprite whose file failed to load is an empty bitmap and leaves the
  // playfield as it is.
  if (sprite.empty()) return;
  cg.CopyOr(px - 10, py - 10, sprite);
}

void Crash() {
  my.state = 0;
  AddEffect(kEffectSparks, my.x, my.y, "");
  AddEffect(kEffectCrashMarks, my.x, my.y, "");
  PlayWave2("baku.wav");
}

void DrawBackground(plat::Canvas& cg) {
  cg.brush.style = plat::BrushStyle::Solid;
  // The multiplier is the one the previous tick computed.
  cg.brush.color = BackgroundColor(multiplier) + kPulse[tick_count % 8];
  cg.pen.color = cg.brush.color;
  cg.Rectangle(0, 0, kPlayfield, kPlayfield);
}

void BlockPass(plat::Canvas& cg) {
  for (tmy& b : blocks) {
    if (b.state >= 1 && b.kind == kKindWallBlock) StepWallBlock(cg, b);
    if (b.state >= 1 && b.kind == kKindDroppingObject) StepDroppingObject(cg, b);
  }
}

void HeroineStep(plat::Canvas& cg) {
  if (my.state < 1) return;
  if (key_left) my.x = std::max(my.x - 15, 15);
  if (key_right) my.x = std::min(my.x + 15, 285);
  if (key_up) my.y = std::max(my.y - 15, 15);
  if (key_down) my.y = std::min(my.y + 15, 285);
  // A flashing heroine shows only on even ticks.
  if (my.state == 1 || tick_count % 2 == 0) DrawSprite(cg, kSpriteHeroine, my.x, my.y);
  if (my.state >= 2) my.state -= 1;
}

void PickupSpawn() {
  const int d = my.distance;
  const bool first_draw_zero = Random(10) == 0;
  // In the three showers a pickup rises every frame.
  const bool plenty = d >= 100 && (first_draw_zero || (d >= 200 && d <= 260) ||
                                   (d >= 500 && d <= 520) || (d >= 400 && d <= 450));
  if (!plenty && Random(100) != 0) return;

  AdvancePickupCursor();
  for (int steps = 0; pickup_state[pickup_cursor] != 0 && steps < kSlotSearchSteps; ++steps) {
    AdvancePickupCursor();
  }
  if (pickup_state[pickup_cursor] != 0) return;
  pickup_state[pickup_cursor] = 1;
  pickup_x[pickup_cursor] = my.x - 50 + Random(101);
  pickup_y[pickup_cursor] = kPlayfield;
}

void PickupPass(plat::Canvas& cg) {
  for (int s = 0; s < kPickupSlots; ++s) {
    if (pickup_state[s] < 1) continue;
    // The age is the upward speed.
    pickup_y[s] -= pickup_state[s];
    pickup_x[s] += Random(3) - 1;
    pickup_state[s] += 1;
    if (pickup_y[s] < 0) pickup_state[s] = 0;
    // At x 10 or less a pickup is invisible but can still be collected.
    if (pickup_x[s] > 10 && pickup_y[s] >= 0) {
      DrawSprite(cg, kSpritePickup, pickup_x[s], pickup_y[s]);
    }
    if (TouchesHeroine(pickup_x[s], pickup_y[s]) && pickup_state[s] >= 1 && my.state >= 1) {
      pickup_state[s] = 0;
      Collect(multiplier * 10);
      switch (Random(4)) {
        case 0: PlayWave0("up.wav"); break;
        case 1: PlayWave1("up.wav"); break;
        case 2: PlayWave2("up.wav"); break;
        default: PlayWave3("up.wav"); break;
      }
    }
  }
}

void BonusSpawn() {
  if (my.distance % 100 == 99 && bonus_state == 0 && my.distance >= 250) {
    bonus_state = 1;
    bonus_x = my.x;
    bonus_y = kPlayfield;
  }
}

void BonusUpdate(plat::Canvas& cg) {
  if (bonus_state < 1) return;
  RiseTwiceItsAge(bonus_x, bonus_y, bonus_state);
  DrawSprite(cg, kSpriteBonus, bonus_x, bonus_y);
  if (TouchesHeroine(bonus_x, bonus_y) && bonus_state >= 1 && my.state >= 1) {
    bonus_state = 0;
    Collect(multiplier * 200);
    PlayWave0("up2.wav");
  }
}

void BombSpawn() {
  int n = 300;
  if (my.distance >= 400) n = 200;
  if (my.distance >= 500) n = 100;
  // Drawn every frame, even while a bomb is rising or before distance 300.
  if (Random(n) == 0 && bomb_state == 0 && my.distance >= 300) {
    bomb_state = 1;
    bomb_x = my.x;
    bomb_y = kPlayfield;
  }
}

void BombUpdate(plat::Canvas& cg) {
  if (bomb_state < 1) return;
  RiseTwiceItsAge(bomb_x, bomb_y, bomb_state);
  DrawSprite(cg, kSpriteBomb, bomb_x, bomb_y);
  // The bomb stays and keeps rising after a hit.
  if (TouchesHeroine(bomb_x, bomb_y) && bomb_state >= 1 && my.state == 1) Crash();
}

void DrawFrame(plat::Canvas& cg) {
  DrawBackground(cg);
  BlockPass(cg);
  HeroineStep(cg);
  PickupSpawn();
  PickupPass(cg);
  BonusSpawn();
  BonusUpdate(cg);
  BombSpawn();
  BombUpdate(cg);
  DrawEffects(cg);
}

int FindBlockSlot() {
  AdvanceBlockCursor();
  for (int steps = 0; blocks[block_cursor].state != 0 && steps < kSlotSearchSteps; ++steps) {
    AdvanceBlockCursor();
  }
  return block_cursor;
}

void PlaceWallBlock(int bx) {
  tmy& b = blocks[FindBlockSlot()];
  // Every slot of 0..498 is live: this block is skipped.
  if (b.state != 0) return;
  b.y = kPlayfield;
  b.x = bx;
  b.speed = kWallBlockStartSpeed;
  b.state = 1 + Random(3);
  b.kind = kKindWallBlock;
}

void ShaftStep() {
  if (tick_count % 2 == 0) {
    if (Random(2) == 0) {
      shaft_x = std::min(shaft_x + 1, 12);
    } else {
      shaft_x = std::max(shaft_x - 1, -15);
    }
  }
  if (Random(2) == 0) {
    wall_depth = std::min(wall_depth + 1, 9);
  } else {
    wall_depth = std::max(wall_depth - 1, 0);
  }
}

void PlaceWallRows() {
  // Blocks stand on multiples of 10; the innermost two stand
  // (25 - 2 * wall_depth) * 10 pixels apart.
  for (int i = -10; i <= wall_depth; ++i) {
    const int bx = shaft_x * 10 + i * 10;
    if (bx >= 0) PlaceWallBlock(bx);
  }
  for (int i = 25 - wall_depth; i <= 45; ++i) {
    const int bx = shaft_x * 10 + i * 10;
    if (bx <= kPlayfield) PlaceWallBlock(bx);
  }
}

void DroppingObjectSpawn() {
  if (Random(100) != 0 || my.distance < 500) return;
  // Written where the search stopped, even over a live block when the pool
  // is full.
  tmy& b = blocks[FindBlockSlot()];
  b.y = 1;
  b.x = my.x;
  b.state = 1;
  b.speed = 1;
  b.kind = kKindDroppingObject;
}

void ShaftAndRows() {
  ShaftStep();
  PlaceWallRows();
  DroppingObjectSpawn();
}
