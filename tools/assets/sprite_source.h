// The sprites' sources: small text pictures that a person edits by hand.
//
//   ; a comment line
//   palette
//   . 000000      black: the playfield shows through (sprites are drawn by OR)
//   h FF90D8 hair
//   pixels
//   ....hhhh............   (20 rows of 20 characters, one a pixel)
//
// Palette colours are written RRGGBB, as in a paint program. Apart from pure
// black, a colour must be bright enough to survive being ORed over the
// playfield: a near-black pixel would only tint the background under it.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/bitmap.h"

namespace assets {

inline constexpr int kSpriteSide = 20;

// Parses a source; `name` names it in errors, which read
// "NAME:LINE: cause" (AssetError).
plat::Bitmap ParseSprite(const std::string& name, std::string_view text);

plat::Bitmap LoadSprite(const std::string& path);

}  // namespace assets
