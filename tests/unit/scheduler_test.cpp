// The one schedule both front ends run: what fires at which instant, in
// which order, and how a nested loop inside a handler carries on from where
// the outer one stood.
#include "toolkit/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/controls.h"

namespace {

using plat::InputEvent;
using plat::Scheduler;
using plat::Timer;

// A schedule with two timers of 50 and 30 ms logging "t:what" per event.
struct Logged {
  Logged() {
    s.AddTimer(a);
    s.AddTimer(b);
    s.on_input = [this](const InputEvent& e) {
      std::string what = "in";
      if (e.kind == plat::InputKind::KeyDown) what = 'k' + std::to_string(e.key);
      Log(what);
    };
  }
  void Log(const std::string& what) { log.push_back(std::to_string(s.NowMs()) + ":" + what); }
  std::string Joined() const {
    std::string j;
    for (const auto& l : log) {
      if (!j.empty()) j += ' ';
      j += l;
    }
    return j;
  }
  Scheduler s;
  std::vector<std::string> log;
  Timer a{50, [this] { Log("A"); }};
  Timer b{30, [this] { Log("B"); }};
};

TEST(Scheduler, RunsInputThenTimersInRegistrationOrderAtEachInstant) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, int>> keys;  // (instant, key)
    std::int64_t until;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing at 0, multiples after", {}, 100, "30:B 50:A 60:B 90:B 100:A"},
      {"both at 150, A first", {}, 150,
       "30:B 50:A 60:B 90:B 100:A 120:B 150:A 150:B"},
      {"input at 0 runs", {{0, 1}}, 30, "0:k1 30:B"},
      {"input before the timers of its instant, in posting order",
       {{60, 1}, {60, 2}}, 60, "30:B 50:A 60:k1 60:k2 60:B"},
      {"input out of posting order is sorted by time", {{40, 2}, {35, 1}}, 40,
       "30:B 35:k1 40:k2"},
      {"the limit is inclusive", {{61, 1}}, 60, "30:B 50:A 60:B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logged l;
    for (const auto& [t, k] : c.keys) l.s.Post(t, InputEvent::KeyDown(k));
    l.s.RunUntil(c.until);
    EXPECT_EQ(l.Joined(), c.expected);
    EXPECT_EQ(l.s.NowMs(), c.until);
  }
}

TEST(Scheduler, ADisabledTimerSkipsItsMultiplesAndKeepsThemWhenEnabledAgain) {
  Logged l;
  l.b.SetEnabled(false);
  l.s.RunUntil(130);
  l.b.SetEnabled(true);
  // Switched on at 130, it fires at the next multiple of 30, not 30 later.
  l.s.RunUntil(180);
  EXPECT_EQ(l.Joined(), "50:A 100:A 150:A 150:B 180:B");
}

TEST(Scheduler, RunningInPiecesGivesTheSameAsInOneGo) {
  Logged whole, pieces;
  whole.s.RunUntil(300);
  for (std::int64_t t : {0, 1, 29, 30, 31, 100, 100, 299, 300}) pieces.s.RunUntil(t);
  EXPECT_EQ(pieces.Joined(), whole.Joined());
}

TEST(Scheduler, InputForAnInstantAlreadyRunGoesToTheNextOne) {
  Logged l;
  l.s.RunUntil(30);  // Timer2 has fired at 30
  l.s.Post(30, InputEvent::KeyDown(7));
  l.s.Post(10, InputEvent::KeyDown(8));
  EXPECT_EQ(l.s.NextDue(), 31);
  l.s.RunUntil(31);
  // Both late, they keep the order of the instants they were meant for.
  EXPECT_EQ(l.Joined(), "30:B 31:k8 31:k7");
}

// What a real loop sleeps until: the next event that may act. The events
// in between still fire when the schedule is run through them.
TEST(Scheduler, NextWakeSkipsTheEventsItsTimersSayAreIdle) {
  constexpr std::int64_t kNever = Timer::kNever;
  struct Case {
    const char* name;
    std::int64_t a_from, b_from;  // from when each acts (-1: always)
    std::int64_t input_at, wake_at;  // -1: none
    std::int64_t expected;
  };
  const Case cases[] = {
      {"both always act: the next event", -1, -1, -1, -1, 120},
      {"A waits for 160: its event at 200; B idle", 160, kNever, -1, -1, 200},
      {"B acts: its next event comes first", 160, -1, -1, -1, 120},
      {"both idle: nothing", kNever, kNever, -1, -1, Scheduler::kForever},
      {"input comes first", kNever, kNever, 130, -1, 130},
      {"an instant asked for", kNever, kNever, -1, 170, 170},
      {"an instant asked for that has passed", kNever, kNever, -1, 100, Scheduler::kForever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logged l;
    const auto from = [](std::int64_t f) {
      return [f](std::int64_t t) { return f < 0 ? t : f == Timer::kNever ? f : std::max(t, f); };
    };
    l.a.SetActsFrom(from(c.a_from));
    l.b.SetActsFrom(from(c.b_from));
    if (c.wake_at >= 0) l.s.WakeAt(c.wake_at);
    l.s.RunUntil(100);
    if (c.input_at >= 0) l.s.Post(c.input_at, InputEvent::KeyDown(1));
    EXPECT_EQ(l.s.NextWake(), c.expected);
    EXPECT_EQ(l.s.NextDue(), c.input_at >= 0 ? std::min<std::int64_t>(c.input_at, 120) : 120)
        << "idle or not, the events are due as ever";
  }
  // An event of this instant still to come, that may act, is the wake.
  Logged l;
  bool stop = false;
  l.a = Timer(50, [&] { stop = l.s.NowMs() == 150; });
  l.s.RunUntil(200, [&] { return stop; });
  EXPECT_EQ(l.s.NextWake(), 150);
  l.b.SetActsFrom([](std::int64_t) { return kNever; });
  EXPECT_EQ(l.s.NextWake(), 200) << "A at 200; B idle";
}

TEST(Scheduler, StopLeavesTheRestOfTheInstantForLater) {
  Logged l;
  bool stop = false;
  l.a = Timer(50, [&] {
    l.Log("A");
    stop = l.s.NowMs() == 150;
  });
  l.s.RunUntil(200, [&] { return stop; });
  EXPECT_EQ(l.Joined(), "30:B 50:A 60:B 90:B 100:A 120:B 150:A");
  EXPECT_EQ(l.s.NextDue(), 150) << "Timer2 has not yet had its turn at 150";
  stop = false;
  l.s.RunUntil(150);
  EXPECT_EQ(l.Joined(), "30:B 50:A 60:B 90:B 100:A 120:B 150:A 150:B");
}

TEST(Scheduler, ANestedLoopCarriesOnAndTheOuterLoopResumesAfterIt) {
  // Timer A at 150 opens a "box" that runs the schedule until the dismiss
  // at 185: Timer2 of 150 still runs in the box, in its usual order, and
  // the outer loop neither runs anything twice nor goes back in time.
  Logged l;
  bool open = false;
  l.s.on_input = [&](const InputEvent& e) {
    if (e.kind == plat::InputKind::Dismiss) {
      l.Log("dismiss");
      open = false;
    }
  };
  l.a = Timer(50, [&] {
    l.Log("A");
    if (l.s.NowMs() != 150) return;
    open = true;
    l.s.RunUntil(Scheduler::kForever, [&] { return !open; });
    l.Log("box gone");
  });
  l.s.Post(185, InputEvent::Dismiss());
  l.s.RunUntil(210);
  EXPECT_EQ(l.Joined(),
            "30:B 50:A 60:B 90:B 100:A 120:B 150:A 150:B 180:B 185:dismiss 185:box gone "
            "200:A 210:B");
}

TEST(Scheduler, TellsTheObserverOfEachInputWithItsInstantBeforeItRuns) {
  Logged l;
  std::vector<std::string> seen;
  l.s.on_input_handled = [&](std::int64_t t, const InputEvent& e) {
    seen.push_back(std::to_string(t) + ":" + std::to_string(e.key) + "/" +
                   std::to_string(l.log.size()));
  };
  l.s.Post(0, InputEvent::KeyDown(5));
  l.s.Post(70, InputEvent::KeyDown(6));
  l.s.RunUntil(100);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:5/0", "70:6/4"}));
}

TEST(Scheduler, TakeWindowInputsLeavesOnlyTheDismisses) {
  Scheduler s;
  s.Post(5, InputEvent::KeyDown(1));
  s.Post(6, InputEvent::Dismiss());
  s.Post(7, InputEvent::Close());
  const auto taken = s.TakeWindowInputs();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], InputEvent::KeyDown(1));
  EXPECT_EQ(taken[1], InputEvent::Close());
  ASSERT_NE(s.NextInput(), nullptr);
  EXPECT_EQ(*s.NextInput(), InputEvent::Dismiss());
}

// --- the headless front end's boxes -------------------------------------

// A front end whose "window" logs keys and whose timer opens a box at 50.
struct Boxed {
  Boxed() {
    window.on_key_down = [this](int k) {
      log.push_back(std::to_string(fe.clock().NowMs()) + ":k" + std::to_string(k));
    };
    fe.on_message = [this](const std::string& m) {
      log.push_back(std::to_string(fe.clock().NowMs()) + ":box " + m);
    };
    fe.Attach(window, {});
    fe.AddTimer(timer);
  }
  plat::Window window{10, 10, 0};
  plat::HeadlessFrontend fe;
  std::vector<std::string> log;
  Timer timer{50, [this] {
    log.push_back(std::to_string(fe.clock().NowMs()) + ":T");
    if (fe.clock().NowMs() == 50) {
      fe.MessageBox("open");
      log.push_back(std::to_string(fe.clock().NowMs()) + ":back");
    }
  }};
};

TEST(HeadlessFrontend, ABoxWaitsOnlyForADismissThatComesNext) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, InputEvent>> inputs;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no dismiss: gone at once", {{120, InputEvent::KeyDown(1)}},
       {"50:T", "50:box open", "50:back", "100:T", "120:k1", "150:T"}},
      {"dismiss next: timers run in its loop until then",
       {{120, InputEvent::Dismiss()}, {130, InputEvent::KeyDown(2)}},
       {"50:T", "50:box open", "100:T", "120:back", "130:k2", "150:T"}},
      {"a key before the dismiss: gone at once, the key as usual",
       {{60, InputEvent::KeyDown(3)}, {120, InputEvent::Dismiss()}},
       {"50:T", "50:box open", "50:back", "60:k3", "100:T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boxed b;
    for (const auto& [t, e] : c.inputs) b.fe.Post(t, e);
    b.fe.AdvanceTo(150);
    EXPECT_EQ(b.log, c.expected);
  }
}

TEST(HeadlessFrontend, ADismissWithNoBoxHaltsTheRunAtItsInstant) {
  Boxed b;
  b.fe.Post(60, InputEvent::KeyDown(1));
  b.fe.Post(70, InputEvent::Dismiss());
  b.fe.Post(80, InputEvent::KeyDown(2));
  b.fe.AdvanceTo(200);
  EXPECT_EQ(b.fe.stray_dismiss(), 70);
  EXPECT_EQ(b.fe.clock().NowMs(), 70);
  EXPECT_EQ(b.log.back(), "60:k1");
}

TEST(HeadlessFrontend, QuitStopsEverythingStillDueAtThatInstant) {
  plat::Window window(10, 10, 0);
  plat::HeadlessFrontend fe;
  fe.Attach(window, {});  // a close with no handler quits
  int fired = 0;
  Timer t(30, [&] { ++fired; });
  fe.AddTimer(t);
  fe.Post(60, InputEvent::Close());
  fe.AdvanceTo(300);
  EXPECT_TRUE(fe.quit_requested());
  EXPECT_EQ(fired, 1) << "Timer at 60 must not fire after the close at 60";
  EXPECT_EQ(fe.clock().NowMs(), 60);
}

}  // namespace

namespace {

TEST(ScheduleClock, FollowsTheWallClockAndHoldsBackByWhatAStallExceedsAPeriod) {
  // (wall, schedule standing at, next instant that may act) -> target,
  // held back so far; period 30.
  constexpr std::int64_t kNone = Scheduler::kForever;
  struct Step {
    std::int64_t wall, at, due, target, held;
  };
  const Step steps[] = {
      {10, 0, 30, 10, 0},        // on time
      {40, 10, 30, 40, 0},       // exactly one period behind: no hold
      {200, 40, 60, 70, 130},    // a stall: one period on, the rest held back
      {205, 70, 90, 75, 130},    // then the wall again, less the hold
      {236, 75, 90, 105, 131},   // one millisecond over a period is held back
      // Woken for an instant past idle events: it is reached at once...
      {331, 105, 200, 200, 131},
      // ...and with no more slack there than a period from where it stood.
      {433, 200, 300, 300, 133},
      // Nothing due that may act: the wall clock, whatever lies between.
      {5133, 300, kNone, 5000, 133},
  };
  plat::ScheduleClock clock;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.wall);
    EXPECT_EQ(clock.Target(s.wall, s.at, s.due, 30), s.target);
    EXPECT_EQ(clock.held_back(), s.held);
    EXPECT_LE(clock.WallTimeOf(s.target), s.wall) << "ahead of the wall clock";
  }
}

// A pause of the real loop: the schedule takes up where it stopped, with
// neither the paused time nor a catch-up period run.
TEST(ScheduleClock, APauseHoldsTheClockBackByItsWallTime) {
  plat::ScheduleClock clock;
  EXPECT_EQ(clock.Target(500, 480, 510, 30), 500);
  clock.HoldBack(3000);  // paused from wall 500 to 3500
  EXPECT_EQ(clock.Target(3500, 500, 510, 30), 500);
  EXPECT_EQ(clock.Target(3510, 500, 510, 30), 510);
  EXPECT_EQ(clock.WallTimeOf(510), 3510);
  clock.HoldBack(-5);  // a wall clock read out of order holds nothing
  EXPECT_EQ(clock.held_back(), 3000);
}

}  // namespace
