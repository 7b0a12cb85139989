// The signs the front end shows over the picture: the pause sign while the
// game is paused, and the sound sign while nothing is heard. They are drawn
// into the window surface over the shown picture, never into the client
// framebuffer, so snapshots and recordings of the client area stay exact.
// Each is drawn at the layout's scale over exactly its client area's
// blocks, each client pixel of it a block of one colour, so it is as crisp
// as the picture at every scale, and presenting its rectangle of the client
// framebuffer again takes it away. Their colours are greys, the same in
// either channel order.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/display_scale.h"
#include "toolkit/present.h"

namespace plat {

// Why nothing is heard, if it is not.
enum class SoundSign {
  kNone,
  kMuted,     // M turned the sound off; M turns it on again
  kNoDevice,  // no audio device plays (none found yet, or it went away)
};

// The signs to show.
struct Signs {
  bool pause = false;
  SoundSign sound = SoundSign::kNone;
  bool operator==(const Signs&) const = default;
};

// The client pixels the pause sign covers: 110 x 60 in the middle of the
// client area, cut to it.
Rect PauseSignArea(Size client);

// Draws the pause sign into the surface: a dark panel in a light frame, the
// two light bars of a pause, and under them "P: RESUME" in letters 14
// client pixels tall.
void DrawPauseSign(const Layout& layout, SurfaceBuffer out);

// The client pixels the sound sign covers, 8 pixels in from the client
// area's bottom right corner and cut to it: 30 x 20 for kNoDevice, 48 x 20
// for kMuted; empty for kNone.
Rect SoundSignArea(Size client, SoundSign sign);

// Draws the sound sign into the surface: a speaker with a cross in a dark
// panel, followed by an M (the key that turns the sound on) when muted.
// Nothing for kNone.
void DrawSoundSign(const Layout& layout, SurfaceBuffer out, SoundSign sign);

// Draws every sign in `signs`, the pause sign last.
void DrawSigns(const Layout& layout, SurfaceBuffer out, Signs signs);

}  // namespace plat
