// The one schedule of timers and timed input that both front ends run: at
// each whole millisecond the input due then is handled first, in the order
// it was posted, then each timer whose interval divides the instant, in the
// order the timers were registered. A timer fires at every positive
// multiple of its interval while it is enabled, never counting from the
// moment it was switched on.
//
// The schedule keeps one position (an instant and how far into it), so a
// handler that opens a modal box may run the schedule on from inside
// itself; once the box is gone the outer loop goes on from wherever the
// inner one stopped, and nothing runs twice.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "toolkit/controls.h"

namespace plat {

// Milliseconds on a clock that never runs backwards.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
};

class Timer {
 public:
  // An instant that never comes.
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  Timer(int interval_ms, std::function<void()> on_timer)
      : interval_(interval_ms), on_timer_(std::move(on_timer)) {}
  int interval() const { return interval_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }

  // For a handler that does nothing until some instant, or until something
  // else changes what it looks at: `acts_from(t)` gives the first instant,
  // t or later, at which it may do something as things stand now (kNever
  // for none). The timer fires at every event all the same; a real loop
  // need only wake for the ones that may act, and asks again after
  // anything has run. Without it, every event may act.
  void SetActsFrom(std::function<std::int64_t(std::int64_t)> acts_from) {
    acts_from_ = std::move(acts_from);
  }
  std::int64_t ActsFrom(std::int64_t t) const { return acts_from_ ? acts_from_(t) : t; }

 private:
  friend class Scheduler;
  void Fire() {
    if (on_timer_) on_timer_();
  }

  int interval_;
  bool enabled_ = true;
  std::function<void()> on_timer_;
  std::function<std::int64_t(std::int64_t)> acts_from_;
};

enum class InputKind { KeyDown, KeyUp, MouseDown, Close, Dismiss };

// One input as the game window receives it.
struct InputEvent {
  InputKind kind = InputKind::Close;
  int key = 0;       // KeyDown, KeyUp: the virtual key code
  int x = 0, y = 0;  // MouseDown: client coordinates
  MouseButton button = MouseButton::Left;
  // MouseDown: when set, the press lands on the centre of this control as
  // it lies when the press is handled, in place of x and y.
  const Control* target = nullptr;

  static InputEvent KeyDown(int key) { return {InputKind::KeyDown, key}; }
  static InputEvent KeyUp(int key) { return {InputKind::KeyUp, key}; }
  static InputEvent MouseDown(int x, int y, MouseButton b) {
    return {InputKind::MouseDown, 0, x, y, b};
  }
  static InputEvent PressOn(const Control& c, MouseButton b) {
    return {InputKind::MouseDown, 0, 0, 0, b, &c};
  }
  static InputEvent Close() { return {InputKind::Close}; }
  static InputEvent Dismiss() { return {InputKind::Dismiss}; }
  bool operator==(const InputEvent&) const = default;
};

class Scheduler : public Clock {
 public:
  static constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

  // Hands an input to whoever takes it (the window, or an open box).
  std::function<void(const InputEvent&)> on_input;
  // Told of every input just before it is handled, with the instant it is
  // handled at: what a recorder needs to play the same run again.
  std::function<void(std::int64_t, const InputEvent&)> on_input_handled;
  // Told of each instant as the schedule reaches it, before its events.
  std::function<void(std::int64_t)> on_instant;

  // The timer must outlive the schedule; registration order is firing order.
  void AddTimer(Timer& t) { timers_.push_back(&t); }
  void RemoveTimers() { timers_.clear(); }

  // Queues an input for instant `t`. One for an instant whose input has
  // already been handled (or earlier) is handled at the next instant run.
  void Post(std::int64_t t, const InputEvent& e);

  // The instant being run, or the last one reached.
  std::int64_t NowMs() const override { return now_; }

  // Runs everything due up to and including `limit`, then stands at
  // `limit`. Returns early, leaving the rest in place, once `stop` holds
  // (asked before each event). `limit` kForever runs until nothing more is
  // due, which with an enabled timer is never, so give such a run a `stop`.
  void RunUntil(std::int64_t limit, const std::function<bool()>& stop = {});

  // The next instant at which something is due, counting what is left of
  // the current one; kForever when nothing is.
  std::int64_t NextDue() const;
  // The next instant at which something due may act: input, a timer event
  // its timer does not say is idle (Timer::SetActsFrom), or the instant
  // asked for with WakeAt. What a real loop sleeps until; everything due
  // before it runs when the schedule is run up to it, as ever.
  std::int64_t NextWake() const;
  // Asks NextWake to come by instant `t` even if nothing acts then (one
  // such instant at a time; a later call replaces it).
  void WakeAt(std::int64_t t) { wake_at_ = t; }

  // Takes every queued input but the dismisses out of the queue, in order:
  // what was meant for a window that a box has just covered.
  std::vector<InputEvent> TakeWindowInputs();

  // The smallest interval among the timers, 0 with none.
  int ShortestInterval() const;

  // The first input still queued, or null.
  const InputEvent* NextInput() const {
    return queue_.empty() ? nullptr : &queue_.front().event;
  }

 private:
  struct Posted {
    std::int64_t t;
    InputEvent event;
  };
  // Where the current instant stands: its input still to run, then timer
  // number phase_ - 1 next.
  static constexpr int kInputPhase = 0;
  int timer_phase(std::size_t k) const { return static_cast<int>(k) + 1; }
  bool InstantDone() const { return phase_ > static_cast<int>(timers_.size()); }
  std::int64_t NextInstant() const;
  // NextDue, or with `only_acting` NextWake.
  std::int64_t Next(bool only_acting) const;
  void Enter(std::int64_t t);

  std::vector<Timer*> timers_;
  std::deque<Posted> queue_;
  std::int64_t now_ = 0;
  int phase_ = kInputPhase;
  std::int64_t wake_at_ = kForever;
};

// The schedule clock of a real loop: the wall clock less what stalls have
// held it back by. It never runs ahead of the wall clock, and never more
// than one period past where the schedule stands, so a stall delays every
// later event alike, as a pause would, instead of firing the missed ones
// in a bunch.
//
// A loop that sleeps past idle events (Scheduler::NextWake) reaches further
// at once: up to the instant `due` it woke for, with no more slack there
// than anywhere else. With nothing due at all, it follows the wall clock,
// whatever idle events that runs.
class ScheduleClock {
 public:
  // The instant to run the schedule up to, with the wall clock at `wall_ms`,
  // the schedule standing at `at` and `due` the next instant that may act
  // (Scheduler::kForever for none).
  std::int64_t Target(std::int64_t wall_ms, std::int64_t at, std::int64_t due, int period_ms);
  // The loop stood paused for `ms` of wall time: the schedule clock takes up
  // again where it stopped, as if that time never passed.
  void HoldBack(std::int64_t ms) { held_back_ += ms > 0 ? ms : 0; }
  // The wall time at which schedule instant `t` comes due.
  std::int64_t WallTimeOf(std::int64_t t) const { return t + held_back_; }
  std::int64_t held_back() const { return held_back_; }

 private:
  std::int64_t held_back_ = 0;
};

}  // namespace plat
