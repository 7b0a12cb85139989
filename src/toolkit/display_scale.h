// How the front end shows the fixed client area on screens of any size: the
// whole-number scale of the window, the fullscreen letterbox, the way back
// from a window pixel to a client pixel and where a resized window goes.
// Pure arithmetic on sizes; the front end asks SDL for the sizes.
#pragma once

#include <optional>

#include "toolkit/bitmap.h"

namespace plat {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The scale a window opens at: the largest whole factor at which the client
// area takes at most two thirds of the usable area in each direction, and
// at least 1 however small the screen. 481 x 305 on 1920 x 1080 gives 2, on
// 2560 x 1440 gives 3, on 3840 x 2160 gives 4.
int OpeningScale(Size client, Size usable);

// The largest whole factor at which the client area fits the usable area
// at all, at least 1. The caller takes the window frame off the usable area
// first, so that the frame stays on screen too.
int LargestFittingScale(Size client, Size usable);

// Ctrl+Plus (+1) and Ctrl+Minus (-1): the scale one step on, kept within
// 1 .. LargestFittingScale. A window that is larger than now fits (moved to
// a smaller monitor) comes down to what fits.
int SteppedScale(int current, int step, Size client, Size usable);

// Where the client area lies in a drawing surface: each client pixel is a
// scale x scale block, the picture at `picture` and black around it.
struct Layout {
  Size client;
  Size surface;
  int scale = 1;
  Rect picture;  // in surface pixels; may stick out of a surface too small for it
};

// The client area at the largest whole factor that fits `surface` (at least
// 1), centred; odd leftovers put the extra pixel on the right and bottom.
// A window at scale s has a surface of exactly the client size times s and
// so gets s with no bars; a fullscreen window or one that the window manager
// sized on its own gets the letterbox.
Layout FitLayout(Size client, Size surface);

// The client pixel under surface pixel (x, y), or nothing when (x, y) lies
// on a black bar or off the surface.
std::optional<Point> ToClient(const Layout& layout, int x, int y);

// The surface pixels that show the client rectangle `r`, its blocks whole,
// not cut to the surface.
inline Rect BlocksOf(const Layout& layout, const Rect& r) {
  const int s = layout.scale;
  return Rect{layout.picture.left + r.left * s, layout.picture.top + r.top * s, r.width * s,
              r.height * s};
}

// The top-left corner of a window resized from `old_window` to `new_size`
// that keeps the old window's centre. Halves are dropped toward the old
// corner, so stepping the scale up and back down again returns the window
// to where it was. If the window fits the usable area it is then pushed
// inside it, so that a grown window does not leave the screen.
Point KeepCentre(Rect old_window, Size new_size, Rect usable);

}  // namespace plat
