// The whole game state: plain values and fixed tables with program lifetime,
// read and written directly by the handlers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "toolkit/bitmap.h"

// The record type for the player and for every block: a name and 43 signed
// 32-bit fields, in declaration order. The pad fields lie where the game
// keeps values it never reads.
struct tmy {
  std::string name;
  std::int32_t stat_a = 0;
  std::int32_t points = 0;
  std::int32_t stat_c = 0, stat_d = 0, stat_e = 0, stat_f = 0, stat_g = 0,
               stat_h = 0, stat_i = 0;
  std::int32_t kind = 0;
  std::int32_t stat_k = 0, stat_l = 0, stat_m = 0, stat_n = 0, stat_o = 0,
               stat_p = 0, stat_q = 0, stat_r = 0;
  std::int32_t unused_after_r[10] = {};
  std::int32_t play_count = 0;
  std::int32_t speed = 0;
  std::int32_t distance = 0;
  std::int32_t hiscore = 0;
  std::int32_t score = 0;
  std::int32_t unused_after_score[5] = {};
  std::int32_t x = 0, y = 0;
  std::int32_t unused_after_y[2] = {};
  std::int32_t state = 0;
};

inline constexpr int kBlockSlots = 500;
inline constexpr int kPickupSlots = 50;
inline constexpr int kEffectSlots = 50;
inline constexpr int kNameSlots = 256;

// The player. state: 0 no run or dead, 1 alive, 2..10 alive and flashing.
extern tmy my;
// Wall blocks (kind 0) and dropping objects (kind 1); slot 499 stays free.
extern std::array<tmy, kBlockSlots> blocks;

extern std::int32_t block_cursor;  // 0..498
extern std::int32_t shaft_x;       // -15..12, in 10-pixel steps
extern std::int32_t wall_depth;    // 0..9, in 10-pixel steps
extern std::int32_t multiplier;    // from the heroine's height
extern std::int32_t tick_count;    // 0..999
// Pacing: no tick starts until the clock (milliseconds) is past this; it
// starts earlier than any reading.
extern std::int64_t next_tick;

extern std::array<std::int32_t, kPickupSlots> pickup_x, pickup_y, pickup_state;
extern std::int32_t pickup_cursor;
extern std::int32_t bonus_x, bonus_y, bonus_state;
extern std::int32_t bomb_x, bomb_y, bomb_state;

// The effect ring (see effects.h).
extern std::array<std::int32_t, kEffectSlots> effect_age, effect_x, effect_y,
    effect_kind;
extern std::array<std::string, kEffectSlots> effect_text;
extern std::int32_t effect_cursor;

extern bool key_up, key_down, key_left, key_right;

// Six 20 x 20 sprites: 0 heroine, 1 unused, 2 pickup, 3 bonus, 4 bomb,
// 5 dropping object. An empty bitmap stands for a file that failed to load.
extern std::array<plat::Bitmap, 6> sprites;

extern std::array<std::string, kNameSlots> names;

extern std::int32_t story_page;   // title screen
extern std::int32_t title_frame;  // title screen, 0..999
extern std::int32_t cg_clicked;   // run control

// The one random generator: seed = seed * 134775813 + 1 (mod 2^32) per draw,
// yielding the upper 32 bits of the 64-bit product seed * n, in 0..n-1.
extern std::uint32_t rand_seed;
std::int32_t Random(std::int32_t n);
void Randomize(std::uint32_t seed);

// Puts every value back to its program-start value (for tests).
void ResetGameState();
