// Pads turned into the key events a keyboard would give: each case is a
// sequence of inputs with the key events each one must give.
#include "toolkit/gamepad.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "toolkit/keys.h"

namespace plat {

// Shown in failure messages; inline, as the SDL pad tests define it too.
inline void PrintTo(const KeyEvent& e, std::ostream* os) { *os << (e.down ? "down " : "up ") << e.vk; }

namespace {

// Picks which PadKeys call a step makes: PadChanged, PadRemoved or Keyboard.
enum class Source { kPad, kUnplug, kKeyboard };

// One input and the exact events it must give. Steps depend on the ones before them in the same
// case, since what is held carries over.
struct Step {
  Source source;
  int pad_or_vk;  // the pad for kPad and kUnplug, the key for kKeyboard
  // The pad's whole state after the step, not a change to it, so an empty one lets go of
  // everything that pad held. Read for kPad only.
  PadInput input;
  // Read for kKeyboard only; the pad helpers fill in false.
  bool down;
  // Compared in order: releases come before presses, and in the cases here left precedes down, up
  // precedes right, and right precedes Enter. Empty means that the step must give no event.
  std::vector<KeyEvent> want;
};

// The d-pad and buttons stay at their defaults, so a Stick step after {.left = true} also lets go
// of the d-pad; the direction stays held only if the stick itself is far enough over.
PadInput Stick(int x, int y) { return {.stick_x = x, .stick_y = y}; }

Step Pad(int pad, PadInput in, std::vector<KeyEvent> want) {
  return {Source::kPad, pad, in, false, std::move(want)};
}
Step Unplug(int pad, std::vector<KeyEvent> want) {
  return {Source::kUnplug, pad, {}, false, std::move(want)};
}
// Reuses the pad_or_vk slot for the key code. No pad number is involved: the keyboard is one more
// holder beside the pads.
Step Key(int vk, bool down, std::vector<KeyEvent> want) {
  return {Source::kKeyboard, vk, {}, down, std::move(want)};
}

constexpr KeyEvent Down(int vk) { return {vk, true}; }
constexpr KeyEvent Up(int vk) { return {vk, false}; }

using vk::kDown, vk::kLeft, vk::kReturn, vk::kRight, vk::kUp;

struct Case {
  std::string name;
  std::vector<Step> steps;
};

// The stick numbers sit on both sides of each threshold. 16384 is half of 32768 and presses, while
// 16383 does not; 40% of 32767 is 13106.8, so 13107 still holds and 13106 lets go. Values between
// them keep whatever state came before, which is why 15000 holds a direction already pressed.
const Case kCases[] = {
    {"the stick presses past half-way and lets go under 40%",
     {Pad(1, Stick(16383, 0), {}), Pad(1, Stick(16384, 0), {Down(kRight)}),
      Pad(1, Stick(13107, 0), {}), Pad(1, Stick(13106, 0), {Up(kRight)}),
      Pad(1, Stick(-16383, 0), {}), Pad(1, Stick(-16384, 0), {Down(kLeft)}),
      Pad(1, Stick(-32768, 0), {}), Pad(1, Stick(-13107, 0), {}),
      Pad(1, Stick(-13106, 0), {Up(kLeft)})}},
    {"the stick's y grows downwards",
     {Pad(1, Stick(0, 32767), {Down(kDown)}), Pad(1, Stick(0, -32768), {Up(kDown), Down(kUp)}),
      Pad(1, Stick(0, 0), {Up(kUp)})}},
    {"a stick flung across lets go before it presses",
     {Pad(1, Stick(-32768, 0), {Down(kLeft)}), Pad(1, Stick(32767, 0), {Up(kLeft), Down(kRight)})}},
    {"diagonals give both directions, and each axis keeps its own threshold",
     {Pad(1, Stick(23170, -23170), {Down(kUp), Down(kRight)}),
      Pad(1, Stick(15000, -23170), {}),  // between the thresholds: still held
      Pad(1, Stick(10000, -23170), {Up(kRight)}),
      Pad(1, Stick(-23170, 23170), {Up(kUp), Down(kLeft), Down(kDown)}),
      Pad(1, Stick(0, 0), {Up(kLeft), Up(kDown)})}},
    {"the d-pad and its diagonals",
     {Pad(1, {.left = true, .down = true}, {Down(kLeft), Down(kDown)}),
      Pad(1, {.down = true}, {Up(kLeft)}), Pad(1, {.up = true, .right = true}, {Up(kDown), Down(kUp), Down(kRight)}),
      Pad(1, {}, {Up(kUp), Up(kRight)})}},
    {"d-pad and stick on one pad hold a direction together",
     {Pad(1, {.stick_x = -32768, .left = true}, {Down(kLeft)}), Pad(1, {.left = true}, {}),
      Pad(1, Stick(-32768, 0), {}), Pad(1, {}, {Up(kLeft)})}},
    {"A and Start are one Enter",
     {Pad(1, {.a = true}, {Down(kReturn)}), Pad(1, {.a = true, .start = true}, {}),
      Pad(1, {.start = true}, {}), Pad(1, {}, {Up(kReturn)}), Pad(1, {.start = true}, {Down(kReturn)})}},
    {"a pad unplugged while it holds lets go",
     {Pad(1, {.stick_x = 32767, .a = true}, {Down(kRight), Down(kReturn)}),
      Unplug(1, {Up(kRight), Up(kReturn)}), Unplug(1, {}), Unplug(7, {})}},
    {"a key held first: the pad adds nothing and the key-up waits for the pad",
     {Key(kLeft, true, {Down(kLeft)}), Pad(1, Stick(-32768, 0), {}), Key(kLeft, false, {}),
      Pad(1, Stick(0, 0), {Up(kLeft)})}},
    {"a pad held first: the key's down passes, the pad's release waits for the key",
     {Pad(1, {.up = true}, {Down(kUp)}), Key(kUp, true, {Down(kUp)}), Pad(1, {}, {}),
      Key(kUp, false, {Up(kUp)})}},
    {"a key-up waits for a pad that is then unplugged",
     {Pad(1, {.a = true}, {Down(kReturn)}), Key(kReturn, true, {Down(kReturn)}),
      Key(kReturn, false, {}), Unplug(1, {Up(kReturn)})}},
    {"two pads holding one direction",
     {Pad(1, {.right = true}, {Down(kRight)}), Pad(2, Stick(32767, 0), {}), Pad(1, {}, {}),
      Unplug(2, {Up(kRight)})}},
    {"keyboard auto-repeat and other keys pass unchanged",
     {Key(kReturn, true, {Down(kReturn)}), Key(kReturn, true, {Down(kReturn)}),
      Key(kReturn, false, {Up(kReturn)}), Key(vk::kA, true, {Down(vk::kA)}),
      Key(vk::kA, false, {Up(vk::kA)}), Key(kDown, false, {Up(kDown)})}},
};

TEST(PadKeysTest, PadsGiveTheKeyEventsOfAKeyboard) {
  for (const Case& c : kCases) {
    // Fresh for each case, so keys left held by one cannot swallow or delay events in the next.
    PadKeys keys;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const KeyEvents got = s.source == Source::kPad      ? keys.PadChanged(s.pad_or_vk, s.input)
                            : s.source == Source::kUnplug ? keys.PadRemoved(s.pad_or_vk)
                                                          : keys.Keyboard(s.pad_or_vk, s.down);
      // A mismatch does not stop the case, so one wrong step can make later ones fail too; look at
      // the first reported. Steps count from 0.
      EXPECT_EQ(got.ToVector(), s.want) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace plat
