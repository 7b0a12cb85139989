// A long headless game through the real window class: random keys and
// presses for many ticks, with the heap measured as it goes. The game's
// pools are fixed tables, so after the first tenth of the soak the heap must
// not grow.
//
// DRIFTELLE_SOAK_TICKS sets the number of game ticks (default 20000, about
// half an hour of play); the long soak is DRIFTELLE_SOAK_TICKS=1000000.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "shell/game_window.h"
#include "test_support.h"

using testing_support::MakeGameRoot;
using testing_support::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapIsMeasurable = false;  // ASan's allocator is not malloc's
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapIsMeasurable = false;
#else
constexpr bool kHeapIsMeasurable = true;
#endif
#else
constexpr bool kHeapIsMeasurable = true;
#endif

// Room for the allocator's own bookkeeping and for texts whose length
// changes with the score (status panel, score label, score texts).
constexpr long long kSlackBytes = 64 * 1024;

long long SoakTicks() {
  const char* env = std::getenv("DRIFTELLE_SOAK_TICKS");
  return env && *env ? std::atoll(env) : 20000;
}

class TickCounter : public FormObserver {
 public:
  void OnTick() override { ++ticks; }
  void OnSound(int, const std::string&, bool ok) override { sounds += ok; }
  long long ticks = 0;
  long long sounds = 0;
};

struct Lifetime {
  explicit Lifetime(const std::string& root, TickCounter& counter, std::uint32_t seed)
      : form(root, &counter) {
    // The mixer hears the time pass, so finished sounds leave the queues.
    frontend.schedule().on_instant = [this](std::int64_t t) {
      const std::uint64_t due = static_cast<std::uint64_t>(t) * plat::kMixRate / 1000;
      form.WaveMix1.Render(nullptr, due - frames);
      frames = due;
      mix_events += static_cast<long long>(form.WaveMix1.TakeEvents().size());
    };
    form.Create(frontend, seed, /*audio_capture=*/true);
  }
  ~Lifetime() { form.FormDestroy(); }
  plat::HeadlessFrontend frontend;
  TForm1 form;
  std::int64_t now = 0;
  std::uint64_t frames = 0;
  long long mix_events = 0;
};

TEST(Soak, RandomPlayThroughTheWindowKeepsTheHeapFlat) {
  const long long target = SoakTicks();
  ASSERT_GE(target, 10);
  TempDir dir;
  MakeGameRoot(dir.path());
  ResetGameState();

  std::mt19937 rng(20240611);
  const int keys[] = {37, 38, 39, 40, 13};
  const char* const controls[] = {"cg", "Label2", "story_l", "score_l", "Label3", "state_l",
                                  "Shape1"};
  TickCounter counter;
  auto life = std::make_unique<Lifetime>(dir.path(), counter, rng());
  long long lifetimes = 1, presses = 0, key_events = 0, mix_events = 0;
  std::vector<long long> heap;  // at every tenth of the soak, the first at 10 %
  const auto started = std::chrono::steady_clock::now();

  // One step of 10 ms of virtual time, its input handled as the step
  // begins.
  const auto step = [&](bool with_input) {
    Lifetime& l = *life;
    l.now += 10;

    // About one input every 60 ms: key downs and ups in random order (so
    // keys are held for a while), sometimes a press on a control.
    if (with_input && rng() % 6 == 0) {
      const unsigned what = rng() % 10;
      if (what < 4) {
        l.frontend.Post(l.now, plat::InputEvent::KeyDown(keys[rng() % 5]));
        ++key_events;
      } else if (what < 8) {
        l.frontend.Post(l.now, plat::InputEvent::KeyUp(keys[rng() % 5]));
        ++key_events;
      } else {
        const plat::Control* c = l.form.window.Find(controls[rng() % 7]);
        l.frontend.Post(
            l.now, plat::InputEvent::MouseDown(
                       c->ClientLeft() + static_cast<int>(rng() % c->bounds().width),
                       c->ClientTop() + static_cast<int>(rng() % c->bounds().height),
                       static_cast<plat::MouseButton>(rng() % 3)));
        ++presses;
      }
    }
    l.frontend.AdvanceTo(l.now);

    // A run that reached the distance limit ended the program: start it
    // again on the folder it saved to.
    if (l.frontend.quit_requested()) {
      mix_events += l.mix_events;
      life.reset();
      ResetGameState();
      life = std::make_unique<Lifetime>(dir.path(), counter, rng());
      ++lifetimes;
    }
  };

  // The heap in use without what chance decides the size of: whatever is
  // queued is let finish, and the waves the slots still hold (up to five,
  // whichever the last plays opened) are not counted.
  const auto steady_heap = [&] {
    for (int waited = 0; waited < 1000; ++waited) {
      bool busy = false;
      for (int c = 0; c < 5; ++c) busy = busy || life->form.WaveMix1.Busy(c);
      if (!busy) break;
      step(/*with_input=*/false);
    }
    long long held = 0;
    std::vector<const plat::Wave*> seen;
    for (const plat::WaveHandle& w : life->form.waves.channel_wave) {
      if (!w || std::find(seen.begin(), seen.end(), w.get()) != seen.end()) continue;
      seen.push_back(w.get());
      held += static_cast<long long>(w->samples.capacity() * sizeof(std::int16_t));
    }
    // Nor are the pictures on the title images and the playfield, which the
    // title animation draws, clears and draws again.
    for (plat::Image* image : {&life->form.cg, &life->form.title_cg, &life->form.title_cg2}) {
      held += static_cast<long long>(image->retained_bytes());
    }
    return static_cast<long long>(mallinfo2().uordblks) - held;
  };

  while (counter.ticks < target) {
    step(/*with_input=*/true);
    const long long tenth = counter.ticks * 10 / target;
    if (tenth >= 1 && static_cast<long long>(heap.size()) < tenth) heap.push_back(steady_heap());
  }
  EXPECT_TRUE(life->form.Close());
  mix_events += life->mix_events;
  life.reset();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string samples;
  for (long long h : heap) {
    samples += ' ';
    samples += std::to_string(h);
  }
  std::printf("soak: %lld ticks in %.1f s (%.1f us a tick), %lld program lifetimes, %lld key "
              "events, %lld presses, %lld sounds played, %lld mixer events\n",
              counter.ticks, seconds, seconds * 1e6 / static_cast<double>(counter.ticks),
              lifetimes, key_events, presses, counter.sounds, mix_events);

  EXPECT_GT(counter.sounds, 0) << "the soak never played a sound";
  ASSERT_EQ(heap.size(), 10u);
  // Under AddressSanitizer the soak still runs every handler for memory
  // errors; only the heap figures mean nothing there.
  if (!kHeapIsMeasurable) {
    std::printf("soak: heap not measured under AddressSanitizer\n");
    return;
  }
  std::printf("soak: heap in use at each tenth (bytes):%s\n", samples.c_str());
  for (size_t i = 1; i < heap.size(); ++i) {
    EXPECT_LE(heap[i] - heap[0], kSlackBytes) << "the heap grew by tenth " << i + 1;
  }
}

}  // namespace
