// Starting a run, returning to the title screen, and the keys.
#include "title/run_control.h"

#include <cstdint>

#include "game/game_state.h"
#include "toolkit/controls.h"
#include "toolkit/keys.h"
#include "sound/wave_slots.h"

namespace {

// The flag an arrow key drives, or null for other keys, which both key handlers then skip; press
// and release thus reach the same flag.
bool* FlagFor(int key) {
  switch (key) {
    case plat::vk::kLeft: return &key_left;
    case plat::vk::kUp: return &key_up;
    case plat::vk::kRight: return &key_right;
    case plat::vk::kDown: return &key_down;
    default: return nullptr;
  }
}
}  // namespace

void StartRun(plat::Panel& start_box) {
  PlayWave0("1.wav");
  // Stays at its largest value rather than wrapping to a negative count.
  if (my.play_count < INT32_MAX) my.play_count += 1;
  // ScoreText shows my.score as the previous run's result, so it has to last until here.
  my.score = 0;
  pickup_state.fill(0);
  bonus_state = 0;
  my.distance = 0;
  my.stat_e = 1;
  my.stat_g = 1;
  my.stat_f = 0;
  my.stat_h = 0;
  my.name = "交響曲１２番";
  my.stat_i = 0;
  my.kind = 0;
  my.points = Random(5) + 10;
  my.stat_k = 0;
  my.stat_n = 0;
  my.stat_l = 0;
  my.stat_m = 0;
  my.stat_o = 0;
  my.stat_p = 0;
  my.stat_c = 0;
  my.stat_d = 0;
  my.stat_a = 0;
  my.x = 150;
  my.y = 150;
  my.state = 1;
  for (auto& b : blocks) {
    b.y = 300;
    b.state = 0;
  }
  start_box.SetVisible(false);
  // Queued behind "1.wav" on the same channel.
  PlayWave0("start.wav");
}

void RunControlKeyDown(int key, plat::Panel& start_box) {
  if (bool* flag = FlagFor(key)) *flag = true;
  // Enter takes two presses: with my.state 0 and the box hidden, the first only shows the box, and
  // the else keeps it from also starting the run. StartRun then sets my.state to 1 and hides the
  // box, so Enter does nothing while that state lasts.
  if (my.state == 0 && !start_box.visible() && key == plat::vk::kReturn) {
    start_box.SetVisible(true);
  } else if (start_box.visible() && key == plat::vk::kReturn) {
    StartRun(start_box);
  }
}

void RunControlKeyUp(int key) {
  if (bool* flag = FlagFor(key)) *flag = false;
}

void PlayfieldPressed() {
  if (cg_clicked != 1) {
    PlayWave1("1.wav");
    cg_clicked = 1;
  }
}
