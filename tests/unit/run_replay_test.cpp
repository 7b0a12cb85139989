// Whole runs through driftelle-replay: a death, the return to the title and
// what the next run carries over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

using testing_support::MakeGameRoot;
using testing_support::RunReplay;
using testing_support::TempDir;
using testing_support::TraceLine;

namespace {

std::uint32_t Fnv(std::initializer_list<std::int32_t> values, std::uint32_t h = 2166136261u) {
  for (std::int32_t v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      h ^= (u >> (8 * i)) & 0xFF;
      h *= 16777619u;
    }
  }
  return h;
}

// The effects digest of a ring holding only the sparks and crash marks of
// one hit, added with the cursor at `before`, at age `age`.
long long CrashDigest(int before, int age, int x, int y) {
  const int sparks = (before + 1) % 50, marks = (before + 2) % 50;
  std::uint32_t h = 2166136261u;
  struct Slot { int s, kind, limit; };
  Slot slots[] = {{sparks, 6, 10}, {marks, 20, 15}};
  if (marks < sparks) std::swap(slots[0], slots[1]);
  for (const Slot& e : slots) {
    if (age <= e.limit) h = Fnv({e.s, age, e.kind, x, y, 0}, h);
  }
  return h;
}

TEST(RunReplay, ADeathFreezesTheScoreAndTheNextRunCarriesTheShaftAndEffectsOn) {
  TempDir root;
  MakeGameRoot(root.path());
  // Steering hard left runs the heroine into the left wall sooner or later.
  const std::string run = "seed 31337\nat 50 key_down 13\nat 60 key_down 37\n";
  const auto first = RunReplay(root.path(), run + "end 60000\n");
  ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
  const auto ticks = first.Of("tick");
  size_t death = 0;
  while (death < ticks.size() && ticks[death].Int("state") != 0) ++death;
  ASSERT_LT(death, ticks.size()) << "the heroine never died";
  ASSERT_GT(death, 0u);
  const TraceLine& hit = ticks[death];
  const TraceLine& before = ticks[death - 1];
  // The crash adds sparks and crash marks drawn in the frame of the hit.
  EXPECT_EQ(hit.Int("effects"),
            CrashDigest(before.Int("effect_cursor"), 2, hit.Int("x"), hit.Int("y")));
  // Dead: score, distance and multiplier stand still while the shaft moves.
  for (size_t i = death + 1; i < std::min(ticks.size(), death + 5); ++i) {
    EXPECT_EQ(ticks[i].Int("score"), hit.Int("score"));
    EXPECT_EQ(ticks[i].Int("distance"), hit.Int("distance"));
    EXPECT_EQ(ticks[i].Int("multiplier"), hit.Int("multiplier"));
    EXPECT_EQ(ticks[i].Int("tick_count"), ticks[i - 1].Int("tick_count") + 1);
  }
  const auto sounds = first.Of("sound");
  bool exploded = false;
  for (const auto& s : sounds) exploded |= s["file"] == "baku.wav" && s.Int("channel") == 2;
  EXPECT_TRUE(exploded);

  // Again, with Enter after the hit: back to the title, then a new run.
  const long long t = hit.Int("t");
  const auto second = RunReplay(
      root.path(), run + "at " + std::to_string(t + 10) + " key_up 37\n" +
                       "at " + std::to_string(t + 20) + " key_down 13\n" +
                       "at " + std::to_string(t + 400) + " key_down 13\n" +
                       "end " + std::to_string(t + 1000) + "\n");
  ASSERT_EQ(second.exit_code, 0) << second.stderr_text;
  const auto modes = second.Of("mode");
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[1]["title"], "true");
  EXPECT_EQ(modes[1].Int("t"), t + 20);
  EXPECT_EQ(modes[2]["title"], "false");
  for (const auto& l : second.Of("title")) {
    if (l.Int("t") > 50) {
      EXPECT_GE(l.Int("t"), t + 20);
      EXPECT_LT(l.Int("t"), t + 400);
    }
  }
  const auto again = second.Of("tick");
  size_t next = 0;
  while (next < again.size() && again[next].Int("t") < t + 400) ++next;
  ASSERT_LT(next, again.size());
  const TraceLine& last = again[next - 1];
  const TraceLine& first_of_next = again[next];
  EXPECT_EQ(last.Int("t"), t) << "no tick runs on the title screen";
  EXPECT_EQ(first_of_next.Int("tick_count"), (last.Int("tick_count") + 1) % 1000);
  EXPECT_EQ(first_of_next.Int("distance"), 1);
  EXPECT_LE(std::abs(first_of_next.Int("shaft_x") - last.Int("shaft_x")), 1);
  EXPECT_LE(std::abs(first_of_next.Int("wall_depth") - last.Int("wall_depth")), 1);
  // The crash effects wait out the title screen and come back one frame older.
  EXPECT_EQ(first_of_next.Int("effects"),
            CrashDigest(before.Int("effect_cursor"), 3, hit.Int("x"), hit.Int("y")));
  EXPECT_NE(first_of_next["status"].find("距離:0 "), std::string::npos);
}

}  // namespace
