// Pads driven through SDL's virtual joysticks into the key events the game
// receives: what the loop sees when it reads the pads at its wake-ups.
#include "desktop/gamepad_sdl.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "desktop/sdl_frontend.h"
#include "toolkit/app.h"
#include "toolkit/controls.h"
#include "toolkit/keys.h"
#include "test_support.h"

namespace plat {

inline void PrintTo(const KeyEvent& e, std::ostream* os) { *os << (e.down ? "down " : "up ") << e.vk; }

namespace {

using vk::kDown, vk::kLeft, vk::kReturn, vk::kRight, vk::kUp;
constexpr KeyEvent Down(int vk) { return {vk, true}; }
constexpr KeyEvent Up(int vk) { return {vk, false}; }
using Keys = std::vector<KeyEvent>;

// A virtual pad with every button and axis of SDL's controller, numbered
// as SDL numbers them, so that SDL maps it as a game controller.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) ADD_FAILURE() << "cannot attach a virtual pad: " << SDL_GetError();
    joystick_ = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (index >= 0 && !joystick_) ADD_FAILURE() << "cannot open the virtual pad: " << SDL_GetError();
  }
  ~VirtualPad() { Unplug(); }
  void Axis(SDL_GameControllerAxis a, int v) {
    SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(v));
  }
  void Stick(int x, int y) {
    Axis(SDL_CONTROLLER_AXIS_LEFTX, x);
    Axis(SDL_CONTROLLER_AXIS_LEFTY, y);
  }
  void Button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down);
  }
  void Unplug() {
    if (!joystick_) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

class SdlGamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual pads are attached through the joystick subsystem, which
    // a pad plugged in before start-up needs before the pads object exists.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void TearDown() override {
    pads.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  void Start() {
    pads = std::make_unique<SdlGamepads>([this](int vk, bool down) { got.push_back({vk, down}); });
    ASSERT_TRUE(pads->available()) << pads->error();
  }
  // What the loop does: handle what SDL has queued.
  void Pump() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) pads->HandleEvent(ev);
  }
  // One wake-up of the loop: the pads first, then the queued events.
  Keys Wake() {
    got.clear();
    pads->Update();
    Pump();
    return got;
  }

  std::unique_ptr<SdlGamepads> pads;
  Keys got;
};

TEST_F(SdlGamepadTest, APadPluggedInBeforeStartUpIsOpenedOnce) {
  VirtualPad pad;
  Start();
  EXPECT_EQ(pads->open_pads(), 1);
  EXPECT_EQ(Wake(), Keys{});  // SDL's own added event for it changes nothing
  EXPECT_EQ(pads->open_pads(), 1);
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Wake(), Keys{Down(kReturn)});
}

TEST_F(SdlGamepadTest, TheStickAndTheDpadSteerAtTheirThresholds) {
  Start();
  VirtualPad pad;
  Pump();
  ASSERT_EQ(pads->open_pads(), 1);
  struct Case {
    int x, y;
    SDL_GameControllerButton button;  // held with the stick; INVALID for none
    Keys want;
  } cases[] = {
      {16383, 0, SDL_CONTROLLER_BUTTON_INVALID, {}},
      {16384, 0, SDL_CONTROLLER_BUTTON_INVALID, {Down(kRight)}},
      {13107, 0, SDL_CONTROLLER_BUTTON_INVALID, {}},  // between the thresholds
      {13106, 0, SDL_CONTROLLER_BUTTON_INVALID, {Up(kRight)}},
      {0, 32767, SDL_CONTROLLER_BUTTON_INVALID, {Down(kDown)}},
      {-32768, -32768, SDL_CONTROLLER_BUTTON_INVALID, {Up(kDown), Down(kLeft), Down(kUp)}},
      {0, 0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {Up(kLeft), Up(kUp), Down(kRight)}},
      {0, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, {Up(kRight), Down(kUp)}},
      {32767, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, {Down(kRight)}},
      {0, 0, SDL_CONTROLLER_BUTTON_START, {Up(kUp), Up(kRight), Down(kReturn)}},
      {0, 0, SDL_CONTROLLER_BUTTON_INVALID, {Up(kReturn)}},
  };
  SDL_GameControllerButton held = SDL_CONTROLLER_BUTTON_INVALID;
  for (const Case& c : cases) {
    if (held != SDL_CONTROLLER_BUTTON_INVALID) pad.Button(held, false);
    if (c.button != SDL_CONTROLLER_BUTTON_INVALID) pad.Button(c.button, true);
    held = c.button;
    pad.Stick(c.x, c.y);
    EXPECT_EQ(Wake(), c.want) << c.x << "," << c.y << " button " << c.button;
  }
}

// Only the loop's own update reads the pads: pumping SDL's events, as the
// loop does when it waits, leaves them unread.
TEST_F(SdlGamepadTest, ThePadsAreReadOnlyWhenTheLoopUpdatesThem) {
  Start();
  VirtualPad pad;
  Pump();
  pad.Stick(-32768, 0);
  got.clear();
  SDL_PumpEvents();
  Pump();
  EXPECT_EQ(got, Keys{});
  EXPECT_EQ(Wake(), Keys{Down(kLeft)});
}

TEST_F(SdlGamepadTest, APadUnpluggedWhileHeldLetsGoAndAnotherTakesOver) {
  Start();
  auto first = std::make_unique<VirtualPad>();
  VirtualPad second;
  Pump();
  ASSERT_EQ(pads->open_pads(), 2);
  first->Stick(32767, 0);
  first->Button(SDL_CONTROLLER_BUTTON_A, true);
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  EXPECT_EQ(Wake(), (Keys{Down(kRight), Down(kReturn), Down(kLeft)}));  // pad by pad
  first.reset();
  EXPECT_EQ(Wake(), (Keys{Up(kRight), Up(kReturn)}));
  EXPECT_EQ(pads->open_pads(), 1);
  EXPECT_EQ(Wake(), Keys{});
  // A key held on both goes up for the game only once both let go.
  got.clear();
  pads->Keyboard(kLeft, true);
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  EXPECT_EQ(Wake(), Keys{});
  pads->Keyboard(kLeft, false);
  EXPECT_EQ(got, Keys{Up(kLeft)});
  second.Unplug();
  EXPECT_EQ(Wake(), Keys{});
  EXPECT_EQ(pads->open_pads(), 0);
}

}  // namespace
// The whole path in the real loop, on SDL's dummy video: a pad plugged in
// once the loop runs steers the window through its key handlers, each key
// after the loop's own wake-up has read it, and going up as it is pulled.
TEST(SdlFrontendPads, APadPluggedInWhilePlayingReachesTheWindowAsKeys) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // SDL drops pad input while none of its windows has the keyboard, which
  // on the dummy video is always.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  Keys got;
  {
    Window window(48, 30, 0);
    window.on_key_down = [&](int vk) { got.push_back(Down(vk)); };
    window.on_key_up = [&](int vk) { got.push_back(Up(vk)); };
    SdlFrontend frontend("pads", window);
    std::unique_ptr<VirtualPad> pad;
    int step = 0;
    Timer script(10, [&] {
      switch (++step) {
        case 2: pad = std::make_unique<VirtualPad>(); break;
        case 4: pad->Stick(32767, 32767); break;
        case 6: pad->Stick(0, 32767); break;
        case 8: pad->Button(SDL_CONTROLLER_BUTTON_START, true); break;
        case 10: pad->Unplug(); break;
        case 12: frontend.Quit(); break;
        default: break;
      }
    });
    frontend.AddTimer(script);
    frontend.Run();
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  EXPECT_EQ(got, (Keys{Down(kRight), Down(kDown), Up(kRight), Down(kReturn), Up(kDown),
                       Up(kReturn)}));
}

}  // namespace plat
