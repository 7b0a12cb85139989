// A long run of frames with random keys allocates nothing: every object of
// a run lives in the fixed pools. This binary counts every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "game/effects.h"
#include "game/frame.h"
#include "game/game_state.h"
#include "game/tick.h"
#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"
#include "toolkit/text.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(FrameAllocations, ThousandsOfFramesWithRandomKeysAllocateNothing) {
  ResetGameState();
  for (auto& s : sprites) {
    s = plat::Bitmap(20, 20, 0);
    s.SetPixel(10, 10, 0xFFFFFF);
  }
  plat::Bitmap field(300, 300, 0xFFFFFF);
  plat::Canvas cg(&field);
  std::mt19937 keys(7);
  Randomize(99);

  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      if (keys() % 5 == 0) {
        bool* flags[] = {&key_left, &key_right, &key_up, &key_down};
        bool*& f = flags[keys() % 4];
        *f = !*f;
      }
      // Revive the heroine now and then, late in the run too, so that every
      // item, hazard and effect keeps coming.
      if (my.state == 0 && keys() % 20 == 0) {
        my.state = 1;
        my.distance = static_cast<int>(keys() % 600);
      }
      if (++tick_count > 999) tick_count = 0;
      DrawFrame(cg);
      ShaftAndRows();
      if (my.state != 0) {
        multiplier = MultiplierForHeight(my.y);
        my.score += multiplier;
        if (++my.distance >= 600) my.distance = 250;
      }
    }
  };
  my.x = my.y = 150;
  my.state = 1;
  // The text renderer caches each glyph the first time it draws it at a
  // size: draw every character the effects can write, at every size, first.
  {
    plat::Bitmap scratch(64, 64);
    plat::Canvas c(&scratch);
    for (int size = 0; size <= 30; ++size) {
      for (bool bold : {false, true}) {
        c.font.size = size;
        c.font.bold = bold;
        c.TextOut(0, 0, "0123456789-pt.X");
      }
    }
  }
  run(3000);
  const long before = allocations.load();
  run(20000);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_GT(effect_cursor + pickup_cursor + block_cursor, 0);
}

}  // namespace
