// Gamepads as the keyboard: the d-pad and the left stick give the arrow
// keys, A and Start give Enter, and the game sees exactly the key-downs and
// key-ups that a keyboard would give, so a recording holds them as keys.
// Pure state; gamepad_sdl reads the pads and feeds it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace plat {

struct KeyEvent {
  int vk = 0;  // a code of keys.h
  bool down = false;
  bool operator==(const KeyEvent&) const = default;
};

// The key events one input gives: at most the five keys a pad steers.
class KeyEvents {
 public:
  static constexpr int kCapacity = 5;
  void Add(KeyEvent e) { items_[count_++] = e; }
  const KeyEvent* begin() const { return items_.data(); }
  const KeyEvent* end() const { return items_.data() + count_; }
  int size() const { return count_; }
  std::vector<KeyEvent> ToVector() const { return {begin(), end()}; }

 private:
  std::array<KeyEvent, kCapacity> items_{};
  int count_ = 0;
};

// One pad's controls as they stand. Axis values are SDL's, -32768 ..
// 32767, with y growing downwards as on screen.
struct PadInput {
  int stick_x = 0, stick_y = 0;
  bool left = false, up = false, right = false, down = false;  // the d-pad
  bool a = false, start = false;
};

class PadKeys {
 public:
  // The stick presses a direction once past half-way and lets it go below
  // 40%; in between it keeps what it had, so a stick resting near the
  // threshold does not chatter. Each axis is read on its own, so a
  // diagonal gives both of its directions.
  static constexpr int kStickPress = 16384;
  static constexpr int kStickRelease = 13107;

  // A pad's new state; a pad not seen before is added. `pad` is any number
  // that stays the pad's for as long as it is plugged in.
  KeyEvents PadChanged(std::int32_t pad, const PadInput& input);
  // The pad is gone: whatever it held is let go.
  KeyEvents PadRemoved(std::int32_t pad);
  // A key event of the keyboard, which every key event of the window passes
  // through. Key-downs (auto-repeats too) always reach the game; the key-up
  // of a key that a pad still holds waits until the pad lets it go. Keys
  // that no pad gives pass unchanged.
  KeyEvents Keyboard(int vk, bool down);

 private:
  struct Pad {
    std::int32_t id;
    unsigned stick;  // the directions the stick holds, with its hysteresis
    unsigned held;   // everything the pad holds
  };
  unsigned PadsHeld() const;
  KeyEvents Changes(unsigned before, unsigned after) const;

  std::vector<Pad> pads_;
  unsigned keyboard_ = 0;  // the steered keys the keyboard holds
};

}  // namespace plat
