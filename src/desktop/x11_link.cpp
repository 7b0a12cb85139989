#include "desktop/x11_link.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "system/lifeline.h"

namespace plat {

namespace {

constexpr unsigned long kByte = 0xFFul;

// What the X connection's socket may hold unread by the server: a whole
// changed window at scale 2 and more. With the usual 208 KB a frame that
// changed half the window at scale 1 already fills it, and the game would
// stop at each present until the server has read the rest. The system caps
// it (net.core.wmem_max); less is only slower.
constexpr int kSocketBytes = 4 * 1024 * 1024;

Display* DisplayOf(void* d) { return static_cast<Display*>(d); }

// Xlib ends the program itself if this returns, so it never does.
int OnDisplayLost(Display*) {
  std::fprintf(stderr, "%s: lost the connection to the display\n", LifelineProgram().c_str());
  RunLifeline();
  std::fflush(stderr);
  std::_Exit(1);
}

// The X11 display and window SDL made, or false for any other driver.
bool X11Of(SDL_Window* window, Display** display, ::Window* x_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
  if (info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
  *display = info.info.x11.display;
  *x_window = info.info.x11.window;
  return true;
}

// Bits a pixel that the server stores for `depth` in a ZPixmap image.
int BitsPerPixelOf(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  if (!formats) return 0;
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  XFree(formats);
  return bits;
}

// A pipe that SIGINT and SIGTERM write a byte into, so that the loop's
// poll() sees them even when the kernel handed the signal to another of
// the process's threads (the sound thread), where poll() would sleep on.
int wake_pipe[2] = {-1, -1};
struct sigaction previous_int {}, previous_term {}, ours {};

void OnQuitSignal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& previous = sig == SIGINT ? previous_int : previous_term;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
  // SDL's handler puts itself back with signal(), over this one.
  sigaction(sig, &ours, nullptr);
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Only a handler that is there (SDL's) is put behind ours; a signal left at
// its default still ends the program as it did.
bool TakeQuitSignals() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction current_int {}, current_term {};
  if (sigaction(SIGINT, nullptr, &current_int) != 0 ||
      sigaction(SIGTERM, nullptr, &current_term) != 0) {
    return false;
  }
  const auto handled = [](const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != nullptr
                                     : a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
  };
  if (!handled(current_int) || !handled(current_term)) return false;
  previous_int = current_int;
  previous_term = current_term;
  ours.sa_sigaction = OnQuitSignal;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGINT, &ours, nullptr);
  sigaction(SIGTERM, &ours, nullptr);
  return true;
}

// SDL's own handlers back, so that SDL finds its own when it quits and
// takes them away.
void GiveBackQuitSignals() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
}

}  // namespace

std::unique_ptr<X11Window> X11Window::For(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x_window = 0;
  if (!X11Of(window, &display, &x_window)) return nullptr;
  // One round trip, once: the visual SDL chose for the window.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, x_window, &attributes) || !attributes.visual) return nullptr;
  const Visual* visual = attributes.visual;
  // Xvfb's default visual is DirectColor; SDL's surface writes the same
  // pixel values into either.
  const bool direct = visual->c_class == TrueColor || visual->c_class == DirectColor;
  if (!direct || (attributes.depth != 24 && attributes.depth != 32)) {
    return nullptr;
  }
  if (BitsPerPixelOf(display, attributes.depth) != 32 || visual->green_mask != kByte << 8) {
    return nullptr;
  }
  PixelOrder order;
  if (visual->red_mask == kByte << 16 && visual->blue_mask == kByte) {
    order = PixelOrder::kRedHigh;
  } else if (visual->red_mask == kByte && visual->blue_mask == kByte << 16) {
    order = PixelOrder::kRedLow;
  } else {
    return nullptr;
  }
  XGCValues values;
  values.graphics_exposures = False;
  // A window with alpha takes black with its top byte set, as the bars in
  // SDL's surface have it.
  values.foreground = attributes.depth == 32 ? 0xFF000000ul : 0ul;
  GC gc = XCreateGC(display, x_window, GCGraphicsExposures | GCForeground, &values);
  if (!gc) return nullptr;
  const int bytes = kSocketBytes;
  setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  std::unique_ptr<X11Window> x(new X11Window());
  x->display_ = display;
  x->window_ = x_window;
  x->gc_ = gc;
  x->visual_ = attributes.visual;
  x->depth_ = attributes.depth;
  x->order_ = order;
  return x;
}

X11Window::~X11Window() {
  if (gc_) XFreeGC(DisplayOf(display_), static_cast<GC>(gc_));
}

void X11Window::Put(const Rect& to, const std::uint32_t* pixels, int pitch) {
  if (to.Empty()) return;
  const Visual* visual = static_cast<const Visual*>(visual_);
  // Described in place rather than made by XCreateImage: nothing to
  // allocate, and the pixels stay ours.
  XImage image{};
  image.width = to.width;
  image.height = to.height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels));
  // The pixels are in this machine's byte order; Xlib swaps them for a
  // server of the other one.
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth_;
  image.bytes_per_line = pitch;
  image.bits_per_pixel = 32;
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
  if (!XInitImage(&image)) return;
  XPutImage(DisplayOf(display_), window_, static_cast<GC>(gc_), &image, 0, 0, to.left, to.top,
            static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
}

void X11Window::Black(const Rect& to) {
  if (to.Empty()) return;
  XFillRectangle(DisplayOf(display_), window_, static_cast<GC>(gc_), to.left, to.top,
                 static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
}

std::unique_ptr<X11Wait> X11Wait::For(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x_window = 0;
  if (!X11Of(window, &display, &x_window)) return nullptr;
  std::unique_ptr<X11Wait> w(new X11Wait());
  w->display_ = display;
  w->signals_taken_ = TakeQuitSignals();
  return w;
}

X11Wait::~X11Wait() {
  if (signals_taken_) GiveBackQuitSignals();
}

bool X11Wait::Wait(int timeout_ms) {
  Display* display = DisplayOf(display_);
  // Xlib-xcb reads what the server already sent while it flushes.
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  const nfds_t count = signals_taken_ ? 2 : 1;
  const int ready = poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready == 0) return false;
  if (ready < 0) return true;  // EINTR: a signal for SDL's pumping
  if (count == 2 && fds[1].revents != 0) {
    char bytes[16];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  return true;
}

void WatchX11Connection() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace plat
