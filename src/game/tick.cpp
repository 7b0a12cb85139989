// The paced game tick.
#include <string>

#include "game/frame.h"
#include "game/game_state.h"
#include "shell/game_window.h"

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

void TForm1::Timer1Timer() {
  if (start_box.visible()) return;
  if (!(frontend_->clock().NowMs() > next_tick)) return;
  next_tick = frontend_->clock().NowMs() + kTickSpacingMs;
  GameTick();
  if (observer_) observer_->OnTick();
}

void TForm1::GameTick() {
  if (++tick_count > 999) tick_count = 0;

  // The panel shows the values the previous tick left.
  state_l.SetText(StatusText());

  if (my.distance >= kDistanceLimit) {
    Timer1.SetEnabled(false);
    SaveAtRunEnd();
    frontend_->MessageBox("ミルアは気が狂った....!!", plat::MessageKind::Information);
    // The close saves now; what the rest of this tick changes is not saved.
    if (!Close()) throw HandlerAborted();
  }

  DrawFrame(cg.GetCanvas());
  ShaftAndRows();

  if (my.state != 0) {
    multiplier = MultiplierForHeight(my.y);
    my.score += multiplier;
    if (my.score > my.hiscore) my.hiscore = my.score;
    my.distance += 1;
  }
}
