// The SDL front end's key events as the game's virtual key codes
// (platform/keys.h).
#pragma once

#include <SDL.h>

#include <optional>

namespace plat {

// The virtual key code of an SDL key event, or nothing for a key the old
// toolkit had no code for; such a key must not reach the game at all, as
// its SDL number could collide with a code the game acts on.
//
// Letters and the US punctuation keys follow the keyboard layout (the
// keycode): an AZERTY "A" is 'A' wherever it lies. The digit row always
// gives '0'..'9' by position, whatever the layout prints on it: on a French
// keyboard its unshifted symbols (&, é, ", ', (, ...) are the digit keys, as
// the old toolkit saw them too, and "'" or "(" can never pass for an arrow.
// A punctuation key the US layout does not have gives the code of the US key
// in its place. The keypad follows NumLock: digits 96..105 when it is on,
// the navigation codes (arrows, Home, PgUp, ..., Clear for 5) when it is off.
std::optional<int> VirtualKeyOf(const SDL_Keysym& key);

}  // namespace plat
