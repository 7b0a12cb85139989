/*
 * Feeds hand-built SDL key records to VirtualKeyOf and compares the optional virtual key code it
 * returns, so no window or keyboard is needed. One table settles when the keycode decides and when
 * the scancode does, a second runs the keypad with NumLock on and off, and a sweep over the
 * scancodes looks for arrow codes from keys that should not give them. The tests build their input
 * through Key and share no state, so they can run in any order.
 */
#include "desktop/sdl_keys.h"

#include <gtest/gtest.h>

#include <optional>

#include "toolkit/keys.h"

namespace plat {
namespace {

// The record starts zeroed, so only these three fields carry information. The default modifier
// also means NumLock is off, which the keypad cases rely on.
SDL_Keysym Key(SDL_Scancode scan, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scan;
  k.sym = sym;
  k.mod = mod;
  return k;
}

// An empty vk means the key must give no code at all, which differs from a code of 0.
struct Case {
  const char* what;
  SDL_Keysym key;
  std::optional<int> vk;
};

// Pairs of rows differ in one input to show which one wins. SDLK_QUOTE gives kOem7 at the
// apostrophe scancode but '4' at the scancode of 4, so a digit key goes by its place. A Latin
// letter goes by its keycode: SDLK_a in Q's place gives 'A'.
TEST(SdlKeysTest, MapsEachKeyToTheOldToolkitsCode) {
  const Case cases[] = {
      {"left arrow", Key(SDL_SCANCODE_LEFT, SDLK_LEFT), vk::kLeft},
      {"down arrow with Shift", Key(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LSHIFT), vk::kDown},
      {"Enter", Key(SDL_SCANCODE_RETURN, SDLK_RETURN), vk::kReturn},
      {"keypad Enter", Key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM), vk::kReturn},
      {"Escape", Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), vk::kEscape},
      {"Page Down", Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), vk::kNext},
      {"right Ctrl", Key(SDL_SCANCODE_RCTRL, SDLK_RCTRL), vk::kControl},
      {"AltGr", Key(SDL_SCANCODE_RALT, SDLK_RALT), vk::kMenu},
      {"Pause", Key(SDL_SCANCODE_PAUSE, SDLK_PAUSE), vk::kPause},
      {"letter q", Key(SDL_SCANCODE_Q, SDLK_q), 'Q'},
      {"AZERTY: the key in Q's place is A", Key(SDL_SCANCODE_Q, SDLK_a), 'A'},
      {"Cyrillic letter in F's place", Key(SDL_SCANCODE_A, 0x444), 'A'},
      {"digit 7", Key(SDL_SCANCODE_7, SDLK_7), '7'},
      {"digit 0", Key(SDL_SCANCODE_0, SDLK_0), '0'},
      {"F1", Key(SDL_SCANCODE_F1, SDLK_F1), vk::kF1},
      {"F12", Key(SDL_SCANCODE_F12, SDLK_F12), vk::kF1 + 11},
      {"F13", Key(SDL_SCANCODE_F13, SDLK_F13), vk::kF1 + 12},
      {"F24", Key(SDL_SCANCODE_F24, SDLK_F24), vk::kF1 + 23},
      // The punctuation that shares its ASCII code with an arrow.
      {"apostrophe", Key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE), vk::kOem7},
      {"keycode %", Key(SDL_SCANCODE_UNKNOWN, SDLK_PERCENT), std::nullopt},
      {"keycode &", Key(SDL_SCANCODE_UNKNOWN, SDLK_AMPERSAND), std::nullopt},
      {"keycode (", Key(SDL_SCANCODE_UNKNOWN, SDLK_LEFTPAREN), std::nullopt},
      {"semicolon", Key(SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON), vk::kOem1},
      {"backquote", Key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE), vk::kOem3},
      // A French keyboard's digit row: its keycodes are its unshifted symbols.
      {"AZERTY 1 (&)", Key(SDL_SCANCODE_1, SDLK_AMPERSAND), '1'},
      {"AZERTY 4 (')", Key(SDL_SCANCODE_4, SDLK_QUOTE), '4'},
      {"AZERTY 5 (()", Key(SDL_SCANCODE_5, SDLK_LEFTPAREN), '5'},
      {"AZERTY 2 (e acute)", Key(SDL_SCANCODE_2, 0xE9), '2'},
      // French punctuation: by its symbol where the US layout has one, else
      // by the US key in its place.
      {"AZERTY ; in US comma's place", Key(SDL_SCANCODE_COMMA, SDLK_SEMICOLON), vk::kOem1},
      {"AZERTY ) in US minus's place", Key(SDL_SCANCODE_MINUS, SDLK_RIGHTPAREN), vk::kOemMinus},
      {"AZERTY u grave", Key(SDL_SCANCODE_APOSTROPHE, 0xF9), vk::kOem7},
      {"European <> key", Key(SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS), vk::kOem102},
      // Keys the old toolkit had no code for.
      {"volume up", Key(SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP), std::nullopt},
      {"unknown", Key(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN), std::nullopt},
  };
  // EXPECT lets the loop go on, so one run reports all wrong rows by name.
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.key), c.vk) << c.what;
}

TEST(SdlKeysTest, KeypadFollowsNumLockWhateverTheDriverCallsTheKey) {
  struct Pad {
    SDL_Scancode scan;
    SDL_Keycode sym;         // with NumLock on
    SDL_Keycode translated;  // what some drivers send with NumLock off
    // Expected codes with NumLock on and off.
    int on, off;
  };
  const Pad pads[] = {
      {SDL_SCANCODE_KP_4, SDLK_KP_4, SDLK_LEFT, vk::kNumpad0 + 4, vk::kLeft},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, SDLK_UP, vk::kNumpad0 + 8, vk::kUp},
      {SDL_SCANCODE_KP_6, SDLK_KP_6, SDLK_RIGHT, vk::kNumpad0 + 6, vk::kRight},
      {SDL_SCANCODE_KP_2, SDLK_KP_2, SDLK_DOWN, vk::kNumpad0 + 2, vk::kDown},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, SDLK_HOME, vk::kNumpad0 + 7, vk::kHome},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, SDLK_PAGEUP, vk::kNumpad0 + 9, vk::kPrior},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, SDLK_END, vk::kNumpad0 + 1, vk::kEnd},
      {SDL_SCANCODE_KP_3, SDLK_KP_3, SDLK_PAGEDOWN, vk::kNumpad0 + 3, vk::kNext},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, SDLK_INSERT, vk::kNumpad0, vk::kInsert},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, SDLK_DELETE, vk::kDecimal, vk::kDelete},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, SDLK_CLEAR, vk::kNumpad0 + 5, vk::kClear},
  };
  for (const Pad& p : pads) {
    // Take KP_4: with NumLock it is the digit 4, without it the left arrow, and it stays the left
    // arrow when the keycode already says SDLK_LEFT.
    EXPECT_EQ(VirtualKeyOf(Key(p.scan, p.sym, KMOD_NUM)), p.on) << p.scan;
    EXPECT_EQ(VirtualKeyOf(Key(p.scan, p.sym)), p.off) << p.scan;
    EXPECT_EQ(VirtualKeyOf(Key(p.scan, p.translated)), p.off) << p.scan;
    // A keypad keycode that comes without its scancode follows NumLock too.
    EXPECT_EQ(VirtualKeyOf(Key(SDL_SCANCODE_UNKNOWN, p.sym, KMOD_NUM)), p.on) << p.scan;
  }
  // The keys of the keypad that NumLock leaves alone.
  EXPECT_EQ(VirtualKeyOf(Key(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY)), vk::kMultiply);
  EXPECT_EQ(VirtualKeyOf(Key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM)), vk::kAdd);
  // The arrow block is not the keypad, whatever NumLock says.
  EXPECT_EQ(VirtualKeyOf(Key(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NUM)), vk::kHome);
}

// No key other than the arrows and the keypad's arrows may steer her.
TEST(SdlKeysTest, OnlyArrowKeysGiveArrowCodes) {
  // The range includes numbers that SDL assigns to no key; these must not turn into arrows either.
  for (int scan = 0; scan < SDL_NUM_SCANCODES; ++scan) {
    const auto s = static_cast<SDL_Scancode>(scan);
    for (Uint16 mod : {Uint16{KMOD_NONE}, Uint16{KMOD_NUM}}) {
      // Besides the scancode's own keycode, each key is tried with the characters ', %, & and (.
      // Their ASCII codes 39, 37, 38 and 40 equal the right, left, up and down codes, so passing a
      // keycode straight through would show up here.
      for (SDL_Keycode sym : {SDL_SCANCODE_TO_KEYCODE(s), SDL_Keycode{SDLK_QUOTE},
                              SDL_Keycode{SDLK_PERCENT}, SDL_Keycode{SDLK_AMPERSAND},
                              SDL_Keycode{SDLK_LEFTPAREN}}) {
        const auto vk = VirtualKeyOf(Key(s, sym, mod));
        // The range check needs the arrow codes to be consecutive, from left to down. A key
        // without a code passes, since this test only forbids.
        if (!vk || *vk < vk::kLeft || *vk > vk::kDown) continue;
        const bool arrow = s == SDL_SCANCODE_LEFT || s == SDL_SCANCODE_UP ||
                           s == SDL_SCANCODE_RIGHT || s == SDL_SCANCODE_DOWN;
        // With NumLock on, pad is false, so KP_4 giving the left arrow then counts as a failure.
        const bool pad = !(mod & KMOD_NUM) && (s == SDL_SCANCODE_KP_4 || s == SDL_SCANCODE_KP_8 ||
                                               s == SDL_SCANCODE_KP_6 || s == SDL_SCANCODE_KP_2);
        EXPECT_TRUE(arrow || pad) << "scancode " << scan << " keycode " << sym << " gives " << *vk;
      }
    }
  }
}

}  // namespace
}  // namespace plat
