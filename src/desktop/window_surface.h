// Showing a client framebuffer in an SDL window: each client pixel as a
// crisp block at the largest whole factor that fits the window, black bars
// around it, and only the changed rectangles written and sent to the
// display. An X11 window of a common visual gets the pixels straight from
// us, without SDL's window surface beside our framebuffer and without the
// round trip SDL makes at each update; any other window (Wayland, an
// unusual visual, any window in a build without Xlib) goes through the
// window surface SDL keeps.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/controls.h"
#include "toolkit/display_scale.h"
#include "toolkit/pause_sign.h"
#if DRIFTELLE_X11
#include "desktop/x11_link.h"
#endif

namespace plat {

class WindowSurface {
 public:
  // Never makes SDL's window surface on the X11 path (SDL_GetWindowSurface
  // would); the other path makes it at the first present.
  explicit WindowSurface(SDL_Window* window);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Writes the client pixels inside `dirty` (client coordinates) and sends
  // only their blocks to the display, with `signs` drawn over the picture
  // there. A sign that comes is drawn and sent; one that goes is taken away
  // by presenting its client area again; one that stays is sent only where
  // the picture under it changed, so an unchanged frame sends nothing. A
  // surface that SDL made anew since the last call (a resize, fullscreen)
  // gets the whole picture, its signs and its bars. Throws
  // std::runtime_error when the window can no longer be drawn.
  void Present(const Bitmap& client, std::span<const Rect> dirty, Signs signs);
  // The whole picture, its signs and the bars: what an expose needs.
  void PresentAll(const Bitmap& client, Signs signs);

  // Present for a window whose damage is taken here: shown at scale 1 on
  // X11, the window paints its damaged rectangles straight into what is
  // sent, in the server's byte order, and its framebuffer is left alone;
  // anywhere else it composites into its framebuffer, which is presented.
  void Present(Window& window, Signs signs);
  void PresentAll(Window& window, Signs signs);

  // Where the picture lay in the surface at the last present; a press is
  // mapped back through it.
  const Layout& layout() const { return layout_; }

 private:
#if DRIFTELLE_X11
  // Where a present's client pixels come from: a bitmap of them, or the
  // window painting them (at scale 1 only).
  struct Source {
    const Bitmap* bitmap = nullptr;
    const Window* window = nullptr;
    Size size() const;
  };
  // The layout for the X window as it is now.
  Layout XLayout(Size client) const;
  void PresentToX(Source source, std::span<const Rect> dirty, Signs signs);
  void SendToX(Source source, std::span<const Rect> dirty, Signs signs);
  // Sends the window rectangle `to` with `signs` over it: written into the
  // present's shared segment, or else into the scratch rows a band at a
  // time.
  void SendConverted(Source source, Rect to, Signs signs);
  // Sends client rectangle `r` of `window` into the server's picture, to
  // be drawn scaled at the present's end.
  void SendScaled(const Window& window, Rect r);
  // Writes `to` (window pixels, or client pixels of the picture) a band of
  // the scratch rows at a time, each band written by `write` (its rectangle,
  // the rows to fill) and put through the socket.
  using BandWriter = std::function<void(const Rect&, SurfaceBuffer)>;
  void SendInBands(const Rect& to, const BandWriter& write, bool to_picture);
#endif

  SDL_Window* window_;
#if DRIFTELLE_X11
  std::unique_ptr<X11Window> x_;
  // A band of window rows in the window's pixel layout on the X11 path
  // without shared memory (or with its segments busy or full): what one
  // XPutImage sends. Xlib copies it out before the call returns, so one
  // band serves every rectangle.
  std::vector<std::uint32_t> scratch_;
#endif
  SDL_Surface* surface_ = nullptr;  // the one the layout was made for
  Layout layout_;
  bool all_ = true;
  // The signs on the window now.
  Signs shown_;
  // For a surface in neither 32-bit RGB order: the picture is written here
  // and SDL converts what changed.
  SDL_Surface* staging_ = nullptr;
  std::vector<SDL_Rect> sent_;
};

}  // namespace plat
