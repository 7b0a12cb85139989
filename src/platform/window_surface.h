// Showing a client framebuffer in an SDL window's own surface: each client
// pixel as a crisp block at the largest whole factor that fits the
// surface, black bars around it, and only the changed rectangles written
// and sent to the display.
#pragma once

#include <SDL.h>

#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/display_scale.h"

namespace plat {

class WindowSurface {
 public:
  explicit WindowSurface(SDL_Window* window) : window_(window) {}
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Writes the client pixels inside `dirty` (client coordinates) and sends
  // only their blocks to the display; with the pause sign on, it is drawn
  // over the picture and sent too. A surface that SDL made anew since the
  // last call (a resize, fullscreen) gets the whole picture and its bars.
  // Throws std::runtime_error when the window can no longer be drawn.
  void Present(const Bitmap& client, std::span<const Rect> dirty, bool pause_sign);
  // The whole picture and the bars: what an expose needs.
  void PresentAll(const Bitmap& client, bool pause_sign);

  // Where the picture lay in the surface at the last present; a press is
  // mapped back through it.
  const Layout& layout() const { return layout_; }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the one the layout was made for
  Layout layout_;
  bool all_ = true;
  // For a surface in neither 32-bit RGB order: the picture is written here
  // and SDL converts what changed.
  SDL_Surface* staging_ = nullptr;
  std::vector<SDL_Rect> sent_;
};

}  // namespace plat
