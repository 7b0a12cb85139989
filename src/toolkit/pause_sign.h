// The sign the front end shows while the game is paused. It is drawn into
// the window surface over the shown picture, never into the client
// framebuffer, so snapshots and recordings of the client area stay exact.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/display_scale.h"
#include "toolkit/present.h"

namespace plat {

// The client pixels the sign covers: 110 x 60 in the middle of the client
// area, cut to it. The sign is drawn at the layout's scale over exactly
// these pixels' blocks, each client pixel of it a block of one colour, so
// it is as crisp as the picture at every scale, and presenting this
// rectangle of the client framebuffer again takes it away.
Rect PauseSignArea(Size client);

// Draws the sign into the surface: a dark panel in a light frame, the two
// light bars of a pause, and under them "P: RESUME" in letters 14 client
// pixels tall. Its colours are greys, the same in either channel order.
void DrawPauseSign(const Layout& layout, SurfaceBuffer out);

}  // namespace plat
