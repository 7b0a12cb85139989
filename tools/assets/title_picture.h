// The title picture: ミルア's silhouette falling through a dark shaft, her
// long hair streaming upwards, among stars and drifting petals.
//
// The title screen shows two windows on the one picture: the left image
// shows columns 40..184 of rows 0..304 (her streaming hair and her figure),
// the right one rows 180..484 of columns 0..172 (her figure and the depths
// below her). It flickers between four takes every 30 ms, so the takes
// share every shape and differ only in light and colour, and the flicker
// reads as a shimmer.
#pragma once

#include "toolkit/bitmap.h"

namespace assets {

inline constexpr int kTitleWidth = 185;
inline constexpr int kTitleHeight = 485;
inline constexpr int kTitleTakes = 4;

// Take 0..3 of the picture, kTitleWidth x kTitleHeight.
plat::Bitmap DrawTitlePicture(int take);

}  // namespace assets
