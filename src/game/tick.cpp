// The paced game tick.
#include "game/tick.h"

#include <algorithm>
#include <string>

#include "game/frame.h"
#include "game/game_state.h"
#include "toolkit/app.h"
#include "toolkit/controls.h"

namespace {
constexpr char kCR = '\r';
// Timer1 fires every 50 ms and a tick needs more than 60 ms since the start
// of the last one, so ticks land 100 ms apart.
constexpr std::int64_t kTickSpacingMs = 60;
constexpr std::int32_t kDistanceLimit = 600;
}  // namespace

std::string StatusText() {
  std::string s;
  s.reserve(160);
  s += "名前:";
  s += my.name;
  s += ' ';
  s += kCR;
  s += kCR;
  s += "距離:";
  s += std::to_string(my.distance);
  s += ' ';
  s += kCR;
  s += kCR;
  s += "SCORE > ";
  s += std::to_string(my.score);
  s += kCR;
  s += "(Hiscore > ";
  s += std::to_string(my.hiscore);
  s += kCR;
  s += kCR;
  s += "倍率 > x";
  s += std::to_string(multiplier);
  return s;
}

int MultiplierForHeight(int y) {
  const int d = y - 150;
  // Floor division: towards minus infinity for heights above the middle.
  const int q = d >= 0 ? d / 15 : -((-d + 14) / 15);
  const int m = q + 1;
  return m < -5 ? -5 : m;
}

bool TickDue(std::int64_t now_ms) {
  if (!(now_ms > next_tick)) return false;
  next_tick = now_ms + kTickSpacingMs;
  return true;
}

std::int64_t FirstTickFrom(std::int64_t from_ms) { return std::max(from_ms, next_tick + 1); }

TickStart BeginTick(const TickControls& c) {
  if (++tick_count > 999) tick_count = 0;

  // The panel shows the values the previous tick left.
  c.state_l.SetText(StatusText());

  if (my.distance >= kDistanceLimit) {
    // The window saves, shows the message and closes.
    c.Timer1.SetEnabled(false);
    return TickStart::DistanceLimit;
  }
  return TickStart::Running;
}

void FinishTick(const TickControls& c) {
  DrawFrame(c.cg.GetCanvas());
  ShaftAndRows();

  if (my.state != 0) {
    multiplier = MultiplierForHeight(my.y);
    my.score += multiplier;
    if (my.score > my.hiscore) my.hiscore = my.score;
    my.distance += 1;
  }
}
