// The game window's own connection to an X server, beside SDL's use of it:
// pixels sent straight into the window, the loop's sleep on the
// connection's socket, and the watch on the connection. Both classes stay
// out of the way (null, unavailable) for a window that is not an X11 one,
// and the front end then keeps SDL's ways. The only part of the front end
// that needs Xlib: a build without it (DRIFTELLE_X11 off) leaves this out.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "toolkit/bitmap.h"
#include "toolkit/present.h"

namespace plat {

// Writes rectangles of 32-bit pixels into an X window with XPutImage. No
// call waits for the server: the requests go out at the next flush (the
// loop's wait makes it), and a slow server holds the game back only through
// the socket filling up.
class X11Window {
 public:
  // Null unless `window` is an X11 window whose visual is TrueColor (or DirectColor) of depth
  // 24 or 32, 32 bits a pixel, with 8-bit channels in either of the two
  // orders PresentScaled writes.
  static std::unique_ptr<X11Window> For(SDL_Window* window);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  PixelOrder order() const { return order_; }
  // Sends `pixels` (rows `pitch` bytes apart) to `to`, in window pixels.
  void Put(const Rect& to, const std::uint32_t* pixels, int pitch);
  // Opaque black over `to`.
  void Black(const Rect& to);

 private:
  X11Window() = default;
  void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
  unsigned long window_ = 0;
  void* gc_ = nullptr;  // GC
  void* visual_ = nullptr;  // Visual*
  int depth_ = 24;
  PixelOrder order_ = PixelOrder::kRedHigh;
};

// The loop's sleep for SDL's X11 driver: on the X connection's socket, so
// that the process wakes only when the server sent something, a timer is
// due, or SIGINT/SIGTERM came (which SDL's pumping turns into SDL_QUIT).
// While it exists, SDL's handlers for those two signals also wake it,
// whichever thread the kernel gives the signal to.
class X11Wait {
 public:
  // Null unless `window` is an X11 window.
  static std::unique_ptr<X11Wait> For(SDL_Window* window);
  ~X11Wait();
  X11Wait(const X11Wait&) = delete;
  X11Wait& operator=(const X11Wait&) = delete;

  // Sends what Xlib holds for the server, then sleeps until there is
  // something for SDL's pumping or `timeout_ms` passed (negative: no
  // limit). True when SDL's events must be pumped.
  bool Wait(int timeout_ms);

 private:
  X11Wait() = default;
  void* display_ = nullptr;
  bool signals_taken_ = false;
};

// Once SDL's X11 video has opened the display: a lost connection (the
// server gone, a logout, xkill) runs the lifeline and ends the program with
// status 1 without another call to the display, where Xlib would only
// exit.
void WatchX11Connection();

}  // namespace plat
