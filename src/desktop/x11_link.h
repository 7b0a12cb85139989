// The game window's X11 part, beside SDL's use of the server: pixels sent
// straight into the window on a connection of its own, the loop's sleep on
// SDL's connection's socket, and the watch on the connections. Both classes stay
// out of the way (null, unavailable) for a window that is not an X11 one,
// and the front end then keeps SDL's ways. The only part of the front end
// that needs Xlib: a build without it (DRIFTELLE_X11 off) leaves this out.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/display_scale.h"
#include "toolkit/present.h"

namespace plat {

// Writes rectangles of 32-bit pixels into an X window, on a connection of
// its own to the window's server: through a segment of shared memory where
// the server can attach it (MIT-SHM, a local server), else with XPutImage
// through the socket. No call waits for the server. A segment goes back
// into use only once the server has said that it has read it (the
// completion event), and those events are read when a present begins, from
// the connection's own queue: SDL never sees them, and they wake nobody.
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

  // A present is BeginPresent, then any number of Reserve and Commit, Put
  // and Black, then EndPresent, which sends it all.
  void BeginPresent();
  // A place for the pixels of window rectangle `to` in the present's
  // segment; false when no segment is free or the
  // present has filled it (Put then sends them).
  bool Reserve(const Rect& to, SurfaceBuffer* out);
  // Sends what the last Reserve gave, once written.
  void Commit();
  // Sends `pixels` (rows `pitch` bytes apart) to `to`, in window pixels,
  // through the socket: Xlib copies them out before it returns.
  void Put(const Rect& to, const std::uint32_t* pixels, int pitch);
  // Opaque black over `to`.
  void Black(const Rect& to);
  void EndPresent();

  // Whether the server draws client pixels scaled (XRender, asked once at
  // set-up): a present then puts client rectangles, in client pixels, into
  // a picture of the client's size, and the server draws them scaled into
  // the window, each client pixel a crisp block, at the present's end.
  bool scales() const { return window_picture_ != 0; }
  // Before a present that scales: the picture sized for `client` and drawn
  // at `scale`.
  void PrepareScaling(Size client, int scale);
  // Reserve and Put for client rectangle `r` of the picture; Commit sends
  // what ReserveClient gave.
  bool ReserveClient(const Rect& r, SurfaceBuffer* out);
  void PutClient(const Rect& r, const std::uint32_t* pixels, int pitch);
  // Draws client rectangle `r` scaled into the window where `layout` puts
  // it, once the present's pixels are in.
  void DrawScaled(const Rect& r, const Layout& layout);

 private:
  struct Segment {
    int id = -1;
    std::uint8_t* address = nullptr;
    unsigned long seg = 0;  // the server's name for it (ShmSeg)
    bool busy = false;      // sent, and no completion seen yet
  };
  // The segments the pool keeps. One: the server has read a present long
  // before the next one comes (a frame is 30 ms), and when it lags (a
  // loaded machine, the bench's probe reading the window back at start-up)
  // the band serves. A second segment was measured to change no CPU figure
  // and to cost up to the whole picture again in memory (2.3 MB at scale
  // 2), written at those very moments.
  static constexpr int kSegments = 1;

  X11Window() = default;
  bool AttachSegments(std::size_t bytes);
  void TakeCompletions();
  // The shared-memory image of the last Commit, sent without its completion
  // event while another follows, with it at the present's end.
  void SendPending(bool last);
  // Put, into the window or the picture's pixmap.
  void PutInto(unsigned long drawable, const Rect& to, const std::uint32_t* pixels, int pitch);

  void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
  bool own_display_ = false;
  unsigned long window_ = 0;
  void* gc_ = nullptr;  // GC
  void* visual_ = nullptr;  // Visual*
  int depth_ = 24;
  PixelOrder order_ = PixelOrder::kRedHigh;

  Segment segments_[kSegments];
  int segment_count_ = 0;
  std::size_t segment_bytes_ = 0;
  int completion_type_ = 0;
  // The present's segment (-1: none free) and how much of it is used.
  int current_ = -1;
  std::size_t used_ = 0;
  // Reserved and not yet committed; committed and not yet sent.
  Rect reserved_;
  std::size_t reserved_at_ = 0;
  int reserved_pitch_ = 0;
  bool pending_ = false;
  // Anything sent since the last flush.
  bool sent_ = false;
  // Where the reserved and the pending pixels go: the window or the picture.
  unsigned long reserved_drawable_ = 0, pending_drawable_ = 0;
  // The server's scaling: the window's picture, the client-sized pixmap and
  // its picture, and what the present draws from it at its end (client
  // rectangle, window rectangle).
  unsigned long window_picture_ = 0, pixmap_ = 0, pixmap_picture_ = 0;
  void* picture_format_ = nullptr;  // XRenderPictFormat*
  Size pixmap_size_;
  int picture_scale_ = 0;
  std::vector<std::pair<Rect, Rect>> scaled_;
  Rect pending_to_;
  std::size_t pending_at_ = 0;
  int pending_pitch_ = 0;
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
  // The last request Xlib had taken when this wait last flushed.
  bool flushed_ = false;
  unsigned long flushed_request_ = 0;
};

// Once SDL's X11 video has opened the display: a lost connection (the
// server gone, a logout, xkill) runs the lifeline and ends the program with
// status 1 without another call to the display, where Xlib would only
// exit.
void WatchX11Connection();

}  // namespace plat
