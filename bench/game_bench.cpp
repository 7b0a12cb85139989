// The game's own per-frame work, timed in-process on the headless front end:
// a tick from the heaviest playfield a run can show, one title step, and the
// layout of the longest story text. Each includes what the player waits for:
// the tick and the title step end with the client area composited.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/effects.h"
#include "game/frame.h"
#include "game/game_state.h"
#include "game/tick.h"
#include "toolkit/app.h"
#include "toolkit/bitmap.h"
#include "toolkit/pixel_target.h"
#include "toolkit/text.h"
#include "shell/game_window.h"
#include "test_support.h"

namespace {

constexpr int kVkReturn = 13;

// Set once anything in this program has drawn or laid out text, after which
// no layout is cold any more.
bool g_text_used = false;

// One window on a throwaway game folder, started the way main() starts it
// but on a virtual clock with the sound captured instead of played.
struct Game {
  testing_support::TempDir dir;
  plat::HeadlessFrontend frontend;
  std::unique_ptr<TForm1> form;

  Game() {
    ResetGameState();
    testing_support::MakeGameRoot(dir.path());
    form = std::make_unique<TForm1>(dir.path(), nullptr);
    form->Create(frontend, 12345, /*audio_capture=*/true);
    g_text_used = true;
  }
  ~Game() {
    form->FormDestroy();
    form.reset();
    ResetGameState();
  }
};

// What the front end does before it presents a frame: the changed parts
// of the client area repainted into the window's own framebuffer, which is
// what goes to the display.
void CompositeAsShown(TForm1& form) {
  form.window.CompositeDamage();
  benchmark::DoNotOptimize(form.window.framebuffer().Row(0));
}

// Every value that a tick reads or writes, so the heavy playfield can be put
// back before each timed tick.
struct TickState {
  tmy player;
  std::array<tmy, kBlockSlots> block_pool;
  std::int32_t blk_cursor, shaft, depth, mult, ticks;
  std::int64_t next;
  std::array<std::int32_t, kPickupSlots> px, py, ps;
  std::int32_t p_cursor, bx, by, bs, mx, my_, ms;
  std::array<std::int32_t, kEffectSlots> ea, ex, ey, ek;
  std::array<std::string, kEffectSlots> et;
  std::int32_t e_cursor;
  std::uint32_t seed;

  void Save() {
    player = my;
    block_pool = blocks;
    blk_cursor = block_cursor, shaft = shaft_x, depth = wall_depth, mult = multiplier,
    ticks = tick_count, next = next_tick;
    px = pickup_x, py = pickup_y, ps = pickup_state, p_cursor = pickup_cursor;
    bx = bonus_x, by = bonus_y, bs = bonus_state;
    mx = bomb_x, my_ = bomb_y, ms = bomb_state;
    ea = effect_age, ex = effect_x, ey = effect_y, ek = effect_kind, et = effect_text;
    e_cursor = effect_cursor;
    seed = rand_seed;
  }
  void Restore() const {
    my = player;
    blocks = block_pool;
    block_cursor = blk_cursor, shaft_x = shaft, wall_depth = depth, multiplier = mult,
    tick_count = ticks, next_tick = next;
    pickup_x = px, pickup_y = py, pickup_state = ps, pickup_cursor = p_cursor;
    bonus_x = bx, bonus_y = by, bonus_state = bs;
    bomb_x = mx, bomb_y = my_, bomb_state = ms;
    effect_age = ea, effect_x = ex, effect_y = ey, effect_kind = ek, effect_text = et;
    effect_cursor = e_cursor;
    rand_seed = seed;
  }
};

int LiveBlocks() {
  int n = 0;
  for (const tmy& b : blocks) n += b.state >= 1;
  return n;
}

// The busiest playfield of a run: the narrowest shaft with its walls scrolled
// in for longer than a block lives, every pickup slot rising, the bonus and a
// bomb on their way up, and every effect slot live with all four kinds. The
// heroine flies alive in the middle of the shaft, clear of every wall, item
// and hazard, so each tick runs every test and no collection or crash
// changes the picture from one tick to the next.
void MakeHeavyPlayfield(TForm1& form) {
  form.window.on_key_down(kVkReturn);  // a run starts: the title panel hides
  form.window.on_key_up(kVkReturn);

  // The walls as the game itself scrolls them, at depth 9 on every row. A
  // block lives at most 19 frames, so 30 frames fill the shaft top to bottom.
  plat::Canvas& cg = form.cg.GetCanvas();
  my.state = 0;
  for (int frame = 0; frame < 30; ++frame) {
    BlockPass(cg);
    shaft_x = 0;
    wall_depth = 9;
    PlaceWallRows();
  }
  // With shaft_x 0 and depth 9 the walls stand at x <= 90 and x >= 160.
  my.state = 1;
  my.x = 120;
  my.y = 150;
  my.distance = 350;  // bombs come from 300 on; no bonus is due at 350
  multiplier = MultiplierForHeight(my.y);

  // A pickup of age a has risen 1 + 2 + ... + (a - 1) pixels from 300; they
  // stay in the columns beside the heroine, x <= 95 or x >= 145.
  for (int i = 0; i < kPickupSlots; ++i) {
    const int age = 1 + i % 24;
    pickup_state[i] = age;
    pickup_y[i] = 300 - age * (age - 1) / 2;
    pickup_x[i] = i % 2 == 0 ? 15 + (i * 7) % 80 : 150 + (i * 11) % 140;
  }
  pickup_cursor = 0;
  bonus_state = 4;  // risen 2 * (1 + 2 + 3)
  bonus_x = 210;
  bonus_y = 288;
  bomb_state = 6;  // risen 2 * (1 + ... + 5)
  bomb_x = 60;
  bomb_y = 270;

  static const char* const kTexts[] = {"100pt.", "-50pt.", "2000pt.", "30pt.", "-1000pt."};
  static const int kKinds[] = {kEffectScoreText, kEffectShimmer, kEffectSparks,
                               kEffectCrashMarks};
  for (int i = 0; i < kEffectSlots; ++i) {
    const int kind = kKinds[i % 4];
    AddEffect(kind, 30 + (i * 37) % 240, 30 + (i * 53) % 240,
              kind == kEffectScoreText ? kTexts[i % 5] : "");
  }
  // Ages spread over each kind's life (score text 50 frames, shimmer and
  // crash marks 15, sparks 10), so the slot stays live through the tick.
  for (int i = 0; i < kEffectSlots; ++i) {
    const int life = effect_kind[i] == kEffectScoreText ? 45
                     : effect_kind[i] == kEffectSparks  ? 8
                                                        : 13;
    effect_age[i] = 1 + (i * 7) % life;
  }
}

// One tick as Timer1 starts it, from the heavy playfield, and the client
// area composited as the front end shows it.
void BM_HeavyTick(benchmark::State& state) {
  Game game;
  TForm1& form = *game.form;
  MakeHeavyPlayfield(form);
  TickState heavy;
  heavy.Save();

  // The setup must really be the heavy case: the heroine survives the tick
  // and nothing that should be live runs out.
  form.GameTick();
  if (my.state != 1) {
    state.SkipWithError("the heroine is hit in the heavy playfield");
    return;
  }
  heavy.Restore();
  const int live_blocks = LiveBlocks();

  std::int64_t now = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    now += 100;
    game.frontend.AdvanceTo(now);
    heavy.Restore();
    // In play the score moves every tick, so the status panel is laid out
    // anew each time.
    my.score += static_cast<std::int32_t>(now / 100 % 2);
    next_tick = now - 1;
    state.ResumeTiming();

    form.Timer1Timer();
    CompositeAsShown(form);
  }
  state.counters["live_blocks"] = live_blocks;
  state.counters["live_pickups"] = kPickupSlots;
  state.counters["live_effects"] = kEffectSlots;
}
BENCHMARK(BM_HeavyTick)->Unit(benchmark::kMicrosecond);

// The same tick without the compositing: the game's own share of the work.
// The playfield's pixels are reached at the end, as compositing would reach
// them, so that drawing recorded by the canvas is carried out and counted.
void BM_HeavyTickNoComposite(benchmark::State& state) {
  Game game;
  TForm1& form = *game.form;
  MakeHeavyPlayfield(form);
  TickState heavy;
  heavy.Save();
  std::int32_t parity = 0;
  for (auto _ : state) {
    state.PauseTiming();
    heavy.Restore();
    my.score += parity ^= 1;
    state.ResumeTiming();
    form.GameTick();
    benchmark::DoNotOptimize(form.cg.Surface().pixels().data());
  }
}
BENCHMARK(BM_HeavyTickNoComposite)->Unit(benchmark::kMicrosecond);

// Compositing the playfield alone, as after a tick that drew all of it.
void BM_CompositePlayfield(benchmark::State& state) {
  Game game;
  TForm1& form = *game.form;
  MakeHeavyPlayfield(form);
  form.GameTick();
  for (auto _ : state) {
    state.PauseTiming();
    form.cg.GetCanvas();
    form.cg.Surface().Touch();
    state.ResumeTiming();
    CompositeAsShown(form);
  }
}
BENCHMARK(BM_CompositePlayfield)->Unit(benchmark::kMicrosecond);

// A seed whose next two Random(4) draws are both non-zero, so that both
// title images receive the step's picture.
std::uint32_t SeedForTwoPictures() {
  const std::uint32_t saved = rand_seed;
  std::uint32_t s = 1;
  for (;; ++s) {
    rand_seed = s;
    const int left = Random(4);
    const int right = Random(4);
    if (left != 0 && right != 0) break;
  }
  rand_seed = saved;
  return s;
}

// One title step that draws a picture on both images and sets the score
// label, then the client area composited. `new_score` makes the label's text
// change every step (after a run, the first step shows the new score); on a
// title screen left alone the text stays the same.
void TitleStep(benchmark::State& state, bool new_score) {
  Game game;
  TForm1& form = *game.form;
  const std::uint32_t seed = SeedForTwoPictures();
  int step = 0;
  for (auto _ : state) {
    title_frame = 0;  // the step uses 1: residue 1, picture t2
    rand_seed = seed;
    if (new_score) my.score = ++step % 2 ? 12340 : 567;
    form.Timer2Timer();
    CompositeAsShown(form);
  }
  if (!form.title_cg.has_surface() || !form.title_cg2.has_surface())
    state.SkipWithError("a title image was cleared");
}
void BM_TitleStep(benchmark::State& state) { TitleStep(state, false); }
void BM_TitleStepNewScore(benchmark::State& state) { TitleStep(state, true); }
BENCHMARK(BM_TitleStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleStepNewScore)->Unit(benchmark::kMicrosecond);

// Title steps as they come on a title screen left alone (the pictures
// change or clear from one step to the next), each painted straight into a
// window surface at scale 1 in the X server's order, as the X11 path does:
// the pixel work of one title frame, averaged. Argument 1: with the caches
// emptied before each frame, as the game finds them after its 30 ms
// asleep.
void BM_TitleFramesAsTheyCome(benchmark::State& state) {
  Game game;
  TForm1& form = *game.form;
  form.window.TakeDamage();
  std::vector<std::uint32_t> surface(481 * 305);
  const plat::PixelTarget out = plat::PixelTarget::Display(
      reinterpret_cast<std::uint8_t*>(surface.data()), 481 * 4, plat::Rect{0, 0, 481, 305},
      plat::PixelOrder::kRedHigh);
  long long pixels = 0;
  const bool cold = state.range(0) != 0;
  std::vector<std::uint8_t> other(cold ? 48 << 20 : 0);  // more than the last-level cache
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<std::uint8_t>(i);
      benchmark::DoNotOptimize(other.data());
      state.ResumeTiming();
    }
    form.Timer2Timer();
    for (const plat::Rect& r : form.window.TakeDamage()) {
      form.window.PaintArea(out, r);
      pixels += r.Area();
    }
    benchmark::DoNotOptimize(surface.data());
  }
  state.counters["pixels_a_frame"] =
      benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TitleFramesAsTheyCome)->Arg(0)->Unit(benchmark::kMicrosecond);
// Emptying the caches takes far longer than the frame: a fixed count.
BENCHMARK(BM_TitleFramesAsTheyCome)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

// Page 1 of the story, the longest text the story label shows, in the
// label's own box and style.
constexpr std::string_view kStoryPage1 =
    "ミルアが恋した相手は、ミルアが孤独な日々を送るうちに、ミルアの夢の中に現れる"
    "ようになった長い髪を持つ百夜の王子だった";
const plat::TextStyle kStoryStyle{13, false, true};

std::size_t LayOutStory(plat::TextRenderer& text, const plat::TextStyle& style) {
  return text.Layout(kStoryPage1, style, 165, 81, plat::HAlign::Center,
                     plat::VAlign::Center, true).size();
}

// The first layout in a fresh process: no glyph is cached yet. Only cold
// when it is the first benchmark to touch text, so scripts/bench runs it
// alone in a process of its own, several times. Finding the face is timed
// apart, as face_lookup_ms.
void BM_StoryLayoutFirst(benchmark::State& state) {
  if (g_text_used) {
    state.SkipWithError("not cold: run alone with --benchmark_filter=BM_StoryLayoutFirst");
    return;
  }
  g_text_used = true;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  plat::TextRenderer& text = plat::TextRenderer::Get();
  const auto t1 = Clock::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(LayOutStory(text, kStoryStyle));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["face_lookup_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
}
BENCHMARK(BM_StoryLayoutFirst)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);

// The same layout once its glyphs are cached, as every later one is.
void BM_StoryLayoutCached(benchmark::State& state) {
  g_text_used = true;
  plat::TextRenderer& text = plat::TextRenderer::Get();
  const std::size_t lines = LayOutStory(text, kStoryStyle);
  for (auto _ : state) benchmark::DoNotOptimize(LayOutStory(text, kStoryStyle));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_StoryLayoutCached)->Unit(benchmark::kMicrosecond);

}  // namespace
