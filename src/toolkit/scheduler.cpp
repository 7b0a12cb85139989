/*
 * Steps through the instants that have queued input or a timer event, keeping the current instant
 * and phase in members so that a handler can call RunUntil again from inside itself. Within an
 * instant the due input is drained first, then the phase walks the timer list one entry at a time.
 * The queries work out upcoming instants from that same position without moving it. ScheduleClock
 * turns wall time into a limit to run up to, absorbing stalls.
 */
#include "toolkit/scheduler.h"

#include <algorithm>

namespace plat {

void Scheduler::Post(std::int64_t t, const InputEvent& e) {
  // Kept in time order; among equal times, in posting order.
  auto at = std::upper_bound(queue_.begin(), queue_.end(), t,
                             [](std::int64_t v, const Posted& p) { return v < p.t; });
  queue_.insert(at, Posted{t, e});
}

std::vector<InputEvent> Scheduler::TakeWindowInputs() {
  std::vector<InputEvent> taken;
  std::deque<Posted> kept;
  for (const Posted& p : queue_) {
    if (p.event.kind == InputKind::Dismiss) {
      kept.push_back(p);
    } else {
      taken.push_back(p.event);
    }
  }
  queue_.swap(kept);
  return taken;
}

int Scheduler::ShortestInterval() const {
  int shortest = 0;
  for (const Timer* timer : timers_) {
    if (timer->interval() > 0 && (shortest == 0 || timer->interval() < shortest)) {
      shortest = timer->interval();
    }
  }
  return shortest;
}

std::int64_t Scheduler::NextInstant() const {
  std::int64_t next = kForever;
  // Input posted late cannot run in an instant already past its input phase, so it counts for now_
  // + 1 at the earliest.
  if (!queue_.empty()) next = std::max(queue_.front().t, now_ + 1);
  for (const Timer* timer : timers_) {
    if (!timer->enabled() || timer->interval() <= 0) continue;
    const std::int64_t interval = timer->interval();
    // The first multiple strictly after now_: at 10 with interval 4, (10 / 4 + 1) * 4 = 12.
    next = std::min(next, (now_ / interval + 1) * interval);
  }
  return next;
}

std::int64_t Scheduler::NextDue() const { return Next(/*only_acting=*/false); }

std::int64_t Scheduler::NextWake() const { return Next(/*only_acting=*/true); }

std::int64_t Scheduler::Next(bool only_acting) const {
  if (phase_ == kInputPhase && !queue_.empty() && queue_.front().t <= now_) return now_;
  std::int64_t next = queue_.empty() ? kForever : std::max(queue_.front().t, now_ + 1);
  if (only_acting && wake_at_ > now_) next = std::min(next, wake_at_);
  for (std::size_t k = 0; k < timers_.size(); ++k) {
    const Timer* timer = timers_[k];
    if (!timer->enabled() || timer->interval() <= 0) continue;
    const std::int64_t interval = timer->interval();
    // Its next event: this instant's, when its turn here is still to come.
    std::int64_t event = now_ > 0 && phase_ <= timer_phase(k) && now_ % interval == 0
                             ? now_
                             : (now_ / interval + 1) * interval;
    if (only_acting) {
      const std::int64_t from = timer->ActsFrom(event);
      if (from == Timer::kNever) continue;
      // The first of its events from then on.
      if (from > event) event = (from + interval - 1) / interval * interval;
    }
    next = std::min(next, event);
  }
  return next;
}

void Scheduler::Enter(std::int64_t t) {
  now_ = t;
  phase_ = kInputPhase;
  if (on_instant) on_instant(t);
}

void Scheduler::RunUntil(std::int64_t limit, const std::function<bool()>& stop) {
  for (;;) {
    if (stop && stop()) return;
    if (phase_ == kInputPhase) {
      if (!queue_.empty() && queue_.front().t <= now_) {
        const InputEvent e = queue_.front().event;
        // Copied and popped before the handlers run, so a nested RunUntil cannot handle it again.
        queue_.pop_front();
        if (on_input_handled) on_input_handled(now_, e);
        if (on_input) on_input(e);
        continue;
      }
      phase_ = timer_phase(0);
    }
    if (!InstantDone()) {
      Timer* timer = timers_[phase_ - 1];
      ++phase_;
      // Zero divides by every interval, hence the now_ > 0 test.
      if (now_ > 0 && timer->enabled() && timer->interval() > 0 &&
          now_ % timer->interval() == 0) {
        timer->Fire();
      }
      continue;
    }
    const std::int64_t next = NextInstant();
    if (next > limit) {
      // Nothing more by `limit`: stand there, so that the clock reads it and
      // input posted for it later still runs at it.
      if (limit != kForever && limit > now_) Enter(limit);
      return;
    }
    Enter(next);
  }
}

std::int64_t ScheduleClock::Target(std::int64_t wall_ms, std::int64_t at, std::int64_t due,
                                   int period_ms) {
  const std::int64_t period = std::max(1, period_ms);
  std::int64_t target = wall_ms - held_back_;
  if (due != Scheduler::kForever) {
    const std::int64_t reach = std::max(at + period, due);
    if (target > reach) {
      // With at 100, period 10, due 105 and wall 150, reach is 110 and 40 ms are held back; wall
      // 160 then gives 120.
      held_back_ += target - reach;
      target = reach;
    }
  }
  return std::max(target, at);
}

}  // namespace plat
