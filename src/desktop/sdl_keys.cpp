#include "desktop/sdl_keys.h"

#include <iterator>

#include "toolkit/keys.h"

namespace plat {

namespace {

struct KeyCode {
  SDL_Keycode sym;
  int vk;
};

// Keys that mean the same on every layout, and the US punctuation keys
// wherever the layout puts them.
constexpr KeyCode kByKeycode[] = {
    {SDLK_LEFT, vk::kLeft},
    {SDLK_UP, vk::kUp},
    {SDLK_RIGHT, vk::kRight},
    {SDLK_DOWN, vk::kDown},
    {SDLK_RETURN, vk::kReturn},
    {SDLK_RETURN2, vk::kReturn},
    {SDLK_KP_ENTER, vk::kReturn},
    {SDLK_BACKSPACE, vk::kBack},
    {SDLK_TAB, vk::kTab},
    {SDLK_CLEAR, vk::kClear},
    {SDLK_ESCAPE, vk::kEscape},
    {SDLK_SPACE, vk::kSpace},
    {SDLK_PAGEUP, vk::kPrior},
    {SDLK_PAGEDOWN, vk::kNext},
    {SDLK_END, vk::kEnd},
    {SDLK_HOME, vk::kHome},
    {SDLK_INSERT, vk::kInsert},
    {SDLK_DELETE, vk::kDelete},
    {SDLK_LSHIFT, vk::kShift},
    {SDLK_RSHIFT, vk::kShift},
    {SDLK_LCTRL, vk::kControl},
    {SDLK_RCTRL, vk::kControl},
    {SDLK_LALT, vk::kMenu},
    {SDLK_RALT, vk::kMenu},
    {SDLK_LGUI, vk::kLWin},
    {SDLK_RGUI, vk::kRWin},
    {SDLK_APPLICATION, vk::kApps},
    {SDLK_PAUSE, vk::kPause},
    {SDLK_CAPSLOCK, vk::kCapital},
    {SDLK_NUMLOCKCLEAR, vk::kNumLock},
    {SDLK_SCROLLLOCK, vk::kScroll},
    {SDLK_PRINTSCREEN, vk::kSnapshot},
    {SDLK_KP_DIVIDE, vk::kDivide},
    {SDLK_KP_MULTIPLY, vk::kMultiply},
    {SDLK_KP_MINUS, vk::kSubtract},
    {SDLK_KP_PLUS, vk::kAdd},
    {SDLK_SEMICOLON, vk::kOem1},
    {SDLK_EQUALS, vk::kOemPlus},
    {SDLK_COMMA, vk::kOemComma},
    {SDLK_MINUS, vk::kOemMinus},
    {SDLK_PERIOD, vk::kOemPeriod},
    {SDLK_SLASH, vk::kOem2},
    {SDLK_BACKQUOTE, vk::kOem3},
    {SDLK_LEFTBRACKET, vk::kOem4},
    {SDLK_BACKSLASH, vk::kOem5},
    {SDLK_RIGHTBRACKET, vk::kOem6},
    {SDLK_QUOTE, vk::kOem7},
};

struct ScanCode {
  SDL_Scancode scan;
  int vk;
};

// The punctuation keys by position, for a layout whose symbol there is not
// one of the US ones (a French "ù" or "$", a German "ü"): the code the US
// key in that place has.
constexpr ScanCode kByPosition[] = {
    {SDL_SCANCODE_SEMICOLON, vk::kOem1},
    {SDL_SCANCODE_EQUALS, vk::kOemPlus},
    {SDL_SCANCODE_COMMA, vk::kOemComma},
    {SDL_SCANCODE_MINUS, vk::kOemMinus},
    {SDL_SCANCODE_PERIOD, vk::kOemPeriod},
    {SDL_SCANCODE_SLASH, vk::kOem2},
    {SDL_SCANCODE_GRAVE, vk::kOem3},
    {SDL_SCANCODE_LEFTBRACKET, vk::kOem4},
    {SDL_SCANCODE_BACKSLASH, vk::kOem5},
    {SDL_SCANCODE_NONUSHASH, vk::kOem5},
    {SDL_SCANCODE_RIGHTBRACKET, vk::kOem6},
    {SDL_SCANCODE_APOSTROPHE, vk::kOem7},
    {SDL_SCANCODE_NONUSBACKSLASH, vk::kOem102},
};

struct KeypadKey {
  SDL_Scancode scan;
  SDL_Keycode sym;  // what SDL calls it with NumLock on
  int numlock_on, numlock_off;
};

constexpr KeypadKey kKeypad[] = {
    {SDL_SCANCODE_KP_0, SDLK_KP_0, vk::kNumpad0 + 0, vk::kInsert},
    {SDL_SCANCODE_KP_1, SDLK_KP_1, vk::kNumpad0 + 1, vk::kEnd},
    {SDL_SCANCODE_KP_2, SDLK_KP_2, vk::kNumpad0 + 2, vk::kDown},
    {SDL_SCANCODE_KP_3, SDLK_KP_3, vk::kNumpad0 + 3, vk::kNext},
    {SDL_SCANCODE_KP_4, SDLK_KP_4, vk::kNumpad0 + 4, vk::kLeft},
    {SDL_SCANCODE_KP_5, SDLK_KP_5, vk::kNumpad0 + 5, vk::kClear},
    {SDL_SCANCODE_KP_6, SDLK_KP_6, vk::kNumpad0 + 6, vk::kRight},
    {SDL_SCANCODE_KP_7, SDLK_KP_7, vk::kNumpad0 + 7, vk::kHome},
    {SDL_SCANCODE_KP_8, SDLK_KP_8, vk::kNumpad0 + 8, vk::kUp},
    {SDL_SCANCODE_KP_9, SDLK_KP_9, vk::kNumpad0 + 9, vk::kPrior},
    {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, vk::kDecimal, vk::kDelete},
};

}  // namespace

std::optional<int> VirtualKeyOf(const SDL_Keysym& key) {
  // The keypad goes by its scancode and the NumLock state alone: some
  // drivers hand over SDLK_KP_4 with NumLock off, others have already
  // turned it into SDLK_LEFT, and the NumLock bit decides in both cases.
  const bool numlock = (key.mod & KMOD_NUM) != 0;
  for (const KeypadKey& k : kKeypad) {
    if (key.scancode == k.scan || key.sym == k.sym) return numlock ? k.numlock_on : k.numlock_off;
  }
  if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
    // SDL numbers the row 1, 2, ..., 9, 0.
    return key.scancode == SDL_SCANCODE_0 ? vk::k0 : vk::k0 + 1 + (key.scancode - SDL_SCANCODE_1);
  }
  for (const KeyCode& k : kByKeycode) {
    if (key.sym == k.sym) return k.vk;
  }
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return vk::kA + (key.sym - SDLK_a);
  if (key.sym >= SDLK_0 && key.sym <= SDLK_9) return vk::k0 + (key.sym - SDLK_0);
  if (key.sym >= SDLK_F1 && key.sym <= SDLK_F12) return vk::kF1 + (key.sym - SDLK_F1);
  if (key.sym >= SDLK_F13 && key.sym <= SDLK_F24) return vk::kF1 + 12 + (key.sym - SDLK_F13);
  for (const ScanCode& k : kByPosition) {
    if (key.scancode == k.scan) return k.vk;
  }
  // A layout without Latin letters (Cyrillic, Greek) names the letter keys
  // by the US letter in their place.
  if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z) {
    return vk::kA + (key.scancode - SDL_SCANCODE_A);
  }
  return std::nullopt;
}

}  // namespace plat
