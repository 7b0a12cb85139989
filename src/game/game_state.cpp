/*
 * Defines the one copy of the game state that the tick and the save code work on directly, with
 * the random generator and a reset. Each draw advances the shared rand_seed, so adding or dropping
 * a Random call shifts the results of later ones.
 */
#include "game/game_state.h"

#include <limits>

tmy my;
std::array<tmy, kBlockSlots> blocks;

std::int32_t block_cursor = 0;
std::int32_t shaft_x = 0;
std::int32_t wall_depth = 0;
std::int32_t multiplier = 0;
std::int32_t tick_count = 0;
std::int64_t next_tick = std::numeric_limits<std::int64_t>::min();

std::array<std::int32_t, kPickupSlots> pickup_x{}, pickup_y{}, pickup_state{};
std::int32_t pickup_cursor = 0;
std::int32_t bonus_x = 0, bonus_y = 0, bonus_state = 0;
std::int32_t bomb_x = 0, bomb_y = 0, bomb_state = 0;

std::array<std::int32_t, kEffectSlots> effect_age{}, effect_x{}, effect_y{},
    effect_kind{};
std::array<std::string, kEffectSlots> effect_text;
std::int32_t effect_cursor = 0;

bool key_up = false, key_down = false, key_left = false, key_right = false;

std::array<plat::Bitmap, 6> sprites;
std::array<std::string, kNameSlots> names;

std::int32_t story_page = 0;
std::int32_t title_frame = 0;
std::int32_t cg_clicked = 0;

std::uint32_t rand_seed = 0;

std::int32_t Random(std::int32_t n) {
  // Unsigned arithmetic gives the wrap modulo 2^32. From seed 0, two calls of Random(100) leave
  // seeds 1 and 134775814 and return 0 and 3.
  rand_seed = rand_seed * 134775813u + 1u;
  const std::uint64_t product =
      static_cast<std::uint64_t>(rand_seed) * static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(product >> 32);
}

void Randomize(std::uint32_t seed) { rand_seed = seed; }

void ResetGameState() {
  my = tmy{};
  blocks.fill(tmy{});
  block_cursor = shaft_x = wall_depth = multiplier = tick_count = 0;
  // FirstTickFrom adds 1 to this, which the minimum can take without overflow.
  next_tick = std::numeric_limits<std::int64_t>::min();
  pickup_x.fill(0);
  pickup_y.fill(0);
  pickup_state.fill(0);
  pickup_cursor = 0;
  bonus_x = bonus_y = bonus_state = 0;
  bomb_x = bomb_y = bomb_state = 0;
  effect_age.fill(0);
  effect_x.fill(0);
  effect_y.fill(0);
  effect_kind.fill(0);
  effect_text.fill(std::string());
  effect_cursor = 0;
  key_up = key_down = key_left = key_right = false;
  // Sprites and names end up empty, so they must be loaded again after a reset.
  for (auto& s : sprites) s = plat::Bitmap();
  names.fill(std::string());
  story_page = title_frame = cg_clicked = 0;
  rand_seed = 0;
}
