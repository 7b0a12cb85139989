// The sign the front end shows while the game is paused. It is drawn into
// the window surface over the shown picture, never into the client
// framebuffer, so snapshots and recordings of the client area stay exact.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/display_scale.h"
#include "toolkit/present.h"

namespace plat {

// The client pixels the sign covers: a square of 12 x 12 in the middle of
// the client area, cut to it. The sign is drawn at the layout's scale over
// exactly these pixels' blocks, so presenting this rectangle of the client
// framebuffer again takes it away.
Rect PauseSignArea(Size client);

// Draws the sign (two light bars on a dark square) into the surface. Its
// colours are greys, the same in either channel order.
void DrawPauseSign(const Layout& layout, SurfaceBuffer out);

}  // namespace plat
