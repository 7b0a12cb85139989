// The pads through SDL's game-controller interface, fed into PadKeys. With
// a pad open SDL would otherwise update joysticks on every event pump and
// make the loop wake about 900 times a second; here the loop calls
// Update() once at each of its own wake-ups instead.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/gamepad.h"

namespace plat {

class SdlGamepads {
 public:
  // Receives the key events for the game's key handlers, keyboard and pads
  // together.
  using KeySink = std::function<void(int vk, bool down)>;

  // Turns off SDL's own joystick updates, starts the game-controller
  // subsystem (SDL reads SDL_GAMECONTROLLERCONFIG itself) and opens the
  // pads already plugged in. A failure leaves the game without pads, not
  // without a game: available() tells, error() says why.
  explicit SdlGamepads(KeySink sink);
  ~SdlGamepads();
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  bool available() const { return started_; }
  const std::string& error() const { return error_; }
  int open_pads() const { return static_cast<int>(pads_.size()); }

  // Reads the pads and passes what changed to the sink. The loop calls it
  // at each wake-up before that instant's timers, so a pad is read no more
  // often than the game can use it. It also notices pads plugged in or
  // pulled out; SDL reports those as events.
  void Update();

  // The loop passes every SDL event here first; true means it was the
  // pads' business and needs nothing more.
  bool HandleEvent(const SDL_Event& ev);

  // Every key event of the window comes through here on its way to the
  // game, so that a key held on both keyboard and pad goes up only once
  // neither holds it.
  void Keyboard(int vk, bool down);

 private:
  struct Pad {
    SDL_GameController* controller;
    SDL_JoystickID id;
  };
  void Open(int device_index);
  void Close(SDL_JoystickID id);
  void Send(const KeyEvents& events) const;

  KeySink sink_;
  PadKeys keys_;
  std::vector<Pad> pads_;
  bool started_ = false;
  std::string error_;
};

}  // namespace plat
