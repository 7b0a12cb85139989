// What the front end settles before its window is first shown.
#pragma once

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

}  // namespace plat
