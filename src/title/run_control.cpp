// Starting a run, returning to the title screen, and the keys.
#include <cstdint>

#include "game/game_state.h"
#include "shell/game_window.h"

namespace {
constexpr int kVkReturn = 13;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;

bool* FlagFor(int key) {
  switch (key) {
    case kVkLeft: return &key_left;
    case kVkUp: return &key_up;
    case kVkRight: return &key_right;
    case kVkDown: return &key_down;
    default: return nullptr;
  }
}
}  // namespace

void TForm1::Button1Click() {
  PlayWave0("1.wav");
  // Stays at its largest value rather than wrapping to a negative count.
  if (my.play_count < INT32_MAX) my.play_count += 1;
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

void TForm1::Label2MouseDown() { Button1Click(); }

void TForm1::FormKeyDown(int key) {
  if (bool* flag = FlagFor(key)) *flag = true;
  if (my.state == 0 && !start_box.visible() && key == kVkReturn) {
    start_box.SetVisible(true);
  } else if (start_box.visible() && key == kVkReturn) {
    Button1Click();
  }
}

void TForm1::FormKeyUp(int key) {
  if (bool* flag = FlagFor(key)) *flag = false;
}

void TForm1::cgMouseDown() {
  if (cg_clicked != 1) {
    PlayWave1("1.wav");
    cg_clicked = 1;
  }
}
