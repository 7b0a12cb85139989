#include "desktop/gamepad_sdl.h"

#include <algorithm>

namespace plat {

namespace {

// The pads are read as state at each update, never through their input
// events; queued, those would only wake the loop once more for nothing.
// The device events stay on: SDL makes its controller-added and -removed
// events from the joystick ones.
constexpr Uint32 kInputEvents[] = {
    SDL_JOYAXISMOTION,         SDL_JOYBALLMOTION,        SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,         SDL_JOYBUTTONUP,          SDL_CONTROLLERAXISMOTION,
    SDL_CONTROLLERBUTTONDOWN,  SDL_CONTROLLERBUTTONUP,   SDL_CONTROLLERTOUCHPADDOWN,
    SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE,
};

PadInput ReadPad(SDL_GameController* c) {
  const auto button = [c](SDL_GameControllerButton b) {
    return SDL_GameControllerGetButton(c, b) != 0;
  };
  PadInput in;
  in.stick_x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  in.stick_y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
  in.left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  in.up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
  in.right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  in.down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  in.a = button(SDL_CONTROLLER_BUTTON_A);
  in.start = button(SDL_CONTROLLER_BUTTON_START);
  return in;
}

}  // namespace

SdlGamepads::SdlGamepads(KeySink sink) : sink_(std::move(sink)) {
  // Overriding, since an inherited environment that turns automatic updates
  // back on would bring back the busy wake-ups.
  SDL_SetHintWithPriority(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    error_ = std::string("gamepads are not available: ") + SDL_GetError();
    return;
  }
  started_ = true;
  for (Uint32 type : kInputEvents) SDL_EventState(type, SDL_IGNORE);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
}

SdlGamepads::~SdlGamepads() {
  if (!started_) return;
  for (const Pad& p : pads_) SDL_GameControllerClose(p.controller);
  for (Uint32 type : kInputEvents) SDL_EventState(type, SDL_ENABLE);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::Send(const KeyEvents& events) const {
  if (!sink_) return;
  for (const KeyEvent& e : events) sink_(e.vk, e.down);
}

// A joystick without a controller mapping is not a pad we can steer with
// (SDL cannot tell which of its axes is the left stick), so it stays shut.
void SdlGamepads::Open(int device_index) {
  if (!SDL_IsGameController(device_index)) return;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) {
    return;  // SDL also reports the pads that were there at start-up
  }
  SDL_GameController* c = SDL_GameControllerOpen(device_index);
  if (!c) {
    const char* name = SDL_GameControllerNameForIndex(device_index);
    error_ = std::string("cannot open the gamepad \"") + (name ? name : "?") + "\": " +
             SDL_GetError();
    return;
  }
  pads_.push_back({c, id});
  // Read at once, so that a pad plugged in with a button held counts it
  // from now rather than from the next wake-up.
  Send(keys_.PadChanged(id, ReadPad(c)));
}

void SdlGamepads::Close(SDL_JoystickID id) {
  const auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; });
  if (it == pads_.end()) return;
  SDL_GameControllerClose(it->controller);
  pads_.erase(it);
  Send(keys_.PadRemoved(id));
}

void SdlGamepads::Update() {
  if (!started_) return;
  SDL_GameControllerUpdate();
  for (size_t i = 0; i < pads_.size();) {
    const Pad p = pads_[i];
    if (!SDL_GameControllerGetAttached(p.controller)) {
      Close(p.id);  // its removed event may still be on the way
      continue;
    }
    Send(keys_.PadChanged(p.id, ReadPad(p.controller)));
    ++i;
  }
}

bool SdlGamepads::HandleEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
      if (started_) Open(ev.cdevice.which);  // a device index
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      Close(ev.cdevice.which);  // an instance id
      return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      return true;
    default:
      break;
  }
  for (Uint32 type : kInputEvents) {
    if (ev.type == type) return true;
  }
  return false;
}

void SdlGamepads::Keyboard(int vk, bool down) { Send(keys_.Keyboard(vk, down)); }

}  // namespace plat
