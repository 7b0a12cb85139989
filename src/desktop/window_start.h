// What the front end settles before its window is first shown.
#pragma once

#include <functional>
#include <string>

#include "toolkit/display_scale.h"

namespace plat {

// The scale the window opens at when the player asked for one (--scale):
// the one asked for while the client area at that scale fits the usable
// area, else the largest that does, with one line for standard error that
// names both and why. A window larger than the screen would open with its
// title bar out of reach.
struct AskedScale {
  int scale = 1;
  std::string notice;  // empty when the asked scale is kept
};
AskedScale FitAskedScale(int asked, Size client, Size usable);

// How SDL's video is to start on a system of X and Wayland, decided from
// the environment (`env`, as getenv) before SDL looks. SDL asks libwayland
// for a compositor even when none can be reached, and libwayland without
// XDG_RUNTIME_DIR says so on standard error, ahead of our own message and
// in words of its own. So when no Wayland compositor can be reached SDL
// asks none: with no X display either, the game says why at once; with
// one, SDL tries X alone. A video driver the user chose (SDL_VIDEODRIVER)
// is left to SDL.
struct VideoStart {
  std::string refusal;      // not empty: no display can be reached, and why
  std::string only_driver;  // not empty: the one driver SDL is to try
  std::string x_display;    // DISPLAY, for the message when X does not answer
};
VideoStart PlanVideoStart(const std::function<const char*(const char*)>& env);

}  // namespace plat
