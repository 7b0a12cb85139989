#include "desktop/x11_link.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "system/lifeline.h"

// Xlib's header for its extensions, for the sending half of a flush. It
// defines min and max as macros, so it comes last and they go.
#include <X11/Xlibint.h>
#undef min
#undef max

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

// Set by OnAttachError while the segments are attached at set-up: the only
// time an error of ours is expected, and Xlib's own handler would end the
// program.
bool attach_failed = false;
int OnAttachError(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

XShmSegmentInfo InfoOf(int id, std::uint8_t* address, unsigned long seg) {
  XShmSegmentInfo info{};
  info.shmid = id;
  info.shmaddr = reinterpret_cast<char*>(address);
  info.shmseg = seg;
  // The server only reads them.
  info.readOnly = True;
  return info;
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

// An image of 32-bit pixels described in place rather than made by
// XCreateImage: nothing to allocate, and the pixels stay ours. They are in
// this machine's byte order; Xlib swaps them for a server of the other one.
bool DescribeImage(XImage& image, char* data, int width, int height, int pitch, int depth,
                   const Visual* visual) {
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.data = data;
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bytes_per_line = pitch;
  image.bits_per_pixel = 32;
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
  return XInitImage(&image) != 0;
}

}  // namespace

std::unique_ptr<X11Window> X11Window::For(SDL_Window* window) {
  Display* sdl_display = nullptr;
  ::Window x_window = 0;
  if (!X11Of(window, &sdl_display, &x_window)) return nullptr;
  // A connection of our own: the completion events of the shared segments
  // come to it, where SDL's pumping would drop them, and SDL's socket,
  // which the loop sleeps on, never wakes for them. Without one (the server
  // takes no more clients) SDL's connection serves, through the socket.
  Display* own = XOpenDisplay(DisplayString(sdl_display));
  Display* display = own ? own : sdl_display;
  // One round trip, once: the visual SDL chose for the window.
  XWindowAttributes attributes;
  const auto refuse = [own]() -> std::unique_ptr<X11Window> {
    if (own) XCloseDisplay(own);
    return nullptr;
  };
  if (!XGetWindowAttributes(display, x_window, &attributes) || !attributes.visual) return refuse();
  const Visual* visual = attributes.visual;
  // Xvfb's default visual is DirectColor; SDL's surface writes the same
  // pixel values into either.
  const bool direct = visual->c_class == TrueColor || visual->c_class == DirectColor;
  if (!direct || (attributes.depth != 24 && attributes.depth != 32)) {
    return refuse();
  }
  if (BitsPerPixelOf(display, attributes.depth) != 32 || visual->green_mask != kByte << 8) {
    return refuse();
  }
  PixelOrder order;
  if (visual->red_mask == kByte << 16 && visual->blue_mask == kByte) {
    order = PixelOrder::kRedHigh;
  } else if (visual->red_mask == kByte && visual->blue_mask == kByte << 16) {
    order = PixelOrder::kRedLow;
  } else {
    return refuse();
  }
  XGCValues values;
  values.graphics_exposures = False;
  // A window with alpha takes black with its top byte set, as the bars in
  // SDL's surface have it.
  values.foreground = attributes.depth == 32 ? 0xFF000000ul : 0ul;
  GC gc = XCreateGC(display, x_window, GCGraphicsExposures | GCForeground, &values);
  if (!gc) return refuse();
  const int bytes = kSocketBytes;
  setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  std::unique_ptr<X11Window> x(new X11Window());
  x->display_ = display;
  x->own_display_ = own != nullptr;
  x->window_ = x_window;
  x->gc_ = gc;
  x->visual_ = attributes.visual;
  x->depth_ = attributes.depth;
  x->order_ = order;
  // Each segment holds a whole present: as much as the screen shows. Only
  // the pages written count, and a present fills its segment from the
  // start.
  if (own) {
    const Screen* screen = attributes.screen;
    const std::size_t screen_bytes = static_cast<std::size_t>(WidthOfScreen(screen)) *
                                     static_cast<std::size_t>(HeightOfScreen(screen)) * 4;
    x->AttachSegments(screen_bytes);
    // The server's scaling, where it has XRender 0.6 (transforms and
    // filters) and a format for the window's visual.
    int render_event = 0, render_error = 0, render_major = 0, render_minor = 0;
    if (XRenderQueryExtension(display, &render_event, &render_error) &&
        XRenderQueryVersion(display, &render_major, &render_minor) &&
        (render_major > 0 || render_minor >= 6)) {
      if (XRenderPictFormat* format = XRenderFindVisualFormat(display, attributes.visual)) {
        x->picture_format_ = format;
        x->window_picture_ = XRenderCreatePicture(display, x_window, format, 0, nullptr);
      }
    }
  }
  return x;
}

bool X11Window::AttachSegments(std::size_t bytes) {
  Display* display = DisplayOf(display_);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  // Asked by name first: libXext says on standard error that a server
  // lacks it.
  int opcode = 0, event = 0, error = 0;
  if (bytes == 0 || !XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) ||
      !XShmQueryVersion(display, &major, &minor, &pixmaps)) {
    return false;
  }
  int made = 0;
  for (; made < kSegments; ++made) {
    Segment& s = segments_[made];
    s.id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.id < 0) break;
    void* address = shmat(s.id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(s.id, IPC_RMID, nullptr);
      s.id = -1;
      break;
    }
    s.address = static_cast<std::uint8_t*>(address);
  }
  // A server on another machine cannot attach them, and says so only with
  // an error: the one round trip of the set-up waits for it.
  bool attached = made > 0;
  if (attached) {
    // XShmQueryVersion's reply came after everything asked before it, so
    // the handler sees the attaches' errors alone.
    attach_failed = false;
    const auto previous = XSetErrorHandler(OnAttachError);
    for (int i = 0; i < made; ++i) {
      Segment& s = segments_[i];
      // It names the segment for the server (shmseg).
      XShmSegmentInfo info = InfoOf(s.id, s.address, 0);
      if (!XShmAttach(display, &info)) attached = false;
      s.seg = info.shmseg;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (attach_failed) attached = false;
  }
  for (int i = 0; i < made; ++i) {
    Segment& s = segments_[i];
    // Gone with the last detach, or with the process: a killed game leaves
    // none behind.
    shmctl(s.id, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(s.address);
      s = Segment{};
    }
  }
  // Should the server have attached some of them before it refused one,
  // it lets go of them when this connection closes; nothing was written
  // into them.
  if (!attached) return false;
  segment_count_ = made;
  segment_bytes_ = bytes;
  completion_type_ = XShmGetEventBase(display) + ShmCompletion;
  return true;
}

X11Window::~X11Window() {
  Display* display = DisplayOf(display_);
  for (int i = 0; i < segment_count_; ++i) {
    XShmSegmentInfo info = InfoOf(segments_[i].id, segments_[i].address, segments_[i].seg);
    XShmDetach(display, &info);
  }
  if (pixmap_picture_) XRenderFreePicture(display, pixmap_picture_);
  if (pixmap_) XFreePixmap(display, pixmap_);
  if (window_picture_) XRenderFreePicture(display, window_picture_);
  if (gc_) XFreeGC(display, static_cast<GC>(gc_));
  // Closing waits until the server has read everything sent, the segments
  // included.
  if (own_display_) {
    XCloseDisplay(display);
  } else {
    XSync(display, False);
  }
  for (int i = 0; i < segment_count_; ++i) shmdt(segments_[i].address);
}

void X11Window::TakeCompletions() {
  Display* display = DisplayOf(display_);
  // Reads what the server has sent, once, without waiting for more:
  // nothing else comes on this connection.
  for (int queued = XEventsQueued(display, QueuedAfterReading); queued > 0;
       queued = XEventsQueued(display, QueuedAlready)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != completion_type_) continue;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (int i = 0; i < segment_count_; ++i) {
      if (segments_[i].seg == done.shmseg) segments_[i].busy = false;
    }
  }
}

void X11Window::BeginPresent() {
  current_ = -1;
  used_ = 0;
  pending_ = false;
  reserved_ = Rect{};
  if (segment_count_ == 0) return;
  // The first segment whenever the server is done with it, so that any
  // other is written (and takes memory) only while the server lags.
  if (segments_[0].busy) TakeCompletions();
  for (int i = 0; i < segment_count_; ++i) {
    if (!segments_[i].busy) {
      current_ = i;
      return;
    }
  }
}

bool X11Window::ReserveClient(const Rect& r, SurfaceBuffer* out) {
  if (!pixmap_ || !Reserve(r, out)) return false;
  reserved_drawable_ = pixmap_;
  return true;
}

void X11Window::PutClient(const Rect& r, const std::uint32_t* pixels, int pitch) {
  if (pixmap_) PutInto(pixmap_, r, pixels, pitch);
}

void X11Window::PrepareScaling(Size client, int scale) {
  if (!window_picture_ || client.width <= 0 || client.height <= 0 || scale < 1) return;
  Display* display = DisplayOf(display_);
  if (!pixmap_ || pixmap_size_ != client) {
    if (pixmap_picture_) XRenderFreePicture(display, pixmap_picture_);
    if (pixmap_) XFreePixmap(display, pixmap_);
    pixmap_ = XCreatePixmap(display, window_, static_cast<unsigned>(client.width),
                            static_cast<unsigned>(client.height),
                            static_cast<unsigned>(depth_));
    pixmap_picture_ = XRenderCreatePicture(display, pixmap_,
                                           static_cast<XRenderPictFormat*>(picture_format_), 0,
                                           nullptr);
    // Each window pixel takes the client pixel under its centre: crisp
    // blocks, the same as PresentScaled makes.
    XRenderSetPictureFilter(display, pixmap_picture_, FilterNearest, nullptr, 0);
    pixmap_size_ = client;
    picture_scale_ = 0;
  }
  if (picture_scale_ != scale) {
    // From window pixels back to client pixels.
    XTransform back{};
    back.matrix[0][0] = back.matrix[1][1] = XDoubleToFixed(1.0 / scale);
    back.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(display, pixmap_picture_, &back);
    picture_scale_ = scale;
  }
}

void X11Window::DrawScaled(const Rect& r, const Layout& layout) {
  if (!pixmap_picture_ || r.Empty()) return;
  const int s = layout.scale;
  scaled_.emplace_back(Rect{r.left * s, r.top * s, r.width * s, r.height * s},
                       Rect{layout.picture.left + r.left * s, layout.picture.top + r.top * s,
                            r.width * s, r.height * s});
}

bool X11Window::Reserve(const Rect& to, SurfaceBuffer* out) {
  if (current_ < 0 || to.Empty()) return false;
  reserved_drawable_ = window_;
  // Each rectangle from a 64-byte boundary, its rows 16 bytes apart, so
  // that wide stores reach them whole.
  const std::size_t at = (used_ + 63) & ~static_cast<std::size_t>(63);
  const int pitch = (to.width * 4 + 15) & ~15;
  const std::size_t bytes = static_cast<std::size_t>(pitch) * to.height;
  if (at > segment_bytes_ || bytes > segment_bytes_ - at) return false;
  reserved_ = to;
  reserved_at_ = at;
  reserved_pitch_ = pitch;
  used_ = at + bytes;
  *out = SurfaceBuffer{segments_[current_].address + at, to.width, to.height, pitch};
  return true;
}

void X11Window::Commit() {
  if (current_ < 0 || reserved_.Empty()) return;
  SendPending(false);
  pending_ = true;
  pending_drawable_ = reserved_drawable_;
  pending_to_ = reserved_;
  pending_at_ = reserved_at_;
  pending_pitch_ = reserved_pitch_;
  reserved_ = Rect{};
}

void X11Window::SendPending(bool last) {
  if (!pending_) return;
  pending_ = false;
  Segment& s = segments_[current_];
  const Visual* visual = static_cast<const Visual*>(visual_);
  XShmSegmentInfo info = InfoOf(s.id, s.address, s.seg);
  XImage image{};
  // The server takes the rows to be as long as the image is wide: the
  // image is as wide as a row, and only the rectangle's part of it is sent.
  // XShmPutImage sends where in the segment the pixels begin.
  if (!DescribeImage(image, reinterpret_cast<char*>(s.address + pending_at_), pending_pitch_ / 4,
                     pending_to_.height, pending_pitch_, depth_, visual)) {
    return;
  }
  image.obdata = reinterpret_cast<char*>(&info);
  // Only the last image of a present asks for the completion: the server
  // reads them in order.
  sent_ = true;
  XShmPutImage(DisplayOf(display_), pending_drawable_, static_cast<GC>(gc_), &image, 0, 0,
               pending_to_.left,
               pending_to_.top, static_cast<unsigned>(pending_to_.width),
               static_cast<unsigned>(pending_to_.height), last ? True : False);
  if (last) s.busy = true;
}

void X11Window::EndPresent() {
  if (pending_) SendPending(true);
  current_ = -1;
  // After every put of the present: the server reads requests in order.
  // The transform's source coordinates are in window pixels.
  for (const auto& [from, to] : scaled_) {
    sent_ = true;
    XRenderComposite(DisplayOf(display_), PictOpSrc, pixmap_picture_, None, window_picture_,
                     from.left, from.top, 0, 0, to.left, to.top,
                     static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
  }
  scaled_.clear();
  // The loop's wait flushes SDL's connection, not this one; a present that
  // sent nothing costs no call. Only the sending half of a flush, as
  // extensions' own calls use it: XFlush would also read the socket, where
  // the server cannot yet have answered what it has just been sent.
  if (sent_) _XSend(DisplayOf(display_), nullptr, 0);
  sent_ = false;
}

void X11Window::Put(const Rect& to, const std::uint32_t* pixels, int pitch) {
  PutInto(window_, to, pixels, pitch);
}

void X11Window::PutInto(unsigned long drawable, const Rect& to, const std::uint32_t* pixels,
                        int pitch) {
  if (to.Empty()) return;
  const Visual* visual = static_cast<const Visual*>(visual_);
  XImage image{};
  if (!DescribeImage(image, reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)), to.width,
                     to.height, pitch, depth_, visual)) {
    return;
  }
  sent_ = true;
  XPutImage(DisplayOf(display_), drawable, static_cast<GC>(gc_), &image, 0, 0, to.left, to.top,
            static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
}

void X11Window::Black(const Rect& to) {
  if (to.Empty()) return;
  sent_ = true;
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
  // Xlib holds requests in a buffer of its own until a flush, and xcb reads
  // what the server sent while it writes or waits for a reply, into a queue
  // that only a flush moves into Xlib's. Both come with requests only: with
  // none since the last flush, a flush would just read the socket twice in
  // vain, once a wake-up.
  const unsigned long last_request = NextRequest(display) - 1;
  if (!flushed_ || last_request != flushed_request_) {
    XFlush(display);
    flushed_ = true;
    flushed_request_ = NextRequest(display) - 1;
  }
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
