// Showing the client framebuffer in a window or fullscreen surface: each
// client pixel becomes a crisp scale x scale block (nearest neighbour), the
// rest of the surface black.
#pragma once

#include <cstdint>

#include "toolkit/bitmap.h"
#include "toolkit/display_scale.h"

namespace plat {

// The two 32-bit layouts that SDL's window surfaces come in. kRedLow holds
// red in bits 0..7 as the framebuffer does (XBGR8888); kRedHigh holds it in
// bits 16..23 (XRGB8888, what X11 visuals of depth 24 give).
enum class PixelOrder { kRedLow, kRedHigh };

// A locked surface: `pitch` bytes from one row to the next, at least
// 4 x width.
struct SurfaceBuffer {
  std::uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
};

// Writes the client pixels inside `dirty` (client coordinates) into the
// surface, each as a layout.scale square block at its place in
// layout.picture; nothing outside those blocks is touched, and blocks that
// stick out of the surface are cut at its edges. The top byte of every
// written pixel is set, so a surface with alpha shows it opaque.
void PresentScaled(const Bitmap& client, const Layout& layout, PixelOrder order, Rect dirty,
                   SurfaceBuffer out);

// The surface values of `count` client pixels, as PresentScaled writes
// them at scale 1.
void WritePixels(const Color* in, int count, PixelOrder order, std::uint32_t* out);

// Paints the surface outside layout.picture opaque black. Needed once after
// the surface or the layout changes; the bars never change after that.
void PaintBars(const Layout& layout, SurfaceBuffer out);

}  // namespace plat
