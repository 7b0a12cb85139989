// The paced game tick that Timer1 runs while the playfield shows.
#pragma once

#include <cstdint>
#include <string>

namespace plat {
class Image;
class Label;
class Timer;
}  // namespace plat

// The window's parts that a tick writes on or stops.
struct TickControls {
  plat::Label& state_l;
  plat::Image& cg;
  plat::Timer& Timer1;
};

// Whether a tick starts at `now_ms` (the clock's milliseconds); one that
// does moves next_tick on.
bool TickDue(std::int64_t now_ms);
// The first instant, `from_ms` or later, at which TickDue starts a tick as
// things stand.
std::int64_t FirstTickFrom(std::int64_t from_ms);

enum class TickStart {
  Running,
  // The distance limit: Timer1 is stopped; the window saves, shows the
  // message and closes, and the tick goes on only if it is closing.
  DistanceLimit,
};

// The first steps of a tick: tick_count, the status panel, the limit.
TickStart BeginTick(const TickControls& c);
// The rest: the frame, the shaft and the scoring of the tick.
void FinishTick(const TickControls& c);

// The status panel's text from the values as they stand.
std::string StatusText();

// max(-5, floor((y - 150) / 15) + 1)
int MultiplierForHeight(int y);
