// The game window started in-process in a throwaway game folder, on a
// virtual clock, with its message boxes collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "toolkit/app.h"
#include "shell/game_window.h"
#include "test_support.h"

namespace testing_support {

class WindowFixture : public ::testing::Test {
 protected:
  // A fresh game state and window; `omit` names game files to leave out.
  void Start(const std::vector<std::string>& omit = {}, FormObserver* observer = nullptr,
             std::uint32_t seed = 12345) {
    form.reset();
    ResetGameState();
    MakeGameRoot(dir.path(), omit);
    frontend.on_message = [this](const std::string& t) { messages.push_back(t); };
    form = std::make_unique<TForm1>(dir.path(), observer);
    form->Create(frontend, seed, /*audio_capture=*/true);
  }
  // Runs the schedule, timers included, through `ms`.
  void At(std::int64_t ms) { frontend.AdvanceTo(ms); }
  // Runs the schedule on through the next `n` multiples of Timer2's 30 ms:
  // on the title screen, `n` title steps.
  void TitleSteps(int n) {
    const std::int64_t period = form->Timer2.interval();
    At((frontend.clock().NowMs() / period + n) * period);
  }
  void Key(int k) {
    form->window.on_key_down(k);
    form->window.on_key_up(k);
  }
  // Presses the centre of a control as a player would, through the hit test.
  void Press(const plat::Control& c, plat::MouseButton b = plat::MouseButton::Left) {
    form->window.MouseDown(c.ClientLeft() + c.bounds().width / 2,
                           c.ClientTop() + c.bounds().height / 2, b);
  }

  TempDir dir;
  plat::HeadlessFrontend frontend;
  std::vector<std::string> messages;
  std::unique_ptr<TForm1> form;
};

}  // namespace testing_support
