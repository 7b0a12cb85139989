// The one generator held to known answers: the values its first draws give
// from a few seeds, and where they leave the seed. Every test that predicts
// a draw goes through testing_support::Draws, which runs this same
// generator, so this table is what those predictions rest on.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/game_state.h"

namespace {

TEST(Random, GivesItsKnownAnswers) {
  struct Case {
    std::uint32_t seed;
    std::int32_t n;
    std::int32_t values[6];  // the first six draws of Random(n)
    std::uint32_t after;     // the seed after them
  };
  const Case cases[] = {
      {0u, 1, {0, 0, 0, 0, 0, 0}, 2884733762u},
      {0u, 100, {0, 3, 86, 20, 27, 67}, 2884733762u},
      {1u, 2, {0, 1, 0, 0, 1, 0}, 1368768587u},
      {12345u, 4, {1, 1, 0, 2, 2, 1}, 1467157059u},
      {2024u, 10, {5, 2, 1, 5, 3, 2}, 1177868906u},
      {31337u, 300, {105, 106, 139, 136, 112, 259}, 3717305843u},
      // The product is taken unsigned: the top seed still yields below n.
      {4294967295u, 101, {97, 20, 52, 13, 88, 2}, 105731641u},
      {2147483648u,
       2147483647,
       {1073741823, 1141129730, 775345679, 1508781133, 1659835781, 368625056},
       737250114u},
      // Random(0) is 0 and still moves the seed.
      {7u, 0, {0, 0, 0, 0, 0, 0}, 862912129u},
  };
  for (const Case& c : cases) {
    Randomize(c.seed);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Random(c.n), c.values[i]) << "seed " << c.seed << " n " << c.n << " draw " << i;
    }
    EXPECT_EQ(rand_seed, c.after) << "seed " << c.seed << " n " << c.n;
  }
}

}  // namespace
