// The platform's own message box: a second SDL window over the game
// window with the text above an OK button, drawn with the platform's
// controls, so that it runs on the schedule's nested loop like the rest.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/controls.h"
#include "platform/window_surface.h"

namespace plat {

class BoxWindow {
 public:
  // Centred on `owner` when there is one, each of its pixels shown as
  // scale x scale. Throws when the text cannot be drawn (no font) or SDL
  // makes no window.
  BoxWindow(const std::string& title, std::string text, SDL_Window* owner, int scale);
  ~BoxWindow();
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  Uint32 id() const { return SDL_GetWindowID(window_); }
  // Shows the whole box again (after an expose or a new surface).
  void Draw();
  // Whether a press at window pixel (x, y) lands on OK.
  bool HitsOk(int x, int y) const;

 private:
  int scale_;
  Window content_;
  Label message_;
  Shape button_;
  Label ok_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowSurface> surface_;
};

}  // namespace plat
