#include "toolkit/gamepad.h"

#include <algorithm>

#include "toolkit/keys.h"

namespace plat {

namespace {

// The steered keys as bits, in the order their events are given.
constexpr int kSteered[] = {vk::kLeft, vk::kUp, vk::kRight, vk::kDown, vk::kReturn};
constexpr unsigned kLeftBit = 1u << 0, kUpBit = 1u << 1, kRightBit = 1u << 2,
                   kDownBit = 1u << 3, kEnterBit = 1u << 4;

int BitOf(int vk) {
  for (int i = 0; i < 5; ++i) {
    if (kSteered[i] == vk) return i;
  }
  return -1;
}

// One axis of the stick: `neg` and `pos` are the directions toward its two
// ends, `held` what it held before.
unsigned StickAxis(int v, unsigned neg, unsigned pos, unsigned held) {
  unsigned out = held & (neg | pos);
  if (-v >= PadKeys::kStickPress) out |= neg;
  else if (-v < PadKeys::kStickRelease) out &= ~neg;
  if (v >= PadKeys::kStickPress) out |= pos;
  else if (v < PadKeys::kStickRelease) out &= ~pos;
  return out;
}

}  // namespace

unsigned PadKeys::PadsHeld() const {
  unsigned held = 0;
  for (const Pad& p : pads_) held |= p.held;
  return held;
}

// Key-ups before key-downs, so a stick flung from one side to the other
// within one update lets go of the first direction before pressing the
// second, as two hands on the keyboard would.
KeyEvents PadKeys::Changes(unsigned before, unsigned after) const {
  KeyEvents out;
  for (int i = 0; i < 5; ++i) {
    if ((before >> i & 1u) && !(after >> i & 1u)) out.Add({kSteered[i], false});
  }
  for (int i = 0; i < 5; ++i) {
    if (!(before >> i & 1u) && (after >> i & 1u)) out.Add({kSteered[i], true});
  }
  return out;
}

KeyEvents PadKeys::PadChanged(std::int32_t pad, const PadInput& in) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [pad](const Pad& p) { return p.id == pad; });
  if (it == pads_.end()) it = pads_.insert(pads_.end(), Pad{pad, 0, 0});
  const unsigned before = keyboard_ | PadsHeld();
  it->stick = StickAxis(in.stick_x, kLeftBit, kRightBit, it->stick) |
              StickAxis(in.stick_y, kUpBit, kDownBit, it->stick);
  it->held = it->stick | (in.left ? kLeftBit : 0) | (in.up ? kUpBit : 0) |
             (in.right ? kRightBit : 0) | (in.down ? kDownBit : 0) |
             (in.a || in.start ? kEnterBit : 0);
  return Changes(before, keyboard_ | PadsHeld());
}

KeyEvents PadKeys::PadRemoved(std::int32_t pad) {
  const unsigned before = keyboard_ | PadsHeld();
  std::erase_if(pads_, [pad](const Pad& p) { return p.id == pad; });
  return Changes(before, keyboard_ | PadsHeld());
}

KeyEvents PadKeys::Keyboard(int vk, bool down) {
  KeyEvents out;
  const int bit = BitOf(vk);
  if (bit < 0) {
    out.Add({vk, down});
    return out;
  }
  if (down) {
    keyboard_ |= 1u << bit;
    out.Add({vk, true});
  } else {
    keyboard_ &= ~(1u << bit);
    if (!(PadsHeld() >> bit & 1u)) out.Add({vk, false});
  }
  return out;
}

}  // namespace plat
